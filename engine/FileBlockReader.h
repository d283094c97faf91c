// CFileBlockReader: the bytes of one local file in blocks of UPLOAD_BLOCK_SIZE through a
// read-only file mapping. The first view (block 0) is held while the reader is open; later
// blocks are handed out from a window view of up to kWindowBlocks blocks, since mapping a
// view costs system calls (under Wine three round trips to the wineserver) that one view
// per block would pay 16 times a megabyte. A block stays readable until the caller gives
// it back with UnmapBlock or maps the next one; giving back a window's last block releases
// the window. The text of the last failure is kept for diagnosis.
#pragma once

#include "framework/Handles.h"
#include "framework/String.h"

#include <cstdint>

class CFileBlockReader {
public:
    CFileBlockReader() = default;
    virtual ~CFileBlockReader();
    CFileBlockReader(const CFileBlockReader&) = delete;
    CFileBlockReader& operator=(const CFileBlockReader&) = delete;

    bool Open(const char* fileName);
    // View of block uFileNo (length bytes), or null with length 0 past the file's end.
    const void* MapBlock(std::uint32_t uFileNo, std::uint32_t* length);
    void UnmapBlock(const void* view);
    void Close();

    bool IsOpen() const { return m_pFirstView.valid(); }
    std::int32_t GetSize() const { return m_nSize; }
    const CString& GetFileName() const { return m_strFileName; }
    const CString& GetLastErrorText() const { return m_strLastError; }
    // The system's error code of the last failure (ERROR_SUCCESS when none was recorded).
    DWORD GetLastErrorCode() const { return m_dwLastError; }
    std::uint32_t GetMaxNo() const { return m_uMaxNo; }

    static constexpr std::uint32_t kWindowBlocks = 32;  // 2 MiB of address space at most

private:
    void RecordFailure(const char* operation);
    const char* BlockInWindow(std::uint32_t uFileNo);

    std::uint32_t m_uMaxNo = 0;  // highest block number MapBlock accepts: size / block size
    CString m_strFileName;
    CFileHandle m_hFile;
    CKernelHandle m_hMapping;
    CMapView m_pFirstView;
    CMapView m_pWindow;                // blocks m_uWindowFirst .. m_uWindowLast
    std::uint32_t m_uWindowFirst = 0;
    std::uint32_t m_uWindowLast = 0;
    std::int32_t m_nSize = 0;
    CString m_strLastError;
    DWORD m_dwLastError = ERROR_SUCCESS;
};
