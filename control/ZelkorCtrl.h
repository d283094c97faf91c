// CZelkorCtrl: the ActiveX control. Its window holds the upload panel at full size; the
// 27 members of _DZelkor act on the panel and on the settings record it reads; the panel's
// host notifications become the control's events.
#pragma once

#include "control/ObjectSafety.h"
#include "framework/OleControl.h"
#include "framework/Window.h"
#include "panel/HostNotify.h"
#include "panel/model/UploadSettings.h"

#include <memory>

class CUploadDlg;

class CZelkorCtrl final : public COleControl, public CSiteLockedSafety, private IPanelBackColor {
public:
    CZelkorCtrl();
    ~CZelkorCtrl() override;

    // IUnknown for both bases: the control's interfaces and IObjectSafety.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return COleControl::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return COleControl::Release(); }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnDraw(HDC dc, const RECT& bounds, const RECT& invalid) override;
    void OnBackColorChanged() override;
    void OnAboutBox() override;
    HRESULT InvokeMember(DISPID dispid, WORD kind, VARIANT* args, UINT count, VARIANT* result) override;
    bool PreTranslateMessage(MSG* msg) override;

private:
    // The panel's life follows the window's (ZelkorCtrl.cpp).
    void CreatePanel(int cx, int cy);
    void DestroyPanel();
    void MovePanel(int x, int y, int cx, int cy);
    LRESULT OnHostNotify(HostNotifyRecordPtr record);
    void DropPendingNotifications();
    COLORREF GetPanelBackColor() const override { return TranslateBackColor(); }
    ComPtr<IOleClientSite> SafetySite() override;
    // A browser page is behind the client site (a desktop host has none).
    bool IsInPage();
    HRESULT CallMember(DISPID dispid, VARIANT* args, VARIANT* result);
    // One trace line for a member the host called: its name, arguments and result
    // (ZelkorCtrlTrace.cpp).
    void TraceMember(DISPID dispid, const VARIANT* args, UINT count, const VARIANT* result, HRESULT hr);

    // The members of _DZelkor (ZelkorCtrlMethods.cpp). Texts arrive as BSTR, possibly null.
    bool SetIPPort(BSTR strIp, long lPort);
    bool SetUploadTypeName(BSTR lpcFileTypeName, BSTR lpcFloderTypeName);
    bool SetUploadToServerPath(BSTR lpcPath, long lMaxSize);
    long SetFileProperty(BSTR strFilePropertiesXml);
    CString GetFilesList();
    bool StartUpload();
    bool StopUpload();
    void SetLimitFileExt();
    void SetLimitFileExtEx(BSTR strLimitFileExt);
    bool SetUploadPath(BSTR strPath);
    bool SetLimitSizeForTotal(long lSize);
    bool SetLimitSizeForFile(long lSize);
    bool SetFilterFileName(BSTR strFilterFileName);
    bool SetDNSPort(BSTR strDNSName, long lPort);
    bool SetMultiDirSeries(long lSeries);
    bool IsUploadSucc();
    bool RemoveSvrFiles(BSTR strFilesName);
    CString GetFilesListEx(long lUploadStatus);
    CString GetMasterFileName();
    void SetNotifyType(bool bNonsynchronous);
    bool RegisterMsgCB(long lFunCB, long lParam);
    bool ReUpload();
    bool ShowUploadType(bool bShow, long lMark);
    long GetFileSize(BSTR lpcFilePath);
    long SetEventMask(long lMask);
    bool SetNetTimeouts(long lNoProgressMs, long lEndReplyMs);
    UploadFailureCause GetFileFailure(BSTR pFileName);  // of GetFileFailReason and GetFileFailText
    // The events of the mask's bits, from the panel's records (ZelkorCtrlEvents.cpp).
    void FireAddedEvent(const HostNotifyRecord& record);

    void StoreServerAddress(const CString& address, long port);

    // Null while the control has no window. A panel destroyed from inside one of its own
    // handlers (the replace question's modal loop) is deleted once that handler returns.
    CWndPtr<CUploadDlg> m_pUploadDlg;
    // What the host has set: the one record, which each panel reads (settings made before
    // the panel exists, or while it is gone, reach each new one).
    std::shared_ptr<CUploadSettings> m_settings = std::make_shared<CUploadSettings>();
};
