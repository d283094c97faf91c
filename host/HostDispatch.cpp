/*
 * Turns script tokens into IDispatch calls on g_control and prints each outcome. A call by name
 * resolves the DISPID first and a call by number skips that step, but both pack arguments with
 * ParseArguments and report through PrintResult. Registering the callback takes the by-name path
 * with tokens built here. HostCallback runs the other way: it is called with a type, a value and a
 * parameter, and for some types the value is the address of a record read at fixed offsets.
 */
#include "host/HostDispatch.h"

#include "host/HostGlobals.h"
#include "host/HostText.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Means that Invoke pointed at no argument; 0 could not say so, as it is a valid index.
const UINT kNoArgument = static_cast<UINT>(-1);

// The arguments tokens[first...] in the order IDispatch::Invoke takes them, last first.
void ParseArguments(const Tokens& tokens, size_t first, CVariantArray& args) {
    // With tokens {call, Name, A, B} and first 2, A goes to args[1] and B to args[0].
    for (size_t i = first; i < tokens.size(); ++i) ParseArgument(tokens[i], &args[args.size() - 1 - (i - first)]);
}

void PrintResult(const std::string& what, HRESULT hr, const VARIANT& result, UINT argErr) {
    char head[64];
    std::snprintf(head, sizeof head, " hr=0x%08lX", static_cast<unsigned long>(hr));
    std::string line = "result " + what + head;
    // A failure shows an argument index only if Invoke set one. It counts in the reversed order,
    // so argerr=0 is the last token.
    if (SUCCEEDED(hr))
        line += " " + DescribeVariant(result);
    else if (argErr != kNoArgument)
        line += " argerr=" + std::to_string(argErr);
    PrintLine(line);
}

HRESULT InvokeByName(const std::string& name, WORD flags, const Tokens& tokens, size_t first, VARIANT* result,
                     UINT* argErr) {
    std::wstring wide = Widen(name);
    LPOLESTR names[] = {&wide[0]};
    DISPID dispid = 0;
    HRESULT hr = g_control->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid);
    // argErr still holds the caller's kNoArgument here, so an unknown name prints only its hr.
    if (FAILED(hr)) return hr;
    CVariantArray args(tokens.size() - first);
    ParseArguments(tokens, first, args);
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params = {args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    // A property put must pass its new value as the named argument DISPID_PROPERTYPUT. The one
    // name covers args[0], which ParseArguments filled from the last token.
    if (flags == DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &putId;
        params.cNamedArgs = 1;
    }
    return g_control->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, nullptr, argErr);
}

// The records of the callback types the event mask adds, read by their documented offsets.
void DescribeAddedRecord(char* line, size_t size, long type, const char* record) {
    auto int32At = [record](size_t offset) {
        std::int32_t value;
        memcpy(&value, record + offset, sizeof value);
        return static_cast<long>(value);
    };
    auto int64At = [record](size_t offset) {
        std::int64_t value;
        memcpy(&value, record + offset, sizeof value);
        return static_cast<long long>(value);
    };
    // Stops at the field's width, so a text that fills it without a terminator is not read beyond
    // it.
    auto textAt = [record](size_t offset, size_t width) {
        return std::string(record + offset, strnlen(record + offset, width));
    };
    switch (type) {
    case 5:
        std::snprintf(line, size, "callback 5 name=\"%s\" file=%ld/%ld run=%lld/%lld", textAt(24, 260).c_str(),
                      int32At(16), int32At(20), int64At(0), int64At(8));
        break;
    // The text lies at 268 because two 32-bit numbers and the 260-byte name come first: 4 + 4 +
    // 260.
    case 6:
        std::snprintf(line, size, "callback 6 name=\"%s\" reason=%ld detail=%ld text=\"%s\"", textAt(8, 260).c_str(),
                      int32At(0), int32At(4), textAt(268, 128).c_str());
        break;
    case 7:
        std::snprintf(line, size, "callback 7 name=\"%s\" why=%ld", textAt(4, 260).c_str(), int32At(0));
        break;
    default:
        std::snprintf(line, size, "callback 8 sent=%ld failed=%ld skipped=%ld bytes=%lld ms=%ld", int32At(8),
                      int32At(12), int32At(16), int64At(0), int32At(20));
        break;
    }
}

// The file-result record: a 32-bit status and a 260-byte item name.
void __stdcall HostCallback(long type, long value, long param) {
    const char* thread = ::GetCurrentThreadId() == g_mainThread ? "main" : "other";
    char line[400];
    if (type == 1 && value) {
        const char* record = reinterpret_cast<const char*>(static_cast<INT_PTR>(value));
        long status = 0;
        memcpy(&status, record, sizeof status);
        // One zeroed byte more than the field, so the name is terminated even when it uses all
        // 260.
        char name[261] = {};
        memcpy(name, record + 4, 260);
        std::snprintf(line, sizeof line, "callback 1 status=%ld name=\"%s\" param=%ld thread=%s", status, name,
                      param, thread);
    } else if (type >= 5 && type <= 8 && value) {
        DescribeAddedRecord(line, sizeof line, type, reinterpret_cast<const char*>(static_cast<INT_PTR>(value)));
        // snprintf cuts at the buffer's end and still terminates, so used is at most 399 and the
        // suffix call has room for at least its terminator.
        const size_t used = std::strlen(line);
        std::snprintf(line + used, sizeof line - used, " param=%ld thread=%s", param, thread);
    } else {
        std::snprintf(line, sizeof line, "callback %ld %ld param=%ld thread=%s", type, value, param, thread);
    }
    PrintLine(line);
}

}  // namespace

void CallByName(const std::string& name, WORD flags, const Tokens& tokens, size_t first) {
    CVariant result;
    UINT argErr = kNoArgument;
    const HRESULT hr = InvokeByName(name, flags, tokens, first, result.put(), &argErr);
    PrintResult(name, hr, result.get(), argErr);
}

void CallById(const Tokens& tokens) {
    CVariantArray args(tokens.size() - 3);
    ParseArguments(tokens, 3, args);
    DISPPARAMS params = {args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    CVariant result;
    UINT argErr = kNoArgument;
    // Base 0 accepts decimal, 0x hex and leading-0 octal, so "0x10" is 16. Unlike InvokeByName,
    // this adds no named argument for a property put.
    const HRESULT hr = g_control->Invoke(std::stol(tokens[1], nullptr, 0), IID_NULL, LOCALE_USER_DEFAULT,
                                         static_cast<WORD>(std::stoul(tokens[2], nullptr, 0)), &params, result.put(),
                                         nullptr, &argErr);
    PrintResult(tokens[1], hr, result.get(), argErr);
}

void ShowPropertyPages() {
    ComPtr<IOleObject> object;
    HRESULT hr = g_control.query(IID_IOleObject, object);
    if (SUCCEEDED(hr)) {
        ComPtr<IOleClientSite> site;
        object->GetClientSite(site.put());
        hr = object->DoVerb(OLEIVERB_PROPERTIES, nullptr, site.get(), 0, g_window, nullptr);
    }
    PrintResult("properties", hr, CVariant().get(), kNoArgument);
}

void RegisterCallback(bool on) {
    const long address = on ? static_cast<long>(reinterpret_cast<INT_PTR>(&HostCallback)) : 0;
    const Tokens args = {"call", "RegisterMsgCB", "long:" + std::to_string(address), "long:1234"};
    CallByName("RegisterMsgCB", DISPATCH_METHOD, args, 2);
}
