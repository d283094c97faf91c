// The real zelkor-server binary as a child process: standard output through a pipe,
// standard error in a file, optionally started through a wrapper command (prlimit, setpriv).
#pragma once

#include "server/UniqueFd.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace zelkor {
namespace test {

class CServerProcess {
public:
    // wrapper: a command line that ends by running the program given after it (for example
    // {"/usr/bin/prlimit", "--nproc=4"}); extraEnv: "NAME=value" entries added to the
    // environment. ZELKOR_ACCESS_CODE is taken from envAccessCode only, JOURNAL_STREAM from
    // extraEnv only.
    CServerProcess(const std::vector<std::string>& args, const std::string& errFile,
                   const char* envAccessCode = nullptr, const std::vector<std::string>& wrapper = {},
                   const std::vector<std::string>& extraEnv = {});
    ~CServerProcess();
    CServerProcess(const CServerProcess&) = delete;
    CServerProcess& operator=(const CServerProcess&) = delete;

    // One line of standard output (with its newline), or what came before it closed or the time ran out.
    std::string ReadLine(int timeoutMs);
    std::string ReadAll(int timeoutMs);
    // Exit status (128 + signal when killed), or -1 when still running after the time.
    int Wait(int timeoutMs);
    void Signal(int sig);
    pid_t Pid() const { return m_pid; }
    // The port of its "listening 127.0.0.1:PORT" line, or -1.
    int ReadListeningPort(int timeoutMs) { return ReadPortLine("listening", timeoutMs); }
    // The port of the next line, "WORD 127.0.0.1:PORT" ("metrics" follows "listening"), or -1.
    int ReadPortLine(const std::string& word, int timeoutMs);

private:
    pid_t m_pid = -1;
    CUniqueFd m_out;
};

}  // namespace test
}  // namespace zelkor
