// Shared helpers of the control tests: where the built OCX and host are, running a child
// process with its output captured, temporary folders.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Windows path of a build output named by an environment variable the test set-up passes.
std::string EnvPath(const char* name);

// Runs a command line, waits up to timeoutMs and returns its standard output and error.
// exitCode is -1 when the process could not be started or did not end in time.
std::string RunProcess(const std::string& commandLine, DWORD timeoutMs, int* exitCode = nullptr);

// Runs zelkor-host.exe (with options, e.g. --deferred) and a command file holding the given
// lines; returns its output lines.
std::vector<std::string> RunHost(const std::vector<std::string>& commands, DWORD timeoutMs = 60000,
                                 const std::string& options = "");

// A fresh folder under the temporary directory, removed with everything in it at the end.
class CTempFolder {
public:
    CTempFolder();
    ~CTempFolder();
    const std::string& Path() const { return m_path; }
    std::string Write(const std::string& name, const std::string& content) const;
    // A file of the given size whose bytes are never written (sparse where the disk allows).
    std::string WriteSized(const std::string& name, long long size) const;

private:
    std::string m_path;
};

// Gives a folder an access time before its last change, as the file system leaves a folder
// that was changed and not read since.
bool MakeUnreadSinceChanged(const std::string& folder);

std::vector<std::string> SplitLines(const std::string& text);
// Index of the first line at or after start that equals text (or starts with it when
// prefix is true); -1 when there is none.
int FindLine(const std::vector<std::string>& lines, const std::string& text, int start = 0, bool prefix = false);
std::string JoinLines(const std::vector<std::string>& lines);
