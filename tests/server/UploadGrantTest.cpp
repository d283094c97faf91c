// Upload grants (HMAC-SHA256 over the payload) and the UTF-8 form of the name rules that
// HTTP uploads use.
#include <gtest/gtest.h>

#include "server/NameRules.h"
#include "server/tus/Base64.h"
#include "server/tus/TusHeaders.h"
#include "server/tus/UploadGrant.h"

#include <nlohmann/json.hpp>

namespace zelkor {
namespace {

// A fixed "now" handed to Verify, so that no result depends on the clock. The payloads written out
// below use 1800000060, which is kNow + 60; change them together.
const std::time_t kNow = 1800000000;

// Builds a new key at each call. Signing with one Key() and verifying with another shows that only
// the text counts, not the object.
CGrantKey Key(const std::string& text = std::string(64, 'k')) {
    CGrantKey key;
    key.Set(text);
    return key;
}

std::string Bearer(const std::string& grant) { return "Bearer " + grant; }

TEST(UploadGrant, ASignedGrantIsValidWithWhatItSays) {
    CUploadGrant grant{"courses/7b", kNow + 60, 1000, ConflictPolicy::Copy};
    CUploadGrant read;
    ASSERT_EQ(Key().Verify(Bearer(Key().Sign(grant)).c_str(), kNow, read), GrantVerdict::Valid);
    EXPECT_EQ(read.prefix, "courses/7b");
    EXPECT_EQ(read.expires, kNow + 60);
    EXPECT_EQ(read.maxBytes, 1000);
    EXPECT_EQ(read.conflict, ConflictPolicy::Copy);
}

// Three refusals are told apart: Missing when there is no bearer grant at all, Forged when one is
// there but does not hold, Expired when it is genuine but too late.
TEST(UploadGrant, EveryChangeAndEveryOtherKeyIsRefused) {
    const std::string good = Key().Sign(CUploadGrant{"p", kNow + 60, 1000, ConflictPolicy::Refuse});
    const std::size_t dot = good.rfind('.');
    CUploadGrant read;
    // Any byte changed anywhere: the payload, the signature, the version.
    for (std::size_t i = 0; i < good.size(); ++i) {
        if (good[i] == '.') continue;
        std::string changed = good;
        // Picks 'B' where the byte is already 'A', so the text really differs at every position
        // tried. The dots between the sections are skipped.
        changed[i] = changed[i] == 'A' ? 'B' : 'A';
        EXPECT_EQ(Key().Verify(Bearer(changed).c_str(), kNow, read), GrantVerdict::Forged) << i;
    }
    EXPECT_EQ(Key(std::string(64, 'x')).Verify(Bearer(good).c_str(), kNow, read), GrantVerdict::Forged);
    // Cuts off the last section, and the next check adds one too many. Both are Forged, not
    // Missing, since a bearer value was sent.
    EXPECT_EQ(Key().Verify(Bearer(good.substr(0, dot)).c_str(), kNow, read), GrantVerdict::Forged);
    EXPECT_EQ(Key().Verify(Bearer(good + ".x").c_str(), kNow, read), GrantVerdict::Forged);
    EXPECT_EQ(Key().Verify(("Basic " + good).c_str(), kNow, read), GrantVerdict::Missing);
    EXPECT_EQ(Key().Verify(nullptr, kNow, read), GrantVerdict::Missing);
    // The limit is exclusive: when now equals expires, the grant has already run out.
    EXPECT_EQ(Key().Verify(Bearer(good).c_str(), kNow + 60, read), GrantVerdict::Expired);
}

// A payload the site signed but that is not a grant: refused as not a grant.
TEST(UploadGrant, SignedPayloadsThatAreNotGrantsAreRefused) {
    const CGrantKey key = Key();
    const char* payloads[] = {
        R"({"prefix":"p","expires":1800000060,"max_bytes":1})",                                 // a member missing
        R"({"prefix":"p","expires":1800000060,"max_bytes":1,"conflict":"merge"})",              // no such policy
        R"({"prefix":"p","expires":1800000060,"max_bytes":-1,"conflict":"copy"})",              // negative limit
        R"({"prefix":"p","expires":"soon","max_bytes":1,"conflict":"copy"})",                   // not a number
        R"({"prefix":"p","expires":1800000060,"max_bytes":1,"conflict":"copy","admin":true})",  // more than asked
        R"(["p",1800000060,1,"copy"])",
        "not json",
    };
    for (const char* payload : payloads) {
        CUploadGrant read;
        // SignPayload signs the text as it stands, so the signature is right and the time has not
        // passed. The refusal can come only from the payload's content, including a member too
        // many.
        EXPECT_EQ(key.Verify(Bearer(key.SignPayload(payload)).c_str(), kNow, read), GrantVerdict::Forged) << payload;
    }
}

// An overlong form spends more bytes than needed: C0 AE carries the bits of 0x2E, a '.', so a
// lenient decoder would read the first such row as "..". ED A0 80 would be U+D800, and F4 90 80 80
// would be U+110000.
TEST(Utf8Names, WellFormedUtf8Only) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"plain.txt", true},
        {"\xE8\xAF\xBE\xE4\xBB\xB6.txt", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xC0\xAE\xC0\xAE", false},  // overlong '.' '.'
        {"\xE0\x80\xAE", false},      // overlong '.'
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\xE8\xAF", false},          // cut short
        {"\xFF", false},
        {"\x80", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsWellFormedUtf8(c.text), c.ok) << c.text;
    CStoragePath path;
    // The prefix and the name are joined with a slash, and the name may bring folders of its own.
    // Both parts are checked: ".." is refused in the name and also as the prefix.
    EXPECT_TRUE(ResolveUtf8UploadName("courses/7b", "\xE8\xB5\x84\xE6\x96\x99/a.txt", path));
    EXPECT_EQ(path.Display(), "courses/7b/\xE8\xB5\x84\xE6\x96\x99/a.txt");
    EXPECT_FALSE(ResolveUtf8UploadName("courses", "\xC0\xAE\xC0\xAE/x", path));
    EXPECT_FALSE(ResolveUtf8UploadName("courses", "../x", path));
    EXPECT_FALSE(ResolveUtf8UploadName("..", "x", path));
}

TEST(TusHeaders, MetadataPairs) {
    std::map<std::string, std::string> values;
    ASSERT_TRUE(ParseUploadMetadata("filename YS50eHQ=,relativePath ZGlyL2EudHh0,flag", values));
    EXPECT_EQ(values["filename"], "a.txt");
    EXPECT_EQ(values["relativePath"], "dir/a.txt");
    // Uses count because operator[] would insert the missing key. A key without a value is still
    // recorded.
    EXPECT_EQ(values.count("flag"), 1u);
    EXPECT_TRUE(ParseUploadMetadata("", values));
    // In order: a repeated key, a value that is not Base64, an empty pair at the end, an empty
    // pair at the start, and Base64 without its padding ("YQ" for "YQ==").
    for (const char* bad : {"a YQ==,a Yg==", "a !!!", "a YQ==,", ",a YQ==", "a YQ"})
        EXPECT_FALSE(ParseUploadMetadata(bad, values)) << bad;
}

}  // namespace
}  // namespace zelkor
