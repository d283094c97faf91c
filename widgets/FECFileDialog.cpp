#include "widgets/FECFileDialog.h"

#include "widgets/PathText.h"

#include <cderr.h>

#include <cstring>

CFECFileDialog::CFECFileDialog(BOOL bOpenFileDialog, const char* defExt, const char* fileName, DWORD flags,
                               const char* filter, HWND parent)
    : CFileDialog(bOpenFileDialog, defExt, fileName, flags, filter, parent) {}

void CFECFileDialog::FreeSpec() noexcept {
    m_pszSpec.reset();
    m_pszSpecFolder.reset();
    m_bSpecSplit = FALSE;
}

BOOL CFECFileDialog::SetOpenMode(BOOL bOpen) {
    BOOL previous = m_bOpenFileDialog;
    m_bOpenFileDialog = bOpen;
    return previous;
}

INT_PTR CFECFileDialog::DoModal() {
    FreeSpec();
    INT_PTR result = CFileDialog::DoModal();
    // A selection too long for the name buffer was fetched as it was made.
    if (result == IDCANCEL && ::CommDlgExtendedError() == FNERR_BUFFERTOOSMALL && m_pszSpec) return IDOK;
    return result;
}

BOOL CFECFileDialog::OnInitDialog() {
    CFileDialog::OnInitDialog();
    if (!(m_ofn.Flags & OFN_EXPLORER)) ::SetDlgItemTextA(m_hHookWnd, IDOK, "OK");
    return TRUE;
}

// Not centred on the owner: the base's handling is left out on purpose.
void CFECFileDialog::OnInitDone() {
    ::SendMessageA(m_hDialog, CDM_SETCONTROLTEXT, IDOK, reinterpret_cast<LPARAM>("OK"));
}

// The answer as it stands when OK is pressed, typed names included.
void CFECFileDialog::OnFileOk() { FetchSpecIfOverflowing(); }

void CFECFileDialog::OnSelChange() { FetchSpecIfOverflowing(); }

void CFECFileDialog::FetchSpecIfOverflowing() {
    char probe[1] = {};
    int specSize = static_cast<int>(::SendMessageA(m_hDialog, CDM_GETSPEC, 1, reinterpret_cast<LPARAM>(probe)));
    int folderSize = static_cast<int>(::SendMessageA(m_hDialog, CDM_GETFOLDERPATH, 1, reinterpret_cast<LPARAM>(probe)));
    if (specSize <= 0 || folderSize <= 0 || specSize + folderSize <= static_cast<int>(m_ofn.nMaxFile)) {
        FreeSpec();
        return;
    }
    m_bSpecSplit = FALSE;
    m_pszSpec.reset(new char[specSize + 1]());
    ::SendMessageA(m_hDialog, CDM_GETSPEC, specSize + 1, reinterpret_cast<LPARAM>(m_pszSpec.get()));
    m_pszSpecFolder.reset(new char[folderSize + 1]());
    ::SendMessageA(m_hDialog, CDM_GETFOLDERPATH, folderSize + 1, reinterpret_cast<LPARAM>(m_pszSpecFolder.get()));
}

// The selection text is one name, or names in double quotes separated by blanks. The names are
// stored back into the same buffer, each ended by a NUL, the list by an empty name.
POSITION CFECFileDialog::GetFirstSelectedPos() {
    if (!m_pszSpec) return GetStartPosition();
    char* spec = m_pszSpec.get();
    if (!m_bSpecSplit) {
        if (spec[0] == '"') {
            char* out = spec;
            const char* in = spec;
            while (*in) {
                const char* open = std::strchr(in, '"');
                if (!open) break;
                const char* close = std::strchr(open + 1, '"');
                if (!close) close = open + 1 + std::strlen(open + 1);
                size_t length = static_cast<size_t>(close - open - 1);
                if (length > 0) {
                    std::memmove(out, open + 1, length);
                    out += length;
                    *out++ = '\0';
                }
                in = *close ? close + 1 : close;
            }
            *out = '\0';
        } else {
            spec[std::strlen(spec) + 1] = '\0';
        }
        m_bSpecSplit = TRUE;
    }
    return spec[0] ? reinterpret_cast<POSITION>(spec) : nullptr;
}

CString CFECFileDialog::GetNextSelected(POSITION& pos) const {
    if (!m_pszSpec) return GetNextPathName(pos);
    const char* name = reinterpret_cast<const char*>(pos);
    if (!name) return CString();
    const char* next = name + std::strlen(name) + 1;
    pos = *next ? reinterpret_cast<POSITION>(const_cast<char*>(next)) : nullptr;
    CString path(m_pszSpecFolder ? m_pszSpecFolder.get() : "");
    if (!EndsWithChar(path, '\\')) path += '\\';
    return path + name;
}
