// CUploadDlg: upload runs. Starting, stopping and repeating them, the panel's side of every
// worker notification, timer 1 and the check-box click.
#include "panel/UploadDlg.h"

#include "engine/ReplaceDlg.h"
#include "engine/ReplaceQuery.h"
#include "engine/SSClientUpdate.h"
#include "framework/ModalHook.h"
#include "panel/PanelTexts.h"
#include "protocol/UploadProtocol.h"

#include <cstdlib>
#include <cstring>

using namespace panel_text;
using zelkor::UPLOAD_BLOCK_SIZE;

namespace {
const UINT_PTR kTidyTimer = 1;
const UINT kTidyDelayMs = 1500;
const DWORD kWorkerIdleWaitMs = 5000;
}  // namespace

// ---- run control ----

BOOL CUploadDlg::StartUpload() {
    if (m_bUploading) return TRUE;
    if (!m_pWorker) return FALSE;
    if (!WaitForIdleWorker()) {
        Log(1, "[CUploadDlg] the previous run's worker has not ended; no new run started");
        return FALSE;
    }
    const int mask = m_bReUpload ? ITEM_FAILED : ITEM_WAITING;
    int total = 0;
    long long bytes = 0;
    for (int row = 0; row < static_cast<int>(m_rows.size()); ++row) {
        if ((m_rows[row]->nStatus & mask) && IsEligible(row)) {
            ++total;
            bytes += m_rows[row]->nSize;
        }
    }
    if (total == 0) {
        ShowMessageBox(m_hWnd, kMsgNothingToSend, kCaptionControl, MB_OK | MB_ICONWARNING);
        return FALSE;
    }
    m_llSentBytes = 0;
    m_nCurItem = m_nSucceeded = m_nFailed = m_nStarted = 0;
    m_nRunTotal = total;
    m_llRunBytes = bytes;
    m_nRunMask = mask;
    m_handedOut.clear();
    DrawStatusLine(TRUE);
    ShowProgressBars(true);

    char address[sizeof m_szServerIP + 1] = {};
    std::memcpy(address, m_szServerIP, sizeof m_szServerIP);
    m_pWorker->SetWaitTimeout(50);
    m_pWorker->SetServer(address, m_nServerPort);
    // The worker clears its cancel event only when it really starts a run: a start refused
    // inside a run the host has just stopped does not undo that stop.
    m_bUploading = m_pWorker->Start() ? TRUE : FALSE;
    if (m_bUploading) {
        m_report.BeginRun(::GetTickCount());
        m_listFiles.EnableWindow(false);
    } else {
        Log(1, "[CUploadDlg] the worker thread could not be started");
        m_nRunTotal = 0;
        DrawStatusLine(FALSE);
        ShowProgressBars(false);
    }
    return m_bUploading;
}

BOOL CUploadDlg::StopUpload() {
    if (!m_bUploading) return TRUE;
    if (m_pWorker) m_pWorker->GetCancel().Set();
    m_listFiles.EnableWindow(true);
    m_bUploading = FALSE;
    m_bReUpload = FALSE;
    m_nSucceeded = m_nFailed = m_nStarted = m_nRunTotal = 0;
    m_llSentBytes = 0;
    DrawStatusLine(FALSE);
    ShowProgressBars(false);
    return TRUE;
}

BOOL CUploadDlg::ReUpload() {
    if (m_bReUpload) return TRUE;
    if (!AnyEligibleFailed()) return FALSE;
    if (m_bUploading) {
        // An ordinary run takes the failed items in as well: its waiting rows are still
        // sent, and every failed row, above the current one too, is handed out once more.
        for (int row = 0; row < static_cast<int>(m_rows.size()); ++row) {
            const UploadItem* item = m_rows[row].get();
            if (item->nStatus != ITEM_FAILED || !IsEligible(row)) continue;
            m_handedOut.erase(item);
            ++m_nRunTotal;
            m_llRunBytes += item->nSize;
        }
        m_nRunMask |= ITEM_FAILED;
        m_nCurItem = 0;
        m_bReUpload = TRUE;
        DrawStatusLine(TRUE);
        return TRUE;
    }
    m_bReUpload = TRUE;
    m_bReUpload = StartUpload();
    return m_bReUpload;
}

// A stopped run's worker may still be finishing its step and sending us notifications:
// handle them while waiting (bounded) so that only one worker thread ever runs. Inside a
// notification the worker sent, it has reached its end already and Start accepts a run.
bool CUploadDlg::WaitForIdleWorker() {
    if (::InSendMessage()) return true;
    const DWORD start = ::GetTickCount();
    while (!m_pWorker->Wait(0)) {
        if (::GetTickCount() - start >= kWorkerIdleWaitMs) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_SENDMESSAGE);
        MSG msg;
        ::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    return true;
}

bool CUploadDlg::AnyEligibleFailed() const {
    for (int row = 0; row < static_cast<int>(m_rows.size()); ++row)
        if (m_rows[row]->nStatus == ITEM_FAILED && IsEligible(row)) return true;
    return false;
}

void CUploadDlg::ShowProgressBars(bool show) {
    ApplyFileBarReset();
    if (m_progressFile.m_hWnd) m_progressFile.ShowWindow(show ? SW_SHOW : SW_HIDE);
    if (m_progressTotal.m_hWnd) m_progressTotal.ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void CUploadDlg::ApplyFileBarReset() {
    if (m_nFileBarResetBlocks < 0) return;
    m_progressFile.SetRange(0, m_nFileBarResetBlocks);
    m_progressFile.SetStep(1);
    m_progressFile.SetPos(0);
    m_nFileBarResetBlocks = -1;
}

// ---- worker notifications ----

LRESULT CUploadDlg::OnUploadNotify(WPARAM code, LPARAM lParam) {
    if (code == UPN_GETSERVERPATH) {
        // The worker announces its file while the file bar is reset for it.
        const LRESULT answer = OnGetServerPath(reinterpret_cast<char*>(lParam));
        ::ReplyMessage(answer);
        ApplyFileBarReset();
        return answer;
    }
    ApplyFileBarReset();
    switch (code) {
    case UPN_GETNEXTITEM:
        return OnGetNextItem(reinterpret_cast<UploadItem*>(lParam));
    case UPN_BLOCKSENT:
        // The worker uses no answer: it sends its next block while the bars are drawn.
        ::ReplyMessage(0);
        OnBlockSent(static_cast<long>(static_cast<int>(lParam)));
        return 0;
    case UPN_FILESUCCEEDED:
        OnFileResult(lParam, true);
        return 0;
    case UPN_FILEFAILED:
        OnFileResult(lParam, false);
        return 0;
    case UPN_RUNINTERRUPTED:
        OnRunInterrupted();
        return 0;
    case UPN_FILESKIPPED:
        OnFileSkipped(lParam);
        return 0;
    case UPN_ASKREPLACE:
        return OnAskReplace(lParam);
    case UPN_RUNFINISHED:
        OnRunFinished();
        return 0;
    case UPN_TYPECHANGED:
        NotifyTypeChanged();
        return 0;
    case UPN_SERVERSTATUS:
        NotifyServerStatus(static_cast<long>(lParam));
        return 0;
    case UPN_RELEASEPARAM:
        std::free(reinterpret_cast<void*>(lParam));
        return 0;
    case UPN_FILEFAILURE:
        OnFileFailure(reinterpret_cast<const UploadFailureRecord*>(lParam));
        return 0;
    default:  // UPN_OPENFAILED: the UPN_FILEFAILED that follows does the work
        return 0;
    }
}

LRESULT CUploadDlg::OnGetNextItem(UploadItem* buffer) {
    if (!buffer || !m_bUploading) return -1;
    for (int row = m_nCurItem < 0 ? 0 : m_nCurItem; row < static_cast<int>(m_rows.size()); ++row) {
        UploadItem* item = m_rows[row].get();
        if (!(item->nStatus & m_nRunMask) || !IsEligible(row) || m_handedOut.count(item)) continue;
        const bool reUpload = item->nStatus == ITEM_FAILED;
        m_handedOut.insert(item);
        SetItemStatus(row, ITEM_UPLOADING);
        *buffer = *item;
        m_nCurItem = row;
        ++m_nStarted;
        // Bind the worker's view of the item (its nIndex) to the item itself.
        auto previous = m_issued.find(item->nIndex);
        if (previous != m_issued.end() && previous->second.item && previous->second.item != item)
            m_issuedKey.erase(previous->second.item);
        auto earlier = m_issuedKey.find(item);
        if (earlier != m_issuedKey.end() && earlier->second != item->nIndex) m_issued.erase(earlier->second);
        m_issued[item->nIndex] = IssuedItem{item, reUpload};
        m_issuedKey[item] = item->nIndex;
        m_pCurItem = item;
        m_failures.erase(item);  // a new try: the last one's reason is over
        m_report.BeginFile(item->nSize);
        // The worker has its item and opens the file while the row and the status line show
        // it; its next message is handled once they do. The file bar is reset for it when the
        // worker next asks (or anything else touches the bar first); with no other thread
        // waiting for this answer nothing runs meanwhile, and the bar is reset now.
        const bool senderGoesOn = ::ReplyMessage(0) != FALSE;
        SetStatusText(row, kStatusUploading);
        DrawStatusLine(TRUE);
        m_nFileBarResetBlocks =
            static_cast<int>((static_cast<long long>(item->nSize) + UPLOAD_BLOCK_SIZE - 1) / UPLOAD_BLOCK_SIZE);
        if (!senderGoesOn) ApplyFileBarReset();
        return 0;
    }
    std::memset(buffer, 0, sizeof *buffer);
    buffer->nIndex = -1;
    return 0;
}

UploadItem* CUploadDlg::ItemOfAnswer(LPARAM index, bool* reUpload) {
    const int key = static_cast<int>(index);
    auto issued = m_issued.find(key);
    if (issued != m_issued.end()) {
        if (reUpload) *reUpload = issued->second.reUpload;
        return issued->second.item;  // null: the item was removed, the answer is dropped
    }
    // Never handed out: the row of that number, as the notification names it.
    if (reUpload) *reUpload = m_bReUpload != FALSE;
    return key >= 0 && key < static_cast<int>(m_rows.size()) ? m_rows[key].get() : nullptr;
}

void CUploadDlg::OnBlockSent(long bytes) {
    m_progressFile.StepIt();
    m_llSentBytes += bytes;
    if (m_llRunBytes > 0) m_progressTotal.SetPos(static_cast<int>(m_llSentBytes * 100 / m_llRunBytes));
    if (m_report.BlockSent(static_cast<std::int32_t>(bytes), ::GetTickCount())) NotifyProgress();
}

void CUploadDlg::OnFileFailure(const UploadFailureRecord* record) {
    if (!record) return;
    const UploadItem* item = ItemOfAnswer(record->nIndex, nullptr);
    const UploadFailureCause cause{record->nReason, record->nDetail};
    if (record->nReason == UPFAIL_REPLACE_CANCELLED) {
        // The skip itself comes posted, maybe after the run's end: it is counted now.
        m_report.FileSkipped();
        RecordFailure(item, cause);
        return;
    }
    m_pFailureItem = item;
    m_nextFailure = cause;
}

void CUploadDlg::OnFileResult(LPARAM index, bool succeeded) {
    UploadItem* item = ItemOfAnswer(index, nullptr);
    int row = RowOf(item);
    if (row < 0) return;
    SetItemStatus(row, succeeded ? ITEM_SUCCEEDED : ITEM_FAILED);
    SetStatusText(row, succeeded ? kStatusSucceeded : kStatusFailed);
    if (succeeded) {
        ++m_nSucceeded;
        m_report.FileStored(item->nSize);
    } else {
        ++m_nFailed;
        m_report.FileFailed();
        // The reason is kept before the host hears of the failure, so it can ask for it then.
        RecordFailure(item, m_pFailureItem == item ? m_nextFailure : UploadFailureCause{UPFAIL_INTERNAL, 0});
    }
    m_pFailureItem = nullptr;
    DrawStatusLine(TRUE);
    NotifyFileResult(succeeded ? 1 : 0, ItemNameOf(*item));
}

void CUploadDlg::OnRunInterrupted() {
    UploadItem* item = m_pCurItem;
    int row = RowOf(item);
    if (item && m_report.IsFileOpen()) {
        // A run still going was stopped by the user's uncheck of the file; else by the page.
        m_report.FileStopped();
        RecordFailure(item, UploadFailureCause{m_bUploading ? UPFAIL_UNCHECKED : UPFAIL_STOPPED, 0});
    }
    // Only the item still being sent goes back; one the user took out keeps its state.
    if (row >= 0 && item->nStatus == ITEM_UPLOADING) {
        // A stop ends the re-upload state, so a stopped item is waiting again; it stays
        // failed only when a re-upload run that handed it out is still (or again) going.
        auto issued = m_issuedKey.find(item);
        bool reUpload = m_bReUpload && issued != m_issuedKey.end() && m_issued[issued->second].reUpload;
        SetItemStatus(row, reUpload ? ITEM_FAILED : ITEM_WAITING);
        SetStatusText(row, reUpload ? kStatusFailed : kStatusWaiting);
    }
    // A cancel that did not come from StopUpload (a list message took the item being sent
    // out of the run) still ends the worker: the run ends with it.
    if (m_bUploading) StopUpload();
    m_progressFile.SetPos(0);
    m_progressTotal.SetPos(0);
    SetTimer(kTidyTimer, kTidyDelayMs);
    EndRunReport();
}

void CUploadDlg::OnFileSkipped(LPARAM index) {
    m_progressFile.SetPos(0);
    bool reUpload = false;
    UploadItem* item = ItemOfAnswer(index, &reUpload);
    int row = RowOf(item);
    if (row < 0) return;
    SetItemStatus(row, reUpload ? ITEM_FAILED : ITEM_WAITING);
    SetStatusText(row, kStatusCancelled);
    SetRowCheck(row, false);  // its bytes leave the space total as with the user's uncheck
}

LRESULT CUploadDlg::OnGetServerPath(char* buffer) {
    if (!buffer) return -1;
    const int length = m_strServerPath.GetLength();
    if (length >= UPLOAD_SERVER_PATH_BUFFER) {
        buffer[0] = '\0';  // does not fit: an empty path fails the file
        Log(1, "[CUploadDlg] the destination path is longer than 259 bytes");
        return 0;
    }
    std::memcpy(buffer, m_strServerPath.GetString(), static_cast<size_t>(length) + 1);
    return 0;
}

LRESULT CUploadDlg::OnAskReplace(LPARAM lParam) {
    const auto* query = reinterpret_cast<const ReplaceQuery*>(lParam);
    if (!query) return -1;
    CString name(query->szName, static_cast<int>(strnlen(query->szName, sizeof query->szName)));
    CReplaceDlg dialog(name, query->tLocalModified, query->nLocalSize, query->tServerModified, query->nServerSize,
                       m_hWnd);
    m_pQuestion = &dialog;
    const INT_PTR answer = dialog.DoModal();
    m_pQuestion = nullptr;
    if (m_hWnd) return answer;
    // The panel was destroyed while the question was open (its owner keeps this object
    // until we return). The question ends as a cancel; the worker gets that answer now, so
    // it can end its run by itself while we wait for it.
    ::ReplyMessage(REPLACE_NO);
    ReleaseWorker();
    return REPLACE_NO;
}

void CUploadDlg::OnRunFinished() {
    // A run the host stopped can still end this way: its stop went to a cancel that the
    // server never confirmed (the file then counts as failed), or came just after the
    // worker's last look. It ended as a stop, so the host hears of no finish.
    const bool stopped = !m_bUploading;
    m_listFiles.EnableWindow(true);
    m_bUploading = FALSE;
    m_bReUpload = FALSE;
    m_nCurItem = m_nSucceeded = m_nFailed = m_nStarted = m_nRunTotal = 0;
    m_llSentBytes = 0;
    SetTimer(kTidyTimer, kTidyDelayMs);
    if (stopped) {
        EndRunReport();
        return;
    }
    m_bUploadSucc = AnyEligibleFailed() ? FALSE : TRUE;
    EndRunReport();
    NotifyRunFinished();
}

void CUploadDlg::OnTimer(UINT_PTR id) {
    KillTimer(id);
    if (m_bUploading) return;
    ShowProgressBars(false);
    DrawStatusLine(FALSE);
}

// ---- the check-box rule ----

// Every change of a box that the panel did not make itself comes here, after the list has
// changed it: by the mouse, the Space key or any program's list message. wasChecked is the
// state the user saw. The space total follows from the row's state afterwards.
void CUploadDlg::OnCheckChanged(int row, bool wasChecked) {
    UploadItem* item = m_rows[row].get();
    const bool counted = CountsAgainstSpace(m_nUploadType, item->nStatus, wasChecked);
    if (m_nUploadType == UPTYPE_COURSEWARE) {
        // The box marks the one master file, whatever the row's status; every courseware
        // row is sent, so the box takes none out of a run.
        if (wasChecked) {
            m_strMasterFileName.Empty();
        } else {
            m_strMasterFileName = ItemNameOf(*item);
            for (int other = 0; other < static_cast<int>(m_rows.size()); ++other)
                if (other != row) SetRowCheck(other, false);
        }
    } else {
        switch (item->nStatus) {
        case ITEM_WAITING:
            SetStatusText(row, wasChecked ? kStatusCancelled : kStatusWaiting);
            break;
        case ITEM_UPLOADING:
            if (!wasChecked) break;
            if (m_pWorker) m_pWorker->GetCancel().Set();
            item->nStatus = ITEM_WAITING;
            SetStatusText(row, kStatusCancelled);
            break;
        case ITEM_FAILED:
            if (wasChecked) item->nStatus = ITEM_WAITING;  // the status stays failed when checked
            SetStatusText(row, wasChecked ? kStatusCancelled : kStatusWaiting);
            break;
        default:  // a sent item: nothing
            break;
        }
    }
    RecountRow(row, counted);
}

// ---- the type selector as the host drives it ----

BOOL CUploadDlg::ShowUploadType(BOOL bShow, long lMark) {
    if (!m_hWnd) return TRUE;
    const int ids[3] = {IDC_UPLOAD_TYPE_FILE, IDC_UPLOAD_TYPE_FOLDER, IDC_UPLOAD_TYPE_COURSE};
    if (bShow) {
        for (int i = 0; i < 3; ++i) ::ShowWindow(GetDlgItem(ids[i]), (lMark & (1 << i)) ? SW_SHOW : SW_HIDE);
        return TRUE;
    }
    for (int i = 0; i < 3; ++i) {
        if (!(lMark & (1 << i))) continue;
        for (int j = 0; j < 3; ++j) ::CheckDlgButton(m_hWnd, ids[j], i == j ? BST_CHECKED : BST_UNCHECKED);
        OnTypeButton(i + 1);
        break;
    }
    return TRUE;
}
