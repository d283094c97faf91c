// CUploadDlg: the upload panel. A modeless child dialog (template 201) that fills the control's
// window: the path box, the upload-type radio buttons, the upload list with its check boxes,
// the status line and two progress bars. It owns the list and the settings, validates what
// the user adds, runs uploads through the worker and tells its host what happens.
//
// How a host uses it (all calls on the thread that created the window):
//   CUploadDlg* panel = new CUploadDlg;
//   panel->SetBackColorSource(this);           // optional; else the button-face colour
//   panel->Create(parentHwnd);                 // template 201 as a child of parentHwnd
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
#include "panel/RunReport.h"
#include "res/resource.h"
#include "widgets/FileEditCtrl.h"
#include "widgets/TextProgressCtrl.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CReplaceDlg;
class CSSClientUpdate;
class CUploadDlg;

// The list control of the panel. Every change of a check box reaches the panel as
// LVN_ITEMCHANGED; this class only keeps clicks away from a disabled list.
class CUploadListCtrl : public CListCtrl {
protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
};

class CUploadDlg : public CDialog, public ILogSink {
public:
    enum { IDD = IDD_UPLOAD_PANEL };

    CUploadDlg();
    ~CUploadDlg() override;

    // Creates the panel's window from template 201 as a child of parent.
    bool Create(HWND parent);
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
    CString GetMasterFileName() const { return m_strMasterFileName; }
    BOOL IsUploadSucc() const { return m_bUploadSucc; }
    // Why the row of that item name ended its last try without being stored (compared as
    // the duplicate rule compares names); UPFAIL_NONE when it did not, or there is no such row.
    UploadFailureCause GetFileFailure(const char* itemName) const;

    // ---- what the host hears beyond the four notifications (HostEventMask bits) ----
    // Takes the known bits of mask (0, the default, turns every addition off) and returns them.
    long SetEventMask(long mask);
    long GetEventMask() const { return m_lEventMask; }

    // ---- settings (the control's dispatch methods store through these) ----
    // Stores at most 16 bytes of ip (a null text clears the address) and the port.
    void SetIPPort(const char* ip, long port);
    BOOL SetUploadPath(const char* path);                        // TRUE when longer than 2 bytes
    BOOL SetUploadToServerPath(const char* path, long lMaxSize);  // see the control's contract
    BOOL SetLimitSizeForTotal(long megabytes);                   // TRUE when > 0
    BOOL SetLimitSizeForFile(long megabytes);                    // TRUE when > 0
    void SetLimitFileExtEx(const char* list) { m_strLimitFileExt = list ? list : ""; }
    void SetFilterFileName(const char* list) { m_strFilterFileName = list ? list : ""; }
    void SetMultiDirSeries(long series) { m_lSeries = series; }
    void SetNotifyType(BOOL nonsynchronous) { m_bNonsynchronous = nonsynchronous ? TRUE : FALSE; }
    void RegisterMsgCB(long function, long param);
    // Captions of the file and folder radio buttons; a null text leaves that caption alone.
    void SetUploadTypeName(const char* fileCaption, const char* folderCaption);

    // ---- read-only state (for the host and for diagnosis) ----
    CString GetServerIP() const;  // at most 16 bytes of m_szServerIP
    int GetServerPort() const { return m_nServerPort; }
    CString GetServerPath() const { return m_strServerPath; }
    long GetLimitSizeForTotal() const { return m_lLimitSizeForTotal; }
    long GetLimitSizeForFile() const { return m_lLimitSizeForFile; }
    long GetMultiDirSeries() const { return m_lSeries; }
    CString GetFilterFileName() const { return m_strFilterFileName; }
    CString GetLimitFileExt() const { return m_strLimitFileExt; }
    BOOL IsNonsynchronous() const { return m_bNonsynchronous; }
    int GetUploadType() const { return m_nUploadType; }
    BOOL IsUploading() const { return m_bUploading; }
    BOOL IsReUploading() const { return m_bReUpload; }
    long GetServerStatus() const { return m_lServerStatus; }
    int GetItemCount() const { return static_cast<int>(m_rows.size()); }
    const UploadItem* GetItem(int row) const;  // null outside 0..count-1
    long long GetListBytes() const { return m_llListBytes; }
    long long GetRunBytes() const { return m_llRunBytes; }
    long long GetSentBytes() const { return m_llSentBytes; }
    int GetSucceededCount() const { return m_nSucceeded; }
    int GetFailedCount() const { return m_nFailed; }
    int GetStartedCount() const { return m_nStarted; }
    int GetRunTotal() const { return m_nRunTotal; }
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

    // adding (UploadDlgAdd.cpp)
    void OnBeforeBrowse(FileEditNotify* notify);
    void OnAfterBrowse();
    void WalkFolder(const CString& path, int nRelStart);
    void AddOneFile(const CString& path, int nRelStart);  // a file chosen by itself
    void AddFoundFile(const CString& path, int nRelStart, DWORD sizeHigh, DWORD sizeLow);
    bool RefuseDuplicate(const CString& path, int nRelStart);  // warns about a duplicate
    void AddSizedFile(const CString& path, int nRelStart, DWORD sizeHigh, DWORD sizeLow);
    CString BuildDialogFilter() const;

    // the list model (UploadDlgList.cpp)
    // m_llListBytes is owned here: it always equals the sizes of the rows for which
    // CountsAgainstSpace holds, and only these operations change rows in ways it sees.
    void AppendRow(const CString& path, int nRelStart, long size);
    void DeleteRow(int row);
    void DeleteAllRows();  // one list call for every row, then the records
    void SetItemStatus(int row, int status);   // keeps the duplicate index in step
    void SetRowCheck(int row, bool checked);   // a change of the panel's own, not the user's
    static bool CountsAgainstSpace(int uploadType, int status, bool checked);
    bool CountsAgainstSpace(int row) const;
    void RecountRow(int row, bool countedBefore);
    bool IsEligible(int row) const;
    void SetStatusText(int row, const char* text);
    int RowOf(const UploadItem* item) const;  // -1 when the item has gone

    // duplicate index: folded item names of eligible waiting or failed items
    bool IsDuplicate(const CString& itemName);
    void InvalidateNameIndex() { m_bNameIndexValid = false; }
    void RebuildNameIndex();
    static std::string FoldName(const char* name);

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
    void OnTimer(UINT_PTR id);
    void OnCheckChanged(int row, bool wasChecked);  // the one check-box rule
    UploadItem* ItemOfAnswer(LPARAM index, bool* reUpload);  // the item a worker answer is about, or null
    bool AnyEligibleFailed() const;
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
    void NotifyRefused(const CString& path, int why);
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
    int m_nFileBarResetBlocks = -1;  // the handed-out file's block count while its reset waits; -1: none
    BOOL m_bLayoutReady = FALSE;
    int m_nLastWidth = 0;
    int m_nLastHeight = 0;
    std::unique_ptr<CSSClientUpdate> m_pWorker;
    // The replace question on screen, while the worker waits inside UPN_ASKREPLACE for it.
    CReplaceDlg* m_pQuestion = nullptr;
    char m_szServerIP[16] = {};  // not NUL-terminated when full: read with at most 16 bytes
    int m_nServerPort = 10001;
    BOOL m_bUploading = FALSE;
    BOOL m_bReUpload = FALSE;
    long m_lSeries = -1;
    int m_nBaseDepth = 0;
    // Read by the notification thread: 32-bit values, written only by the window's thread.
    std::atomic<BOOL> m_bNonsynchronous{FALSE};
    std::atomic<long> m_lCBParam{0};
    std::atomic<long> m_lFunCB{0};
    CKernelHandle m_hNotifyThread;
    CKernelHandle m_hNotifyStop;
    CKernelHandle m_hEvtFileDone;
    CKernelHandle m_hEvtRunDone;
    CKernelHandle m_hEvtServerStatus;
    CKernelHandle m_hEvtTypeChanged;
    CPublishedResult m_lastResult;
    std::atomic<BOOL> m_bUploadSucc{FALSE};
    std::atomic<int> m_nUploadType{UPTYPE_FILES};
    CString m_strServerPath;
    long m_lLimitSizeForTotal = 10240;
    long m_lLimitSizeForFile = 2048;
    long long m_llListBytes = 0;
    long long m_llRunBytes = 0;
    long long m_llSentBytes = 0;
    CString m_strLimitFileExt = "exe,lik";
    CString m_strFilterFileName;
    CString m_strMasterFileName;
    int m_nCurItem = 0;
    int m_nSucceeded = 0;
    int m_nFailed = 0;
    int m_nStarted = 0;
    int m_nRunTotal = 0;
    std::atomic<long> m_lServerStatus{0};

    // ---- the panel's own bookkeeping ----
    const IPanelBackColor* m_pBackColor = nullptr;
    CString m_strStatusLine;  // the text the status line shows
    // Drawn at every change of a run's counts: its place and font are kept, not looked up.
    RECT m_rcStatusArea{};  // follows the status area's moves in OnSize
    CGdiObjectHandle m_textFont;
    std::vector<std::unique_ptr<UploadItem>> m_rows;  // row i's record, also the list's item data of row i
    // Items handed to the worker in this run, by the nIndex the worker was given; a removed
    // item stays as null so that a late answer about it is dropped.
    struct IssuedItem {
        UploadItem* item;
        bool reUpload;  // handed out by a re-upload run
    };
    std::map<int, IssuedItem> m_issued;
    std::unordered_map<const UploadItem*, int> m_issuedKey;  // the reverse of m_issued
    UploadItem* m_pCurItem = nullptr;  // the item handed out last (null once removed)
    std::unordered_map<std::string, int> m_nameIndex;
    bool m_bNameIndexValid = false;
    bool m_bInsertingRow = false;  // LVN_ITEMCHANGED of our own insertion keeps the index
    bool m_bOwnCheckChange = false;  // the panel itself is changing a box: no user rule
    // The statuses the current run sends, and the items it has handed out: each item at
    // most once per run, so a file that fails again cannot be handed out forever.
    int m_nRunMask = ITEM_WAITING;
    std::unordered_set<const UploadItem*> m_handedOut;

    // ---- what the event mask adds ----
    long m_lEventMask = 0;
    CRunReport m_report;
    // The reason of each row whose last try ended without its file stored.
    std::unordered_map<const UploadItem*, UploadFailureCause> m_failures;
    // The worker's reason for the file whose UPN_FILEFAILED comes next.
    const UploadItem* m_pFailureItem = nullptr;
    UploadFailureCause m_nextFailure;
};
