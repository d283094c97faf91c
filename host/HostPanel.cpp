/*
 * Finds the panel's controls afresh on each call and drives or reads them with window messages.
 * The lookups all end in PanelChild, directly or by way of PathBox, List and Panel, so without a
 * host window they give null and the caller prints its fallback line in place of acting. Input
 * messages are sent, not posted, so a call returns only when the control has handled them.
 */
#include "host/HostPanel.h"

#include "framework/Gdi.h"
#include "host/HostGlobals.h"
#include "host/HostText.h"

#include <commctrl.h>

#include <cstdio>

namespace {

const int kPathBox = 201;
const int kList = 215;
const int kTypeButtons[] = {207, 208, 233};  // files, folder, courseware

struct ChildSearch {
    int id;
    const char* cls;
    HWND found;
};

BOOL CALLBACK FindChild(HWND child, LPARAM param) {
    auto* search = reinterpret_cast<ChildSearch*>(param);
    char cls[64] = {};
    ::GetClassNameA(child, cls, sizeof cls);
    // EnumChildWindows also visits nested children, and an ID may repeat under another parent, so
    // the class has to match too; the comparison ignores case.
    if (::GetDlgCtrlID(child) == search->id && lstrcmpiA(cls, search->cls) == 0) {
        search->found = child;
        return FALSE;
    }
    return TRUE;
}

HWND PanelChild(int id, const char* cls) {
    ChildSearch search = {id, cls, nullptr};
    if (g_window) ::EnumChildWindows(g_window, &FindChild, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND PathBox() { return PanelChild(kPathBox, "Edit"); }
HWND List() { return PanelChild(kList, "SysListView32"); }
// The panel: the list's parent.
HWND Panel() {
    HWND list = List();
    return list ? ::GetParent(list) : nullptr;
}

// A click on the browse button beside the box's text: down in the non-client button area,
// up over it.
void ClickBrowseButton(HWND box) {
    RECT window, client;
    ::GetWindowRect(box, &window);
    ::GetClientRect(box, &client);
    // The click belongs midway between the right edges of the client area and the window. If the
    // client area starts at screen x 100 and is 180 wide, right.x becomes 280; with the window
    // ending at 300 the click goes to 290.
    POINT right = {client.right, (client.top + client.bottom) / 2};
    ::ClientToScreen(box, &right);
    const POINT screen = {(right.x + window.right) / 2, right.y};
    ::SendMessageA(box, WM_NCLBUTTONDOWN, HTBORDER, MAKELPARAM(screen.x, screen.y));
    // WM_NCLBUTTONDOWN carries screen coordinates but WM_LBUTTONUP client ones: 290 becomes 190,
    // ten pixels past the client area's right edge.
    POINT local = screen;
    ::ScreenToClient(box, &local);
    ::SendMessageA(box, WM_LBUTTONUP, 0, MAKELPARAM(local.x, local.y));
}

}  // namespace

void SetPathText(const std::string& text) {
    HWND box = PathBox();
    if (box) ::SendMessageA(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    PrintLine(box ? "path set" : "path no-box");
}

void PressBrowse() {
    HWND box = PathBox();
    if (box) ClickBrowseButton(box);
    PrintLine(box ? "browsed" : "browse no-box");
}

void SelectRow(const std::string& row) {
    HWND list = List();
    LVITEMA item = {};
    // stateMask names the bits to change; LVM_SETITEMSTATE takes the row from its wParam, not from
    // item.
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    if (list) ::SendMessageA(list, LVM_SETITEMSTATE, std::stoi(row), reinterpret_cast<LPARAM>(&item));
    PrintLine(list ? "selected " + row : "select no-list");
}

void SendMenuCommand(const std::string& id) {
    HWND panel = Panel();
    // A zero high word and a zero lParam mark WM_COMMAND as coming from a menu, not from a
    // control.
    if (panel) ::SendMessageA(panel, WM_COMMAND, MAKEWPARAM(std::stoi(id), 0), 0);
    PrintLine(panel ? "menu " + id : "menu no-panel");
}

void PrintRows() {
    HWND list = List();
    const int count = list ? static_cast<int>(::SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)) : 0;
    for (int row = 0; row < count; ++row) {
        std::string line = "row " + std::to_string(row);
        for (int column = 0; column < 4; ++column) {
            // Cleared for each cell, so a column without text prints as an empty pair of quotes.
            char text[300] = {};
            LVITEMA item = {};
            item.iSubItem = column;
            item.pszText = text;
            item.cchTextMax = sizeof text;
            ::SendMessageA(list, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
            line += std::string(" \"") + text + "\"";
        }
        PrintLine(line);
    }
    PrintLine("rows " + std::to_string(count));
}

void PrintButtons() {
    for (int id : kTypeButtons) {
        HWND button = PanelChild(id, "Button");
        char text[128] = {};
        if (button) ::GetWindowTextA(button, text, sizeof text);
        // A missing button short-circuits to false and prints as missing, visible=0 and checked=0.
        const bool checked = button && ::SendMessageA(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
        PrintLine("button " + std::to_string(id) + (button ? "" : " missing") + " visible=" +
                  std::to_string(button && ::IsWindowVisible(button)) + " checked=" + std::to_string(checked) + " \"" +
                  text + "\"");
    }
}

void PrintPixel(const std::string& x, const std::string& y) {
    HWND panel = Panel();
    COLORREF color = CLR_INVALID;
    if (panel) {
        ::RedrawWindow(panel, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        // RDW_UPDATENOW has made the panel paint by now, so the pixel is current. A COLORREF is
        // 0x00BBGGRR: pure red prints as 0x000000FF, and a missing panel as 0xFFFFFFFF.
        color = CClientDC(panel).GetPixel(std::stoi(x), std::stoi(y));
    }
    char line[64];
    std::snprintf(line, sizeof line, "pixel 0x%08lX", static_cast<unsigned long>(color));
    PrintLine(line);
}
