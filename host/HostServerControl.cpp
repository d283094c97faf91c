/*
 * Exchanges small files with the wrapper: ServerRequest writes a request, pumps messages until
 * that file is gone or the time is up, and returns the first line of the state file.
 */
#include "host/HostServerControl.h"

#include "host/HostGlobals.h"

#include <windows.h>

#include <cstdlib>
#include <fstream>

namespace {

const DWORD kWrapperWaitMs = 20000;

// The wrapper's folder as a Windows path (Z: is the Unix root).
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

}  // namespace

std::string ServerRequest(const std::string& request) {
    const std::string folder = ControlFolder();
    {
        // Written under another name and closed by this block before the rename, so the wrapper
        // doesn't find a half-written request.
        std::ofstream out(folder + "\\request.tmp", std::ios::binary);
        out << request << "\n";
    }
    ::MoveFileExA((folder + "\\request.tmp").c_str(), (folder + "\\request").c_str(), MOVEFILE_REPLACE_EXISTING);
    const DWORD start = ::GetTickCount();
    while (::GetFileAttributesA((folder + "\\request").c_str()) != INVALID_FILE_ATTRIBUTES &&
           ::GetTickCount() - start < kWrapperWaitMs)
        Pump(50);
    // Also reached on a timeout; a state file that can't be opened gives an empty string.
    return ReadText(folder + "\\state");
}
