// CUploadDlg: the upload panel. A modeless child dialog (template 201) that fills the control's
// window: the path box, the upload-type radio buttons, the upload list with its check boxes,
// the status line and two progress bars. It is the view and the glue over the models of its
// rules (panel/model/: the list, the run, the add rules, the settings record): it turns window
// messages and worker notifications into model calls and model changes into drawing, runs
// uploads through the worker and tells its host what happens.
//
// How a host uses it (all calls on the thread that created the window):
//   CUploadDlg* panel = new CUploadDlg(settings);  // the host's record (or a record of its own)
//   panel->SetBackColorSource(this);           // optional; else the button-face colour
//   panel->Create(parentHwnd);                 // template 201 as a child of parentHwnd
//   panel->ApplyRecordedLook();                // captions and type marks the record holds
//   ... settings (SetIPPort, SetUploadPath, SetFilterFileName, ...), StartUpload, ...
//   ::DestroyWindow(panel->m_hWnd); CWnd::DeleteWhenUnused(panel);  (or a CWndPtr)
// The parent window receives WM_HOST_NOTIFY (panel/HostNotify.h) and frees its records.
#pragma once

#include "engine/UploadNotify.h"
#include "engine/UploadRecords.h"
#include "framework/Dialog.h"
#include "framework/Handles.h"
#include "framework/ListCtrl.h"
#include "panel/HostNotify.h"
#include "panel/PublishedResult.h"
#include "panel/model/RunReport.h"
#include "panel/model/AddRules.h"
#include "panel/model/UploadList.h"
#include "panel/model/UploadRun.h"
#include "panel/model/UploadSettings.h"
#include "res/resource.h"
#include "widgets/FileEditCtrl.h"
#include "widgets/TextProgressCtrl.h"

#include <atomic>
#include <memory>

class CReplaceDlg;
class CSSClientUpdate;
class CUploadDlg;

// The list control of the panel. Every change of a check box reaches the panel as
// LVN_ITEMCHANGED; this class only keeps clicks away from a disabled list.
class CUploadListCtrl : public CListCtrl {
protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
};

class CUploadDlg : public CDialog, public ILogSink, private IUploadListView {
public:
    enum { IDD = IDD_UPLOAD_PANEL };

    // settings: the host's record, shared with it; by default a record of the panel's own.
    explicit CUploadDlg(std::shared_ptr<CUploadSettings> settings = std::make_shared<CUploadSettings>());
    ~CUploadDlg() override;

    // Creates the panel's window from template 201 as a child of parent.
    bool Create(HWND parent);
    // The captions and type marks the record holds reach the window (once it is created).
    void ApplyRecordedLook();
    // The host's background colour; null falls back to COLOR_BTNFACE. Not owned.
    void SetBackColorSource(const IPanelBackColor* source) { m_pBackColor = source; }

    // ---- run control ----
    BOOL StartUpload();  // TRUE: a run is in progress afterwards
    BOOL StopUpload();   // always TRUE
    BOOL ReUpload();     // TRUE: a re-upload run is in progress afterwards
    BOOL ShowUploadType(BOOL bShow, long lMark);  // always TRUE

    // ---- result queries ----
    CString GetFilesList() const;                     // every eligible item
    CString GetFilesListEx(long lUploadStatus) const;  // eligible items whose status shares a bit
    CString GetMasterFileName() const { return CString(m_list.MasterName().c_str()); }
    BOOL IsUploadSucc() const { return m_list.RunSucceeded() ? TRUE : FALSE; }
    // Why the row of that item name ended its last try without being stored (compared as
    // the duplicate rule compares names); UPFAIL_NONE when it did not, or there is no such row.
    UploadFailureCause GetFileFailure(const char* itemName) const { return m_run.FailureOfName(itemName); }

    // ---- what the host hears beyond the four notifications (HostEventMask bits) ----
    // Takes the known bits of mask (0, the default, turns every addition off) and returns them.
    long SetEventMask(long mask) { return StoreEventMask(*m_settings, mask); }
    long GetEventMask() const { return m_settings->eventMask; }
    // The one rule of what a mask keeps, for the control's record too.
    static long StoreEventMask(CUploadSettings& settings, long mask);

    // ---- settings: stored in the record (CUploadSettings holds each setter's rule) ----
    void SetIPPort(const char* ip, long port) { m_settings->SetIPPort(ip, port); }
    BOOL SetUploadPath(const char* path) { return m_settings->SetUploadPath(path); }
    BOOL SetUploadToServerPath(const char* path, long lMaxSize) { return m_settings->SetUploadToServerPath(path, lMaxSize); }
    BOOL SetLimitSizeForTotal(long megabytes) { return m_settings->SetLimitSizeForTotal(megabytes); }
    BOOL SetLimitSizeForFile(long megabytes) { return m_settings->SetLimitSizeForFile(megabytes); }
    void SetLimitFileExtEx(const char* list) { m_settings->SetLimitFileExtEx(list); }
    void SetFilterFileName(const char* list) { m_settings->SetFilterFileName(list); }
    void SetMultiDirSeries(long series) { m_settings->SetMultiDirSeries(series); }
    void SetNotifyType(BOOL nonsynchronous) { m_settings->SetNotifyType(nonsynchronous != FALSE); }
    void RegisterMsgCB(long function, long param) { m_settings->RegisterMsgCB(function, param); }
    // Captions of the file and folder radio buttons; a null text leaves that caption alone.
    void SetUploadTypeName(const char* fileCaption, const char* folderCaption);

    // ---- read-only state (for the host and for diagnosis) ----
    CString GetServerIP() const { return CString(m_settings->serverIP.c_str()); }  // at most 16 bytes
    int GetServerPort() const { return m_settings->serverPort; }
    CString GetServerPath() const { return CString(m_settings->serverPath.c_str()); }
    long GetLimitSizeForTotal() const { return m_settings->limitSizeForTotal; }
    long GetLimitSizeForFile() const { return m_settings->limitSizeForFile; }
    long GetMultiDirSeries() const { return m_settings->series; }
    CString GetFilterFileName() const { return CString(m_settings->filterFileName.c_str()); }
    CString GetLimitFileExt() const { return CString(m_settings->limitFileExt.c_str()); }
    BOOL IsNonsynchronous() const { return m_settings->nonsynchronous ? TRUE : FALSE; }
    int GetUploadType() const { return m_list.Type(); }
    BOOL IsUploading() const { return m_run.IsRunning() ? TRUE : FALSE; }
    BOOL IsReUploading() const { return m_run.IsReUpload() ? TRUE : FALSE; }
    long GetServerStatus() const { return m_lServerStatus; }
    int GetItemCount() const { return m_list.Count(); }
    const UploadItem* GetItem(int row) const { return m_list.Item(row); }  // null outside 0..count-1
    long long GetListBytes() const { return m_list.Bytes(); }
    long long GetRunBytes() const { return m_run.RunBytes(); }
    long long GetSentBytes() const { return m_run.SentBytes(); }
    int GetSucceededCount() const { return m_run.Succeeded(); }
    int GetFailedCount() const { return m_run.Failed(); }
    int GetStartedCount() const { return m_run.Started(); }
    int GetRunTotal() const { return m_run.Total(); }
    CString GetStatusLineText() const;  // the text the status line shows now
    CSSClientUpdate* GetWorker() const { return m_pWorker.get(); }

    // ILogSink: levels 1 to 3 go to the debugger output.
    void Log(int level, const char* text) override;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    void OnOK() override {}      // Enter and Esc must not destroy the panel
    void OnCancel() override {}

private:
    // life cycle (UploadDlg.cpp)
    bool OnCreatePanel();
    void OnDestroyPanel();
    void ReleaseWorker();  // stops a run still going and deletes the worker
    LRESULT OnNotify(WPARAM wParam, LPARAM lParam);

    // adding (UploadDlgAdd.cpp): file-system walks and warnings around the add rules
    void OnBeforeBrowse(FileEditNotify* notify);
    void OnAfterBrowse();
    void WalkFolder(const CString& path, int nRelStart);
    void AddOneFile(const CString& path, int nRelStart);  // a file chosen by itself
    void AddFoundFile(const CString& path, int nRelStart, DWORD sizeHigh, DWORD sizeLow);
    bool RefuseDuplicate(const CString& path, int nRelStart);  // warns about a duplicate
    void AddSizedFile(const CString& path, int nRelStart, DWORD sizeHigh, DWORD sizeLow);

    // the list control as the view of m_list (UploadDlgList.cpp)
    bool ShowNewRow(int row, const UploadItem& item, bool checked) override;
    void ShowRowRemoved(int row) override;
    void ShowAllRowsRemoved() override;
    void ShowCheck(int row, bool checked) override;
    void ShowRowText(int row, RowText text) override;
    void ShowSerials();  // every row's number after removals

    // run control (UploadDlgRun.cpp)
    LRESULT OnUploadNotify(WPARAM code, LPARAM lParam);
    LRESULT OnGetNextItem(UploadItem* buffer);
    void OnBlockSent(long bytes);
    void OnFileFailure(const UploadFailureRecord* record);  // the reason of the result that follows
    void OnFileResult(LPARAM index, bool succeeded);
    void OnRunInterrupted();
    void OnFileSkipped(LPARAM index);
    LRESULT OnGetServerPath(char* buffer);
    LRESULT OnAskReplace(LPARAM query);
    void OnRunFinished();
    void OnConnectFailed();
    void OnTimer(UINT_PTR id);
    void OnCheckChanged(int row, bool isChecked);  // the user's box, through the list's rule
    void StopSending();  // the worker is asked to stop the file it sends
    bool WaitForIdleWorker();
    void ShowProgressBars(bool show);
    // The file bar's reset for a file just handed out is drawn once the worker is on its way
    // with the file; this applies it, and runs first wherever the file bar is touched or
    // shown, so nothing ever sees or changes the previous file's bar.
    void ApplyFileBarReset();

    // layout (UploadDlgLayout.cpp)
    void FillBackground(HDC dc);  // the whole client area in the back colour
    void OnPaint();
    void OnSize(int cx, int cy);
    void DrawStatusLine(BOOL bRunning);
    void DrawStatusLineOn(HDC dc, BOOL bRunning);
    void FitColumns();
    void SetFirstHeading(const char* heading);
    void OnTypeButton(int type);
    void MarkClickedType(int id);
    RECT ChildRect(int id) const;
    COLORREF BackColor() const;
    HFONT TextFont() const;  // the caption's and the status line's

    // context menu (UploadDlgMenu.cpp)
    void OnListRightClick(const NMITEMACTIVATE* info);
    void OnDeleteSelected();
    void OnDeleteAll();

    // host notifications (HostNotify.cpp)
    void NotifyFileResult(int status, const CString& itemName);
    void NotifyRunFinished();
    void NotifyServerStatus(long status);
    void NotifyTypeChanged();
    // The additions; each sends only when its bit of the event mask is set (HostEvents.cpp).
    void NotifyProgress();
    void NotifyFileFailure(const UploadItem& item, const UploadFailureCause& cause);
    // Names the refused file or folder as its item name would (from nRelStart, else its last
    // part): a page learns no local path, as a browser tells a page no more than a name.
    void NotifyRefused(const CString& path, int nRelStart, int why);
    void NotifySummary(const HostSummaryRecord& summary);
    // A file of the run ended without being stored: its reason is kept beside its row and told.
    void RecordFailure(const UploadItem* item, const UploadFailureCause& cause);
    // The run is over (finished, or its stop confirmed): its summary goes out once.
    void EndRunReport();
    void Deliver(HostNotifyRecordPtr record, long callbackType, long callbackValue, HANDLE event);
    bool StartNotifyThread();
    void StopNotifyThread();
    static DWORD WINAPI NotifyThreadProc(LPVOID param);
    DWORD NotifyThreadBody();

public:
    // ---- members ----
    CUploadListCtrl m_listFiles;
    CFileEditCtrl m_editPath;
    CTextProgressCtrl m_progressFile;
    CTextProgressCtrl m_progressTotal;

private:
    // ---- the models ----
    std::shared_ptr<CUploadSettings> m_settings;  // never null
    CUploadList m_list;
    CUploadRun m_run{m_list};
    CAddRules m_addRules{*m_settings, m_list};

    // ---- the view's own bookkeeping ----
    int m_nFileBarResetBlocks = -1;  // the handed-out file's block count while its reset waits; -1: none
    BOOL m_bLayoutReady = FALSE;
    int m_nLastWidth = 0;
    int m_nLastHeight = 0;
    std::unique_ptr<CSSClientUpdate> m_pWorker;
    // The replace question on screen, while the worker waits inside UPN_ASKREPLACE for it.
    CReplaceDlg* m_pQuestion = nullptr;
    CKernelHandle m_hNotifyThread;
    CKernelHandle m_hNotifyStop;
    CKernelHandle m_hEvtFileDone;
    CKernelHandle m_hEvtRunDone;
    CKernelHandle m_hEvtServerStatus;
    CKernelHandle m_hEvtTypeChanged;
    CPublishedResult m_lastResult;
    std::atomic<long> m_lServerStatus{0};  // the last the worker reported, for the notification thread
    const IPanelBackColor* m_pBackColor = nullptr;
    CString m_strStatusLine;  // the text the status line shows
    // Drawn at every change of a run's counts: its place and font are kept, not looked up.
    RECT m_rcStatusArea{};  // follows the status area's moves in OnSize
    CGdiObjectHandle m_textFont;
    bool m_bInsertingRow = false;  // LVN_ITEMCHANGED of our own insertion is no user's
    bool m_bOwnCheckChange = false;  // the panel itself is changing a box: no user rule
    CRunReport m_report;  // what the event mask adds about a run
};
