// The members of _DZelkor. Settings go to the one record the panel reads (CUploadSettings
// holds each setter's rule); the results are those the host relies on, with or without a panel.
#include <winsock2.h>
#include <climits>

#include "control/ZelkorCtrl.h"
#include "control/ZelkorDispIds.h"
#include "framework/Com.h"
#include "framework/Trace.h"
#include "panel/FailureTexts.h"
#include "panel/UploadDlg.h"

namespace {

VARIANT_BOOL ToVariantBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

void SetBool(VARIANT* result, bool value) {
    V_VT(result) = VT_BOOL;
    V_BOOL(result) = ToVariantBool(value);
}

void SetLong(VARIANT* result, long value) {
    V_VT(result) = VT_I4;
    V_I4(result) = value;
}

HRESULT SetText(VARIANT* result, const CString& text) {
    BSTR b = BstrFromAnsi(text);
    if (!b) return E_OUTOFMEMORY;
    V_VT(result) = VT_BSTR;
    V_BSTR(result) = b;
    return S_OK;
}

}  // namespace

// The type library has already checked the count and converted every argument to its
// declared type: BSTR, long (VT_I4) or VARIANT_BOOL (VT_BOOL).
HRESULT CZelkorCtrl::InvokeMember(DISPID dispid, WORD, VARIANT* a, UINT count, VARIANT* r) {
    const HRESULT result = CallMember(dispid, a, r);
    if (TraceOn()) TraceMember(dispid, a, count, r, result);
    return result;
}

HRESULT CZelkorCtrl::CallMember(DISPID dispid, VARIANT* a, VARIANT* r) {
    switch (dispid) {
    case DISPID_ZELKOR_SETIPPORT: SetBool(r, SetIPPort(V_BSTR(&a[0]), V_I4(&a[1]))); return S_OK;
    case DISPID_ZELKOR_SETUPLOADTYPENAME: SetBool(r, SetUploadTypeName(V_BSTR(&a[0]), V_BSTR(&a[1]))); return S_OK;
    case DISPID_ZELKOR_SETUPLOADTOSERVERPATH:
        SetBool(r, SetUploadToServerPath(V_BSTR(&a[0]), V_I4(&a[1])));
        return S_OK;
    case DISPID_ZELKOR_SETFILEPROPERTY: SetLong(r, SetFileProperty(V_BSTR(&a[0]))); return S_OK;
    case DISPID_ZELKOR_GETFILESLIST: return SetText(r, GetFilesList());
    case DISPID_ZELKOR_STARTUPLOAD: SetBool(r, StartUpload()); return S_OK;
    case DISPID_ZELKOR_STOPUPLOAD: SetBool(r, StopUpload()); return S_OK;
    case DISPID_ZELKOR_SETLIMITFILEEXT: SetLimitFileExt(); return S_OK;
    case DISPID_ZELKOR_SETLIMITFILEEXTEX: SetLimitFileExtEx(V_BSTR(&a[0])); return S_OK;
    case DISPID_ZELKOR_SETUPLOADPATH: SetBool(r, SetUploadPath(V_BSTR(&a[0]))); return S_OK;
    case DISPID_ZELKOR_SETLIMITSIZEFORTOTAL: SetBool(r, SetLimitSizeForTotal(V_I4(&a[0]))); return S_OK;
    case DISPID_ZELKOR_SETLIMITSIZEFORFILE: SetBool(r, SetLimitSizeForFile(V_I4(&a[0]))); return S_OK;
    case DISPID_ZELKOR_SETFILTERFILENAME: SetBool(r, SetFilterFileName(V_BSTR(&a[0]))); return S_OK;
    case DISPID_ZELKOR_SETDNSPORT: SetBool(r, SetDNSPort(V_BSTR(&a[0]), V_I4(&a[1]))); return S_OK;
    case DISPID_ZELKOR_SETMULTIDIRSERIES: SetBool(r, SetMultiDirSeries(V_I4(&a[0]))); return S_OK;
    case DISPID_ZELKOR_ISUPLOADSUCC: SetBool(r, IsUploadSucc()); return S_OK;
    case DISPID_ZELKOR_REMOVESVRFILES: SetBool(r, RemoveSvrFiles(V_BSTR(&a[0]))); return S_OK;
    case DISPID_ZELKOR_GETFILESLISTEX: return SetText(r, GetFilesListEx(V_I4(&a[0])));
    case DISPID_ZELKOR_GETMASTERFILENAME: return SetText(r, GetMasterFileName());
    case DISPID_ZELKOR_SETNOTIFYTYPE: SetNotifyType(V_BOOL(&a[0]) != VARIANT_FALSE); return S_OK;
    case DISPID_ZELKOR_REGISTERMSGCB: SetBool(r, RegisterMsgCB(V_I4(&a[0]), V_I4(&a[1]))); return S_OK;
    case DISPID_ZELKOR_REUPLOAD: SetBool(r, ReUpload()); return S_OK;
    case DISPID_ZELKOR_SHOWUPLOADTYPE:
        SetBool(r, ShowUploadType(V_BOOL(&a[0]) != VARIANT_FALSE, V_I4(&a[1])));
        return S_OK;
    case DISPID_ZELKOR_GETFILESIZE: SetLong(r, GetFileSize(V_BSTR(&a[0]))); return S_OK;
    case DISPID_ZELKOR_SETEVENTMASK: SetLong(r, SetEventMask(V_I4(&a[0]))); return S_OK;
    case DISPID_ZELKOR_GETFILEFAILREASON: SetLong(r, GetFileFailure(V_BSTR(&a[0])).nReason); return S_OK;
    case DISPID_ZELKOR_GETFILEFAILTEXT: return SetText(r, FailureText(GetFileFailure(V_BSTR(&a[0]))));
    case DISPID_ZELKOR_SETNETTIMEOUTS:
        SetBool(r, SetNetTimeouts(V_I4(&a[0]), V_I4(&a[1])));
        return S_OK;
    default: return DISP_E_MEMBERNOTFOUND;
    }
}

// The address replaces the previous one entirely and keeps at most 16 bytes.
void CZelkorCtrl::StoreServerAddress(const CString& address, long port) { m_settings->SetIPPort(address, port); }

bool CZelkorCtrl::SetIPPort(BSTR strIp, long lPort) {
    if (!strIp) return false;  // no address given: the old one stays
    StoreServerAddress(AnsiFromBstr(strIp), lPort);
    return true;
}

bool CZelkorCtrl::SetUploadTypeName(BSTR lpcFileTypeName, BSTR lpcFloderTypeName) {
    const CString file = AnsiFromBstr(lpcFileTypeName);
    const CString folder = AnsiFromBstr(lpcFloderTypeName);
    const char* fileCaption = lpcFileTypeName ? file.GetString() : nullptr;
    const char* folderCaption = lpcFloderTypeName ? folder.GetString() : nullptr;
    if (m_pUploadDlg) {
        m_pUploadDlg->SetUploadTypeName(fileCaption, folderCaption);  // recorded and shown
    } else {
        m_settings->SetUploadTypeName(fileCaption, folderCaption);
    }
    return true;
}

bool CZelkorCtrl::SetUploadToServerPath(BSTR lpcPath, long lMaxSize) {
    return m_settings->SetUploadToServerPath(AnsiFromBstr(lpcPath), lMaxSize);
}

long CZelkorCtrl::SetFileProperty(BSTR) { return 0; }

CString CZelkorCtrl::GetFilesList() { return GetFilesListEx(0xFFFF); }

bool CZelkorCtrl::StartUpload() { return m_pUploadDlg && m_pUploadDlg->StartUpload(); }

bool CZelkorCtrl::StopUpload() {
    if (m_pUploadDlg) m_pUploadDlg->StopUpload();
    return true;
}

void CZelkorCtrl::SetLimitFileExt() {}

void CZelkorCtrl::SetLimitFileExtEx(BSTR strLimitFileExt) {
    m_settings->SetLimitFileExtEx(AnsiFromBstr(strLimitFileExt));
}

bool CZelkorCtrl::SetUploadPath(BSTR strPath) { return m_settings->SetUploadPath(AnsiFromBstr(strPath)); }

bool CZelkorCtrl::SetLimitSizeForTotal(long lSize) { return m_settings->SetLimitSizeForTotal(lSize); }

bool CZelkorCtrl::SetLimitSizeForFile(long lSize) { return m_settings->SetLimitSizeForFile(lSize); }

bool CZelkorCtrl::SetFilterFileName(BSTR strFilterFileName) {
    m_settings->SetFilterFileName(AnsiFromBstr(strFilterFileName));
    return true;
}

// Blocks the caller for the lookup. A name that does not resolve leaves the address.
bool CZelkorCtrl::SetDNSPort(BSTR strDNSName, long lPort) {
    const CString name = AnsiFromBstr(strDNSName);
    if (name.IsEmpty()) return false;
    const hostent* host = ::gethostbyname(name);
    if (!host || host->h_addrtype != AF_INET || !host->h_addr_list || !host->h_addr_list[0]) return false;
    in_addr address;
    memcpy(&address, host->h_addr_list[0], sizeof address);
    const char* text = ::inet_ntoa(address);
    if (!text) return false;
    StoreServerAddress(CString(text), lPort);
    return true;
}

bool CZelkorCtrl::SetMultiDirSeries(long lSeries) {
    m_settings->SetMultiDirSeries(lSeries);
    return true;
}

bool CZelkorCtrl::IsUploadSucc() { return m_pUploadDlg && m_pUploadDlg->IsUploadSucc(); }

bool CZelkorCtrl::RemoveSvrFiles(BSTR) { return false; }

CString CZelkorCtrl::GetFilesListEx(long lUploadStatus) {
    return m_pUploadDlg ? m_pUploadDlg->GetFilesListEx(lUploadStatus) : CString();
}

CString CZelkorCtrl::GetMasterFileName() { return m_pUploadDlg ? m_pUploadDlg->GetMasterFileName() : CString(); }

void CZelkorCtrl::SetNotifyType(bool bNonsynchronous) {
    m_settings->SetNotifyType(bNonsynchronous);
}

// A page could make the control call any address in the browser's process, so from a page
// the registration is refused, whatever sites the module allows; desktop hosts register.
bool CZelkorCtrl::RegisterMsgCB(long lFunCB, long lParam) {
    if (IsInPage()) return false;
    m_settings->RegisterMsgCB(lFunCB, lParam);
    return true;
}

bool CZelkorCtrl::ReUpload() { return m_pUploadDlg && m_pUploadDlg->ReUpload(); }

bool CZelkorCtrl::ShowUploadType(bool bShow, long lMark) {
    m_settings->RecordShowUploadType(bShow, lMark);  // for the next panel
    if (m_pUploadDlg) m_pUploadDlg->ShowUploadType(bShow ? TRUE : FALSE, lMark);
    return true;
}

// From the directory entry, without opening the file. A size that does not fit the result
// reads as the largest one that does, so a host that compares sizes sees "too big" rather
// than a small figure or the -1 of a missing file.
long CZelkorCtrl::GetFileSize(BSTR lpcFilePath) {
    const CString path = AnsiFromBstr(lpcFilePath);
    if (path.IsEmpty()) return -1;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return -1;
    const unsigned long long size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return size > static_cast<unsigned long long>(LONG_MAX) ? LONG_MAX : static_cast<long>(size);
}

long CZelkorCtrl::SetEventMask(long lMask) {
    return CUploadDlg::StoreEventMask(*m_settings, lMask);
}

bool CZelkorCtrl::SetNetTimeouts(long lNoProgressMs, long lEndReplyMs) {
    return m_settings->SetNetTimeouts(lNoProgressMs, lEndReplyMs);
}

UploadFailureCause CZelkorCtrl::GetFileFailure(BSTR pFileName) {
    return m_pUploadDlg ? m_pUploadDlg->GetFileFailure(AnsiFromBstr(pFileName)) : UploadFailureCause{};
}
