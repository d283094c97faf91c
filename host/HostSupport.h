// zelkor-host: a small ActiveX container for the demo and the end-to-end tests. It hosts a
// control by ProgID in the system's ATL host window, runs a command file against it and
// prints one line for every result, event, callback and dialog it sees.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <ocidl.h>

#include <functional>
#include <string>
#include <vector>

// One output line, written whole and flushed (callbacks may come from another thread).
void PrintLine(const std::string& line);
std::string Narrow(const wchar_t* text);
std::wstring Widen(const std::string& text);
// Text form of a variant for the output: "bool:-1", "long:5", "bstr(3):\"abc\"", ...
std::string DescribeVariant(const VARIANT& value);

// Receives the control's events through its connection point and prints them with the
// member names of the event interface's type information.
class CEventSink final : public IDispatch {
public:
    CEventSink(const IID& eventIid, ITypeInfo* eventInfo);
    ~CEventSink();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    STDMETHODIMP Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                        UINT*) override;

    // How often an event of this name has arrived.
    int Count(const std::string& name) const;
    // Called with each event's name after it is printed, inside the event.
    std::function<void(const std::string&)> onEvent;

private:
    LONG m_ref = 1;
    IID m_iid;
    ITypeInfo* m_info;
    std::vector<std::string> m_seen;
};

// Reads a line of a command file into tokens; "quoted text" is one token.
std::vector<std::string> Tokenize(const std::string& line);
// A token as a dispatch argument: null (null BSTR), empty, long:N, bool:B, real:R, big:N
// (N bytes of 'a'), str:TEXT, a bare integer (long) or any other text (BSTR).
void ParseArgument(const std::string& token, VARIANT* out);
