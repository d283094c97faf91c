/*
 * Controls the server through files: Port reads "state", while Kill and Start leave a command in
 * "request", wait for that file to vanish and then check the port.
 */
#include "ServerControl.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

CString CServerControl::ControlPath(const char* file) {
    const char* unixPath = std::getenv("ZELKOR_TEST_CTL");
    if (!unixPath || !*unixPath) return CString();
    // Unix paths are reached through drive Z:, so /tmp/ctl and "state" give Z:\tmp\ctl\state.
    CString path = CString("Z:") + unixPath + "/" + file;
    path.Replace('/', '\\');
    return path;
}

int CServerControl::Port() {
    FILE* f = std::fopen(ControlPath("state"), "r");
    if (!f) return 0;
    int port = 0;
    // Any content other than "up" and a number counts as down.
    if (std::fscanf(f, "up %d", &port) != 1) port = 0;
    std::fclose(f);
    return port;
}

bool CServerControl::Request(const char* what) {
    const CString request = ControlPath("request");
    const CString temp = ControlPath("request.tmp");
    if (request.IsEmpty()) return false;
    FILE* f = std::fopen(temp, "w");
    if (!f) return false;
    std::fputs(what, f);
    std::fclose(f);
    // Renaming a finished file means the reader finds a whole command or none.
    if (!::MoveFileExA(temp, request, MOVEFILE_REPLACE_EXISTING)) return false;
    // Waits about ten seconds, 500 rounds of 20 ms, for the request to be removed, which is taken
    // as its completion.
    for (int i = 0; i < 500; ++i) {
        if (::GetFileAttributesA(request) == INVALID_FILE_ATTRIBUTES) return true;
        ::Sleep(20);
    }
    return false;
}

bool CServerControl::Kill() { return Request("kill") && Port() == 0; }
bool CServerControl::Start() { return Request("start") && Port() != 0; }

CString CServerControl::Root() {
    const char* unixPath = std::getenv("ZELKOR_TEST_ROOT");
    if (!unixPath || !*unixPath) return CString();
    CString path = CString("Z:") + unixPath + "/";
    path.Replace('/', '\\');
    return path;
}

