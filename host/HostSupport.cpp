/*
 * Carries the host's text output, string conversion, event sink and command parsing. Event lines
 * run from Invoke through Narrow and DescribeVariant to PrintLine, which writes them to stdout. In
 * the other direction Tokenize splits a command line and ParseArgument turns a token into a
 * VARIANT, with Widen preparing the text of its BSTRs. Conversions use the ANSI code page, so
 * characters outside it do not survive Narrow.
 */
#include "host/HostSupport.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {
std::mutex g_outputLock;
}

// The lock covers text, newline and flush together, so lines from different threads can't mix. The
// flush lets a reader on a pipe see each line at once.
void PrintLine(const std::string& line) {
    std::lock_guard<std::mutex> hold(g_outputLock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string Narrow(const wchar_t* text) {
    if (!text || !*text) return std::string();
    // With length -1 the count includes the terminator: "abc" needs 4 bytes, the string gets 3,
    // and the second call's last byte falls on the string's own terminator.
    const int bytes = ::WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(bytes > 0 ? bytes - 1 : 0, '\0');
    if (bytes > 1) ::WideCharToMultiByte(CP_ACP, 0, text, -1, &result[0], bytes, nullptr, nullptr);
    return result;
}

std::wstring Widen(const std::string& text) {
    if (text.empty()) return std::wstring();
    // An explicit length adds no terminator to the count. A length of zero is an error for this
    // call, hence the early return above.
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
        // VARIANT_TRUE is -1, so true prints as bool:-1.
        std::snprintf(buffer, sizeof buffer, "bool:%d", static_cast<int>(V_BOOL(&value)));
        return buffer;
    case VT_I4:
        std::snprintf(buffer, sizeof buffer, "long:%ld", static_cast<long>(V_I4(&value)));
        return buffer;
    case VT_UI4:
        std::snprintf(buffer, sizeof buffer, "ulong:0x%08lX", static_cast<unsigned long>(V_UI4(&value)));
        return buffer;
    case VT_BSTR: {
        if (!V_BSTR(&value)) return "bstr:null";
        const std::string text = Narrow(V_BSTR(&value));
        // The number counts converted bytes before the text is cut: a 400-byte text prints
        // bstr(400) and its first 300 bytes.
        std::snprintf(buffer, sizeof buffer, "bstr(%u):", static_cast<unsigned>(text.size()));
        // Long texts are shown by their length and first bytes only.
        return buffer + ("\"" + text.substr(0, 300) + "\"");
    }
    default:
        // Only the type number is shown, such as vt:5 for a VT_R8.
        std::snprintf(buffer, sizeof buffer, "vt:%u", static_cast<unsigned>(V_VT(&value)));
        return buffer;
    }
}

// The sink takes its own reference to the type information here and gives it back in the
// destructor. Null is allowed; events then print by number.
CEventSink::CEventSink(const IID& eventIid, ITypeInfo* eventInfo) : m_iid(eventIid), m_info(eventInfo) {
    if (m_info) m_info->AddRef();
}

CEventSink::~CEventSink() {
    if (m_info) m_info->Release();
}

STDMETHODIMP CEventSink::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // A dispinterface is called through IDispatch, so the same pointer serves for m_iid, which a
    // connection point may ask for.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, m_iid)) {
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEventSink::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_ref)); }

STDMETHODIMP_(ULONG) CEventSink::Release() {
    // Kept in a local because m_ref is gone after the delete.
    const LONG left = InterlockedDecrement(&m_ref);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

STDMETHODIMP CEventSink::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

STDMETHODIMP CEventSink::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
}

STDMETHODIMP CEventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return DISP_E_UNKNOWNNAME; }

STDMETHODIMP CEventSink::Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                UINT*) {
    // Stays as the name when there is no type information or it doesn't know the DISPID.
    std::string name = "dispid" + std::to_string(dispid);
    if (m_info) {
        BSTR found = nullptr;
        UINT got = 0;
        if (SUCCEEDED(m_info->GetNames(dispid, &found, 1, &got)) && got == 1) {
            name = Narrow(found);
            ::SysFreeString(found);
        }
    }
    std::string line = "event " + name;
    if (params) {
        // For an event with arguments (a, b), rgvarg[0] is b and rgvarg[1] is a, so the loop
        // starts at the top index.
        for (UINT i = params->cArgs; i > 0; --i) line += " " + DescribeVariant(params->rgvarg[i - 1]);
    }
    // Stored before onEvent runs, so a handler that calls Count finds this event.
    m_seen.push_back(name);
    PrintLine(line);
    if (onEvent) onEvent(name);
    return S_OK;
}

int CEventSink::Count(const std::string& name) const {
    int n = 0;
    for (const std::string& seen : m_seen) n += seen == name;
    return n;
}

std::vector<std::string> Tokenize(const std::string& line) {
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (i >= line.size()) break;
        std::string token;
        if (line[i] == '"') {
            const size_t end = line.find('"', i + 1);
            // Both quotes are left out: with quotes at 4 and 8 this takes the 3 characters from 5.
            token = line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
            i = end == std::string::npos ? line.size() : end + 1;
            tokens.push_back("str:" + token);
            continue;
        }
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') token += line[i++];
        tokens.push_back(token);
    }
    return tokens;
}

static bool IsInteger(const std::string& text) {
    if (text.empty()) return false;
    char* end = nullptr;
    // A token counts only when strtol stops at its very end, so 0x1F passes and 5px does not.
    std::strtol(text.c_str(), &end, 0);
    return end && *end == '\0';
}

// The order of tests matters: str:7 is caught by its prefix and stays text, while a bare 7 becomes
// a long. A prefixed number without digits, such as long:x, reads as 0.
void ParseArgument(const std::string& token, VARIANT* out) {
    ::VariantInit(out);
    auto rest = [&](size_t n) { return token.substr(n); };
    if (token == "null") {
        V_VT(out) = VT_BSTR;
        V_BSTR(out) = nullptr;
    } else if (token == "empty") {
        V_VT(out) = VT_EMPTY;
    } else if (token.rfind("long:", 0) == 0) {
        V_VT(out) = VT_I4;
        V_I4(out) = std::strtol(rest(5).c_str(), nullptr, 0);
    } else if (token.rfind("bool:", 0) == 0) {
        V_VT(out) = VT_BOOL;
        // Any nonzero number becomes VARIANT_TRUE, so bool:2 is true; bool:true has no digits and
        // gives VARIANT_FALSE.
        V_BOOL(out) = std::strtol(rest(5).c_str(), nullptr, 0) ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (token.rfind("real:", 0) == 0) {
        V_VT(out) = VT_R8;
        V_R8(out) = std::strtod(rest(5).c_str(), nullptr);
    } else if (token.rfind("big:", 0) == 0) {
        V_VT(out) = VT_BSTR;
        V_BSTR(out) = ::SysAllocString(Widen(std::string(std::strtoul(rest(4).c_str(), nullptr, 0), 'a')).c_str());
    } else if (token.rfind("str:", 0) == 0) {
        V_VT(out) = VT_BSTR;
        V_BSTR(out) = ::SysAllocString(Widen(rest(4)).c_str());
    } else if (IsInteger(token)) {
        V_VT(out) = VT_I4;
        V_I4(out) = std::strtol(token.c_str(), nullptr, 0);
    } else {
        V_VT(out) = VT_BSTR;
        V_BSTR(out) = ::SysAllocString(Widen(token).c_str());
    }
}
