// CUploadDlg: upload runs. Starting, stopping and repeating them, the panel's side of every
// worker notification, timer 1 and the check-box click: the run model (panel/model/UploadRun.h)
// decides, this draws and talks to the worker and the host.
#include "panel/UploadDlg.h"

#include "engine/ReplaceDlg.h"
#include "engine/ReplaceQuery.h"
#include "engine/SSClientUpdate.h"
#include "framework/ModalHook.h"
#include "framework/Trace.h"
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
    if (m_run.IsRunning()) return TRUE;
    if (!m_pWorker) return FALSE;
    if (!WaitForIdleWorker()) {
        Log(1, "[CUploadDlg] the previous run's worker has not ended; no new run started");
        return FALSE;
    }
    if (!m_run.Prepare()) {
        if (TraceOn()) Trace("panel", "refused to start: nothing to send");
        ShowMessageBox(m_hWnd, kMsgNothingToSend, kCaptionControl, MB_OK | MB_ICONWARNING);
        return FALSE;
    }
    DrawStatusLine(TRUE);
    ShowProgressBars(true);

    char address[17] = {};
    m_settings->serverIP.copy(address, 16);
    m_pWorker->SetWaitTimeout(50);
    m_pWorker->SetServer(address, m_settings->serverPort);
    m_pWorker->SetTimeouts(m_settings->netTimeouts);
    // The worker clears its cancel event only when it really starts a run: a start refused
    // inside a run the host has just stopped does not undo that stop.
    m_run.Began(m_pWorker->Start());
    if (m_run.IsRunning()) {
        m_report.BeginRun(::GetTickCount());
        m_listFiles.EnableWindow(false);
    } else {
        Log(1, "[CUploadDlg] the worker thread could not be started");
        DrawStatusLine(FALSE);
        ShowProgressBars(false);
    }
    return IsUploading();
}

BOOL CUploadDlg::StopUpload() {
    if (!m_run.IsRunning()) return TRUE;
    StopSending();
    m_listFiles.EnableWindow(true);
    m_run.Stop();
    DrawStatusLine(FALSE);
    ShowProgressBars(false);
    return TRUE;
}

BOOL CUploadDlg::ReUpload() {
    switch (m_run.ReUpload()) {
    case CUploadRun::ReUploadStep::AlreadyOn:
        return TRUE;
    case CUploadRun::ReUploadStep::NothingFailed:
        return FALSE;
    case CUploadRun::ReUploadStep::Joined:
        DrawStatusLine(TRUE);
        return TRUE;
    case CUploadRun::ReUploadStep::StartRun:
        break;
    }
    m_run.SetReUpload(StartUpload() != FALSE);
    return IsReUploading();
}

void CUploadDlg::StopSending() {
    if (m_pWorker) m_pWorker->GetCancel().Set();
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
        // The worker announces its file while the file bar is reset for it. A second announce
        // of the same file is a new try from its first block.
        m_report.FileRestarted();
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
    case UPN_CONNECTFAILED:
        OnConnectFailed();
        return 0;
    default:  // UPN_OPENFAILED: the UPN_FILEFAILED that follows does the work
        return 0;
    }
}

LRESULT CUploadDlg::OnGetNextItem(UploadItem* buffer) {
    const int row = m_run.HandOut(buffer);
    if (row == CUploadRun::kRefused) return -1;
    if (row < 0) return 0;
    m_report.BeginFile(m_list.Item(row)->nSize);
    // The worker has its item and opens the file while the row and the status line show
    // it; its next message is handled once they do. The file bar is reset for it when the
    // worker next asks (or anything else touches the bar first); with no other thread
    // waiting for this answer nothing runs meanwhile, and the bar is reset now.
    const bool senderGoesOn = ::ReplyMessage(0) != FALSE;
    m_list.SetText(row, RowText::Uploading);
    DrawStatusLine(TRUE);
    m_nFileBarResetBlocks = static_cast<int>(
        (static_cast<long long>(m_list.Item(row)->nSize) + UPLOAD_BLOCK_SIZE - 1) / UPLOAD_BLOCK_SIZE);
    if (!senderGoesOn) ApplyFileBarReset();
    return 0;
}

void CUploadDlg::OnBlockSent(long bytes) {
    m_progressFile.StepIt();
    m_run.BlockSent(bytes);
    const int percent = m_run.SentPercent();
    if (percent >= 0) m_progressTotal.SetPos(percent);
    if (m_report.BlockSent(static_cast<std::int32_t>(bytes), ::GetTickCount())) NotifyProgress();
}

void CUploadDlg::OnFileFailure(const UploadFailureRecord* record) {
    if (!record) return;
    const UploadFailureCause cause{record->nReason, record->nDetail};
    if (record->nReason == UPFAIL_REPLACE_CANCELLED) {
        // The skip itself comes posted, maybe after the run's end: it is counted now.
        m_report.FileSkipped();
        RecordFailure(m_run.ItemOfAnswer(record->nIndex, nullptr), cause);
        return;
    }
    m_run.NoteNextFailure(record->nIndex, cause);
}

void CUploadDlg::OnFileResult(LPARAM index, bool succeeded) {
    const int row = m_run.FileResult(static_cast<long>(index), succeeded);
    if (row < 0) return;
    const UploadItem* item = m_list.Item(row);
    if (succeeded) {
        m_report.FileStored(item->nSize);
    } else {
        m_report.FileFailed();
        // The reason is kept before the host hears of the failure, so it can ask for it then.
        NotifyFileFailure(*item, m_run.FailureOf(item));
    }
    DrawStatusLine(TRUE);
    NotifyFileResult(succeeded ? 1 : 0, ItemNameOf(*item));
}

void CUploadDlg::OnRunInterrupted() {
    if (m_run.Current() && m_report.IsFileOpen()) {
        // A run still going was stopped by the user's uncheck of the file; else by the page.
        m_report.FileStopped();
        RecordFailure(m_run.Current(), UploadFailureCause{m_run.IsRunning() ? UPFAIL_UNCHECKED : UPFAIL_STOPPED, 0});
    }
    m_run.Interrupted();
    // A cancel that did not come from StopUpload (a list message took the item being sent
    // out of the run) still ends the worker: the run ends with it.
    if (m_run.IsRunning()) StopUpload();
    m_progressFile.SetPos(0);
    m_progressTotal.SetPos(0);
    SetTimer(kTidyTimer, kTidyDelayMs);
    EndRunReport();
}

// The worker could not connect, at the run's start or again after a failure closed the
// connection, and its run is over. The host hears ServerStatus 0 and then, unless it stopped
// the run (or began another) in its handler, the end of a run that did not succeed.
void CUploadDlg::OnConnectFailed() {
    if (m_run.Current() && m_report.IsFileOpen()) {
        // The item in hand was not sent for want of a connection; it goes back to waiting.
        m_report.FileStopped();
        RecordFailure(m_run.Current(), m_run.NextFailureOf(m_run.Current(), UploadFailureCause{UPFAIL_CONNECT, 0}));
    }
    m_run.ConnectFailed();
    const unsigned run = m_run.RunNumber();
    NotifyServerStatus(0);
    if (run != m_run.RunNumber()) return;  // the host began a new run: its report goes on
    if (!m_run.IsRunning()) {
        EndRunReport();
        return;
    }
    m_listFiles.EnableWindow(true);
    m_run.EndedUnconnected();
    m_progressFile.SetPos(0);
    m_progressTotal.SetPos(0);
    DrawStatusLine(FALSE);
    ShowProgressBars(false);
    EndRunReport();
    NotifyRunFinished();
}

void CUploadDlg::OnFileSkipped(LPARAM index) {
    m_progressFile.SetPos(0);
    m_run.Skipped(static_cast<long>(index));
}

LRESULT CUploadDlg::OnGetServerPath(char* buffer) {
    if (!buffer) return -1;
    const std::string& path = m_settings->serverPath;
    if (path.size() >= static_cast<size_t>(UPLOAD_SERVER_PATH_BUFFER)) {
        buffer[0] = '\0';  // does not fit: an empty path fails the file
        Log(1, "[CUploadDlg] the destination path is longer than 259 bytes");
        return 0;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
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
    m_listFiles.EnableWindow(true);
    SetTimer(kTidyTimer, kTidyDelayMs);
    const bool finished = m_run.Finished();
    EndRunReport();
    if (finished) NotifyRunFinished();
}

void CUploadDlg::OnTimer(UINT_PTR id) {
    KillTimer(id);
    if (m_run.IsRunning()) return;
    ShowProgressBars(false);
    DrawStatusLine(FALSE);
}

// ---- the check-box rule ----

// Every change of a box that the panel did not make itself comes here, after the list has
// changed it: by the mouse, the Space key or any program's list message.
void CUploadDlg::OnCheckChanged(int row, bool isChecked) {
    if (m_list.OnUserCheck(row, isChecked)) StopSending();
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
