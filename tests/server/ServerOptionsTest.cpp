#include "server/ServerOptions.h"

#include <gtest/gtest.h>

using namespace zelkor;

TEST(ServerOptions, ReadsEveryOptionInBothSpellings) {
    CServerOptions options;
    std::string error;
    ASSERT_EQ(ParseServerOptions({"--root", "/srv/up", "--port=0", "--bind", "0.0.0.0", "--access-code=abc123",
                                  "--max-file-size", "1048576", "--max-clients=3", "--idle-timeout", "5"},
                                 nullptr, options, error),
              ParseResult::Run)
        << error;
    EXPECT_EQ(options.root, "/srv/up");
    EXPECT_EQ(options.port, 0);
    EXPECT_EQ(options.bindAddress, "0.0.0.0");
    EXPECT_EQ(options.accessCode, "abc123");
    EXPECT_EQ(options.maxFileSize, 1048576);
    EXPECT_EQ(options.maxClients, 3);
    EXPECT_EQ(options.idleTimeoutSeconds, 5);
}

TEST(ServerOptions, DefaultsAreLoopbackPort10001AndTheBuildAccessCode) {
    CServerOptions options;
    std::string error;
    ASSERT_EQ(ParseServerOptions({"--root", "r"}, nullptr, options, error), ParseResult::Run);
    EXPECT_EQ(options.bindAddress, "127.0.0.1");
    EXPECT_EQ(options.port, 10001);
    EXPECT_EQ(options.accessCode, ZELKOR_TEST_ACCESS_CODE);
    EXPECT_EQ(options.idleTimeoutSeconds, 600);
    ASSERT_EQ(ParseServerOptions({"--root", "r"}, "fromenv", options, error), ParseResult::Run);
    EXPECT_EQ(options.accessCode, "fromenv");
    ASSERT_EQ(ParseServerOptions({"--root", "r", "--access-code", "given"}, "fromenv", options, error),
              ParseResult::Run);
    EXPECT_EQ(options.accessCode, "given");
}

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
        {"--root", "r", "--port", "1", "--port=2"},
    };
    for (const auto& args : bad) {
        CServerOptions options;
        std::string error;
        EXPECT_EQ(ParseServerOptions(args, nullptr, options, error), ParseResult::Error) << args.size();
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find("twenty-characters-xx"), std::string::npos) << "the code is a secret";
    }
}

TEST(ServerOptions, HelpDocumentsEveryOption) {
    CServerOptions options;
    std::string error;
    EXPECT_EQ(ParseServerOptions({"--help"}, nullptr, options, error), ParseResult::Help);
    const std::string usage = ServerUsage();
    for (const char* option : {"--root", "--port", "--bind", "--access-code", "--max-file-size", "--max-clients",
                               "--idle-timeout", "--help", "ZELKOR_ACCESS_CODE"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}
