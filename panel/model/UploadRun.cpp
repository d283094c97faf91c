#include "panel/model/UploadRun.h"

#include <cstring>

CUploadRun::CUploadRun(CUploadList& list) : m_list(list) { m_list.SetRemovalListener(this); }

CUploadRun::~CUploadRun() { m_list.SetRemovalListener(nullptr); }

bool CUploadRun::Prepare() {
    const int mask = m_reUpload ? ITEM_FAILED : ITEM_WAITING;
    int total = 0;
    long long bytes = 0;
    for (int row = 0; row < m_list.Count(); ++row) {
        if ((m_list.Item(row)->nStatus & mask) && m_list.IsEligible(row)) {
            ++total;
            bytes += m_list.Item(row)->nSize;
        }
    }
    if (total == 0) return false;
    m_sentBytes = 0;
    m_cursor = 0;
    ClearCounters();
    m_total = total;
    m_runBytes = bytes;
    m_mask = mask;
    m_handedOut.clear();
    return true;
}

void CUploadRun::Began(bool workerStarted) {
    m_running = workerStarted;
    if (workerStarted) ++m_runNumber;
    if (!workerStarted) m_total = 0;
}

void CUploadRun::Stop() {
    m_running = false;
    m_reUpload = false;
    ClearCounters();
    m_sentBytes = 0;
}

CUploadRun::ReUploadStep CUploadRun::ReUpload() {
    if (m_reUpload) return ReUploadStep::AlreadyOn;
    if (!m_list.AnyEligibleFailed()) return ReUploadStep::NothingFailed;
    m_reUpload = true;
    if (!m_running) return ReUploadStep::StartRun;
    // The run's waiting rows are still sent, and every failed row, above the current one
    // too, is handed out once more.
    for (int row = 0; row < m_list.Count(); ++row) {
        const UploadItem* item = m_list.Item(row);
        if (item->nStatus != ITEM_FAILED || !m_list.IsEligible(row)) continue;
        m_handedOut.erase(item);
        ++m_total;
        m_runBytes += item->nSize;
    }
    m_mask |= ITEM_FAILED;
    m_cursor = 0;
    return ReUploadStep::Joined;
}

bool CUploadRun::MayChangeType(int from, int to) const {
    return !m_running || (to != UPTYPE_COURSEWARE && from != UPTYPE_COURSEWARE);
}

void CUploadRun::TypeChanged() {
    if (!m_running) ClearCounters();
}

int CUploadRun::HandOut(UploadItem* buffer) {
    if (!buffer || !m_running) return kRefused;
    for (int row = m_cursor < 0 ? 0 : m_cursor; row < m_list.Count(); ++row) {
        const UploadItem* item = m_list.Item(row);
        if (!(item->nStatus & m_mask) || !m_list.IsEligible(row) || m_handedOut.count(item)) continue;
        const bool reUpload = item->nStatus == ITEM_FAILED;
        m_handedOut.insert(item);
        m_list.SetStatus(row, ITEM_UPLOADING);
        *buffer = *item;
        m_cursor = row;
        ++m_started;
        // Bind the worker's view of the item (its nIndex) to the item itself.
        auto previous = m_issued.find(item->nIndex);
        if (previous != m_issued.end() && previous->second.item && previous->second.item != item)
            m_issuedKey.erase(previous->second.item);
        auto earlier = m_issuedKey.find(item);
        if (earlier != m_issuedKey.end() && earlier->second != item->nIndex) m_issued.erase(earlier->second);
        m_issued[item->nIndex] = IssuedItem{item, reUpload};
        m_issuedKey[item] = item->nIndex;
        m_current = item;
        m_failures.erase(item);  // a new try: the last one's reason is over
        return row;
    }
    std::memset(buffer, 0, sizeof *buffer);
    buffer->nIndex = -1;
    return -1;
}

int CUploadRun::SentPercent() const { return m_runBytes > 0 ? static_cast<int>(m_sentBytes * 100 / m_runBytes) : -1; }

const UploadItem* CUploadRun::ItemOfAnswer(long index, bool* reUpload) const {
    const int key = static_cast<int>(index);
    auto issued = m_issued.find(key);
    if (issued != m_issued.end()) {
        if (reUpload) *reUpload = issued->second.reUpload;
        return issued->second.item;  // null: the item was removed, the answer is dropped
    }
    // Never handed out: the row of that number, as the notification names it.
    if (reUpload) *reUpload = m_reUpload;
    return m_list.Item(key);
}

int CUploadRun::FileResult(long index, bool succeeded) {
    const int row = m_list.RowOf(ItemOfAnswer(index, nullptr));
    if (row < 0) return -1;
    const UploadItem* item = m_list.Item(row);
    m_list.SetStatus(row, succeeded ? ITEM_SUCCEEDED : ITEM_FAILED);
    m_list.SetText(row, succeeded ? RowText::Succeeded : RowText::Failed);
    if (succeeded) {
        ++m_succeeded;
    } else {
        ++m_failed;
        RecordFailure(item, m_failureItem == item ? m_nextFailure : UploadFailureCause{UPFAIL_INTERNAL, 0});
    }
    m_failureItem = nullptr;
    return row;
}

void CUploadRun::Interrupted() {
    const UploadItem* item = m_current;
    const int row = m_list.RowOf(item);
    // Only the item still being sent goes back; one the user took out keeps its state.
    if (row < 0 || item->nStatus != ITEM_UPLOADING) return;
    // A stop ends the re-upload state, so a stopped item is waiting again; it stays failed
    // only when a re-upload run that handed it out is still (or again) going.
    auto issued = m_issuedKey.find(item);
    const bool reUpload = m_reUpload && issued != m_issuedKey.end() && m_issued[issued->second].reUpload;
    m_list.SetStatus(row, reUpload ? ITEM_FAILED : ITEM_WAITING);
    m_list.SetText(row, reUpload ? RowText::Failed : RowText::Waiting);
}

int CUploadRun::Skipped(long index) {
    bool reUpload = false;
    const int row = m_list.RowOf(ItemOfAnswer(index, &reUpload));
    if (row < 0) return -1;
    m_list.SetStatus(row, reUpload ? ITEM_FAILED : ITEM_WAITING);
    m_list.SetText(row, RowText::Cancelled);
    m_list.SetCheck(row, false);  // its bytes leave the space total as with the user's uncheck
    return row;
}

bool CUploadRun::End() {
    const bool stopped = !m_running;
    m_running = false;
    m_reUpload = false;
    m_cursor = 0;
    ClearCounters();
    m_sentBytes = 0;
    return !stopped;
}

bool CUploadRun::Finished() {
    // A run the host stopped can still end this way: its stop went to a cancel that the
    // server never confirmed (the file then counts as failed), or came just after the
    // worker's last look. It ended as a stop, so the host hears of no finish.
    if (!End()) return false;
    m_list.SetRunSucceeded(!m_list.AnyEligibleFailed());
    return true;
}

void CUploadRun::ConnectFailed() {
    Interrupted();
    m_list.SetRunSucceeded(false);
}

bool CUploadRun::EndedUnconnected() { return End(); }

void CUploadRun::Abandon() {
    m_issued.clear();
    m_issuedKey.clear();
    m_current = nullptr;
    m_handedOut.clear();
    m_running = false;
    m_reUpload = false;
}

void CUploadRun::NoteNextFailure(long index, const UploadFailureCause& cause) {
    m_failureItem = ItemOfAnswer(index, nullptr);
    m_nextFailure = cause;
}

UploadFailureCause CUploadRun::NextFailureOf(const UploadItem* item, const UploadFailureCause& otherwise) const {
    return item && m_failureItem == item ? m_nextFailure : otherwise;
}

void CUploadRun::RecordFailure(const UploadItem* item, const UploadFailureCause& cause) {
    if (item) m_failures[item] = cause;
}

UploadFailureCause CUploadRun::FailureOf(const UploadItem* item) const {
    auto found = m_failures.find(item);
    return found != m_failures.end() ? found->second : UploadFailureCause{};
}

UploadFailureCause CUploadRun::FailureOfName(const char* itemName) const {
    if (!itemName) return UploadFailureCause{};
    const std::string key = CUploadList::FoldName(itemName);
    for (int row = 0; row < m_list.Count(); ++row) {
        const UploadItem* item = m_list.Item(row);
        auto found = m_failures.find(item);
        if (found != m_failures.end() && CUploadList::FoldName(ItemNameOf(*item)) == key) return found->second;
    }
    return UploadFailureCause{};
}

void CUploadRun::OnRowRemoving(const UploadItem* item) {
    auto issued = m_issuedKey.find(item);
    if (issued != m_issuedKey.end()) {
        m_issued[issued->second].item = nullptr;  // a late worker answer about it is dropped
        m_issuedKey.erase(issued);
    }
    if (m_current == item) m_current = nullptr;
    if (m_failureItem == item) m_failureItem = nullptr;
    m_failures.erase(item);
    m_handedOut.erase(item);
}

void CUploadRun::OnAllRowsRemoving() {
    for (auto& issued : m_issued) issued.second.item = nullptr;  // a late worker answer is dropped
    m_issuedKey.clear();
    m_current = nullptr;
    m_failureItem = nullptr;
    m_failures.clear();
    m_handedOut.clear();
}
