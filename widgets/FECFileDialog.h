// CFECFileDialog: the path box's file dialog. Its OK button always reads "OK", it is not
// centred on its owner, and a selection that outgrows the 260-character name buffer is
// fetched from the dialog as it changes (and once more when OK is pressed) and returned whole.
#pragma once

#include "framework/FileDialog.h"

#include <memory>

class CFECFileDialog : public CFileDialog {
public:
    CFECFileDialog(BOOL bOpenFileDialog, const char* defExt = nullptr, const char* fileName = nullptr,
                   DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr,
                   HWND parent = nullptr);

    static const char* GetRuntimeClassName() { return "CFECFileDialog"; }

    INT_PTR DoModal() override;
    // Open (TRUE) or save (FALSE) for the next run; returns the previous choice.
    BOOL SetOpenMode(BOOL bOpen);
    BOOL IsOpenMode() const noexcept { return m_bOpenFileDialog; }

    POSITION GetFirstSelectedPos();
    CString GetNextSelected(POSITION& pos) const;

protected:
    BOOL OnInitDialog() override;
    void OnInitDone() override;
    void OnSelChange() override;
    void OnFileOk() override;

private:
    void FreeSpec() noexcept;
    // Keeps the dialog's file-name text and folder when together they outgrow the name
    // buffer; frees them otherwise.
    void FetchSpecIfOverflowing();

    BOOL m_bSpecSplit = FALSE;
    std::unique_ptr<char[]> m_pszSpecFolder;
    std::unique_ptr<char[]> m_pszSpec;
};
