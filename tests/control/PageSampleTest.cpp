// The web page sample (docs/examples/upload.html) read against the registered type
// library, since no browser engine runs here: its object tag names the control's class and
// the module's version, every call on the control names a method of _DZelkor with as many
// arguments as it declares, and every event handler names an event of _DZelkorEvents with
// its parameters.
#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "HostRun.h"
#include "TempFolder.h"
#include "framework/Com.h"
#include "zelkor_h.h"

namespace {

// Keeps the low byte of each character, which is enough for the ASCII identifiers and GUID text it
// is given here. A null BSTR, which COM treats as an empty string, gives an empty result.
std::string Narrow(BSTR text) {
    std::string out;
    for (const wchar_t* p = text; p && *p; ++p) out += static_cast<char>(*p);
    return out;
}

// The members of a dispatch interface: name to parameter names.
std::map<std::string, std::vector<std::string>> MembersOf(ITypeInfo* info, INVOKEKIND kind) {
    std::map<std::string, std::vector<std::string>> members;
    TYPEATTR* attr = nullptr;
    // On failure the map stays empty, and the tests then fail at the first name they look up.
    if (FAILED(info->GetTypeAttr(&attr))) return members;
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FUNCDESC* f = nullptr;
        if (FAILED(info->GetFuncDesc(i, &f))) continue;
        // Room for the member's own name and up to 15 parameter names.
        BSTR names[16] = {};
        UINT count = 0;
        info->GetNames(f->memid, names, 16, &count);
        // Takes over the strings GetNames returned, also for members that the kind check skips.
        // The plain pointers in names stay usable until the end of this pass.
        CBstr owned[16];
        for (UINT n = 0; n < count && n < 16; ++n) owned[n].attach(names[n]);
        // Asking for INVOKE_FUNC leaves out the getters and setters of properties.
        if (f->invkind == kind) {
            std::vector<std::string> params;
            for (UINT n = 1; n < count; ++n) params.push_back(Narrow(names[n]));
            // A parameter without a name becomes an empty string, so the size is always the
            // declared number of arguments, which the call test compares with.
            params.resize(f->cParams);
            members[Narrow(names[0])] = params;
        }
        // The type info owns its descriptions, so they go back through it and are not freed
        // directly.
        info->ReleaseFuncDesc(f);
    }
    info->ReleaseTypeAttr(attr);
    return members;
}

// The arguments of a call whose opening parenthesis is at open: split at top-level commas,
// string literals and nested parentheses kept whole. -1 when the call does not close.
int CountArguments(const std::string& text, size_t open) {
    // The opening parenthesis itself brings depth to 1, and only commas at that depth separate
    // arguments. For ("a,b", g(1,2)) one comma counts, giving 2. The flag any tells f(), with 0
    // arguments, from f(a), with 1.
    int depth = 0, commas = 0;
    bool any = false;
    for (size_t i = open; i < text.size(); ++i) {
        const char c = text[i];
        // Jumps to the closing quote of the same kind, so commas and parentheses inside a string
        // are not counted.
        if (c == '"' || c == '\'') {
            const size_t end = text.find(c, i + 1);
            if (end == std::string::npos) return -1;
            i = end;
            any = true;
        } else if (c == '(') {
            if (++depth > 1) any = true;
        } else if (c == ')') {
            if (--depth == 0) return any ? commas + 1 : 0;
        } else if (c == ',' && depth == 1) {
            ++commas;
        } else if (depth >= 1 && c != ' ' && c != '\n' && c != '\r') {
            any = true;
        }
    }
    return -1;
}

// Splits at commas, trims spaces and drops blank pieces: "a, b" gives {a, b}, and an empty list
// gives an empty vector, which equals that of an event without parameters.
std::vector<std::string> SplitParams(const std::string& list) {
    std::vector<std::string> params;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        const size_t first = item.find_first_not_of(' ');
        const size_t last = item.find_last_not_of(' ');
        if (first != std::string::npos) params.push_back(item.substr(first, last - first + 1));
    }
    return params;
}

std::string ModuleVersion(const std::string& path) {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeA(path.c_str(), &ignored);
    std::vector<char> data(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The order of the tests matters: a size of 0 stops before the empty buffer is used, and the
    // version is queried only once the data has been read. info points into data, so its numbers
    // must be taken before data goes away.
    if (!size || !::GetFileVersionInfoA(path.c_str(), 0, size, data.data()) ||
        !::VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &length) || !info)
        return "<none>";
    // Each DWORD packs two 16-bit parts, so 0x00010002 gives "1,2". The commas match the form used
    // in the page's codebase attribute.
    return std::to_string(HIWORD(info->dwFileVersionMS)) + "," + std::to_string(LOWORD(info->dwFileVersionMS)) + "," +
           std::to_string(HIWORD(info->dwFileVersionLS)) + "," + std::to_string(LOWORD(info->dwFileVersionLS));
}

class PageSample : public ::testing::Test {
protected:
    void SetUp() override {
        ::CoInitialize(nullptr);
        // Binary mode keeps the page's bytes and line ends as they are, so positions found by the
        // regular expressions index the same text.
        std::ifstream file(EnvPath("ZELKOR_PAGE_SAMPLE"), std::ios::binary);
        // A fatal failure in SetUp skips the test body, but TearDown still runs and balances
        // CoInitialize.
        ASSERT_TRUE(file) << EnvPath("ZELKOR_PAGE_SAMPLE");
        std::stringstream text;
        text << file.rdbuf();
        m_page = text.str();
        // A local pointer, so the library is released before TearDown closes COM.
        ComPtr<ITypeLib> lib;
        // Finds version 1.0 through the registry, so the control has to be registered before these
        // tests run.
        ASSERT_EQ(::LoadRegTypeLib(LIBID_ZELKORLib, 1, 0, 0x409, lib.put()), S_OK);
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(lib->GetTypeInfoOfGuid(DIID__DZelkor, info.put()), S_OK);
        m_methods = MembersOf(info.get(), INVOKE_FUNC);
        ASSERT_EQ(lib->GetTypeInfoOfGuid(DIID__DZelkorEvents, info.put()), S_OK);
        m_events = MembersOf(info.get(), INVOKE_FUNC);
    }
    void TearDown() override { ::CoUninitialize(); }

    std::string m_page;
    std::map<std::string, std::vector<std::string>> m_methods, m_events;
};

}  // namespace

TEST_F(PageSample, ObjectTagNamesTheClassAndTheModulesVersion) {
    // Captures the class id without its braces and then the version. The attributes must stand in
    // this order, separated only by white space.
    const std::regex object(R"re(<object\s+id="uploader"\s+classid="clsid:([0-9A-Fa-f-]{36})"\s+codebase="zelkor\.cab#version=([0-9,]+)")re");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(m_page, match, object));
    wchar_t text[64];
    ::StringFromGUID2(CLSID_Zelkor, text, 64);
    // StringFromGUID2 writes braces and upper-case digits. The comparison is case-sensitive, so
    // the page has to use upper case even though the pattern accepts both.
    EXPECT_EQ("{" + match[1].str() + "}", Narrow(text));
    EXPECT_EQ(match[2].str(), ModuleVersion(EnvPath("ZELKOR_OCX")));
}

TEST_F(PageSample, EveryCallNamesAMethodWithItsArgumentCount) {
    // Matches calls through the variable up or directly on the element, and ends with the opening
    // parenthesis.
    const std::regex call(R"re(\b(?:up|document\.getElementById\("uploader"\))\.(\w+)\()re");
    std::set<std::string> called;
    for (auto it = std::sregex_iterator(m_page.begin(), m_page.end(), call); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1].str();
        SCOPED_TRACE(name);
        const auto method = m_methods.find(name);
        ASSERT_NE(method, m_methods.end()) << "no method " << name;
        // The last character of the match is the parenthesis: "up.StartUpload(" found at 100 has
        // 15 characters, so open is 114.
        const size_t open = static_cast<size_t>(it->position(0) + it->length(0) - 1);
        // A call that never closes counts as -1, which no parameter list can equal.
        EXPECT_EQ(CountArguments(m_page, open), static_cast<int>(method->second.size()));
        // A set counts a method once, however often the page calls it.
        called.insert(name);
    }
    // The sample shows most of the interface: configuration, runs and name lists.
    EXPECT_GE(called.size(), 14u);
}

TEST_F(PageSample, EveryHandlerNamesAnEventWithItsParameters) {
    const std::regex bound(R"re(for="uploader"\s+event="(\w+)\(([^)]*)\)")re");
    const std::regex jscript(R"re(function\s+uploader::(\w+)\(([^)]*)\))re");
    std::set<std::string> handled;
    for (const std::regex* form : {&bound, &jscript}) {
        for (auto it = std::sregex_iterator(m_page.begin(), m_page.end(), *form); it != std::sregex_iterator();
             ++it) {
            const std::string name = (*it)[1].str();
            SCOPED_TRACE(name);
            const auto event = m_events.find(name);
            ASSERT_NE(event, m_events.end()) << "no event " << name;
            EXPECT_EQ(SplitParams((*it)[2].str()), event->second);
            handled.insert(name);
        }
    }
    // Every event of the panel's own has a handler, those of the event mask too (the stock
    // Click does not occur).
    EXPECT_EQ(handled, (std::set<std::string>{"UploadOneByOne", "UploadFinished", "ServerStatus", "UploadTypeChanged",
                                              "UploadProgress", "UploadFileFailed", "FileRefused", "UploadSummary"}));
}
