// The registered type library read back through ITypeLib and ITypeInfo.
#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>
#include <olectl.h>

#include <string>
#include <vector>

#include "zelkor_h.h"

namespace {

struct Member {
    MEMBERID id;
    INVOKEKIND kind;
    std::string name;
    VARTYPE result;
    std::vector<std::pair<std::string, VARTYPE>> params;
};

std::string Narrow(BSTR text) {
    std::string out;
    for (const wchar_t* p = text; p && *p; ++p) out += static_cast<char>(*p);
    return out;
}

VARTYPE Resolve(ITypeInfo* info, const TYPEDESC& desc) {
    if (desc.vt != VT_USERDEFINED) return desc.vt;
    ITypeInfo* ref = nullptr;
    if (FAILED(info->GetRefTypeInfo(desc.hreftype, &ref))) return VT_ILLEGAL;
    TYPEATTR* attr = nullptr;
    ref->GetTypeAttr(&attr);
    const VARTYPE vt = attr->typekind == TKIND_ALIAS ? Resolve(ref, attr->tdescAlias) : VARTYPE(VT_ILLEGAL);
    ref->ReleaseTypeAttr(attr);
    ref->Release();
    return vt;
}

std::vector<Member> Members(ITypeInfo* info) {
    std::vector<Member> members;
    TYPEATTR* attr = nullptr;
    EXPECT_EQ(info->GetTypeAttr(&attr), S_OK);
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FUNCDESC* f = nullptr;
        info->GetFuncDesc(i, &f);
        BSTR names[8] = {};
        UINT count = 0;
        info->GetNames(f->memid, names, 8, &count);
        Member m{f->memid, f->invkind, Narrow(names[0]), Resolve(info, f->elemdescFunc.tdesc), {}};
        for (SHORT p = 0; p < f->cParams; ++p) {
            // A property put's value has no name of its own.
            const std::string pname = p + 1 < static_cast<SHORT>(count) ? Narrow(names[p + 1]) : "";
            m.params.emplace_back(pname, Resolve(info, f->lprgelemdescParam[p].tdesc));
        }
        for (BSTR& n : names) ::SysFreeString(n);
        info->ReleaseFuncDesc(f);
        members.push_back(m);
    }
    info->ReleaseTypeAttr(attr);
    return members;
}

class TypeLib : public ::testing::Test {
protected:
    void SetUp() override {
        ::CoInitialize(nullptr);
        ASSERT_EQ(::LoadRegTypeLib(LIBID_ZELKORLib, 1, 0, 0x409, &m_lib), S_OK);
    }
    void TearDown() override {
        if (m_lib) m_lib->Release();
        ::CoUninitialize();
    }
    ITypeInfo* Info(const GUID& guid) {
        ITypeInfo* info = nullptr;
        EXPECT_EQ(m_lib->GetTypeInfoOfGuid(guid, &info), S_OK);
        return info;
    }
    ITypeLib* m_lib = nullptr;
};

}  // namespace

TEST_F(TypeLib, LibraryAttributes) {
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(m_lib->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    EXPECT_EQ(attr->lcid, 0x409u);
    EXPECT_TRUE(attr->wLibFlags & LIBFLAG_FCONTROL);
    m_lib->ReleaseTLibAttr(attr);
    BSTR name = nullptr, doc = nullptr, help = nullptr;
    ASSERT_EQ(m_lib->GetDocumentation(-1, &name, &doc, nullptr, &help), S_OK);
    EXPECT_EQ(Narrow(name), "ZELKORLib");
    EXPECT_EQ(Narrow(doc), "Zelkor ActiveX Control module");
    EXPECT_NE(Narrow(help).find("Zelkor.hlp"), std::string::npos);
    ::SysFreeString(name);
    ::SysFreeString(doc);
    ::SysFreeString(help);
}

TEST_F(TypeLib, DispatchInterfaceHasEveryMethodWithItsParameters) {
    const VARTYPE B = VT_BSTR, L = VT_I4, VB = VT_BOOL;
    const std::vector<Member> expected = {
        {DISPID_BACKCOLOR, INVOKE_PROPERTYGET, "BackColor", VT_UI4, {}},
        {DISPID_BACKCOLOR, INVOKE_PROPERTYPUT, "BackColor", VT_VOID, {{"", VT_UI4}}},
        {1, INVOKE_FUNC, "SetIPPort", VB, {{"strIp", B}, {"lPort", L}}},
        {2, INVOKE_FUNC, "SetUploadTypeName", VB, {{"lpcFileTypeName", B}, {"lpcFloderTypeName", B}}},
        {3, INVOKE_FUNC, "SetUploadToServerPath", VB, {{"lpcPath", B}, {"lMaxSize", L}}},
        {4, INVOKE_FUNC, "SetFileProperty", L, {{"strFilePropertiesXml", B}}},
        {5, INVOKE_FUNC, "GetFilesList", B, {}},
        {6, INVOKE_FUNC, "StartUpload", VB, {}},
        {7, INVOKE_FUNC, "StopUpload", VB, {}},
        {8, INVOKE_FUNC, "SetLimitFileExt", VT_VOID, {}},
        {9, INVOKE_FUNC, "SetLimitFileExtEx", VT_VOID, {{"strLimitFileExt", B}}},
        {10, INVOKE_FUNC, "SetUploadPath", VB, {{"strPath", B}}},
        {11, INVOKE_FUNC, "SetLimitSizeForTotal", VB, {{"lSize", L}}},
        {12, INVOKE_FUNC, "SetLimitSizeForFile", VB, {{"lSize", L}}},
        {13, INVOKE_FUNC, "SetFilterFileName", VB, {{"strFilterFileName", B}}},
        {14, INVOKE_FUNC, "SetDNSPort", VB, {{"strDNSName", B}, {"lPort", L}}},
        {15, INVOKE_FUNC, "SetMultiDirSeries", VB, {{"lSeries", L}}},
        {16, INVOKE_FUNC, "IsUploadSucc", VB, {}},
        {17, INVOKE_FUNC, "RemoveSvrFiles", VB, {{"strFilesName", B}}},
        {18, INVOKE_FUNC, "GetFilesListEx", B, {{"lUploadStatus", L}}},
        {19, INVOKE_FUNC, "GetMasterFileName", B, {}},
        {20, INVOKE_FUNC, "SetNotifyType", VT_VOID, {{"bNonsynchronous", VB}}},
        {21, INVOKE_FUNC, "RegisterMsgCB", VB, {{"lFunCB", L}, {"lParam", L}}},
        {22, INVOKE_FUNC, "ReUpload", VB, {}},
        {23, INVOKE_FUNC, "ShowUploadType", VB, {{"bShow", VB}, {"lMark", L}}},
        {24, INVOKE_FUNC, "GetFileSize", L, {{"lpcFilePath", B}}},
        {DISPID_ABOUTBOX, INVOKE_FUNC, "AboutBox", VT_VOID, {}},
    };
    ITypeInfo* info = Info(DIID__DZelkor);
    ASSERT_NE(info, nullptr);
    TYPEATTR* attr = nullptr;
    info->GetTypeAttr(&attr);
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FHIDDEN);
    info->ReleaseTypeAttr(attr);
    const std::vector<Member> actual = Members(info);
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(actual[i].id, expected[i].id);
        EXPECT_EQ(actual[i].kind, expected[i].kind);
        EXPECT_EQ(actual[i].name, expected[i].name);
        EXPECT_EQ(actual[i].result, expected[i].result);
        EXPECT_EQ(actual[i].params, expected[i].params);
    }
    // BackColor is bindable and asks before a change.
    FUNCDESC* getter = nullptr;
    info->GetFuncDesc(0, &getter);
    EXPECT_TRUE(getter->wFuncFlags & FUNCFLAG_FBINDABLE);
    EXPECT_TRUE(getter->wFuncFlags & FUNCFLAG_FREQUESTEDIT);
    info->ReleaseFuncDesc(getter);
    BSTR doc = nullptr;
    info->GetDocumentation(MEMBERID_NIL, nullptr, &doc, nullptr, nullptr);
    EXPECT_EQ(Narrow(doc), "Dispatch interface for Zelkor Control");
    ::SysFreeString(doc);
    info->Release();
}

TEST_F(TypeLib, EventInterfaceInDeclaredOrder) {
    const std::vector<Member> expected = {
        {1, INVOKE_FUNC, "UploadOneByOne", VT_VOID, {{"pFileName", VT_BSTR}, {"lStatus", VT_I4}}},
        {DISPID_CLICK, INVOKE_FUNC, "Click", VT_VOID, {}},
        {2, INVOKE_FUNC, "UploadFinished", VT_VOID, {{"bSucc", VT_BOOL}}},
        {3, INVOKE_FUNC, "ServerStatus", VT_VOID, {{"lServerStatus", VT_I4}}},
        {4, INVOKE_FUNC, "UploadTypeChanged", VT_VOID, {{"lUploadType", VT_I4}}},
    };
    ITypeInfo* info = Info(DIID__DZelkorEvents);
    ASSERT_NE(info, nullptr);
    const std::vector<Member> actual = Members(info);
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(actual[i].id, expected[i].id);
        EXPECT_EQ(actual[i].name, expected[i].name);
        EXPECT_EQ(actual[i].result, expected[i].result);
        EXPECT_EQ(actual[i].params, expected[i].params);
    }
    BSTR doc = nullptr;
    info->GetDocumentation(MEMBERID_NIL, nullptr, &doc, nullptr, nullptr);
    EXPECT_EQ(Narrow(doc), "Event interface for Zelkor Control");
    ::SysFreeString(doc);
    info->Release();
}

TEST_F(TypeLib, CoclassIsACreatableControlWithDefaultAndSourceInterfaces) {
    ITypeInfo* info = Info(CLSID_Zelkor);
    ASSERT_NE(info, nullptr);
    TYPEATTR* attr = nullptr;
    info->GetTypeAttr(&attr);
    EXPECT_EQ(attr->typekind, TKIND_COCLASS);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FCANCREATE);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FCONTROL);
    ASSERT_EQ(attr->cImplTypes, 2);
    info->ReleaseTypeAttr(attr);
    const struct {
        INT flags;
        const IID* iid;
    } impls[] = {{IMPLTYPEFLAG_FDEFAULT, &DIID__DZelkor},
                 {IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE, &DIID__DZelkorEvents}};
    for (UINT i = 0; i < 2; ++i) {
        INT flags = 0;
        info->GetImplTypeFlags(i, &flags);
        EXPECT_EQ(flags, impls[i].flags);
        HREFTYPE ref = 0;
        info->GetRefTypeOfImplType(i, &ref);
        ITypeInfo* impl = nullptr;
        ASSERT_EQ(info->GetRefTypeInfo(ref, &impl), S_OK);
        TYPEATTR* implAttr = nullptr;
        impl->GetTypeAttr(&implAttr);
        EXPECT_TRUE(IsEqualIID(implAttr->guid, *impls[i].iid));
        impl->ReleaseTypeAttr(implAttr);
        impl->Release();
    }
    BSTR name = nullptr, doc = nullptr;
    info->GetDocumentation(MEMBERID_NIL, &name, &doc, nullptr, nullptr);
    EXPECT_EQ(Narrow(name), "Zelkor");
    EXPECT_EQ(Narrow(doc), "Zelkor Control");
    ::SysFreeString(name);
    ::SysFreeString(doc);
    info->Release();
}
