/*
 * Walks a window's descendants with EnumChildWindows, which hands each one to Match along with a
 * ChildSearch that carries the criteria in and the result out.
 */
#include "WindowSearch.h"

#include <commctrl.h>

namespace {

struct ChildSearch {
    const char* className;
    int id;
    HWND found;
};

BOOL CALLBACK Match(HWND child, LPARAM param) {
    auto* search = reinterpret_cast<ChildSearch*>(param);
    char name[64] = {};
    ::GetClassNameA(child, name, sizeof name);
    if ((search->id == -1 || ::GetDlgCtrlID(child) == search->id) && ::lstrcmpiA(name, search->className) == 0) {
        search->found = child;
        // Ends the enumeration, so found keeps the first match.
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND FindDescendant(HWND parent, const char* className, int id) {
    ChildSearch search = {className, id, nullptr};
    ::EnumChildWindows(parent, &Match, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string SelectedTreeText(HWND window) {
    HWND tree = FindDescendant(window, WC_TREEVIEWA);
    HTREEITEM item = tree ? TreeView_GetSelection(tree) : nullptr;
    // Zeroed so that a missing tree, no selection or a failed query gives an empty string.
    char text[MAX_PATH] = {};
    TVITEMA tv{};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = text;
    tv.cchTextMax = sizeof text;
    // The message carries a bare pointer to tv, so the tree must belong to this process.
    if (item) ::SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tv));
    return text;
}
