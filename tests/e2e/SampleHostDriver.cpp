// sample-host-driver.exe TIMEOUT_S HOST_EXE SERVER PORT
//
// Uses the C++ host sample (docs/examples/host.cpp) as a person would, from outside its
// process: starts it for the server, waits for its window with the control's panel, clicks
// the panel's folder button and waits for the callback line of that type change, then
// closes the window. The sample's standard output is printed, then "driver: exit N"
// with its exit code. Every wait is bounded by TIMEOUT_S; the driver's exit code is 0 only
// when every step was seen.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

DWORD g_deadline;

bool TimeLeft() { return static_cast<LONG>(g_deadline - ::GetTickCount()) > 0; }

int Fail(const char* step) {
    std::printf("driver: %s not seen in time\n", step);
    return 1;
}

struct ChildSearch {
    int id;
    const char* className;
    HWND found;
};

BOOL CALLBACK FindChild(HWND child, LPARAM param) {
    auto* search = reinterpret_cast<ChildSearch*>(param);
    char name[64] = {};
    ::GetClassNameA(child, name, sizeof name);
    if ((search->id == -1 || ::GetDlgCtrlID(child) == search->id) && lstrcmpiA(name, search->className) == 0) {
        search->found = child;
        return FALSE;
    }
    return TRUE;
}

// A descendant window of the class with the control ID (-1: any ID).
HWND Child(HWND parent, int id, const char* className) {
    ChildSearch search = {id, className, nullptr};
    ::EnumChildWindows(parent, &FindChild, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The sample's lines end in CR LF (a console program's text mode).
bool WaitForLine(const std::string& output, const std::string& line) {
    while (ReadAll(output).find(line + "\r\n") == std::string::npos && TimeLeft()) ::Sleep(50);
    return ReadAll(output).find(line + "\r\n") != std::string::npos;
}

// Clicks the panel's folder button: the type change is a callback.
int Drive(HWND frame, const std::string& output) {
    HWND folderButton = nullptr;
    while (!(folderButton = Child(frame, 208, "Button")) && TimeLeft()) ::Sleep(50);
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

    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out = ::CreateFileA(output, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    si.hStdError = out;
    PROCESS_INFORMATION pi = {};
    std::string command = std::string("\"") + argv[2] + "\" " + argv[3] + " " + argv[4];
    if (!::CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        std::printf("driver: %s does not start\n", argv[2]);
        return 1;
    }
    ::CloseHandle(out);

    HWND frame = nullptr;
    while (!(frame = ::FindWindowA("UploadHostFrame", nullptr)) && TimeLeft() &&
           ::WaitForSingleObject(pi.hProcess, 50) == WAIT_TIMEOUT) {
    }
    int result = frame ? Drive(frame, output) : Fail("the sample's window");
    if (frame) ::PostMessageA(frame, WM_CLOSE, 0, 0);
    DWORD code = 1;
    if (::WaitForSingleObject(pi.hProcess, 20000) != WAIT_OBJECT_0) {
        ::TerminateProcess(pi.hProcess, 1);
        result = Fail("the sample's exit");
    }
    ::GetExitCodeProcess(pi.hProcess, &code);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    std::fputs(ReadAll(output).c_str(), stdout);
    std::printf("driver: exit %lu\n", code);
    ::DeleteFileA(output);
    return result;
}
