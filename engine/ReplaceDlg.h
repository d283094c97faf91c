// CReplaceDlg: asks whether a file that already exists on the upload server is replaced by
// the local one. Runs modally on the panel's thread while the worker waits for the answer.
#pragma once

#include "engine/ReplaceQuery.h"
#include "framework/Dialog.h"

#include <cstdint>

class CReplaceDlg : public CDialog {
public:
    CReplaceDlg(const char* fileName, std::int32_t localModified, std::int32_t localSize,
                std::int32_t serverModified, std::int32_t serverSize, HWND parent = nullptr);
    ~CReplaceDlg() override;

    // Bound to the statics of template 205.
    CString m_strMessage;      // 221
    CString m_strLocalTime;    // 223
    CString m_strServerTime;   // 222
    CString m_strServerSize;   // 224
    CString m_strLocalSize;    // 225

    std::int32_t m_tLocalModified;
    std::int32_t m_tServerModified;
    std::int32_t m_nLocalSize;
    std::int32_t m_nServerSize;
    CString m_strFileName;

    // The size and time lines of one file, as the dialog shows them.
    static CString SizeText(std::int32_t bytes);
    static CString TimeText(std::int32_t seconds);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    // Enter gives the default button's answer (REPLACE_YES); Esc and the close box give
    // REPLACE_AS_COPY, the answer of the hidden copy button.
    void OnOK() override;
    void OnCancel() override;

private:
    void OnReplace();
    void OnReplaceAll();
    void OnCopy();
    void OnSkip();
};
