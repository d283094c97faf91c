// The verbs, one line each:
//   call NAME ARG...      IDispatch::Invoke by name (GetIDsOfNames) as a method
//   get NAME / put NAME ARG   property get / put
//   invoke DISPID FLAGS ARG...  raw Invoke (to test the checks of the type library)
//   wait EVENT MS         pump messages until the next EVENT arrives (or time out)
//   pump MS               pump messages for MS milliseconds
//   callback on|off       register this host's __stdcall callback with RegisterMsgCB
//   about / properties    show the About box / the property pages
//   answer ID|"TEXT" [snapshot:FILE]
//                         how the next dialog or message box is answered (a control ID, a
//                         button's text, or destroy: the host window is destroyed while the
//                         dialog is up, and "closed" is printed once the thread runs its
//                         timers again); unqueued dialogs are answered with OK. Every
//                         dialog is printed with its texts. With snapshot:FILE a picture of
//                         the host window with the dialog on it is saved first (a BMP).
//   snapshot FILE         save a picture of the host window as it shows now (a BMP)
//   clock                 print "clock MS": milliseconds since the host started
//   memory                print "memory working KIB peak KIB": the process's working set
//                         now and at its highest (Wine reports no private bytes)
//   timing on|off         print a clock line after every event and dialog line
//   attach                put a control created with --deferred into a new host window
//   destroy               close the host window (the control loses its window)
//   path TEXT             put TEXT into the panel's path box (control 201)
//   browse                press the path box's browse button (the picker is answered by
//                         the queued answer: answer folder:PATH chooses PATH in the folder
//                         picker and presses OK once the tree shows it selected, else
//                         prints dialog-unselected and cancels; answer names:A|B types
//                         "A" "B" into a file dialog's name box, each before OK)
//   select ROW / menu ID  select a list row / send a context menu command to the panel
//   rows                  print every list row: name, size, status
//   remove PATH           delete a local file (one that goes away after it was added)
//   buttons               print the upload-type radio buttons: visible, checked, caption
//   pixel X Y             print the colour of the panel's client area at (X, Y)
//   on EVENT COMMAND...   run COMMAND inside the next EVENT
//   ctl kill|start        ask the test's server wrapper to stop or restart the server;
//                         after a start $PORT holds the new port
//   set NAME VALUE        $NAME in later commands becomes VALUE
//   quit
// Arguments: see ParseArgument. Every outcome is one line on standard output; a verb
// without its arguments, or one not in the table, prints "unknown command VERB".
#include "host/HostCommands.h"

#include "host/HostDialogs.h"
#include "host/HostDispatch.h"
#include "host/HostEmbedding.h"
#include "host/HostGlobals.h"
#include "host/HostPanel.h"
#include "host/HostScript.h"
#include "host/HostServerControl.h"
#include "host/HostSnapshot.h"
#include "host/HostText.h"

#include <psapi.h>

#include <cstddef>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

namespace {

// $NAME substitutions.
std::map<std::string, std::string> g_vars;
// Commands to run inside the next event of a name, in the order they were given.
std::vector<std::pair<std::string, Tokens>> g_triggers;
// How many events of each name "wait" has seen arrive.
std::map<std::string, int> g_waited;

void RunCommand(const Tokens& t);

Tokens Substitute(Tokens tokens) {
    for (std::string& token : tokens) {
        for (const auto& var : g_vars) {
            const std::string key = "$" + var.first;
            for (size_t at = token.find(key); at != std::string::npos; at = token.find(key, at + var.second.size()))
                token.replace(at, key.size(), var.second);
        }
    }
    return tokens;
}

void Call(const Tokens& t) { CallByName(t[1], DISPATCH_METHOD, t, 2); }
void Get(const Tokens& t) { CallByName(t[1], DISPATCH_PROPERTYGET, t, 2); }
void Put(const Tokens& t) { CallByName(t[1], DISPATCH_PROPERTYPUT, t, 2); }

void Wait(const Tokens& t) {
    int& used = g_waited[t[1]];
    const DWORD limit = std::stoul(t[2]);
    const DWORD start = ::GetTickCount();
    while (g_sink->Count(t[1]) <= used && ::GetTickCount() - start < limit) Pump(20);
    const bool ok = g_sink->Count(t[1]) > used;
    if (ok) ++used;
    PrintLine("wait " + t[1] + (ok ? " ok" : " timeout"));
}

void PumpFor(const Tokens& t) { Pump(std::stoul(t[1])); }
void Callback(const Tokens& t) { RegisterCallback(t[1] == "on"); }

void Answer(const Tokens& t) {
    const bool withSnapshot = t.size() >= 3 && t[2].rfind("snapshot:", 0) == 0;
    QueueDialogAnswer(TextOf(t[1]), withSnapshot ? t[2].substr(9) : std::string());
}

void Snapshot(const Tokens& t) { PrintSnapshot(g_window, t[1]); }
void Clock(const Tokens&) { PrintClock(); }

void Memory(const Tokens&) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
    char line[96];
    std::snprintf(line, sizeof line, "memory working %lu peak %lu",
                  static_cast<unsigned long>(counters.WorkingSetSize / 1024),
                  static_cast<unsigned long>(counters.PeakWorkingSetSize / 1024));
    PrintLine(line);
}
void Timing(const Tokens& t) { g_timing = t[1] == "on"; }
void About(const Tokens& t) { CallByName("AboutBox", DISPATCH_METHOD, t, 1); }
void Properties(const Tokens&) { ShowPropertyPages(); }
void Path(const Tokens& t) { SetPathText(TextOf(t[1])); }
void Remove(const Tokens& t) {
    const std::string path = TextOf(t[1]);
    PrintLine(std::string("remove ") + (::DeleteFileA(path.c_str()) ? "ok" : "failed"));
}
void Browse(const Tokens&) { PressBrowse(); }
void Select(const Tokens& t) { SelectRow(t[1]); }
void Menu(const Tokens& t) { SendMenuCommand(t[1]); }
void Rows(const Tokens&) { PrintRows(); }
void Buttons(const Tokens&) { PrintButtons(); }
void Pixel(const Tokens& t) { PrintPixel(t[1], t[2]); }

void Attach(const Tokens&) {
    PrintHResult("attach", AttachToHost());
    Pump(50);
}

void On(const Tokens& t) { g_triggers.emplace_back(t[1], Tokens(t.begin() + 2, t.end())); }

void Ctl(const Tokens& t) {
    const std::string state = ServerRequest(t[1]);
    if (state.rfind("up ", 0) == 0) g_vars["PORT"] = state.substr(3);
    PrintLine("ctl " + t[1] + " " + state);
}

void Set(const Tokens& t) { g_vars[t[1]] = t[2]; }

void Destroy(const Tokens&) {
    DestroyHostWindow();
    Pump(50);
    PrintLine("destroyed");
}

struct Verb {
    const char* name;
    size_t tokens;  // at least, the verb included
    void (*run)(const Tokens& t);
};

const Verb kVerbs[] = {
    {"call", 2, &Call},
    {"get", 2, &Get},
    {"put", 2, &Put},
    {"invoke", 3, &CallById},
    {"wait", 3, &Wait},
    {"pump", 2, &PumpFor},
    {"callback", 2, &Callback},
    {"answer", 2, &Answer},
    {"snapshot", 2, &Snapshot},
    {"clock", 1, &Clock},
    {"memory", 1, &Memory},
    {"timing", 2, &Timing},
    {"about", 1, &About},
    {"properties", 1, &Properties},
    {"path", 2, &Path},
    {"browse", 1, &Browse},
    {"select", 2, &Select},
    {"menu", 2, &Menu},
    {"rows", 1, &Rows},
    {"remove", 2, &Remove},
    {"buttons", 1, &Buttons},
    {"pixel", 3, &Pixel},
    {"attach", 1, &Attach},
    {"on", 3, &On},
    {"ctl", 2, &Ctl},
    {"set", 3, &Set},
    {"destroy", 1, &Destroy},
};

void RunCommand(const Tokens& t) {
    for (const Verb& verb : kVerbs) {
        if (t[0] != verb.name) continue;
        if (t.size() < verb.tokens) break;
        verb.run(t);
        return;
    }
    PrintLine("unknown command " + t[0]);
}

}  // namespace

void RunCommands(std::istream& in) {
    std::string text;
    while (std::getline(in, text)) {
        const Tokens tokens = Tokenize(text);
        if (tokens.empty() || tokens[0][0] == '#') continue;
        if (tokens[0] == "quit") break;
        RunCommand(Substitute(tokens));
    }
}

void OnEvent(const std::string& name) {
    if (g_timing) PrintClock();
    for (size_t i = 0; i < g_triggers.size(); ++i) {
        if (g_triggers[i].first != name) continue;
        const Tokens command = g_triggers[i].second;
        g_triggers.erase(g_triggers.begin() + static_cast<std::ptrdiff_t>(i));
        RunCommand(command);
        return;
    }
}
