// Reading the host's command lines: tokens and dispatch arguments.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <string>
#include <vector>

using Tokens = std::vector<std::string>;

// Reads a line of a command file into tokens; "quoted text" is one token, str:TEXT.
Tokens Tokenize(const std::string& line);
// The text of a token: str:TEXT gives TEXT, any other token itself.
std::string TextOf(const std::string& token);
// A token as a dispatch argument: null (null BSTR), empty, long:N, bool:B, real:R, big:N
// (N bytes of 'a'), str:TEXT, a bare integer (long) or any other text (BSTR).
void ParseArgument(const std::string& token, VARIANT* out);
