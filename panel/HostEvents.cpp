// CUploadDlg: what the host hears beyond the four notifications when it asks for it with the
// event mask: byte progress, the reason of each file that was not stored, the files refused
// when added and the run's summary. Each travels as the four do (HostNotify.cpp): to the
// parent window as a WM_HOST_NOTIFY record, from the panel's thread in both modes, and in
// the synchronous mode also to the native callback with the record's address.
#include "panel/UploadDlg.h"

#include "framework/Trace.h"
#include "panel/FailureTexts.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace {

long AsLong(const void* pointer) { return static_cast<long>(reinterpret_cast<std::intptr_t>(pointer)); }

}  // namespace

long CUploadDlg::StoreEventMask(CUploadSettings& settings, long mask) {
    settings.eventMask = mask & HEM_ALL;
    return settings.eventMask;
}

void CUploadDlg::RecordFailure(const UploadItem* item, const UploadFailureCause& cause) {
    if (!item) return;
    m_run.RecordFailure(item, cause);
    NotifyFileFailure(*item, cause);
}

void CUploadDlg::EndRunReport() {
    RunSummary run;
    if (!m_report.EndRun(::GetTickCount(), &run)) return;
    HostSummaryRecord summary{};
    summary.llBytes = run.llBytes;
    summary.nSent = run.nSent;
    summary.nFailed = run.nFailed;
    summary.nSkipped = run.nSkipped;
    summary.nMilliseconds = run.nMilliseconds;
    NotifySummary(summary);
}

void CUploadDlg::NotifyProgress() {
    if (!(m_settings->eventMask & HEM_PROGRESS) || !m_run.Current()) return;
    auto forHost = std::make_unique<HostProgressRecord>();
    ::lstrcpynA(forHost->szItemName, ItemNameOf(*m_run.Current()), sizeof forHost->szItemName);
    forHost->nFileSent = m_report.FileSent();
    forHost->nFileSize = m_report.FileSize();
    forHost->llRunSent = m_report.RunSent();
    forHost->llRunTotal = m_run.RunBytes();
    const long address = AsLong(forHost.get());
    HostNotifyRecordPtr record(new HostNotifyRecord{HNK_PROGRESS, static_cast<int32_t>(address)});
    forHost.release();  // the record owns it from here
    Deliver(std::move(record), HCB_PROGRESS, address, nullptr);
}

void CUploadDlg::NotifyFileFailure(const UploadItem& item, const UploadFailureCause& cause) {
    if (!(m_settings->eventMask & HEM_FILEFAILURE)) return;
    auto forHost = std::make_unique<HostFailureRecord>();
    ::lstrcpynA(forHost->szItemName, ItemNameOf(item), sizeof forHost->szItemName);
    forHost->nReason = cause.nReason;
    forHost->nDetail = cause.nDetail;
    ::lstrcpynA(forHost->szText, FailureText(cause), sizeof forHost->szText);
    const long address = AsLong(forHost.get());
    HostNotifyRecordPtr record(new HostNotifyRecord{HNK_FILEFAILURE, static_cast<int32_t>(address)});
    forHost.release();
    Deliver(std::move(record), HCB_FILEFAILURE, address, nullptr);
}

void CUploadDlg::NotifyRefused(const CString& path, int nRelStart, int why) {
    if (TraceOn()) Trace("panel", "refused \"%s\": reason %d", path.GetString(), why);
    if (!(m_settings->eventMask & HEM_REFUSED)) return;
    const int length = path.GetLength();
    const CString name = nRelStart > 0 ? path.Mid(nRelStart < length ? nRelStart : length)
                                       : CString(FileNamePart(path));
    auto forHost = std::make_unique<HostRefusedRecord>();
    ::lstrcpynA(forHost->szName, name, sizeof forHost->szName);
    forHost->nWhy = why;
    const long address = AsLong(forHost.get());
    HostNotifyRecordPtr record(new HostNotifyRecord{HNK_REFUSED, static_cast<int32_t>(address)});
    forHost.release();
    Deliver(std::move(record), HCB_REFUSED, address, nullptr);
}

void CUploadDlg::NotifySummary(const HostSummaryRecord& summary) {
    if (!(m_settings->eventMask & HEM_SUMMARY)) return;
    auto forHost = std::make_unique<HostSummaryRecord>(summary);
    const long address = AsLong(forHost.get());
    HostNotifyRecordPtr record(new HostNotifyRecord{HNK_SUMMARY, static_cast<int32_t>(address)});
    forHost.release();
    Deliver(std::move(record), HCB_SUMMARY, address, nullptr);
}
