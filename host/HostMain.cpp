// zelkor-host.exe [--progid PROGID] COMMANDFILE
//
// Creates atl.dll's AtlAxWin host window with the ProgID as its text, sinks the control's default event
// interface and runs the command file, one command a line:
//   call NAME ARG...      IDispatch::Invoke by name (GetIDsOfNames) as a method
//   get NAME / put NAME ARG   property get / put
//   invoke DISPID FLAGS ARG...  raw Invoke (to test the checks of the type library)
//   wait EVENT MS         pump messages until the next EVENT arrives (or time out)
//   pump MS               pump messages for MS milliseconds
//   callback on|off       register this host's __stdcall callback with RegisterMsgCB
//   about / properties    show the About box / the property pages
//   answer ID|"TEXT"      how the next dialog or message box is answered (a control ID or
//                         a button's text); unqueued dialogs are answered with OK. Every
//                         dialog is printed with its texts.
//   destroy               close the host window (the control loses its window)
//   quit
// Arguments: see ParseArgument. Every outcome is one line on standard output.
#include "host/HostSupport.h"

#include <commctrl.h>
#include <olectl.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace {

using AtlAxWinInitFn = BOOL(WINAPI*)();
using AtlAxGetControlFn = HRESULT(WINAPI*)(HWND, IUnknown**);

IDispatch* g_control = nullptr;
CEventSink* g_sink = nullptr;
HWND g_window = nullptr;
DWORD g_mainThread = 0;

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

// Answers queued with "answer": a control ID or the text of a button.
std::vector<std::string> g_answers;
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
    std::string answer = "1";
    if (!g_answers.empty()) {
        answer = g_answers.front();
        g_answers.erase(g_answers.begin());
    }
    char* end = nullptr;
    const long id = std::strtol(answer.c_str(), &end, 0);
    if (end && *end == '\0' && !answer.empty()) {
        ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
    } else {
        ButtonSearch search = {answer, nullptr};
        ::EnumChildWindows(dialog, &FindButton, reinterpret_cast<LPARAM>(&search));
        if (search.found) ::PostMessageA(search.found, BM_CLICK, 0, 0);
    }
    PrintLine("dialog-answered " + answer);
}

// ---- hosting --------------------------------------------------------------------------

HRESULT CreateHost(const std::wstring& progId) {
    HMODULE atl = ::LoadLibraryA("atl.dll");
    if (!atl) return HRESULT_FROM_WIN32(::GetLastError());
    auto init = reinterpret_cast<AtlAxWinInitFn>(reinterpret_cast<void*>(::GetProcAddress(atl, "AtlAxWinInit")));
    auto getControl = reinterpret_cast<AtlAxGetControlFn>(reinterpret_cast<void*>(::GetProcAddress(atl, "AtlAxGetControl")));
    if (!init || !getControl || !init()) return E_NOINTERFACE;

    // The host window creates the control named by its text and activates it in place.
    g_window = ::CreateWindowExW(0, L"AtlAxWin", progId.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE,
                                 0, 0, 640, 480, nullptr, nullptr, ::GetModuleHandleA(nullptr), nullptr);
    if (!g_window) return HRESULT_FROM_WIN32(::GetLastError());
    IUnknown* control = nullptr;
    HRESULT hr = getControl(g_window, &control);
    if (FAILED(hr)) return hr;
    if (!control) return E_FAIL;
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
        g_answers.push_back(t[1].rfind("str:", 0) == 0 ? t[1].substr(4) : t[1]);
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
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--progid" && i + 1 < argc)
            progId = argv[++i];
        else
            file = arg;
    }
    g_mainThread = ::GetCurrentThreadId();
    ::SetTimer(nullptr, 0, 150, &AnswerDialog);
    ::OleInitialize(nullptr);
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);

    const HRESULT hr = CreateHost(Widen(progId));
    char line[64];
    std::snprintf(line, sizeof line, "host hr=0x%08lX", static_cast<unsigned long>(hr));
    PrintLine(line);
    if (FAILED(hr) || !g_control) return 1;
    Pump(50);

    std::ifstream input;
    if (!file.empty() && file != "-") input.open(file, std::ios::binary);
    std::istream& in = file.empty() || file == "-" ? std::cin : input;
    std::string text;
    while (std::getline(in, text)) {
        const std::vector<std::string> tokens = Tokenize(text);
        if (tokens.empty() || tokens[0][0] == '#') continue;
        if (tokens[0] == "quit") break;
        RunCommand(tokens);
    }

    if (g_window) ::DestroyWindow(g_window);
    g_control->Release();
    if (g_sink) g_sink->Release();
    ::OleUninitialize();
    PrintLine("done");
    return 0;
}
