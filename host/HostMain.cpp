// zelkor-host.exe [--progid PROGID] [--deferred] [--title TEXT] COMMANDFILE|-
//
// --title sets the host window's caption (else it shows the ProgID); - reads the commands
// from standard input.
// --deferred creates the control without a site; the command "attach" later puts it into
// the host window (atl.dll's AtlAxAttachControl), as a container that sets properties
// before activation does.
// Creates atl.dll's AtlAxWin host window with the ProgID as its text, sinks the control's default event
// interface and runs the command file, one command a line:
//   call NAME ARG...      IDispatch::Invoke by name (GetIDsOfNames) as a method
//   get NAME / put NAME ARG   property get / put
//   invoke DISPID FLAGS ARG...  raw Invoke (to test the checks of the type library)
//   wait EVENT MS         pump messages until the next EVENT arrives (or time out)
//   pump MS               pump messages for MS milliseconds
//   callback on|off       register this host's __stdcall callback with RegisterMsgCB
//   about / properties    show the About box / the property pages
//   answer ID|"TEXT" [snapshot:FILE]
//                         how the next dialog or message box is answered (a control ID or
//                         a button's text); unqueued dialogs are answered with OK. Every
//                         dialog is printed with its texts. With snapshot:FILE a picture of
//                         the host window with the dialog on it is saved first (a BMP).
//   snapshot FILE         save a picture of the host window as it shows now (a BMP)
//   clock                 print "clock MS": milliseconds since the host started
//   timing on|off         print a clock line after every event and dialog line
//   destroy               close the host window (the control loses its window)
//   path TEXT             put TEXT into the panel's path box (control 201)
//   browse                press the path box's browse button (the picker is answered by
//                         the queued answer: answer folder:PATH chooses PATH in the folder
//                         picker, answer names:A|B types "A" "B" into a file dialog's
//                         name box, each before OK)
//   select ROW / menu ID  select a list row / send a context menu command to the panel
//   rows                  print every list row: name, size, status
//   buttons               print the upload-type radio buttons: visible, checked, caption
//   pixel X Y             print the colour of the panel's client area at (X, Y)
//   on EVENT COMMAND...   run COMMAND inside the next EVENT
//   ctl kill|start        ask the test's server wrapper to stop or restart the server;
//                         after a start $PORT holds the new port
//   set NAME VALUE        $NAME in later commands becomes VALUE
//   quit
// Arguments: see ParseArgument. Every outcome is one line on standard output.
#include "host/HostSnapshot.h"
#include "host/HostSupport.h"

#include <commctrl.h>
#include <olectl.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <iostream>
#include <string>

namespace {

using AtlAxWinInitFn = BOOL(WINAPI*)();
using AtlAxGetControlFn = HRESULT(WINAPI*)(HWND, IUnknown**);
using AtlAxAttachControlFn = HRESULT(WINAPI*)(IUnknown*, HWND, IUnknown**);

IDispatch* g_control = nullptr;
CEventSink* g_sink = nullptr;
HWND g_window = nullptr;
DWORD g_mainThread = 0;

void OnEvent(const std::string& name);

// Milliseconds since the host started, for timing a run from inside it.
LARGE_INTEGER g_clockStart, g_clockFrequency;
bool g_timing = false;

void PrintClock() {
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    char line[64];
    std::snprintf(line, sizeof line, "clock %.3f",
                  1000.0 * static_cast<double>(now.QuadPart - g_clockStart.QuadPart) /
                      static_cast<double>(g_clockFrequency.QuadPart));
    PrintLine(line);
}

void PrintSnapshot(const std::string& path) {
    PrintLine((SaveWindowPicture(g_window, path) ? "snapshot saved \"" : "snapshot failed \"") + path + "\"");
}

void __stdcall HostCallback(long type, long value, long param) {
    const char* thread = ::GetCurrentThreadId() == g_mainThread ? "main" : "other";
    char line[400];
    if (type == 1 && value) {
        // The file-result record: a 32-bit status and a 260-byte item name.
        const char* record = reinterpret_cast<const char*>(static_cast<INT_PTR>(value));
        long status = 0;
        memcpy(&status, record, sizeof status);
        char name[261] = {};
        memcpy(name, record + 4, 260);
        std::snprintf(line, sizeof line, "callback 1 status=%ld name=\"%s\" param=%ld thread=%s", status, name,
                      param, thread);
    } else {
        std::snprintf(line, sizeof line, "callback %ld %ld param=%ld thread=%s", type, value, param, thread);
    }
    PrintLine(line);
}

void Pump(DWORD ms) {
    const DWORD start = ::GetTickCount();
    for (;;) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        const DWORD elapsed = ::GetTickCount() - start;
        if (elapsed >= ms) return;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - elapsed, QS_ALLINPUT);
    }
}

HRESULT InvokeByName(const std::string& name, WORD flags, const std::vector<std::string>& tokens, size_t first,
                     VARIANT* result, UINT* argErr) {
    std::wstring wide = Widen(name);
    LPOLESTR names[] = {&wide[0]};
    DISPID dispid = 0;
    HRESULT hr = g_control->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid);
    if (FAILED(hr)) return hr;
    std::vector<VARIANT> args(tokens.size() - first);
    for (size_t i = first; i < tokens.size(); ++i) ParseArgument(tokens[i], &args[args.size() - 1 - (i - first)]);
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params = {args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    if (flags == DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &putId;
        params.cNamedArgs = 1;
    }
    hr = g_control->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, nullptr, argErr);
    for (VARIANT& v : args) ::VariantClear(&v);
    return hr;
}

void PrintResult(const std::string& what, HRESULT hr, const VARIANT& result, UINT argErr) {
    char head[64];
    std::snprintf(head, sizeof head, " hr=0x%08lX", static_cast<unsigned long>(hr));
    std::string line = "result " + what + head;
    if (SUCCEEDED(hr))
        line += " " + DescribeVariant(result);
    else if (argErr != static_cast<UINT>(-1))
        line += " argerr=" + std::to_string(argErr);
    PrintLine(line);
}

// ---- answering dialogs ----------------------------------------------------------------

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

// Answers queued with "answer": a control ID or the text of a button, and where to save a
// picture before answering (empty for none).
struct QueuedAnswer {
    std::string answer;
    std::string snapshot;
};
std::vector<QueuedAnswer> g_answers;
HWND g_lastAnswered = nullptr;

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

// Runs on a thread timer, so also inside the modal loops of message boxes and dialogs: the
// first visible dialog of this thread is printed and answered like a person would, with the
// next queued answer or else its OK button.
void CALLBACK AnswerDialog(HWND, UINT, UINT_PTR, DWORD) {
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
        if (!g_answers.front().snapshot.empty()) PrintSnapshot(g_answers.front().snapshot);
        g_answers.erase(g_answers.begin());
    }
    char* end = nullptr;
    const long id = std::strtol(answer.c_str(), &end, 0);
    if (answer.rfind("folder:", 0) == 0) {
        // The shell's folder picker: the folder is chosen in its tree, then OK.
        ::SendMessageA(dialog, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(answer.substr(7).c_str()));
        ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDOK)));
    } else if (answer.rfind("names:", 0) == 0) {
        // The file dialog's name box (a combo box in the explorer style, else an edit).
        HWND box = ::GetDlgItem(dialog, 0x47C);
        if (!box) box = ::GetDlgItem(dialog, 0x480);
        // names:a.txt|b.txt is typed as "a.txt" "b.txt".
        std::string names, rest = answer.substr(6);
        for (size_t start = 0; start <= rest.size();) {
            size_t bar = rest.find('|', start);
            if (bar == std::string::npos) bar = rest.size();
            names += (names.empty() ? "\"" : " \"") + rest.substr(start, bar - start) + "\"";
            start = bar + 1;
        }
        ::SetWindowTextA(box, names.c_str());
        ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDOK)));
    } else if (end && *end == '\0' && !answer.empty()) {
        ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
    } else {
        ButtonSearch search = {answer, nullptr};
        ::EnumChildWindows(dialog, &FindButton, reinterpret_cast<LPARAM>(&search));
        if (search.found) ::PostMessageA(search.found, BM_CLICK, 0, 0);
    }
    PrintLine("dialog-answered " + answer);
    if (g_timing) PrintClock();
}

// ---- hosting --------------------------------------------------------------------------

HMODULE g_atl = nullptr;

HRESULT LoadAtl() {
    g_atl = ::LoadLibraryA("atl.dll");
    if (!g_atl) return HRESULT_FROM_WIN32(::GetLastError());
    auto init = reinterpret_cast<AtlAxWinInitFn>(reinterpret_cast<void*>(::GetProcAddress(g_atl, "AtlAxWinInit")));
    return init && init() ? S_OK : E_NOINTERFACE;
}

HWND CreateHostWindow(const wchar_t* text) {
    return ::CreateWindowExW(0, L"AtlAxWin", text, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, 640, 480,
                             nullptr, nullptr, ::GetModuleHandleA(nullptr), nullptr);
}

// Puts a control created earlier (without a site) into a new host window.
HRESULT AttachToHost() {
    auto attach = reinterpret_cast<AtlAxAttachControlFn>(
        reinterpret_cast<void*>(::GetProcAddress(g_atl, "AtlAxAttachControl")));
    if (!attach || !g_control || g_window) return E_UNEXPECTED;
    g_window = CreateHostWindow(L"");
    if (!g_window) return HRESULT_FROM_WIN32(::GetLastError());
    IUnknown* container = nullptr;
    const HRESULT hr = attach(g_control, g_window, &container);
    if (container) container->Release();
    return hr;
}

// Hosts the control at once, or (deferred) only creates it, for a later "attach".
HRESULT CreateHost(const std::wstring& progId, bool deferred) {
    HRESULT hr = LoadAtl();
    if (FAILED(hr)) return hr;
    IUnknown* control = nullptr;
    if (deferred) {
        CLSID clsid;
        hr = ::CLSIDFromProgID(progId.c_str(), &clsid);
        if (SUCCEEDED(hr))
            hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&control));
        if (FAILED(hr)) return hr;
    } else {
        // The host window creates the control named by its text and activates it in place.
        auto getControl = reinterpret_cast<AtlAxGetControlFn>(
            reinterpret_cast<void*>(::GetProcAddress(g_atl, "AtlAxGetControl")));
        if (!getControl) return E_NOINTERFACE;
        g_window = CreateHostWindow(progId.c_str());
        if (!g_window) return HRESULT_FROM_WIN32(::GetLastError());
        hr = getControl(g_window, &control);
        if (FAILED(hr)) return hr;
        if (!control) return E_FAIL;
    }
    hr = control->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&g_control));

    // The default source interface and its names, from the control's class information.
    IID eventIid = IID_NULL;
    ITypeInfo* eventInfo = nullptr;
    IProvideClassInfo2* classInfo = nullptr;
    if (SUCCEEDED(control->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(&classInfo)))) {
        classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &eventIid);
        ITypeInfo* coclass = nullptr;
        if (SUCCEEDED(classInfo->GetClassInfo(&coclass))) {
            TYPEATTR* attr = nullptr;
            coclass->GetTypeAttr(&attr);
            for (UINT i = 0; attr && i < attr->cImplTypes; ++i) {
                INT flags = 0;
                HREFTYPE ref = 0;
                coclass->GetImplTypeFlags(i, &flags);
                if ((flags & IMPLTYPEFLAG_FSOURCE) && (flags & IMPLTYPEFLAG_FDEFAULT) &&
                    SUCCEEDED(coclass->GetRefTypeOfImplType(i, &ref)))
                    coclass->GetRefTypeInfo(ref, &eventInfo);
            }
            if (attr) coclass->ReleaseTypeAttr(attr);
            coclass->Release();
        }
        classInfo->Release();
    }
    g_sink = new CEventSink(eventIid, eventInfo);
    g_sink->onEvent = &OnEvent;
    if (eventInfo) eventInfo->Release();
    IConnectionPointContainer* points = nullptr;
    if (SUCCEEDED(control->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&points)))) {
        IConnectionPoint* point = nullptr;
        DWORD cookie = 0;
        if (SUCCEEDED(points->FindConnectionPoint(eventIid, &point))) {
            const HRESULT advised = point->Advise(g_sink, &cookie);
            char line[64];
            std::snprintf(line, sizeof line, "advise hr=0x%08lX", static_cast<unsigned long>(advised));
            PrintLine(line);
            point->Release();
        }
        points->Release();
    }
    control->Release();
    return hr;
}

// ---- driving the panel as a person would -----------------------------------------------

struct ChildSearch {
    int id;
    const char* cls;
    HWND found;
};

BOOL CALLBACK FindChild(HWND child, LPARAM param) {
    auto* search = reinterpret_cast<ChildSearch*>(param);
    char cls[64] = {};
    ::GetClassNameA(child, cls, sizeof cls);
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

// A click on the browse button beside the box's text: down in the non-client button area,
// up over it.
void PressBrowse(HWND box) {
    RECT window, client;
    ::GetWindowRect(box, &window);
    ::GetClientRect(box, &client);
    POINT right = {client.right, (client.top + client.bottom) / 2};
    ::ClientToScreen(box, &right);
    const POINT screen = {(right.x + window.right) / 2, right.y};
    ::SendMessageA(box, WM_NCLBUTTONDOWN, HTBORDER, MAKELPARAM(screen.x, screen.y));
    POINT local = screen;
    ::ScreenToClient(box, &local);
    ::SendMessageA(box, WM_LBUTTONUP, 0, MAKELPARAM(local.x, local.y));
}

void PrintRows() {
    HWND list = PanelChild(215, "SysListView32");
    const int count = list ? static_cast<int>(::SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)) : 0;
    for (int row = 0; row < count; ++row) {
        std::string line = "row " + std::to_string(row);
        for (int column = 0; column < 4; ++column) {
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

// ---- the test's server wrapper --------------------------------------------------------

std::map<std::string, std::string> g_vars;

std::string ControlFolder() {
    const char* unixPath = std::getenv("ZELKOR_TEST_CTL");
    if (!unixPath) return std::string();
    std::string path = std::string("Z:") + unixPath;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    std::getline(in, text);
    return text;
}

void ServerRequest(const std::string& request) {
    const std::string folder = ControlFolder();
    const std::string before = ReadText(folder + "\\state");
    {
        std::ofstream out(folder + "\\request.tmp", std::ios::binary);
        out << request << "\n";
    }
    ::MoveFileExA((folder + "\\request.tmp").c_str(), (folder + "\\request").c_str(), MOVEFILE_REPLACE_EXISTING);
    // The wrapper removes the request once the state is current.
    const DWORD start = ::GetTickCount();
    while (::GetFileAttributesA((folder + "\\request").c_str()) != INVALID_FILE_ATTRIBUTES &&
           ::GetTickCount() - start < 20000)
        Pump(50);
    const std::string state = ReadText(folder + "\\state");
    if (state.rfind("up ", 0) == 0) g_vars["PORT"] = state.substr(3);
    PrintLine("ctl " + request + " " + state);
}

std::vector<std::string> Substitute(std::vector<std::string> tokens) {
    for (std::string& token : tokens) {
        for (const auto& var : g_vars) {
            const std::string key = "$" + var.first;
            for (size_t at = token.find(key); at != std::string::npos; at = token.find(key, at + var.second.size()))
                token.replace(at, key.size(), var.second);
        }
    }
    return tokens;
}

// Commands to run inside the next event of a name.
std::vector<std::pair<std::string, std::vector<std::string>>> g_triggers;

void RunCommand(const std::vector<std::string>& t);

void OnEvent(const std::string& name) {
    if (g_timing) PrintClock();
    for (size_t i = 0; i < g_triggers.size(); ++i) {
        if (g_triggers[i].first != name) continue;
        const std::vector<std::string> command = g_triggers[i].second;
        g_triggers.erase(g_triggers.begin() + static_cast<std::ptrdiff_t>(i));
        RunCommand(command);
        return;
    }
}

void RunCommand(const std::vector<std::string>& t) {
    const std::string& verb = t[0];
    VARIANT result;
    ::VariantInit(&result);
    UINT argErr = static_cast<UINT>(-1);
    if ((verb == "call" || verb == "get") && t.size() >= 2) {
        const WORD flags = verb == "call" ? DISPATCH_METHOD : DISPATCH_PROPERTYGET;
        const HRESULT hr = InvokeByName(t[1], flags, t, 2, &result, &argErr);
        PrintResult(t[1], hr, result, argErr);
    } else if (verb == "put" && t.size() >= 2) {
        const HRESULT hr = InvokeByName(t[1], DISPATCH_PROPERTYPUT, t, 2, &result, &argErr);
        PrintResult(t[1], hr, result, argErr);
    } else if (verb == "invoke" && t.size() >= 3) {
        std::vector<VARIANT> args(t.size() - 3);
        for (size_t i = 3; i < t.size(); ++i) ParseArgument(t[i], &args[args.size() - 1 - (i - 3)]);
        DISPPARAMS params = {args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0};
        const HRESULT hr = g_control->Invoke(std::stol(t[1], nullptr, 0), IID_NULL, LOCALE_USER_DEFAULT,
                                             static_cast<WORD>(std::stoul(t[2], nullptr, 0)), &params, &result,
                                             nullptr, &argErr);
        for (VARIANT& v : args) ::VariantClear(&v);
        PrintResult(t[1], hr, result, argErr);
    } else if (verb == "wait" && t.size() >= 3) {
        static std::vector<std::pair<std::string, int>> consumed;
        int* used = nullptr;
        for (auto& c : consumed)
            if (c.first == t[1]) used = &c.second;
        if (!used) {
            consumed.emplace_back(t[1], 0);
            used = &consumed.back().second;
        }
        const DWORD limit = std::stoul(t[2]);
        const DWORD start = ::GetTickCount();
        while (g_sink->Count(t[1]) <= *used && ::GetTickCount() - start < limit) Pump(20);
        const bool ok = g_sink->Count(t[1]) > *used;
        if (ok) ++*used;
        PrintLine("wait " + t[1] + (ok ? " ok" : " timeout"));
    } else if (verb == "pump" && t.size() >= 2) {
        Pump(std::stoul(t[1]));
    } else if (verb == "callback" && t.size() >= 2) {
        const long address = t[1] == "on" ? static_cast<long>(reinterpret_cast<INT_PTR>(&HostCallback)) : 0;
        const std::vector<std::string> args = {"call", "RegisterMsgCB", "long:" + std::to_string(address),
                                               "long:1234"};
        const HRESULT hr = InvokeByName("RegisterMsgCB", DISPATCH_METHOD, args, 2, &result, &argErr);
        PrintResult("RegisterMsgCB", hr, result, argErr);
    } else if (verb == "answer" && t.size() >= 2) {
        QueuedAnswer queued = {t[1].rfind("str:", 0) == 0 ? t[1].substr(4) : t[1], std::string()};
        if (t.size() >= 3 && t[2].rfind("snapshot:", 0) == 0) queued.snapshot = t[2].substr(9);
        g_answers.push_back(queued);
    } else if (verb == "snapshot" && t.size() >= 2) {
        PrintSnapshot(t[1]);
    } else if (verb == "clock") {
        PrintClock();
    } else if (verb == "timing" && t.size() >= 2) {
        g_timing = t[1] == "on";
    } else if (verb == "about") {
        const HRESULT hr = InvokeByName("AboutBox", DISPATCH_METHOD, t, 1, &result, &argErr);
        PrintResult("AboutBox", hr, result, argErr);
    } else if (verb == "properties") {
        IOleObject* object = nullptr;
        HRESULT hr = g_control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object));
        if (SUCCEEDED(hr)) {
            IOleClientSite* site = nullptr;
            object->GetClientSite(&site);
            hr = object->DoVerb(OLEIVERB_PROPERTIES, nullptr, site, 0, g_window, nullptr);
            if (site) site->Release();
            object->Release();
        }
        PrintResult("properties", hr, result, argErr);
    } else if (verb == "path" && t.size() >= 2) {
        HWND box = PanelChild(201, "Edit");
        const std::string text = t[1].rfind("str:", 0) == 0 ? t[1].substr(4) : t[1];
        if (box) ::SendMessageA(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        PrintLine(box ? "path set" : "path no-box");
    } else if (verb == "browse") {
        HWND box = PanelChild(201, "Edit");
        if (box) PressBrowse(box);
        PrintLine(box ? "browsed" : "browse no-box");
    } else if (verb == "select" && t.size() >= 2) {
        HWND list = PanelChild(215, "SysListView32");
        LVITEMA item = {};
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        if (list) ::SendMessageA(list, LVM_SETITEMSTATE, std::stoi(t[1]), reinterpret_cast<LPARAM>(&item));
        PrintLine(list ? "selected " + t[1] : "select no-list");
    } else if (verb == "menu" && t.size() >= 2) {
        HWND list = PanelChild(215, "SysListView32");
        HWND panel = list ? ::GetParent(list) : nullptr;
        if (panel) ::SendMessageA(panel, WM_COMMAND, MAKEWPARAM(std::stoi(t[1]), 0), 0);
        PrintLine(panel ? "menu " + t[1] : "menu no-panel");
    } else if (verb == "rows") {
        PrintRows();
    } else if (verb == "buttons") {
        for (int id : {207, 208, 233}) {
            HWND button = PanelChild(id, "Button");
            char text[128] = {};
            if (button) ::GetWindowTextA(button, text, sizeof text);
            const bool checked = button && ::SendMessageA(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
            PrintLine("button " + std::to_string(id) + (button ? "" : " missing") + " visible=" +
                      std::to_string(button && ::IsWindowVisible(button)) + " checked=" + std::to_string(checked) +
                      " \"" + text + "\"");
        }
    } else if (verb == "pixel" && t.size() >= 3) {
        // The colour the panel shows at a point of its client area, as painted on screen.
        HWND list = PanelChild(215, "SysListView32");
        HWND panel = list ? ::GetParent(list) : nullptr;
        COLORREF color = CLR_INVALID;
        if (panel) {
            ::RedrawWindow(panel, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            HDC dc = ::GetDC(panel);
            color = ::GetPixel(dc, std::stoi(t[1]), std::stoi(t[2]));
            ::ReleaseDC(panel, dc);
        }
        char line[64];
        std::snprintf(line, sizeof line, "pixel 0x%08lX", static_cast<unsigned long>(color));
        PrintLine(line);
    } else if (verb == "attach") {
        char line[64];
        std::snprintf(line, sizeof line, "attach hr=0x%08lX", static_cast<unsigned long>(AttachToHost()));
        PrintLine(line);
        Pump(50);
    } else if (verb == "on" && t.size() >= 3) {
        g_triggers.emplace_back(t[1], std::vector<std::string>(t.begin() + 2, t.end()));
    } else if (verb == "ctl" && t.size() >= 2) {
        ServerRequest(t[1]);
    } else if (verb == "set" && t.size() >= 3) {
        g_vars[t[1]] = t[2];
    } else if (verb == "destroy") {
        if (g_window) ::DestroyWindow(g_window);
        g_window = nullptr;
        Pump(50);
        PrintLine("destroyed");
    } else {
        PrintLine("unknown command " + verb);
    }
    ::VariantClear(&result);
}

}  // namespace

int main(int argc, char** argv) {
    std::string progId = "ZELKOR.ZelkorCtrl.1";
    std::string file;
    bool deferred = false;
    std::string title;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--progid" && i + 1 < argc)
            progId = argv[++i];
        else if (arg == "--deferred")
            deferred = true;
        else if (arg == "--title" && i + 1 < argc)
            title = argv[++i];
        else
            file = arg;
    }
    g_mainThread = ::GetCurrentThreadId();
    ::QueryPerformanceFrequency(&g_clockFrequency);
    ::QueryPerformanceCounter(&g_clockStart);
    ::SetTimer(nullptr, 0, 30, &AnswerDialog);
    ::OleInitialize(nullptr);
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);

    const HRESULT hr = CreateHost(Widen(progId), deferred);
    char line[64];
    std::snprintf(line, sizeof line, "host hr=0x%08lX", static_cast<unsigned long>(hr));
    PrintLine(line);
    if (FAILED(hr) || !g_control) return 1;
    if (g_window && !title.empty()) ::SetWindowTextW(g_window, Widen(title).c_str());
    Pump(50);

    std::ifstream input;
    if (!file.empty() && file != "-") input.open(file, std::ios::binary);
    std::istream& in = file.empty() || file == "-" ? std::cin : input;
    std::string text;
    while (std::getline(in, text)) {
        const std::vector<std::string> tokens = Tokenize(text);
        if (tokens.empty() || tokens[0][0] == '#') continue;
        if (tokens[0] == "quit") break;
        RunCommand(Substitute(tokens));
    }

    if (g_window) ::DestroyWindow(g_window);
    g_control->Release();
    if (g_sink) g_sink->Release();
    ::OleUninitialize();
    PrintLine("done");
    return 0;
}
