/*
 * Spawns the server binary with its standard output on a pipe, reads that pipe line by line and
 * collects the exit status. Output is consumed as it is read, so callers must ask for lines in the
 * order the server prints them. The process id is shared state: Wait resets it once the child has
 * been reaped, and the destructor kills only a child that still has one.
 */
#include "tests/server/ServerProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace zelkor {
namespace test {

CServerProcess::CServerProcess(const std::vector<std::string>& args, const std::string& errFile,
                               const char* envAccessCode, const std::vector<std::string>& wrapper,
                               const std::vector<std::string>& extraEnv) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The wrapper's words come first, so argv[0] is the wrapper if there is one and the server
    // binary otherwise. posix_spawn does not search PATH, hence the wrapper needs a full path.
    std::vector<std::string> all = wrapper;
    all.push_back(ZELKOR_SERVER_BINARY);
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of all, so that vector must not change before the spawn; envp
    // depends on envText in the same way.
    for (std::string& a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "ZELKOR_ACCESS_CODE=", 19) != 0 && std::strncmp(*e, "JOURNAL_STREAM=", 15) != 0)
            envText.push_back(*e);
    if (envAccessCode) envText.push_back(std::string("ZELKOR_ACCESS_CODE=") + envAccessCode);
    envText.insert(envText.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent has just closed its copy of the write end. While that stayed open, ReadLine would
    // never see end of file after the child exits and would wait out its timeout.
    m_out.reset(out[0]);
}

CServerProcess::~CServerProcess() {
    // After Wait has reaped the child the id is -1, and kill with -1 would signal every process
    // the user may signal.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        Wait(5000);
    }
}

// Takes one byte at a time so that nothing behind the newline leaves the pipe; the next call finds
// it there. The timeout applies to each byte, not to the whole line.
std::string CServerProcess::ReadLine(int timeoutMs) {
    std::string line;
    char c;
    while (line.find('\n') == std::string::npos) {
        pollfd fd{m_out.get(), POLLIN, 0};
        if (::poll(&fd, 1, timeoutMs) <= 0 || ::read(m_out.get(), &c, 1) != 1) break;
        line += c;
    }
    return line;
}

// Ends at the first empty result, meaning end of file or timeout. A blank line does not stop it,
// because its newline makes it non-empty.
std::string CServerProcess::ReadAll(int timeoutMs) {
    std::string text, line;
    while (!(line = ReadLine(timeoutMs)).empty()) text += line;
    return text;
}

// Asks without blocking every 5 ms, and at least once even with a timeout of 0. A child ended by
// SIGKILL (9) gives 128 + 9 = 137.
int CServerProcess::Wait(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void CServerProcess::Signal(int sig) { ::kill(m_pid, sig); }

int CServerProcess::ReadPortLine(const std::string& word, int timeoutMs) {
    const std::string line = ReadLine(timeoutMs);
    const std::string prefix = word + " 127.0.0.1:";
    if (line.compare(0, prefix.size(), prefix) != 0) return -1;
    return std::atoi(line.c_str() + prefix.size());
}

}  // namespace test
}  // namespace zelkor
