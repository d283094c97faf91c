/*
 * Lets the control tests run a program and look at what it printed. RunHost writes the commands to
 * a file in a CTempFolder, RunProcess runs the host with its output sent to a temporary file, and
 * SplitLines turns that text into lines for FindLine or a direct comparison. The folder helpers
 * also prepare files of a chosen size and folder times for the tests. Most failures come back as
 * plain values, such as an empty string, -1 or false, so a test sees them in its own checks.
 */
#include "ControlTestSupport.h"

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

std::string EnvPath(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable gives an empty string; building a std::string from null is undefined.
    return value ? value : "";
}

// Output goes to a file rather than a pipe, so a child that prints a lot cannot block on a full
// pipe while this waits for it to end.
std::string RunProcess(const std::string& commandLine, DWORD timeoutMs, int* exitCode) {
    if (exitCode) *exitCode = -1;
    char tempDir[MAX_PATH];
    ::GetTempPathA(MAX_PATH, tempDir);
    char outName[MAX_PATH];
    ::GetTempFileNameA(tempDir, "zko", 0, outName);
    // TRUE makes the handle inheritable; without it the child could not write to the file.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE out = ::CreateFileA(outName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    si.hStdError = out;
    si.hStdInput = nullptr;
    PROCESS_INFORMATION pi = {};
    // CreateProcessA takes a non-const buffer, so it gets a copy of its own.
    std::string cmd = commandLine;
    const BOOL started = ::CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    ::CloseHandle(out);
    if (started) {
        if (::WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0) {
            DWORD code = 0;
            ::GetExitCodeProcess(pi.hProcess, &code);
            // A crash code such as 0xC0000005 becomes -1073741819, which stays distinct from the
            // -1 used for no result.
            if (exitCode) *exitCode = static_cast<int>(code);
        } else {
            ::TerminateProcess(pi.hProcess, 99);
            ::WaitForSingleObject(pi.hProcess, 5000);
        }
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
    }
    std::ifstream in(outName, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    ::DeleteFileA(outName);
    return text.str();
}

// Blank lines are kept and a final newline adds none: "a\r\n\r\nb\n" gives "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char ch : text) {
        if (ch == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (ch != '\r') {
            line += ch;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::vector<std::string> RunHost(const std::vector<std::string>& commands, DWORD timeoutMs,
                                 const std::string& options) {
    CTempFolder folder;
    std::string script;
    for (const std::string& c : commands) script += c + "\n";
    const std::string file = folder.Write("commands.txt", script);
    // The paths are quoted in case they contain spaces; options is not, so it can hold several
    // switches. The folder lasts until the host has ended and its output is split.
    return SplitLines(RunProcess("\"" + EnvPath("ZELKOR_HOST") + "\" " + options + " \"" + file + "\"", timeoutMs));
}

CTempFolder::CTempFolder() {
    char tempDir[MAX_PATH];
    ::GetTempPathA(MAX_PATH, tempDir);
    static LONG counter = 0;
    char name[MAX_PATH];
    // GetTempPathA ends its result with a backslash, so none is added. The process id separates
    // test programs running at once, and the counter separates folders within one.
    std::snprintf(name, sizeof name, "%szkctl-%lu-%ld", tempDir, ::GetCurrentProcessId(),
                  ::InterlockedIncrement(&counter));
    m_path = name;
    ::CreateDirectoryA(m_path.c_str(), nullptr);
}

CTempFolder::~CTempFolder() {
    std::string from = m_path;
    from.push_back('\0');  // double NUL for SHFileOperation
    SHFILEOPSTRUCTA op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NO_UI;
    ::SHFileOperationA(&op);
}

std::string CTempFolder::Write(const std::string& name, const std::string& content) const {
    const std::string path = m_path + "\\" + name;
    // Binary mode keeps "\n" as one byte. The stream closes on return, so the file is complete
    // when the caller gets its path.
    std::ofstream out(path, std::ios::binary);
    out << content;
    return path;
}

std::string CTempFolder::WriteSized(const std::string& name, long long size) const {
    const std::string path = m_path + "\\" + name;
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return path;
    LARGE_INTEGER end;
    end.QuadPart = size;
    // Moving past the end and setting the end there extends the file without writing data, so even
    // sizes above 4 GB are quick to make.
    if (::SetFilePointerEx(file, end, nullptr, FILE_BEGIN)) ::SetEndOfFile(file);
    ::CloseHandle(file);
    return path;
}

bool MakeUnreadSinceChanged(const std::string& folder) {
    HANDLE handle = ::CreateFileA(folder.c_str(), FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    FILETIME written, accessed;
    bool done = ::GetFileTime(handle, nullptr, nullptr, &written) != FALSE;
    ULARGE_INTEGER time{{written.dwLowDateTime, written.dwHighDateTime}};
    // Done on the joined 64-bit value so that a borrow reaches the high half: low 0, high 5
    // becomes low 4194967296, high 4.
    time.QuadPart -= 100000000ULL;  // ten seconds before the change, in 100 ns units
    accessed = {time.LowPart, time.HighPart};
    // The null arguments leave the creation and change times as they are.
    done = done && ::SetFileTime(handle, nullptr, &accessed, nullptr);
    ::CloseHandle(handle);
    return done;
}

int FindLine(const std::vector<std::string>& lines, const std::string& text, int start, bool prefix) {
    for (int i = start; i < static_cast<int>(lines.size()); ++i) {
        // rfind from position 0 can match only at the start of the line, so it tests for a prefix.
        if (prefix ? lines[i].rfind(text, 0) == 0 : lines[i] == text) return i;
    }
    return -1;
}

// Each line gets a newline, the last one too, so SplitLines gives the same lines back if none
// contains a line break character.
std::string JoinLines(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
}
