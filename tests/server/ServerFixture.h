// An in-process server on a free loopback port with its root in a fresh sandbox.
#pragma once

#include "server/NameRules.h"
#include "server/UploadServer.h"
#include "tests/server/TestClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace zelkor {
namespace test {

class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override { StartServer(); }
    void TearDown() override { StopServer(); }

    void StartServer(CServerOptions options = CServerOptions()) {
        StopServer();
        options.root = m_sandbox.Root();
        options.port = 0;
        if (options.accessCode.empty()) options.accessCode = ZELKOR_TEST_ACCESS_CODE;
        m_server = std::make_unique<CUploadServer>();
        std::string error;
        ASSERT_TRUE(m_server->Start(options, error)) << error;
        m_thread = std::thread([this] { m_server->Run(); });
    }
    void StopServer() {
        if (!m_server) return;
        m_server->Stop();
        m_thread.join();
        m_server.reset();
    }
    CTestClient& Connect(CTestClient& client) {
        EXPECT_TRUE(client.Connect(m_server->Port()));
        return client;
    }
    std::string Stored(const std::string& relative) const { return ReadFile(m_sandbox.Root() + "/" + relative); }
    bool Exists(const std::string& relative) const {
        struct stat st;
        return ::lstat((m_sandbox.Root() + "/" + relative).c_str(), &st) == 0;
    }
    // True when no temporary is left anywhere in the sandbox, waiting a little for a
    // connection thread that is still winding down.
    bool NoTemporaryLeft() const {
        for (int i = 0; i < 200; ++i) {
            bool found = false;
            for (const std::string& path : m_sandbox.List())
                found = found || IsTemporaryName(path.substr(path.rfind('/') + 1));
            if (!found) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    CTempSandbox m_sandbox;
    std::unique_ptr<CUploadServer> m_server;
    std::thread m_thread;
};

}  // namespace test
}  // namespace zelkor
