/*
 * Runs child processes for tests and captures their output in a file rather than a pipe, so a
 * child never blocks because nobody is reading. RunHost writes its commands to a temporary file
 * and passes the command line to RunProcess, which starts the child through StartCapturing, waits,
 * then reads and deletes the output file. SplitLines cuts the result into the lines that FindLine
 * searches.
 */
#include "HostRun.h"

#include "TempFolder.h"
#include "framework/Handles.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

std::string EnvPath(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

CKernelHandle StartCapturing(const std::string& commandLine, const std::string& outputFile) {
    // TRUE makes the handle inheritable; together with the TRUE passed to CreateProcessA it lets
    // the child write to the file.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    CFileHandle out(::CreateFileA(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out.get();
    si.hStdError = out.get();
    si.hStdInput = nullptr;
    PROCESS_INFORMATION pi = {};
    // CreateProcessA takes a writable buffer, so it gets a copy of the caller's string.
    std::string command = commandLine;
    if (!::CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
        return CKernelHandle();
    // Held only so that it is closed on return. The parent's output handle closes then too, while
    // the child keeps its inherited one.
    CKernelHandle thread(pi.hThread);
    return CKernelHandle(pi.hProcess);
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string RunProcess(const std::string& commandLine, DWORD timeoutMs, int* exitCode) {
    if (exitCode) *exitCode = -1;
    char tempDir[MAX_PATH];
    ::GetTempPathA(MAX_PATH, tempDir);
    char outName[MAX_PATH];
    ::GetTempFileNameA(tempDir, "zko", 0, outName);
    if (CKernelHandle process = StartCapturing(commandLine, outName)) {
        // After a timeout the child is terminated and given up to five seconds to end, because its
        // open handle could keep the output file from being deleted. exitCode then stays -1.
        if (::WaitForSingleObject(process.get(), timeoutMs) == WAIT_OBJECT_0) {
            DWORD code = 0;
            ::GetExitCodeProcess(process.get(), &code);
            if (exitCode) *exitCode = static_cast<int>(code);
        } else {
            ::TerminateProcess(process.get(), 99);
            ::WaitForSingleObject(process.get(), 5000);
        }
    }
    // Read after a timeout as well, so the test still gets what the child wrote before it was
    // ended.
    const std::string text = ReadWholeFile(outName);
    ::DeleteFileA(outName);
    return text;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    // Carriage returns are dropped wherever they stand, so "a\r\n\r\nb" gives "a", "" and "b".
    for (char ch : text) {
        if (ch == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (ch != '\r') {
            line += ch;
        }
    }
    // Keeps a last line that has no newline; text ending in a newline gets no extra empty line.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::vector<std::string> RunHost(const std::vector<std::string>& commands, DWORD timeoutMs,
                                 const std::string& options) {
    // Must outlive the RunProcess call, as its destructor removes the command file the host reads.
    CTempFolder folder;
    std::string script;
    for (const std::string& c : commands) script += c + "\n";
    const std::string file = folder.Write("commands.txt", script);
    return SplitLines(RunProcess("\"" + EnvPath("ZELKOR_HOST") + "\" " + options + " \"" + file + "\"", timeoutMs));
}

int FindLine(const std::vector<std::string>& lines, const std::string& text, int start, bool prefix) {
    for (int i = start; i < static_cast<int>(lines.size()); ++i) {
        // rfind with position 0 can match only at the start of the line, which makes it a prefix
        // test.
        if (prefix ? lines[i].rfind(text, 0) == 0 : lines[i] == text) return i;
    }
    return -1;
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
}
