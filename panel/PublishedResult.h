// The last file result, published by the window's thread for the notification thread, which
// hands it to the host's callback while the window's thread may already replace it. The
// reader announces the record it uses; a record replaced while announced is kept until the
// reader has let go.
#pragma once

#include "engine/UploadRecords.h"

#include <atomic>
#include <memory>
#include <vector>

class CPublishedResult {
public:
    CPublishedResult() = default;
    ~CPublishedResult();
    CPublishedResult(const CPublishedResult&) = delete;
    CPublishedResult& operator=(const CPublishedResult&) = delete;

    // Window's thread: a copy of result becomes the current record, which is returned.
    const FileResultRecord* Publish(const FileResultRecord& result);
    // Window's thread, once the reader has stopped: no current record, nothing kept.
    void Clear();

    // Notification thread: the current record, announced until LetGo.
    const FileResultRecord* Acquire();
    void LetGo() { m_inUse.store(nullptr); }

private:
    void DropRetired();

    std::atomic<FileResultRecord*> m_current{nullptr};  // owned; freed by Publish, Clear, the destructor
    std::atomic<FileResultRecord*> m_inUse{nullptr};    // borrowed: the reader's announcement
    std::vector<std::unique_ptr<FileResultRecord>> m_retired;  // replaced while announced
};
