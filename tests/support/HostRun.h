// Running the built programs from a test: where the OCX and the host are, a child process
// with its output captured, zelkor-host with a command file, and its output lines.
#pragma once

#include "framework/Handles.h"

#include <windows.h>

#include <string>
#include <vector>

// Windows path of a build output named by an environment variable the test set-up passes.
std::string EnvPath(const char* name);

// Starts the command line with its standard output and error going to outputFile (made
// anew); the process, or an empty handle when it does not start.
CKernelHandle StartCapturing(const std::string& commandLine, const std::string& outputFile);
std::string ReadWholeFile(const std::string& path);

// Runs a command line, waits up to timeoutMs and returns its standard output and error.
// exitCode is -1 when the process could not be started or did not end in time.
std::string RunProcess(const std::string& commandLine, DWORD timeoutMs, int* exitCode = nullptr);

// Runs zelkor-host.exe (with options, e.g. --deferred) and a command file holding the given
// lines; returns its output lines.
std::vector<std::string> RunHost(const std::vector<std::string>& commands, DWORD timeoutMs = 60000,
                                 const std::string& options = "");

std::vector<std::string> SplitLines(const std::string& text);
// Index of the first line at or after start that equals text (or starts with it when
// prefix is true); -1 when there is none.
int FindLine(const std::vector<std::string>& lines, const std::string& text, int start = 0, bool prefix = false);
std::string JoinLines(const std::vector<std::string>& lines);
