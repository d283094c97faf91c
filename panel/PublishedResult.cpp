#include "panel/PublishedResult.h"

#include <utility>

CPublishedResult::~CPublishedResult() { delete m_current.load(); }

const FileResultRecord* CPublishedResult::Publish(const FileResultRecord& result) {
    m_retired.reserve(m_retired.size() + 1);  // keeping the previous record cannot fail below
    std::unique_ptr<FileResultRecord> fresh(new FileResultRecord(result));
    std::unique_ptr<FileResultRecord> previous(m_current.exchange(fresh.release()));
    // The reader may be using the previous record right now: keep it until it has let go.
    if (previous && previous.get() == m_inUse.load()) m_retired.push_back(std::move(previous));
    DropRetired();
    return m_current.load();
}

void CPublishedResult::Clear() {
    delete m_current.exchange(nullptr);
    DropRetired();
}

const FileResultRecord* CPublishedResult::Acquire() {
    // Announce the record before using it; a record replaced in between is read again.
    FileResultRecord* record;
    do {
        record = m_current.load();
        m_inUse.store(record);
    } while (record != m_current.load());
    return record;
}

void CPublishedResult::DropRetired() {
    const FileResultRecord* inUse = m_inUse.load();
    for (size_t i = 0; i < m_retired.size();) {
        if (m_retired[i].get() == inUse) {
            ++i;
            continue;
        }
        m_retired[i] = std::move(m_retired.back());
        m_retired.pop_back();
    }
}
