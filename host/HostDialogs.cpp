#include "host/HostDialogs.h"

#include "framework/FileFind.h"
#include "host/HostGlobals.h"
#include "host/HostSnapshot.h"
#include "host/HostText.h"
#include "WindowSearch.h"

#include <commctrl.h>
#include <shlobj.h>

#include <cstdlib>
#include <deque>

namespace {

// The file dialog's name box: a combo box in the explorer style, else an edit.
const int kFileNameCombo = 0x47C;
const int kFileNameEdit = 0x480;

struct QueuedAnswer {
    std::string answer;
    std::string snapshot;  // empty for none
};
std::deque<QueuedAnswer> g_answers;
HWND g_lastAnswered = nullptr;
bool g_closedByAnswer = false;  // "destroy" answered a dialog; "closed" follows

BOOL CALLBACK PrintChild(HWND child, LPARAM) {
    char cls[64] = {};
    ::GetClassNameA(child, cls, sizeof cls);
    if (lstrcmpiA(cls, WC_TABCONTROLA) == 0) {
        const int count = static_cast<int>(::SendMessageA(child, TCM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            char text[128] = {};
            TCITEMA item = {};
            item.mask = TCIF_TEXT;
            item.pszText = text;
            item.cchTextMax = sizeof text;
            ::SendMessageA(child, TCM_GETITEMA, i, reinterpret_cast<LPARAM>(&item));
            PrintLine(std::string("dialog-tab \"") + text + "\"");
        }
        return TRUE;
    }
    // A picture static's text is its resource name, not a text a person reads.
    if (lstrcmpiA(cls, "Static") == 0 && (::GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) return TRUE;
    char text[512] = {};
    ::GetWindowTextA(child, text, sizeof text);
    if (text[0] && ::IsWindowVisible(child)) PrintLine(std::string("dialog-text \"") + text + "\"");
    return TRUE;
}

BOOL CALLBACK FindDialog(HWND hwnd, LPARAM found) {
    char cls[16] = {};
    ::GetClassNameA(hwnd, cls, sizeof cls);
    if (hwnd != g_window && ::IsWindowVisible(hwnd) && ::IsWindowEnabled(hwnd) && lstrcmpA(cls, "#32770") == 0) {
        *reinterpret_cast<HWND*>(found) = hwnd;
        return FALSE;
    }
    return TRUE;
}

struct ButtonSearch {
    std::string text;
    HWND found;
};

BOOL CALLBACK FindButton(HWND child, LPARAM param) {
    auto* search = reinterpret_cast<ButtonSearch*>(param);
    char text[256] = {};
    ::GetWindowTextA(child, text, sizeof text);
    std::string plain;
    for (const char* p = text; *p; ++p)
        if (*p != '&') plain += *p;
    if (plain == search->text && ::IsWindowVisible(child)) {
        search->found = child;
        return FALSE;
    }
    return TRUE;
}

// A click on the dialog's control id, as its dialog procedure hears of it.
void PressId(HWND dialog, int id) {
    const LPARAM control = reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id));
    ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), control);
}

// A folder picker told which folder to select: OK waits until its tree shows the folder
// selected, as a person looks before pressing OK.
struct FolderPick {
    HWND dialog = nullptr;
    std::string answer;  // folder:PATH
    std::string name;    // the tree item's text: the folder's last name
    DWORD deadline = 0;
};
FolderPick g_folderPick;

// The shell's folder picker: the folder is chosen in its tree; OK follows once it shows.
void ChooseFolder(HWND dialog, const std::string& answer) {
    const std::string folder = answer.substr(7);
    ReadFoldersOnPath(folder.c_str());  // else Wine's picker may miss a folder on the path
    ::SendMessageA(dialog, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(folder.c_str()));
    const std::string trimmed = folder.substr(0, folder.find_last_not_of('\\') + 1);
    const size_t slash = trimmed.find_last_of('\\');
    g_folderPick = {dialog, answer, slash == std::string::npos ? trimmed : trimmed.substr(slash + 1),
                    ::GetTickCount() + 10000};
}

// OK once the folder shows selected. A picker that does not get there in time is cancelled
// and said so, rather than answered with whatever folder it shows.
void FinishFolderPick() {
    const FolderPick pick = g_folderPick;
    if (!::IsWindow(pick.dialog)) {
        g_folderPick = FolderPick{};
        return;
    }
    const std::string shown = SelectedTreeText(pick.dialog);
    if (shown != pick.name && static_cast<int>(pick.deadline - ::GetTickCount()) > 0) return;
    g_folderPick = FolderPick{};
    if (shown != pick.name) PrintLine("dialog-unselected \"" + pick.answer.substr(7) + "\" shows \"" + shown + "\"");
    PressId(pick.dialog, shown == pick.name ? IDOK : IDCANCEL);
    PrintLine("dialog-answered " + pick.answer);
    if (g_timing) PrintClock();
}

// names:a.txt|b.txt is typed as "a.txt" "b.txt", then OK.
void TypeNames(HWND dialog, const std::string& list) {
    HWND box = ::GetDlgItem(dialog, kFileNameCombo);
    if (!box) box = ::GetDlgItem(dialog, kFileNameEdit);
    std::string names;
    for (size_t start = 0; start <= list.size();) {
        size_t bar = list.find('|', start);
        if (bar == std::string::npos) bar = list.size();
        names += (names.empty() ? "\"" : " \"") + list.substr(start, bar - start) + "\"";
        start = bar + 1;
    }
    ::SetWindowTextA(box, names.c_str());
    PressId(dialog, IDOK);
}

void PressButton(HWND dialog, const std::string& answer) {
    char* end = nullptr;
    const long id = std::strtol(answer.c_str(), &end, 0);
    if (end && *end == '\0' && !answer.empty()) {
        PressId(dialog, static_cast<int>(id));
        return;
    }
    ButtonSearch search = {answer, nullptr};
    ::EnumChildWindows(dialog, &FindButton, reinterpret_cast<LPARAM>(&search));
    if (search.found) ::PostMessageA(search.found, BM_CLICK, 0, 0);
}

// The page goes away while the dialog is up: the host window takes the control along.
void DestroyHostWindow() {
    if (g_window) ::DestroyWindow(g_window);
    g_window = nullptr;
    g_closedByAnswer = true;
}

// The first visible dialog of this thread not answered yet is printed and answered.
void CALLBACK AnswerDialog(HWND, UINT, UINT_PTR, DWORD) {
    if (g_closedByAnswer) {
        // The thread runs its timers again: whatever the destruction set off is over.
        g_closedByAnswer = false;
        PrintLine("closed");
        if (g_timing) PrintClock();
    }
    if (g_folderPick.dialog) {
        FinishFolderPick();
        return;
    }
    HWND dialog = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), &FindDialog, reinterpret_cast<LPARAM>(&dialog));
    if (!dialog || dialog == g_lastAnswered) return;
    g_lastAnswered = dialog;
    char caption[256] = {};
    ::GetWindowTextA(dialog, caption, sizeof caption);
    PrintLine(std::string("dialog \"") + caption + "\"");
    ::EnumChildWindows(dialog, &PrintChild, 0);
    if (g_timing) PrintClock();
    std::string answer = "1";
    if (!g_answers.empty()) {
        answer = g_answers.front().answer;
        if (!g_answers.front().snapshot.empty()) PrintSnapshot(g_window, g_answers.front().snapshot);
        g_answers.pop_front();
    }
    if (answer.rfind("folder:", 0) == 0) {
        ChooseFolder(dialog, answer);
        FinishFolderPick();  // at once when the tree shows the folder already
        return;
    }
    if (answer == "destroy")
        DestroyHostWindow();
    else if (answer.rfind("names:", 0) == 0)
        TypeNames(dialog, answer.substr(6));
    else
        PressButton(dialog, answer);
    PrintLine("dialog-answered " + answer);
    if (g_timing) PrintClock();
}

}  // namespace

void QueueDialogAnswer(const std::string& answer, const std::string& snapshot) {
    g_answers.push_back({answer, snapshot});
}

void StartAnsweringDialogs() { ::SetTimer(nullptr, 0, 30, &AnswerDialog); }
