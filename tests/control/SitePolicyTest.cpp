// The sites a machine policy adds to the control's allow-list: written under
// HKEY_LOCAL_MACHINE as Group Policy writes them (one REG_SZ value per entry), judged with
// the build list's rules, alone (the product module, whose own list is empty), beside the
// site-locked module's own list, and not at all when written under HKEY_CURRENT_USER or
// malformed. The site-locked module is built with https://school.edu,
// https://*.school.edu:8443 and http://intranet.example:8080.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "HostRun.h"
#include "SiteLockFakes.h"
#include "control/RegistryKeys.h"
#include "framework/Handles.h"

using namespace sitelock_test;

namespace {

// The policy key under one root, made for the test and deleted with everything under
// SOFTWARE\Policies\ZELKOR at the end.
class CPolicyKey {
public:
    explicit CPolicyKey(HKEY root) : m_root(root) {
        ::RegDeleteTreeW(m_root, L"SOFTWARE\\Policies\\ZELKOR");
        m_ready = ::RegCreateKeyExW(m_root, ZELKOR_POLICY_SAFE_SITES_KEY, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    KEY_SET_VALUE, nullptr, m_key.put(), nullptr) == ERROR_SUCCESS;
    }
    ~CPolicyKey() {
        m_key.reset();
        ::RegDeleteTreeW(m_root, L"SOFTWARE\\Policies\\ZELKOR");
    }
    CPolicyKey(const CPolicyKey&) = delete;
    CPolicyKey& operator=(const CPolicyKey&) = delete;
    bool Ready() const { return m_ready; }

    bool SetBytes(const wchar_t* name, DWORD type, const void* data, size_t bytes) {
        return ::RegSetValueExW(m_key.get(), name, 0, type, static_cast<const BYTE*>(data),
                                static_cast<DWORD>(bytes)) == ERROR_SUCCESS;
    }
    // A string value with its terminating NUL, as regedit and Group Policy store it.
    bool SetString(const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ) {
        return SetBytes(name, type, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    }
    // The group policy list form: values named 1, 2, ...
    bool SetList(const std::vector<std::wstring>& entries) {
        for (size_t i = 0; i < entries.size(); ++i)
            if (!SetString(std::to_wstring(i + 1).c_str(), entries[i])) return false;
        return true;
    }

private:
    HKEY m_root;
    CRegKeyHandle m_key;
    bool m_ready = false;
};

// May the page of this URL script and initialise a control of this module?
bool PageIsSafe(const CControlModule& module, const std::string& url) {
    ComPtr<IOleObject> control;
    if (FAILED(module.Create(control.put()))) return false;
    CFakeSite site(Via::Services, url);
    control->SetClientSite(&site);
    const SafetyAnswer answer = AskSafety(control);
    control->SetClientSite(nullptr);
    const bool safe = answer.scripting == kCaller && answer.initialising == kData && answer.setScripting == S_OK &&
                      answer.setInitialising == S_OK;
    const bool unsafe = answer.scripting == 0 && answer.initialising == 0 && answer.setScripting == E_FAIL &&
                        answer.setInitialising == E_FAIL;
    EXPECT_TRUE(safe || unsafe) << url << ": a partial answer";
    return safe;
}

const std::vector<std::wstring> kPolicySites = {
    L"https://upload.college.example",
    L"https://*.school.edu",
    L"HTTP://Lab.College.Example:8080/",
};

// Each URL with whether the build list (the site-locked module's) and the policy list
// above take it.
const struct {
    const char* url;
    bool byBuild;
    bool byPolicy;
} kUrls[] = {
    {"https://upload.college.example/upload.html", false, true},
    {"HTTPS://UPLOAD.COLLEGE.EXAMPLE:443/Upload.html", false, true},
    {"https://a.school.edu/courses", false, true},          // *.school.edu on 443: the policy's
    {"https://x.y.school.edu/", false, true},
    {"https://a.school.edu:8443/", true, false},            // on 8443: the build list's
    {"https://school.edu/upload.html", true, false},        // *.school.edu leaves school.edu out
    {"http://lab.college.example:8080/upload.html", false, true},
    {"http://intranet.example:8080/", true, false},
    {"http://upload.college.example/", false, false},       // http where https is listed
    {"https://upload.college.example:8443/", false, false},
    {"https://lab.college.example:8080/", false, false},    // https where http is listed
    {"http://lab.college.example/", false, false},
    {"https://college.example/", false, false},
    {"https://evilupload.college.example/", false, false},
    {"https://upload.college.example.evil.com/", false, false},
    {"https://upload.college.example@evil.com/", false, false},
    {"https://evil.com/?upload.college.example", false, false},
    {"https://evil.com/#https://upload.college.example/", false, false},
    {"https://upload.college.example./", false, false},
    {"https://evilschool.edu/", false, false},
    {"https://a.school.edu.evil.com/", false, false},
    {"file:///C:/upload.college.example/upload.html", false, false},
    {"https://[upload.college.example/", false, false},
    {"", false, false},
};

class SitePolicy : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::OleInitialize(nullptr), S_OK); }
    void TearDown() override { ::OleUninitialize(); }
};

}  // namespace

TEST_F(SitePolicy, ThePolicyAloneTheBuildListAloneAndBoth) {
    const CControlModule product(EnvPath("ZELKOR_OCX"));
    const CControlModule locked(EnvPath("ZELKOR_SITELOCK_OCX"));
    for (const auto& c : kUrls) {
        SCOPED_TRACE(c.url);
        EXPECT_FALSE(PageIsSafe(product, c.url)) << "the product's empty list, no policy";
        EXPECT_EQ(PageIsSafe(locked, c.url), c.byBuild) << "the build list alone";
    }
    CPolicyKey policy(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(policy.Ready());
    ASSERT_TRUE(policy.SetList(kPolicySites));
    for (const auto& c : kUrls) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(PageIsSafe(product, c.url), c.byPolicy) << "the policy alone";
        EXPECT_EQ(PageIsSafe(locked, c.url), c.byBuild || c.byPolicy) << "the build list and the policy";
    }
}

TEST_F(SitePolicy, AValueMayHoldAListAndItsNamesDoNotMatter) {
    const CControlModule product(EnvPath("ZELKOR_OCX"));
    CPolicyKey policy(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(policy.Ready());
    ASSERT_TRUE(policy.SetString(L"upload pages", L" https://upload.college.example ; https://*.school.edu,"));
    EXPECT_TRUE(PageIsSafe(product, "https://upload.college.example/"));
    EXPECT_TRUE(PageIsSafe(product, "https://a.school.edu/"));
    EXPECT_FALSE(PageIsSafe(product, "https://school.edu/"));
    // A change of the policy counts at the next question: the key is read each time.
    ASSERT_TRUE(policy.SetString(L"upload pages", L"https://other.college.example"));
    EXPECT_FALSE(PageIsSafe(product, "https://upload.college.example/"));
    EXPECT_TRUE(PageIsSafe(product, "https://other.college.example/"));
}

TEST_F(SitePolicy, APolicyUnderTheCurrentUserAddsNoSite) {
    const CControlModule product(EnvPath("ZELKOR_OCX"));
    const CControlModule locked(EnvPath("ZELKOR_SITELOCK_OCX"));
    CPolicyKey user(HKEY_CURRENT_USER);
    ASSERT_TRUE(user.Ready());
    ASSERT_TRUE(user.SetList(kPolicySites));
    for (const auto& c : kUrls) {
        SCOPED_TRACE(c.url);
        EXPECT_FALSE(PageIsSafe(product, c.url));
        EXPECT_EQ(PageIsSafe(locked, c.url), c.byBuild);
    }
}

// Every value below is malformed and sits beside one good value. The good one still adds
// its site; the malformed one adds none, also not the site it seems to name, and the page
// learns nothing: the same answers as for any page not listed, and no error object.
TEST_F(SitePolicy, AMalformedValueAddsNothingAndThePageLearnsNothing) {
    const CControlModule product(EnvPath("ZELKOR_OCX"));
    // The build setting's malformed entries (tests/control/safe-sites-test.cmake), and more.
    const wchar_t* const strings[] = {
        L"ftp://evil.com", L"evil.com", L"https://", L"https://evil.com/upload", L"https://evil..com",
        L"https://evil.com:0", L"https://evil.com:70000", L"https://*.evil.com.*", L"https://user@evil.com",
        L"https://-evil.com", L"https://evil.com:80a", L"https://evil.com:", L"https://evil.com//",
        L"https://*.", L"https://evil.com:4294967297", L"https://\x00e9vil.com", L"https://evil.com/?x",
        L"\"https://evil.com\"", L"https://evil.com#", L"https:evil.com", L"file:///C:/evil.com",
    };
    for (const wchar_t* text : strings) {
        const std::wstring value(text);
        SCOPED_TRACE(std::string(value.begin(), value.end()));
        CPolicyKey policy(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(policy.Ready());
        ASSERT_TRUE(policy.SetString(L"1", L"https://upload.college.example"));
        ASSERT_TRUE(policy.SetString(L"2", value));
        EXPECT_TRUE(PageIsSafe(product, "https://upload.college.example/"));
        EXPECT_FALSE(PageIsSafe(product, "https://evil.com/"));
        EXPECT_FALSE(PageIsSafe(product, "http://evil.com/"));
        ComPtr<IErrorInfo> error;
        EXPECT_EQ(::GetErrorInfo(0, error.put()), S_FALSE) << "an error object a script could read";
    }

    // Values of other types, and strings the registry stores oddly.
    struct Raw {
        const char* what;
        DWORD type;
        std::wstring text;  // its characters, NULs included, stored without a terminating NUL
    };
    const Raw raws[] = {
        {"a multi-string", REG_MULTI_SZ, std::wstring(L"https://evil.com\0\0", 18)},
        {"an expandable string", REG_EXPAND_SZ, std::wstring(L"https://evil.com\0", 17)},
        {"binary", REG_BINARY, L"https://evil.com"},
        {"a NUL inside", REG_SZ, std::wstring(L"https://evil.com\0https://evil.com\0", 34)},
        {"a string too long for a list", REG_SZ, L"https://evil.com;" + std::wstring(20000, L' ')},
    };
    for (const Raw& raw : raws) {
        SCOPED_TRACE(raw.what);
        CPolicyKey policy(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(policy.Ready());
        ASSERT_TRUE(policy.SetString(L"1", L"https://upload.college.example"));
        ASSERT_TRUE(policy.SetBytes(L"2", raw.type, raw.text.data(), raw.text.size() * sizeof(wchar_t)));
        EXPECT_TRUE(PageIsSafe(product, "https://upload.college.example/"));
        EXPECT_FALSE(PageIsSafe(product, "https://evil.com/"));
    }
    {
        SCOPED_TRACE("a number");
        CPolicyKey policy(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(policy.Ready());
        const DWORD one = 1;
        ASSERT_TRUE(policy.SetBytes(L"https://evil.com", REG_DWORD, &one, sizeof one));
        EXPECT_FALSE(PageIsSafe(product, "https://evil.com/"));
    }
    {
        SCOPED_TRACE("one bad entry in a list leaves the others");
        CPolicyKey policy(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(policy.Ready());
        ASSERT_TRUE(policy.SetString(L"1", L"https://evil.com/upload;https://upload.college.example"));
        EXPECT_TRUE(PageIsSafe(product, "https://upload.college.example/"));
        EXPECT_FALSE(PageIsSafe(product, "https://evil.com/"));
    }
}

// The .reg sample (packaging/policy/zelkor-safe-sites.reg) imported with reg.exe, as an
// administrator would, writes the policy the control reads.
TEST_F(SitePolicy, TheRegSampleWritesThePolicyTheControlReads) {
    const CControlModule product(EnvPath("ZELKOR_OCX"));
    CPolicyKey policy(HKEY_LOCAL_MACHINE);  // cleans up after the import
    ASSERT_TRUE(policy.Ready());
    std::string command = "reg.exe import \"" + EnvPath("ZELKOR_POLICY_SAMPLE") + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(::CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                 &startup, &process));
    CKernelHandle thread(process.hThread), child(process.hProcess);
    ASSERT_EQ(::WaitForSingleObject(child.get(), 60000), WAIT_OBJECT_0);
    DWORD code = 1;
    ASSERT_TRUE(::GetExitCodeProcess(child.get(), &code));
    ASSERT_EQ(code, 0u);
    EXPECT_TRUE(PageIsSafe(product, "https://upload.school.edu/upload.html"));
    EXPECT_TRUE(PageIsSafe(product, "https://a.courses.school.edu/"));
    EXPECT_TRUE(PageIsSafe(product, "http://intranet.example:8080/"));
    EXPECT_FALSE(PageIsSafe(product, "https://courses.school.edu/"));
    EXPECT_FALSE(PageIsSafe(product, "https://upload.school.edu.evil.com/"));
}

// What a desktop host may do, a policy does not change for a page: RegisterMsgCB stays
// refused from a page the policy lists.
TEST_F(SitePolicy, APageThePolicyListsStillRegistersNoCallback) {
    const CControlModule product(EnvPath("ZELKOR_OCX"));
    CPolicyKey policy(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(policy.Ready());
    ASSERT_TRUE(policy.SetList(kPolicySites));
    ComPtr<IOleObject> control;
    ASSERT_EQ(product.Create(control.put()), S_OK);
    CFakeSite site(Via::Services, "https://upload.college.example/upload.html");
    ASSERT_EQ(control->SetClientSite(&site), S_OK);
    EXPECT_EQ(AskSafety(control).scripting, kCaller);
    EXPECT_FALSE(RegisterCallback(control, 0x1000, 7));
    control->SetClientSite(nullptr);
}
