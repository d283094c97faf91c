// The trace line of each member of _DZelkor a host calls: "com: Name(arguments) -> result",
// made only while the trace is on. The name comes from the type library, the texts in the
// ANSI code page, cut at a sane length.
#include "control/ZelkorCtrl.h"

#include "framework/Com.h"
#include "framework/Trace.h"

#include <cstdio>
#include <string>

namespace {

const int kMaxTextBytes = 200;

std::string Describe(const VARIANT& value) {
    switch (V_VT(&value)) {
    case VT_BSTR: {
        if (!V_BSTR(&value)) return "null";
        const CString text = AnsiFromBstr(V_BSTR(&value));
        std::string quoted = "\"" + std::string(text.GetString(), static_cast<size_t>(text.GetLength()));
        if (quoted.size() > kMaxTextBytes) quoted.resize(kMaxTextBytes), quoted += "...";
        return quoted + "\"";
    }
    case VT_I4:
        return std::to_string(V_I4(&value));
    case VT_BOOL:
        return V_BOOL(&value) != VARIANT_FALSE ? "true" : "false";
    case VT_EMPTY:
        return "";
    default:
        return "(type " + std::to_string(V_VT(&value)) + ")";
    }
}

}  // namespace

void CZelkorCtrl::TraceMember(DISPID dispid, const VARIANT* args, UINT count, const VARIANT* result, HRESULT hr) {
    try {
        std::string name = "member " + std::to_string(dispid);
        ComPtr<ITypeInfo> info;
        BSTR found = nullptr;
        UINT names = 0;
        if (SUCCEEDED(GetTypeInfo(0, LOCALE_USER_DEFAULT, info.put())) && info &&
            SUCCEEDED(info->GetNames(dispid, &found, 1, &names)) && names == 1) {
            name = AnsiFromBstr(found).GetString();
            ::SysFreeString(found);
        }
        std::string line = name + "(";
        for (UINT i = 0; args && i < count; ++i) line += (i ? ", " : "") + Describe(args[i]);
        line += ")";
        if (FAILED(hr)) {
            char code[16];
            std::snprintf(code, sizeof code, "%08lX", static_cast<unsigned long>(hr));
            line += " failed 0x" + std::string(code);
        } else if (result && V_VT(result) != VT_EMPTY) {
            line += " -> " + Describe(*result);
        }
        Trace("com", "%s", line.c_str());
    } catch (...) {
        // No line without memory; the call itself went through.
    }
}
