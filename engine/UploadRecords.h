// Records the panel shares with the worker and with the host notifications: the upload item
// behind every list row, its status values, the item-name and eligible-item rules, the log
// interface and the per-file result record.
#pragma once

#include "framework/TextSteps.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

struct UploadItem {
    std::int32_t nIndex;     // list row; -1 in the worker's buffer when nothing is left to send
    std::int32_t nRelStart;  // 0 for a file added by itself; else bytes before the chosen folder
    std::int32_t nStatus;    // ITEM_*
    std::int32_t nSize;      // bytes, when the file was added
    char szPath[260];        // full local path, NUL-terminated
};
static_assert(sizeof(UploadItem) == 276, "UploadItem must be 276 bytes");
static_assert(offsetof(UploadItem, szPath) == 16, "szPath");

// Item status values; single bits so the host can ask for a combination.
enum ItemStatus : std::int32_t {
    ITEM_WAITING = 1,
    ITEM_UPLOADING = 2,
    ITEM_SUCCEEDED = 4,
    ITEM_FAILED = 8,
};

// Upload types of the panel's selector.
enum UploadType : int {
    UPTYPE_FILES = 1,
    UPTYPE_FOLDER = 2,
    UPTYPE_COURSEWARE = 3,
};

// The name under which an item is shown, compared for duplicates and stored on the server:
// for a file found in a chosen folder, the folder's name with the sub-folders and the file
// name; for a file added by itself, its file name.
inline const char* ItemNameOf(const UploadItem& item) {
    const void* nul = std::memchr(item.szPath, 0, sizeof item.szPath);
    if (!nul) return "";  // a record without its NUL names nothing
    int length = static_cast<int>(static_cast<const char*>(nul) - item.szPath);
    if (item.nRelStart > 0) return item.szPath + (item.nRelStart < length ? item.nRelStart : length);
    return FileNamePart(item.szPath);
}

// Whether an item takes part in a run, in the name lists and in the duplicate test. In
// courseware mode the check box marks the master file, so every item takes part.
inline bool IsEligibleItem(int uploadType, bool checked) { return uploadType == UPTYPE_COURSEWARE || checked; }

// Where the worker writes its diagnostic lines.
class ILogSink {
public:
    virtual void Log(int level, const char* text) = 0;

protected:
    ~ILogSink() = default;
};

// The result of one file as the host is told it.
struct FileResultRecord {
    std::int32_t lStatus;  // 1 uploaded, 0 failed
    char szItemName[260];
};
static_assert(sizeof(FileResultRecord) == 264, "FileResultRecord must be 264 bytes");
