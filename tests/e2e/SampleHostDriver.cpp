// sample-host-driver.exe TIMEOUT_S HOST_EXE SERVER PORT
//
// Uses the C++ host sample (docs/examples/host.cpp) as a person would, from outside its
// process: starts it for the server, waits for its window with the control's panel, clicks
// the panel's folder button and waits for the callback line of that type change, then
// closes the window. The sample's standard output is printed, then "driver: exit N"
// with its exit code. Every wait is bounded by TIMEOUT_S; the driver's exit code is 0 only
// when every step was seen.
#include "HostRun.h"
#include "WindowSearch.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

DWORD g_deadline;

bool TimeLeft() { return static_cast<LONG>(g_deadline - ::GetTickCount()) > 0; }

int Fail(const char* step) {
    std::printf("driver: %s not seen in time\n", step);
    return 1;
}

// The sample's lines end in CR LF (a console program's text mode).
bool WaitForLine(const std::string& output, const std::string& line) {
    while (ReadWholeFile(output).find(line + "\r\n") == std::string::npos && TimeLeft()) ::Sleep(50);
    return ReadWholeFile(output).find(line + "\r\n") != std::string::npos;
}

// Clicks the panel's folder button: the type change is a callback.
int Drive(HWND frame, const std::string& output) {
    HWND folderButton = nullptr;
    while (!(folderButton = FindDescendant(frame, "Button", 208)) && TimeLeft()) ::Sleep(50);
    if (!folderButton) return Fail("the panel's folder button");
    ::PostMessageA(folderButton, BM_CLICK, 0, 0);
    if (!WaitForLine(output, "upload type 2 [param 42, window thread]")) return Fail("the callback for the folder type");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: sample-host-driver TIMEOUT_S HOST_EXE SERVER PORT\n");
        return 2;
    }
    g_deadline = ::GetTickCount() + static_cast<DWORD>(std::atoi(argv[1])) * 1000;
    char temp[MAX_PATH], output[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    ::GetTempFileNameA(temp, "zks", 0, output);

    const std::string command = std::string("\"") + argv[2] + "\" " + argv[3] + " " + argv[4];
    const CKernelHandle process = StartCapturing(command, output);
    if (!process) {
        std::printf("driver: %s does not start\n", argv[2]);
        return 1;
    }

    HWND frame = nullptr;
    while (!(frame = ::FindWindowA("UploadHostFrame", nullptr)) && TimeLeft() &&
           ::WaitForSingleObject(process.get(), 50) == WAIT_TIMEOUT) {
    }
    int result = frame ? Drive(frame, output) : Fail("the sample's window");
    if (frame) ::PostMessageA(frame, WM_CLOSE, 0, 0);
    DWORD code = 1;
    if (::WaitForSingleObject(process.get(), 20000) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.get(), 1);
        result = Fail("the sample's exit");
    }
    ::GetExitCodeProcess(process.get(), &code);
    std::fputs(ReadWholeFile(output).c_str(), stdout);
    std::printf("driver: exit %lu\n", code);
    ::DeleteFileA(output);
    return result;
}
