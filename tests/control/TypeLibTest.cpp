// The registered type library read back through ITypeLib and ITypeInfo.
#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>
#include <olectl.h>

#include <string>
#include <vector>

#include "framework/Com.h"
#include "zelkor_h.h"

namespace {

// One function of an interface flattened into plain values, so that what the library says can be
// compared with a hand-written table. Members() fills the actual rows from an ITypeInfo, the tests
// write the expected rows in declaration order, and the two are matched index by index. Types are
// held as the text TypeName() gives, which keeps an alias distinct from the type beneath it.
struct Member {
    MEMBERID id;
    INVOKEKIND kind;
    std::string name;
    std::string result;
    // Pairs of parameter name and type, in declaration order; the name is empty where the library
    // stores none.
    std::vector<std::pair<std::string, std::string>> params;
};

// A null BSTR gives an empty string, so an absent help text can be compared with "". Each wide
// character is cut down to one char, which keeps ASCII text intact but not other characters, and
// reading stops at the first NUL.
std::string Narrow(BSTR text) {
    std::string out;
    for (const wchar_t* p = text; p && *p; ++p) out += static_cast<char>(*p);
    return out;
}

// A declared type as a tool reads it: automation types by their IDL name, a named type as
// LIBRARY.NAME of the library that defines it (so an alias is not resolved away).
std::string TypeName(ITypeInfo* info, const TYPEDESC& desc) {
    // A type outside this list comes back as its number, for instance "vt 26" for VT_PTR, so an
    // unexpected declaration shows up readably in a failed comparison instead of passing as
    // something else.
    switch (desc.vt) {
    case VT_VOID: return "void";
    case VT_BSTR: return "BSTR";
    case VT_I4: return "long";
    case VT_UI4: return "unsigned long";
    case VT_BOOL: return "VARIANT_BOOL";
    case VT_R8: return "double";
    case VT_HRESULT: return "HRESULT";
    // Only this kind carries an hreftype; it leaves the switch to have its name looked up below.
    case VT_USERDEFINED: break;
    default: return "vt " + std::to_string(desc.vt);
    }
    ComPtr<ITypeInfo> ref;
    // The hreftype is a handle that has meaning only to the type info whose description holds it,
    // so info itself must resolve it.
    if (FAILED(info->GetRefTypeInfo(desc.hreftype, ref.put()))) return "<unresolved>";
    CBstr typeName, libName;
    // MEMBERID_NIL asks for the name of the type itself rather than of one of its members.
    ref->GetDocumentation(MEMBERID_NIL, typeName.put(), nullptr, nullptr, nullptr);
    ComPtr<ITypeLib> lib;
    UINT index = 0;
    // The library found here is the one that defines the type, which may be another than the one
    // under test: BackColor's type reads as "stdole.OLE_COLOR". Index -1 in the call below stands
    // for the library as a whole.
    if (SUCCEEDED(ref->GetContainingTypeLib(lib.put(), &index)))
        lib->GetDocumentation(-1, libName.put(), nullptr, nullptr, nullptr);
    return Narrow(libName.get()) + "." + Narrow(typeName.get());
}

// Walks the functions by index, so the result keeps the order of the library; the tests rely on
// that when they compare row by row.
std::vector<Member> Members(ITypeInfo* info) {
    std::vector<Member> members;
    TYPEATTR* attr = nullptr;
    EXPECT_EQ(info->GetTypeAttr(&attr), S_OK);
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FUNCDESC* f = nullptr;
        info->GetFuncDesc(i, &f);
        // GetNames puts the function's own name first and the parameter names after it, so eight
        // slots serve up to seven parameters. The longest row expected here, UploadProgress, needs
        // six.
        BSTR names[8] = {};
        UINT count = 0;
        info->GetNames(f->memid, names, 8, &count);
        // The caller of GetNames must free the strings. They are handed to these holders, while
        // names keeps the raw pointers for the reads below.
        CBstr owned[8];
        for (UINT n = 0; n < count && n < 8; ++n) owned[n].attach(names[n]);
        Member m{f->memid, f->invkind, Narrow(names[0]), TypeName(info, f->elemdescFunc.tdesc), {}};
        for (SHORT p = 0; p < f->cParams; ++p) {
            // The count includes the function's own name, so parameter p sits at p + 1. SetIPPort
            // has a count of 3, and its second parameter (p = 1) reads names[2]. The put of
            // BackColor has a count of 1: 1 < 1 fails and the name stays empty.
            const std::string pname = p + 1 < static_cast<SHORT>(count) ? Narrow(names[p + 1]) : "";
            m.params.emplace_back(pname, TypeName(info, f->lprgelemdescParam[p].tdesc));
        }
        // The description belongs to the type info and goes back to it; by now m holds copies of
        // all it needs.
        info->ReleaseFuncDesc(f);
        members.push_back(m);
    }
    info->ReleaseTypeAttr(attr);
    return members;
}

// Loads the library afresh for each test through its registration, so these tests need the type
// library registered on the machine that runs them.
class TypeLib : public ::testing::Test {
protected:
    void SetUp() override {
        ::CoInitialize(nullptr);
        // Looks up version 1.0 for US English (0x409) in the registry. A failure here ends SetUp
        // and gtest then skips the test body, so no test runs with an empty m_lib.
        ASSERT_EQ(::LoadRegTypeLib(LIBID_ZELKORLib, 1, 0, 0x409, m_lib.put()), S_OK);
    }
    void TearDown() override {
        m_lib.reset();  // before COM goes
        ::CoUninitialize();
    }
    // A GUID the library lacks is recorded as a failure and the pointer comes back empty; callers
    // assert on it before using it.
    ComPtr<ITypeInfo> Info(const GUID& guid) {
        ComPtr<ITypeInfo> info;
        EXPECT_EQ(m_lib->GetTypeInfoOfGuid(guid, info.put()), S_OK);
        return info;
    }
    ComPtr<ITypeLib> m_lib;
};

}  // namespace

TEST_F(TypeLib, LibraryAttributes) {
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(m_lib->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    EXPECT_EQ(attr->lcid, 0x409u);
    // Marks the library as one that describes controls, which tools can use to tell it from
    // ordinary type libraries.
    EXPECT_TRUE(attr->wLibFlags & LIBFLAG_FCONTROL);
    m_lib->ReleaseTLibAttr(attr);
    CBstr name, doc, help;
    ASSERT_EQ(m_lib->GetDocumentation(-1, name.put(), doc.put(), nullptr, help.put()), S_OK);
    EXPECT_EQ(Narrow(name.get()), "ZELKORLib");
    EXPECT_EQ(Narrow(doc.get()), "Zelkor ActiveX Control module");
    // No help file is shipped, so none is named.
    EXPECT_EQ(Narrow(help.get()), "");
}

// The table pins ids, order, spelling and types together. Clients may have the ids compiled in and
// scripts call by name, so changing either breaks existing callers.
TEST_F(TypeLib, DispatchInterfaceHasEveryMethodWithItsParameters) {
    // Short names keep the table readable. The colour is expected under stdole's name, so a plain
    // "unsigned long" or an alias defined in this library would fail.
    const std::string B = "BSTR", L = "long", VB = "VARIANT_BOOL", V = "void", C = "stdole.OLE_COLOR";
    // Rows stand in the library's order, with parameter names compared letter for letter,
    // lpcFloderTypeName included.
    const std::vector<Member> expected = {
        {DISPID_BACKCOLOR, INVOKE_PROPERTYGET, "BackColor", C, {}},
        // A type library stores no name for the value of a property put (widl, like MIDL,
        // writes none): tools name it themselves.
        {DISPID_BACKCOLOR, INVOKE_PROPERTYPUT, "BackColor", V, {{"", C}}},
        {1, INVOKE_FUNC, "SetIPPort", VB, {{"strIp", B}, {"lPort", L}}},
        {2, INVOKE_FUNC, "SetUploadTypeName", VB, {{"lpcFileTypeName", B}, {"lpcFloderTypeName", B}}},
        {3, INVOKE_FUNC, "SetUploadToServerPath", VB, {{"lpcPath", B}, {"lMaxSize", L}}},
        {4, INVOKE_FUNC, "SetFileProperty", L, {{"strFilePropertiesXml", B}}},
        {5, INVOKE_FUNC, "GetFilesList", B, {}},
        {6, INVOKE_FUNC, "StartUpload", VB, {}},
        {7, INVOKE_FUNC, "StopUpload", VB, {}},
        {8, INVOKE_FUNC, "SetLimitFileExt", V, {}},
        {9, INVOKE_FUNC, "SetLimitFileExtEx", V, {{"strLimitFileExt", B}}},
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
        {20, INVOKE_FUNC, "SetNotifyType", V, {{"bNonsynchronous", VB}}},
        {21, INVOKE_FUNC, "RegisterMsgCB", VB, {{"lFunCB", L}, {"lParam", L}}},
        {22, INVOKE_FUNC, "ReUpload", VB, {}},
        {23, INVOKE_FUNC, "ShowUploadType", VB, {{"bShow", VB}, {"lMark", L}}},
        {24, INVOKE_FUNC, "GetFileSize", L, {{"lpcFilePath", B}}},
        {25, INVOKE_FUNC, "SetEventMask", L, {{"lMask", L}}},
        {26, INVOKE_FUNC, "GetFileFailReason", L, {{"pFileName", B}}},
        {27, INVOKE_FUNC, "GetFileFailText", B, {{"pFileName", B}}},
        {28, INVOKE_FUNC, "SetNetTimeouts", VB, {{"lNoProgressMs", L}, {"lEndReplyMs", L}}},
        {DISPID_ABOUTBOX, INVOKE_FUNC, "AboutBox", V, {}},
    };
    ComPtr<ITypeInfo> info = Info(DIID__DZelkor);
    ASSERT_TRUE(info);
    TYPEATTR* attr = nullptr;
    info->GetTypeAttr(&attr);
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    // Hidden keeps the interface itself out of object browsers; users meet its members through the
    // control.
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FHIDDEN);
    info->ReleaseTypeAttr(attr);
    const std::vector<Member> actual = Members(info.get());
    // Must stop the test on a mismatch, since the loop indexes both lists by the same i.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(actual[i].id, expected[i].id);
        // The two BackColor rows share id and name; the kind is what tells the get from the put.
        EXPECT_EQ(actual[i].kind, expected[i].kind);
        EXPECT_EQ(actual[i].name, expected[i].name);
        EXPECT_EQ(actual[i].result, expected[i].result);
        EXPECT_EQ(actual[i].params, expected[i].params);
    }
    CBstr doc;
    info->GetDocumentation(MEMBERID_NIL, nullptr, doc.put(), nullptr, nullptr);
    EXPECT_EQ(Narrow(doc.get()), "Dispatch interface for Zelkor Control");
}

// Property browsers offer a colour picker, and importers a Color, only for stdole's own
// OLE_COLOR: the alias with its GUID in the standard OLE library, over an unsigned long.
TEST_F(TypeLib, BackColorIsStdoleOleColorOnBothAccessors) {
    // The alias and its library are identified by GUID here, which is stricter than the names
    // TypeName() compares.
    const GUID kOleColor = {0x66504301, 0xbe0f, 0x101a, {0x8b, 0xbb, 0x00, 0xaa, 0x00, 0x30, 0x0c, 0xab}};
    const GUID kStdole = {0x00020430, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    ComPtr<ITypeInfo> info = Info(DIID__DZelkor);
    ASSERT_TRUE(info);
    // The get and the put are the first two functions of the interface, as in the table of the
    // previous test.
    for (UINT index : {0u, 1u}) {
        FUNCDESC* f = nullptr;
        ASSERT_EQ(info->GetFuncDesc(index, &f), S_OK);
        SCOPED_TRACE(f->invkind == INVOKE_PROPERTYGET ? "get" : "put");
        EXPECT_EQ(f->memid, DISPID_BACKCOLOR);
        // Bindable means the control tells its container when the colour changes; request-edit
        // means it asks the container before changing it.
        EXPECT_TRUE(f->wFuncFlags & FUNCFLAG_FBINDABLE);
        EXPECT_TRUE(f->wFuncFlags & FUNCFLAG_FREQUESTEDIT);
        // The colour is the result of the get but the one parameter of the put. This reference
        // points into f, so f is released only at the end of the loop.
        const TYPEDESC& desc = f->invkind == INVOKE_PROPERTYGET ? f->elemdescFunc.tdesc : f->lprgelemdescParam[0].tdesc;
        // hreftype shares its storage with other fields of TYPEDESC and may be read only once the
        // type is known to be user-defined.
        ASSERT_EQ(desc.vt, VT_USERDEFINED);
        ComPtr<ITypeInfo> alias;
        ASSERT_EQ(info->GetRefTypeInfo(desc.hreftype, alias.put()), S_OK);
        TYPEATTR* attr = nullptr;
        ASSERT_EQ(alias->GetTypeAttr(&attr), S_OK);
        EXPECT_EQ(attr->typekind, TKIND_ALIAS);
        EXPECT_TRUE(IsEqualGUID(attr->guid, kOleColor));
        EXPECT_EQ(attr->tdescAlias.vt, VT_UI4);
        alias->ReleaseTypeAttr(attr);
        ComPtr<ITypeLib> lib;
        UINT at = 0;
        ASSERT_EQ(alias->GetContainingTypeLib(lib.put(), &at), S_OK);
        TLIBATTR* libAttr = nullptr;
        ASSERT_EQ(lib->GetLibAttr(&libAttr), S_OK);
        EXPECT_TRUE(IsEqualGUID(libAttr->guid, kStdole));
        lib->ReleaseTLibAttr(libAttr);
        info->ReleaseFuncDesc(f);
    }
}

// Object browsers show a member's help string beside it: every method, accessor and event
// has one, and so has the control.
TEST_F(TypeLib, EveryMemberAndTheControlHaveAHelpString) {
    for (const GUID* guid : {&DIID__DZelkor, &DIID__DZelkorEvents}) {
        ComPtr<ITypeInfo> info = Info(*guid);
        ASSERT_TRUE(info);
        TYPEATTR* attr = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
        for (UINT i = 0; i < attr->cFuncs; ++i) {
            FUNCDESC* f = nullptr;
            ASSERT_EQ(info->GetFuncDesc(i, &f), S_OK);
            CBstr name, doc, helpFile;
            EXPECT_EQ(info->GetDocumentation(f->memid, name.put(), doc.put(), nullptr, helpFile.put()), S_OK);
            SCOPED_TRACE(Narrow(name.get()));
            // At least 11 characters are required, so an empty string or a very short stub fails.
            EXPECT_GT(Narrow(doc.get()).size(), 10u);
            EXPECT_EQ(Narrow(helpFile.get()), "");
            info->ReleaseFuncDesc(f);
        }
        info->ReleaseTypeAttr(attr);
    }
    // The control's text hangs on the coclass, which the loop over the two interfaces does not
    // reach.
    ComPtr<ITypeInfo> coclass = Info(CLSID_Zelkor);
    ASSERT_TRUE(coclass);
    CBstr doc;
    coclass->GetDocumentation(MEMBERID_NIL, nullptr, doc.put(), nullptr, nullptr);
    EXPECT_EQ(Narrow(doc.get()), "Zelkor Control");
}

// Order is that of declaration, not of id: Click, with its stock id, stands between events 1 and
// 2.
TEST_F(TypeLib, EventInterfaceInDeclaredOrder) {
    const std::vector<Member> expected = {
        {1, INVOKE_FUNC, "UploadOneByOne", "void", {{"pFileName", "BSTR"}, {"lStatus", "long"}}},
        {DISPID_CLICK, INVOKE_FUNC, "Click", "void", {}},
        {2, INVOKE_FUNC, "UploadFinished", "void", {{"bSucc", "VARIANT_BOOL"}}},
        {3, INVOKE_FUNC, "ServerStatus", "void", {{"lServerStatus", "long"}}},
        {4, INVOKE_FUNC, "UploadTypeChanged", "void", {{"lUploadType", "long"}}},
        {5, INVOKE_FUNC, "UploadProgress", "void",
         {{"pFileName", "BSTR"}, {"lFileSent", "long"}, {"lFileSize", "long"}, {"dRunSent", "double"},
          {"dRunTotal", "double"}}},
        {6, INVOKE_FUNC, "UploadFileFailed", "void",
         {{"pFileName", "BSTR"}, {"lReason", "long"}, {"strReason", "BSTR"}, {"lDetail", "long"}}},
        {7, INVOKE_FUNC, "FileRefused", "void", {{"pName", "BSTR"}, {"lWhy", "long"}}},
        {8, INVOKE_FUNC, "UploadSummary", "void",
         {{"lSent", "long"}, {"lFailed", "long"}, {"lSkipped", "long"}, {"dBytes", "double"}, {"dSeconds", "double"}}},
    };
    ComPtr<ITypeInfo> info = Info(DIID__DZelkorEvents);
    ASSERT_TRUE(info);
    const std::vector<Member> actual = Members(info.get());
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(actual[i].id, expected[i].id);
        EXPECT_EQ(actual[i].name, expected[i].name);
        EXPECT_EQ(actual[i].result, expected[i].result);
        EXPECT_EQ(actual[i].params, expected[i].params);
    }
    CBstr doc;
    info->GetDocumentation(MEMBERID_NIL, nullptr, doc.put(), nullptr, nullptr);
    EXPECT_EQ(Narrow(doc.get()), "Event interface for Zelkor Control");
}

TEST_F(TypeLib, CoclassIsACreatableControlWithDefaultAndSourceInterfaces) {
    ComPtr<ITypeInfo> info = Info(CLSID_Zelkor);
    ASSERT_TRUE(info);
    TYPEATTR* attr = nullptr;
    info->GetTypeAttr(&attr);
    EXPECT_EQ(attr->typekind, TKIND_COCLASS);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FCANCREATE);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FCONTROL);
    // The loop below asks for exactly two interfaces, so the count has to hold first.
    ASSERT_EQ(attr->cImplTypes, 2);
    info->ReleaseTypeAttr(attr);
    // The expected interfaces in the coclass's order: the default one for incoming calls, then the
    // default source, through which the control fires its events.
    const struct {
        INT flags;
        const IID* iid;
    } impls[] = {{IMPLTYPEFLAG_FDEFAULT, &DIID__DZelkor},
                 {IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE, &DIID__DZelkorEvents}};
    for (UINT i = 0; i < 2; ++i) {
        INT flags = 0;
        info->GetImplTypeFlags(i, &flags);
        // Compared for equality rather than by bit, so an extra flag, such as one restricting the
        // interface, fails too.
        EXPECT_EQ(flags, impls[i].flags);
        HREFTYPE ref = 0;
        // Two steps lead to the interface: the index gives a reference handle, and the coclass's
        // type info turns that into the interface's own type info, whose GUID is checked.
        info->GetRefTypeOfImplType(i, &ref);
        ComPtr<ITypeInfo> impl;
        ASSERT_EQ(info->GetRefTypeInfo(ref, impl.put()), S_OK);
        TYPEATTR* implAttr = nullptr;
        impl->GetTypeAttr(&implAttr);
        EXPECT_TRUE(IsEqualIID(implAttr->guid, *impls[i].iid));
        impl->ReleaseTypeAttr(implAttr);
    }
    CBstr name, doc;
    info->GetDocumentation(MEMBERID_NIL, name.put(), doc.put(), nullptr, nullptr);
    EXPECT_EQ(Narrow(name.get()), "Zelkor");
    EXPECT_EQ(Narrow(doc.get()), "Zelkor Control");
}
