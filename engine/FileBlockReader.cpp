/*
 * Serves a local file block by block out of read-only mappings. Open measures the file, then
 * acquires the file handle, the mapping and the first view, and gives them back if a step fails.
 * MapBlock checks the block number, works out the length and takes the pointer from the first view
 * or, through BlockInWindow, from a window that moves along the file. Both rely on the size and
 * highest block number that Open sets last and Close zeroes.
 */
#include "engine/FileBlockReader.h"

#include "protocol/UploadProtocol.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace {

// Failure texts: "operation[<operation>] failed file name[%s] error cause[%d]".
constexpr char kTextHead[] = "\xB2\xD9\xD7\xF7[";
constexpr char kTextTail[] = "]\xCA\xA7\xB0\xDC \xCE\xC4\xBC\xFE\xC3\xFB[%s] \xB4\xED\xCE\xF3\xD4\xAD\xD2\xF2[%d]";

constexpr char kOpNullName[] = "pFileName==NULL";
constexpr char kOpStat[] = "stat\xCE\xC4\xBC\xFE\xB2\xBB\xB4\xE6\xD4\xDA";                // "stat: no such file"
// The literal is split before 2GB because a hex escape takes in every hex digit after it, so the 2
// would join the last byte.
constexpr char kOpTooLarge[] = "\xCE\xC4\xBC\xFE\xB4\xF3\xD0\xA1\xB3\xAC\xB9\xFD""2GB";  // "file size over 2GB"
constexpr char kOpCreateFile[] = "CreateFile";
constexpr char kOpCreateMapping[] = "CreateFileMapping";
constexpr char kOpMapView[] = "MapViewOfFile";
constexpr char kOpPastEnd[] = "uFileNo>m_uMaxNo";

constexpr std::uint32_t kBlockSize = zelkor::UPLOAD_BLOCK_SIZE;

}  // namespace

CFileBlockReader::~CFileBlockReader() { Close(); }

// Reads the error code first, before string work can overwrite it. The operation becomes part of
// the format string, so it must hold no percent sign.
void CFileBlockReader::RecordFailure(const char* operation) {
    m_dwLastError = ::GetLastError();
    int error = static_cast<int>(m_dwLastError);
    CString format = CString(kTextHead) + operation + kTextTail;
    m_strLastError.Format(format, m_strFileName.GetString(), error);
}

bool CFileBlockReader::Open(const char* fileName) {
    Close();
    if (!fileName) {
        RecordFailure(kOpNullName);
        return false;
    }
    m_strFileName = fileName;
    if (m_strFileName.IsEmpty()) return false;

    struct _stat64 status;
    if (::_stat64(fileName, &status) != 0) {
        // The C runtime's errno is what is sure here; the system's error may say something else.
        const DWORD error = ::GetLastError();
        if (errno == ENOENT && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            ::SetLastError(ERROR_FILE_NOT_FOUND);
        RecordFailure(kOpStat);
        return false;
    }
    // The size travels as a signed 32-bit number: a larger file cannot be described.
    if (status.st_size > INT_MAX) {
        ::SetLastError(ERROR_FILE_TOO_LARGE);
        RecordFailure(kOpTooLarge);
        return false;
    }

    m_hFile.reset(::CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!m_hFile) {
        // Recorded before Close, since releasing handles may change the system's last error.
        RecordFailure(kOpCreateFile);
        Close();
        return false;
    }
    // Windows refuses to map an empty file, so Open fails here for size 0.
    m_hMapping.reset(::CreateFileMappingA(m_hFile.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!m_hMapping) {
        RecordFailure(kOpCreateMapping);
        Close();
        return false;
    }
    SIZE_T firstLength = status.st_size < kBlockSize ? static_cast<SIZE_T>(status.st_size) : kBlockSize;
    m_pFirstView.reset(::MapViewOfFile(m_hMapping.get(), FILE_MAP_READ, 0, 0, firstLength));
    if (!m_pFirstView) {
        RecordFailure(kOpMapView);
        Close();
        return false;
    }
    m_nSize = static_cast<std::int32_t>(status.st_size);
    // With 64 KiB blocks, 150000 bytes give 2, a last block of 18928 bytes; 131072 bytes also give
    // 2, but that block is empty.
    m_uMaxNo = static_cast<std::uint32_t>(m_nSize) / kBlockSize;
    return true;
}

const void* CFileBlockReader::MapBlock(std::uint32_t uFileNo, std::uint32_t* length) {
    std::uint32_t ignored;
    if (!length) length = &ignored;
    *length = 0;
    if (uFileNo > m_uMaxNo) {
        RecordFailure(kOpPastEnd);
        return nullptr;
    }
    // The check above keeps the offset within m_nSize, so neither the product nor the subtraction
    // wraps.
    std::uint32_t offset = uFileNo * kBlockSize;
    std::uint32_t remaining = static_cast<std::uint32_t>(m_nSize) - offset;
    *length = remaining < kBlockSize ? remaining : kBlockSize;
    if (*length == 0) return nullptr;
    // Block 0 is exactly the first view.
    if (uFileNo == 0) return static_cast<const char*>(m_pFirstView.get());
    return BlockInWindow(uFileNo);
}

const char* CFileBlockReader::BlockInWindow(std::uint32_t uFileNo) {
    if (!m_pWindow || uFileNo < m_uWindowFirst || uFileNo > m_uWindowLast) {
        m_pWindow.reset();
        const std::uint32_t offset = uFileNo * kBlockSize;
        // For 5000000 bytes m_uMaxNo is 76: a request for block 65 gives 12 blocks, cut to the
        // 740160 bytes left, and the window covers 65 to 76.
        const std::uint32_t blocks = std::min(kWindowBlocks, m_uMaxNo - uFileNo + 1);
        // The window ends with the file; a file's last block may be short (or empty, when
        // the size is a multiple of the block size, and then never asked for).
        const std::uint32_t bytes = std::min(blocks * kBlockSize, static_cast<std::uint32_t>(m_nSize) - offset);
        m_pWindow.reset(::MapViewOfFile(m_hMapping.get(), FILE_MAP_READ, 0, offset, bytes));
        if (!m_pWindow) return nullptr;
        m_uWindowFirst = uFileNo;
        // Counting from bytes - 1 keeps an empty final block out, so the window's last block is
        // one a caller can really give back.
        m_uWindowLast = uFileNo + (bytes - 1) / kBlockSize;
    }
    return static_cast<const char*>(m_pWindow.get()) + (uFileNo - m_uWindowFirst) * kBlockSize;
}

void CFileBlockReader::UnmapBlock(const void* view) {
    if (!view || !m_pWindow) return;
    const char* window = static_cast<const char*>(m_pWindow.get());
    // Giving back an earlier block, or block 0, leaves the window mapped for the blocks still to
    // come.
    if (view == window + (m_uWindowLast - m_uWindowFirst) * kBlockSize) m_pWindow.reset();
}

// The file name and last error are kept, so a failed Open can still be explained. The window's
// bounds go stale, but are read only while m_pWindow is set.
void CFileBlockReader::Close() {
    m_pWindow.reset();
    m_pFirstView.reset();
    m_hMapping.reset();
    m_hFile.reset();
    m_nSize = 0;
    m_uMaxNo = 0;
}
