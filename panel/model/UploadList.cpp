#include "panel/model/UploadList.h"

#include <cstring>
#include <string_view>
#include <unordered_set>

// ---- the upload type ----

void CUploadList::SetType(int type) {
    m_type = type;
    // Counting depends on the type: the total follows the rows as they count now.
    m_bytes = 0;
    for (int row = 0; row < Count(); ++row)
        if (CountsAgainstSpace(row)) m_bytes += m_rows[row].item->nSize;
    InvalidateNameIndex();  // eligibility depends on the type
}

bool CUploadList::ClearForType(int type) {
    if (type == m_type || (type != UPTYPE_COURSEWARE && m_type != UPTYPE_COURSEWARE)) return false;
    RemoveAll();
    return true;
}

// ---- rows ----

bool CUploadList::AnySending() const {
    for (int row = 0; row < Count(); ++row)
        if (IsSending(row)) return true;
    return false;
}

const UploadItem* CUploadList::Item(int row) const {
    return row >= 0 && row < Count() ? m_rows[row].item.get() : nullptr;
}

int CUploadList::RowOf(const UploadItem* item) const {
    if (!item) return -1;
    int row = item->nIndex;
    if (row >= 0 && row < Count() && m_rows[row].item.get() == item) return row;
    for (int i = 0; i < Count(); ++i)
        if (m_rows[i].item.get() == item) return i;
    return -1;
}

bool CUploadList::Append(const char* path, int nRelStart, long size) {
    auto item = std::make_unique<UploadItem>();
    const int row = Count();
    item->nIndex = row;
    item->nRelStart = nRelStart;
    item->nStatus = ITEM_WAITING;
    item->nSize = static_cast<int>(size);
    std::strncpy(item->szPath, path, sizeof item->szPath - 1);
    item->szPath[sizeof item->szPath - 1] = '\0';
    const bool checked = m_type != UPTYPE_COURSEWARE;
    // The slot is made before the row is shown: once shown, the row's record is alive. The
    // room grows by doubling, so a folder of many files is not copied row by row.
    if (m_rows.size() == m_rows.capacity()) m_rows.reserve(m_rows.empty() ? 64 : m_rows.capacity() * 2);
    if (m_view && !m_view->ShowNewRow(row, *item, checked)) return false;
    const UploadItem* record = item.get();
    m_rows.push_back(Row{std::move(item), checked, RowText::Waiting});
    // A new row is waiting and eligible (checked, or courseware): it joins the index.
    if (m_nameIndexValid) ++m_nameIndex[FoldName(ItemNameOf(*record))];
    m_bytes += size;
    m_runSucceeded = false;
    return true;
}

void CUploadList::Remove(int row) {
    const UploadItem* item = m_rows[row].item.get();
    if (m_removal) m_removal->OnRowRemoving(item);
    if (CountsAgainstSpace(row)) m_bytes -= item->nSize;
    if (m_view) m_view->ShowRowRemoved(row);
    m_rows.erase(m_rows.begin() + row);  // the record goes with its slot
    InvalidateNameIndex();
}

// Every row goes, and with it all the space total counted.
void CUploadList::RemoveAll() {
    if (m_view) m_view->ShowAllRowsRemoved();
    if (m_removal) m_removal->OnAllRowsRemoving();
    m_rows.clear();
    m_bytes = 0;
    InvalidateNameIndex();
}

void CUploadList::Renumber() {
    for (int row = 0; row < Count(); ++row) m_rows[row].item->nIndex = row;
}

void CUploadList::SetStatus(int row, int status) {
    UploadItem* item = m_rows[row].item.get();
    if (item->nStatus == status) return;
    const bool counted = CountsAgainstSpace(row);
    item->nStatus = status;
    Recount(row, counted);
    InvalidateNameIndex();
}

void CUploadList::SetText(int row, RowText text) {
    m_rows[row].text = text;
    if (m_view) m_view->ShowRowText(row, text);
}

void CUploadList::SetCheck(int row, bool checked) {
    if (m_rows[row].checked == checked) return;
    const bool counted = CountsAgainstSpace(row);
    m_rows[row].checked = checked;
    InvalidateNameIndex();  // eligibility moved
    if (m_view) m_view->ShowCheck(row, checked);
    Recount(row, counted);
}

bool CUploadList::OnUserCheck(int row, bool checked) {
    const bool wasChecked = m_rows[row].checked;
    if (wasChecked == checked) return false;
    m_rows[row].checked = checked;
    InvalidateNameIndex();  // eligibility moved
    bool stopSending = false;
    CheckRule(row, wasChecked, &stopSending);
    return stopSending;
}

// wasChecked is the state the user saw; the space total follows from the row's state
// afterwards.
void CUploadList::CheckRule(int row, bool wasChecked, bool* stopSending) {
    UploadItem* item = m_rows[row].item.get();
    const bool counted = CountsAgainstSpace(m_type, item->nStatus, wasChecked);
    if (m_type == UPTYPE_COURSEWARE) {
        // The box marks the one master file, whatever the row's status; every courseware
        // row is sent, so the box takes none out of a run.
        if (wasChecked) {
            m_master.clear();
        } else {
            m_master = ItemNameOf(*item);
            for (int other = 0; other < Count(); ++other)
                if (other != row) SetCheck(other, false);
        }
    } else {
        switch (item->nStatus) {
        case ITEM_WAITING:
            SetText(row, wasChecked ? RowText::Cancelled : RowText::Waiting);
            break;
        case ITEM_UPLOADING:
            if (!wasChecked) break;
            *stopSending = true;
            item->nStatus = ITEM_WAITING;
            SetText(row, RowText::Cancelled);
            break;
        case ITEM_FAILED:
            if (wasChecked) item->nStatus = ITEM_WAITING;  // the status stays failed when checked
            SetText(row, wasChecked ? RowText::Cancelled : RowText::Waiting);
            break;
        default:  // a sent item: nothing
            break;
        }
    }
    Recount(row, counted);
}

// ---- the space total ----

bool CUploadList::CountsAgainstSpace(int uploadType, int status, bool checked) {
    return uploadType == UPTYPE_COURSEWARE || status == ITEM_SUCCEEDED || checked;
}

bool CUploadList::CountsAgainstSpace(int row) const {
    return CountsAgainstSpace(m_type, m_rows[row].item->nStatus, m_rows[row].checked);
}

void CUploadList::Recount(int row, bool countedBefore) {
    const bool countedNow = CountsAgainstSpace(row);
    if (countedNow != countedBefore) m_bytes += countedNow ? m_rows[row].item->nSize : -m_rows[row].item->nSize;
}

// ---- the duplicate index ----

std::string CUploadList::FoldName(const char* name) {
    // Case folding of ASCII letters only; both bytes of a double-byte character stay as
    // they are, so a trail byte in 'A'..'Z' is never folded.
    std::string key;
    for (int i = 0; name[i];) {
        int next = NextCharIndex(name, i);
        if (next == i + 1) {
            char ch = name[i];
            key += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
        } else {
            key.append(name + i, static_cast<size_t>(next - i));
        }
        i = next;
    }
    return key;
}

void CUploadList::RebuildNameIndex() {
    m_nameIndex.clear();
    for (int row = 0; row < Count(); ++row) {
        const UploadItem* item = m_rows[row].item.get();
        if ((item->nStatus & (ITEM_WAITING | ITEM_FAILED)) && IsEligible(row))
            ++m_nameIndex[FoldName(ItemNameOf(*item))];
    }
    m_nameIndexValid = true;
}

bool CUploadList::IsDuplicate(const char* itemName) {
    if (!m_nameIndexValid) RebuildNameIndex();
    return m_nameIndex.count(FoldName(itemName)) != 0;
}

// ---- what the host reads ----

std::string CUploadList::Names(long mask) const {
    // Each name once, in row order; the set makes a long list linear instead of quadratic.
    // Its keys point into the records, which outlive the call.
    std::unordered_set<std::string_view> listed(m_rows.size());
    std::string text;
    for (int row = 0; row < Count(); ++row) {
        const UploadItem* item = m_rows[row].item.get();
        if (!(item->nStatus & mask) || !IsEligible(row)) continue;
        const char* name = ItemNameOf(*item);
        if (!listed.insert(std::string_view(name)).second) continue;
        if (!text.empty()) text += '|';
        text += name;
    }
    return text;
}

bool CUploadList::AnyEligibleFailed() const {
    for (int row = 0; row < Count(); ++row)
        if (m_rows[row].item->nStatus == ITEM_FAILED && IsEligible(row)) return true;
    return false;
}
