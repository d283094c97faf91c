// zelkor-host.exe [--progid PROGID] [--deferred] [--title TEXT] COMMANDFILE|-
//
// Creates atl.dll's AtlAxWin host window with the ProgID as its text, sinks the control's
// default event interface and runs the command file (HostCommands.cpp lists the verbs).
// --title sets the host window's caption (else it shows the ProgID); - reads the commands
// from standard input.
// --deferred creates the control without a site; the command "attach" later puts it into
// the host window (atl.dll's AtlAxAttachControl), as a container that sets properties
// before activation does.
#include "host/HostCommands.h"
#include "host/HostDialogs.h"
#include "host/HostEmbedding.h"
#include "host/HostGlobals.h"
#include "host/HostText.h"

#include <commctrl.h>

#include <fstream>
#include <iostream>
#include <string>

namespace {

struct HostOptions {
    std::string progId = "ZELKOR.ZelkorCtrl.1";
    std::string file;  // empty or "-": standard input
    bool deferred = false;
    std::string title;
};

HostOptions ParseOptions(int argc, char** argv) {
    HostOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--progid" && i + 1 < argc)
            options.progId = argv[++i];
        else if (arg == "--deferred")
            options.deferred = true;
        else if (arg == "--title" && i + 1 < argc)
            options.title = argv[++i];
        else
            options.file = arg;
    }
    return options;
}

// Hosts the control and runs the commands; 1 when the control could not be hosted.
int Run(const HostOptions& options) {
    const HRESULT hr = CreateHost(Widen(options.progId), options.deferred, &OnEvent);
    PrintHResult("host", hr);
    if (FAILED(hr) || !g_control) return 1;
    if (g_window && !options.title.empty()) ::SetWindowTextW(g_window, Widen(options.title).c_str());
    Pump(50);

    const bool fromStdin = options.file.empty() || options.file == "-";
    std::ifstream input;
    if (!fromStdin) input.open(options.file, std::ios::binary);
    RunCommands(fromStdin ? std::cin : input);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const HostOptions options = ParseOptions(argc, argv);
    g_mainThread = ::GetCurrentThreadId();
    StartClock();
    StartAnsweringDialogs();
    ::OleInitialize(nullptr);
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);

    const int status = Run(options);
    CloseHost();
    ::OleUninitialize();
    if (status == 0) PrintLine("done");
    return status;
}
