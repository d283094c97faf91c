/*
 * Imitates a finished browse with a synchronous WM_NOTIFY, so the record and string, both locals
 * here, stay valid until the panel's handler returns.
 */
#include "PathBoxInput.h"

void ChooseInPathBox(CUploadDlg& panel, const std::string& text) {
    HWND box = panel.m_editPath.m_hWnd;
    ::SetWindowTextA(box, text.c_str());
    CString chosen(text.c_str());
    FileEditNotify notify{};
    notify.hdr.hwndFrom = box;
    notify.hdr.idFrom = 201;
    notify.hdr.code = FEN_AFTERBROWSE;
    notify.pCtrl = &panel.m_editPath;
    notify.pstrText = &chosen;
    ::SendMessageA(panel.m_hWnd, WM_NOTIFY, 201, reinterpret_cast<LPARAM>(&notify));
}
