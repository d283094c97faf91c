// The host's output lines and the text conversions around them.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <string>

// One output line, written whole and flushed (callbacks may come from another thread).
void PrintLine(const std::string& line);
// "NAME hr=0xXXXXXXXX" as one line.
void PrintHResult(const std::string& name, HRESULT hr);
std::string Narrow(const wchar_t* text);
std::wstring Widen(const std::string& text);
// Text form of a variant for the output: "bool:-1", "long:5", "bstr(3):\"abc\"", ...
std::string DescribeVariant(const VARIANT& value);
