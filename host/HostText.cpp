/*
 * Writes the host's output lines and converts text and variants for them. PrintLine is where
 * output leaves, under one lock that threads share. Narrow and Widen convert through the system's
 * ANSI code page, and DescribeVariant uses Narrow for its strings.
 */
#include "host/HostText.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex g_outputLock;
}

void PrintLine(const std::string& line) {
    // Held over all three calls, so another thread's line cannot land between the text and its
    // newline.
    std::lock_guard<std::mutex> hold(g_outputLock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void PrintHResult(const std::string& name, HRESULT hr) {
    char code[32];
    std::snprintf(code, sizeof code, " hr=0x%08lX", static_cast<unsigned long>(hr));
    PrintLine(name + code);
}

std::string Narrow(const wchar_t* text) {
    if (!text || !*text) return std::string();
    const int bytes = ::WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // With length -1 the count includes the terminator, so "abc" gives 4 bytes and a string of 3;
    // 0 means the conversion failed and gives an empty string.
    std::string result(bytes > 0 ? bytes - 1 : 0, '\0');
    if (bytes > 1) ::WideCharToMultiByte(CP_ACP, 0, text, -1, &result[0], bytes, nullptr, nullptr);
    return result;
}

std::wstring Widen(const std::string& text) {
    // MultiByteToWideChar rejects a length of 0, so empty text is answered here.
    if (text.empty()) return std::wstring();
    const int chars = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(chars, L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &result[0], chars);
    return result;
}

std::string DescribeVariant(const VARIANT& value) {
    char buffer[64];
    switch (V_VT(&value)) {
    case VT_EMPTY:
        return "empty";
    case VT_BOOL:
        std::snprintf(buffer, sizeof buffer, "bool:%d", static_cast<int>(V_BOOL(&value)));
        return buffer;
    case VT_I4:
        std::snprintf(buffer, sizeof buffer, "long:%ld", static_cast<long>(V_I4(&value)));
        return buffer;
    case VT_R8:
        std::snprintf(buffer, sizeof buffer, "double:%.17g", V_R8(&value));
        return buffer;
    case VT_UI4:
        std::snprintf(buffer, sizeof buffer, "ulong:0x%08lX", static_cast<unsigned long>(V_UI4(&value)));
        return buffer;
    case VT_BSTR: {
        // Keeps a null BSTR apart from an empty one, which prints as bstr(0):"".
        if (!V_BSTR(&value)) return "bstr:null";
        const std::string text = Narrow(V_BSTR(&value));
        // The count is of bytes after Narrow, so a character that takes two bytes counts twice.
        std::snprintf(buffer, sizeof buffer, "bstr(%u):", static_cast<unsigned>(text.size()));
        // Long texts are shown by their length and first bytes only.
        return buffer + ("\"" + text.substr(0, 300) + "\"");
    }
    default:
        std::snprintf(buffer, sizeof buffer, "vt:%u", static_cast<unsigned>(V_VT(&value)));
        return buffer;
    }
}
