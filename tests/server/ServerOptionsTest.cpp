/*
 * Feeds argument lists to ParseServerOptions and compares the ParseResult, the filled
 * CServerOptions and the error text with what is expected; no server is started. The parser's
 * second argument stands for the access code from the environment, and null means there is none.
 * The later tests walk the table from ServerOptionTable and hold the usage text, the manual, the
 * parser and the guide against it, so an option known in one place only fails here. Address ranges
 * are tested directly, through ParseAddressRange and Contains.
 */
#include "server/ServerOptions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

using namespace zelkor;

// The spellings are "--name value" and "--name=value", mixed in one call. --allow is the option
// given twice here, once in each spelling, and both ranges are kept; a second --root, --port or
// --no-replace is an error in the table of bad options below.
TEST(ServerOptions, ReadsEveryOptionInBothSpellings) {
    CServerOptions options;
    std::string error;
    ASSERT_EQ(ParseServerOptions({"--root", "/srv/up", "--port=0", "--bind", "0.0.0.0", "--access-code=abc123",
                                  "--max-file-size", "1048576", "--max-clients=3", "--idle-timeout", "5",
                                  "--max-clients-per-address", "2", "--packet-timeout=7", "--allow", "10.0.0.0/8",
                                  "--allow=fd00::/8", "--shared-root", "node_2", "--metrics", "127.0.0.2:9464", "--log-format=json",
                                  "--log-level", "debug"},
                                 nullptr, options, error),
              ParseResult::Run)
        << error;
    EXPECT_EQ(options.maxClientsPerAddress, 2);
    EXPECT_EQ(options.packetTimeoutSeconds, 7);
    ASSERT_EQ(options.allow.size(), 2u);
    EXPECT_EQ(options.root, "/srv/up");
    EXPECT_EQ(options.port, 0);
    EXPECT_EQ(options.bindAddress, "0.0.0.0");
    EXPECT_EQ(options.accessCode, "abc123");
    EXPECT_EQ(options.maxFileSize, 1048576);
    EXPECT_EQ(options.maxClients, 3);
    EXPECT_EQ(options.idleTimeoutSeconds, 5);
    EXPECT_EQ(options.sharedInstance, "node_2");
    EXPECT_EQ(options.metricsAddress, "127.0.0.2");
    EXPECT_EQ(options.metricsPort, 9464);
    EXPECT_TRUE(options.jsonLog);
    EXPECT_TRUE(options.debugLog);
}

TEST(ServerOptions, ReadsTheWriteRulesTheFileModeAndTheHook) {
    CServerOptions options;
    std::string error;
    ASSERT_EQ(ParseServerOptions({"--root", "r", "--quota-bytes", "1000000", "--quota-files=20", "--no-replace",
                                  "--file-mode", "0640", "--on-stored", "/usr/local/bin/site-notify --x",
                                  "--hook-timeout=5", "--hook-queue", "7"},
                                 nullptr, options, error),
              ParseResult::Run)
        << error;
    EXPECT_EQ(options.quotaBytes, 1000000);
    EXPECT_EQ(options.quotaFiles, 20);
    EXPECT_TRUE(options.noReplace);
    // The mode is read as octal: "0640" is 6*64 + 4*8 = 416. Read as decimal it would give 640 and
    // fail here.
    EXPECT_EQ(options.fileMode, 0640);
    // The hook's command line stays one string, so its own "--x" is not taken for an option of the
    // server.
    EXPECT_EQ(options.onStored, "/usr/local/bin/site-notify --x");
    EXPECT_EQ(options.hookTimeoutSeconds, 5);
    EXPECT_EQ(options.hookQueue, 7);

    // The options object still holds the values of the first parse. The checks below therefore
    // also prove that a parse goes back to the defaults: if it wrote only what it was given,
    // quotaBytes would still be 1000000.
    ASSERT_EQ(ParseServerOptions({"--root", "r"}, nullptr, options, error), ParseResult::Run);
    EXPECT_EQ(options.quotaBytes, 0) << "no quota unless asked for";
    EXPECT_EQ(options.quotaFiles, 0);
    EXPECT_FALSE(options.noReplace);
    // No permission mode is negative, so -1 cannot be mistaken for a mode that was asked for.
    EXPECT_EQ(options.fileMode, -1) << "the modes as before unless asked for";
    EXPECT_EQ(options.onStored, "");
    EXPECT_EQ(options.hookTimeoutSeconds, 30);
    EXPECT_EQ(options.hookQueue, 1000);
}

TEST(ServerOptions, DefaultsAreLoopbackPort10001AndTheBuildAccessCode) {
    CServerOptions options;
    std::string error;
    ASSERT_EQ(ParseServerOptions({"--root", "r"}, nullptr, options, error), ParseResult::Run);
    EXPECT_EQ(options.bindAddress, "127.0.0.1");
    EXPECT_EQ(options.port, 10001);
    EXPECT_EQ(options.accessCode, ZELKOR_TEST_ACCESS_CODE);
    EXPECT_EQ(options.idleTimeoutSeconds, 600);
    EXPECT_EQ(options.packetTimeoutSeconds, 30);
    EXPECT_EQ(options.maxClientsPerAddress, 16);
    EXPECT_TRUE(options.allow.empty());
    EXPECT_EQ(options.metricsAddress, "") << "no metrics endpoint unless asked for";
    EXPECT_EQ(options.sharedInstance, "") << "the root is the server's own unless asked for";
    EXPECT_FALSE(options.jsonLog);
    EXPECT_FALSE(options.debugLog);
    // The access code has three sources in rising order: the build's code, the environment, the
    // command line. "fromenv" replaces the build's code, and "given" then wins although "fromenv"
    // is still passed.
    ASSERT_EQ(ParseServerOptions({"--root", "r"}, "fromenv", options, error), ParseResult::Run);
    EXPECT_EQ(options.accessCode, "fromenv");
    ASSERT_EQ(ParseServerOptions({"--root", "r", "--access-code", "given"}, "fromenv", options, error),
              ParseResult::Run);
    EXPECT_EQ(options.accessCode, "given");
}

// Each row must end in ParseResult::Error with a non-empty reason. The first two rows fail because
// --root has no default; nearly all the others carry a valid --root, so that the refusal comes
// from the option under test.
TEST(ServerOptions, RefusesBadOptionsWithAReason) {
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--port", "1"},
        {"--root"},
        {"--root", ""},
        {"--root", "r", "--port", "65536"},
        {"--root", "r", "--port", "-1"},
        {"--root", "r", "--port", "12x"},
        {"--root", "r", "--max-clients", "0"},
        {"--root", "r", "--idle-timeout", "0"},
        {"--root", "r", "--max-file-size", "2147483648"},
        {"--root", "r", "--access-code", ""},
        {"--root", "r", "--access-code", "twenty-characters-xx"},
        {"--root", "r", "--access-code", "with space"},
        {"--root", "r", "--verbose"},
        {"--root", "r", "extra"},
        {"--root", "r", "--help=yes"},
        {"--root", "r", "--root", "s"},
        {"--root", "r", "--bind", "localhost"},
        {"--root", "r", "--bind", "127.0.0.1:10001"},
        {"--root", "r", "--bind", "[127.0.0.1]"},
        {"--root", "r", "--bind", "[::1"},
        {"--root", "r", "--bind", "1.2.3"},
        {"--root", "r", "--allow", "10.0.0.0/33"},
        {"--root", "r", "--allow", "10.1.0.0/8"},
        {"--root", "r", "--allow", "::1/129"},
        {"--root", "r", "--allow", "fd00::1/8"},
        {"--root", "r", "--allow", "example.org"},
        {"--root", "r", "--allow", "10.0.0.0/"},
        {"--root", "r", "--max-clients-per-address", "0"},
        {"--root", "r", "--packet-timeout", "0"},
        {"--root", "r", "--version=1"},
        {"--root", "r", "--port", "1", "--port=2"},
        {"--root", "r", "--metrics", "9464"},
        {"--root", "r", "--metrics", "localhost:9464"},
        {"--root", "r", "--metrics", "127.0.0.1:"},
        {"--root", "r", "--metrics", "127.0.0.1:65536"},
        {"--root", "r", "--metrics", "[::1]:9464"},
        {"--root", "r", "--log-format", "xml"},
        {"--root", "r", "--log-level", "trace"},
        {"--root", "r", "--shared-root", ""},
        {"--root", "r", "--shared-root", "1a"},
        {"--root", "r", "--shared-root", "a-b"},
        {"--root", "r", "--shared-root", "a.b"},
        {"--root", "r", "--shared-root", "../a"},
        {"--root", "r", "--shared-root", std::string(33, 'a')},
        {"--root", "r", "--quota-bytes", "0"},
        {"--root", "r", "--quota-bytes", "1k"},
        {"--root", "r", "--quota-files", "-1"},
        {"--root", "r", "--quota-files", "1", "--shared-root", "a"},
        {"--root", "r", "--no-replace=yes"},
        {"--root", "r", "--no-replace", "--no-replace"},
        {"--root", "r", "--file-mode", "0800"},
        {"--root", "r", "--file-mode", "1777"},
        {"--root", "r", "--file-mode", "rw-r-----"},
        {"--root", "r", "--file-mode", ""},
        {"--root", "r", "--on-stored", ""},
        {"--root", "r", "--on-stored"},
        {"--root", "r", "--hook-timeout", "0"},
        {"--root", "r", "--hook-timeout", "3601"},
        {"--root", "r", "--hook-queue", "0"},
    };
    for (const auto& args : bad) {
        // Options and error are fresh for each row, so a reason left by an earlier row cannot
        // satisfy the check for a non-empty error.
        CServerOptions options;
        std::string error;
        EXPECT_EQ(ParseServerOptions(args, nullptr, options, error), ParseResult::Error) << args.size();
        EXPECT_FALSE(error.empty());
        // Matters for the row with the 20-character code: the reason may say that the code is bad
        // but must not repeat it.
        EXPECT_EQ(error.find("twenty-characters-xx"), std::string::npos) << "the code is a secret";
    }
}

// --help and --version are accepted without --root, unlike a normal run. The names below are
// written out by hand and include the environment variable, which is not an option and so is not
// looked for in the walk over the table further down.
TEST(ServerOptions, HelpDocumentsEveryOption) {
    CServerOptions options;
    std::string error;
    EXPECT_EQ(ParseServerOptions({"--help"}, nullptr, options, error), ParseResult::Help);
    EXPECT_EQ(ParseServerOptions({"--version"}, nullptr, options, error), ParseResult::Version);
    const std::string usage = ServerUsage();
    for (const char* option : {"--root", "--port", "--bind", "--allow", "--access-code", "--max-file-size",
                               "--max-clients", "--max-clients-per-address", "--idle-timeout", "--packet-timeout",
                               "--shared-root", "--metrics", "--log-format", "--log-level", "--help", "--version",
                               "--quota-bytes", "--quota-files", "--no-replace", "--file-mode", "--on-stored",
                               "--hook-timeout", "--hook-queue", "ZELKOR_ACCESS_CODE"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

// The brackets are dropped, so "[::1]" and "::1" give the same bindAddress. Brackets around an
// IPv4 address, or one left open, are among the refused rows above.
TEST(ServerOptions, BindTakesNumericAddressesAndTheBracketedIpv6Form) {
    struct Case {
        const char* given;
        const char* bound;
    } cases[] = {{"127.0.0.1", "127.0.0.1"}, {"0.0.0.0", "0.0.0.0"}, {"::", "::"}, {"::1", "::1"}, {"[::1]", "::1"},
                 {"[fe80::1]", "fe80::1"}};
    for (const Case& c : cases) {
        CServerOptions options;
        std::string error;
        ASSERT_EQ(ParseServerOptions({"--root", "r", "--bind", c.given}, nullptr, options, error), ParseResult::Run)
            << c.given << ": " << error;
        EXPECT_EQ(options.bindAddress, c.bound);
    }
}

TEST(ServerOptions, AllowRangesMatchTheirOwnAddressesInEitherFamily) {
    struct Case {
        // Without a "/bits" part the range is that single address.
        const char* range;
        const char* inside;
        const char* outside;
    } cases[] = {
        {"10.0.0.0/8", "10.255.1.2", "11.0.0.1"},
        {"127.0.0.2", "127.0.0.2", "127.0.0.3"},
        {"192.168.4.0/22", "192.168.7.255", "192.168.8.0"},
        {"0.0.0.0/0", "203.0.113.9", "::1"},
        {"10.0.0.0/8", "::ffff:10.9.9.9", "::ffff:11.0.0.1"},  // seen through a dual-stack socket
        {"fd00::/8", "fd12:3456::1", "fe80::1"},
        {"::1", "::1", "::2"},
        {"2001:db8::/32", "2001:db8:ffff::1", "2001:db9::1"},
    };
    for (const Case& c : cases) {
        CAddressRange range;
        std::string error;
        ASSERT_TRUE(ParseAddressRange(c.range, range, error)) << c.range << ": " << error;
        CNetAddress inside, outside;
        ASSERT_TRUE(ParseNumericAddress(c.inside, inside));
        ASSERT_TRUE(ParseNumericAddress(c.outside, outside));
        EXPECT_TRUE(range.Contains(inside)) << c.range << " " << c.inside;
        EXPECT_FALSE(range.Contains(outside)) << c.range << " " << c.outside;
    }
}

TEST(ServerOptions, HelpAndManualComeFromTheOneTable) {
    std::size_t count = 0;
    const CServerOption* table = ServerOptionTable(count);
    // With an empty table the loop below would check nothing and still pass.
    ASSERT_GT(count, 0u);
    const std::string usage = ServerUsage();
    const std::string manual = ServerManual();
    // Writes text the way the manual's source holds it: in roff a plain "-" may be set as a
    // hyphen, so "--port" has to appear as "\-\-port".
    auto roff = [](const std::string& text) {
        std::string out;
        for (char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
        return out;
    };
    for (std::size_t i = 0; i < count; ++i) {
        const CServerOption& option = table[i];
        // The two spaces belong to the match: a name mentioned within a sentence, after a single
        // space, does not count as the option's own entry.
        EXPECT_NE(usage.find(std::string("  ") + option.name), std::string::npos) << option.name;
        EXPECT_NE(manual.find("\\fB" + roff(option.name) + "\\fR"), std::string::npos) << option.name;
        // Every option the table lists is one the parser knows: given badly or well, it is
        // never "unknown".
        CServerOptions options;
        std::string error;
        // The result of the parse is ignored, since many of these calls are meant to fail: "--port
        // x" is a bad number and "--root x" repeats --root. What counts is that the reason is
        // something other than an unknown name.
        std::vector<std::string> args = {"--root", "r", option.name};
        if (option.argument) args.push_back("x");
        ParseServerOptions(args, nullptr, options, error);
        EXPECT_EQ(error.find("unknown option"), std::string::npos) << option.name << ": " << error;
    }
    // A man page has to open with its .TH title line, so nothing may be written before it.
    EXPECT_EQ(manual.compare(0, 4, ".TH "), 0);
}

// docs/server.md's table of options has one row per option of the table, and no other.
TEST(ServerOptions, TheGuidesTableListsEveryOptionAndNoOther) {
    std::ifstream guide(ZELKOR_SERVER_GUIDE);
    ASSERT_TRUE(guide) << ZELKOR_SERVER_GUIDE;
    std::set<std::string> documented;
    // Matches a table row that starts with an option in backquotes and captures the name alone: "|
    // `--port N` |" yields "--port", because [^`]* skips the argument. Names are limited to
    // lower-case letters and hyphens; an option with a digit in its name would need a wider
    // pattern.
    const std::regex row("^\\| `(--[a-z-]+)[^`]*`");
    for (std::string line; std::getline(guide, line);) {
        std::smatch match;
        if (std::regex_search(line, match, row)) documented.insert(match[1]);
    }
    std::size_t count = 0;
    const CServerOption* table = ServerOptionTable(count);
    std::set<std::string> options;
    for (std::size_t i = 0; i < count; ++i) options.insert(table[i].name);
    // Comparing whole sets catches both directions, an option without a row and a row whose option
    // is gone. The order of the rows does not matter.
    EXPECT_EQ(documented, options);
}
