// zelkor-server: the upload server for the ZELKOR control.
#include "server/ServerLog.h"
#include "server/ServerOptions.h"
#include "server/UploadServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The handler gets nothing but the signal number, so it finds the server here. Set once Start has
// succeeded, cleared when Run returns.
zelkor::CUploadServer* g_server = nullptr;

// Runs in the middle of whatever a thread was doing, so Stop must keep to async-signal-safe calls:
// no locks, no allocation, no logging.
extern "C" void OnStopSignal(int) {
    if (g_server) g_server->Stop();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    zelkor::CServerOptions options;
    std::string error;
    switch (zelkor::ParseServerOptions(args, std::getenv("ZELKOR_ACCESS_CODE"), options, error)) {
    case zelkor::ParseResult::Help:
        std::fputs(zelkor::ServerUsage().c_str(), stdout);
        return 0;
    case zelkor::ParseResult::Version:
        std::printf("%s\n", zelkor::ServerVersion().c_str());
        return 0;
    case zelkor::ParseResult::Error:
        std::fprintf(stderr, "zelkor-server: %s\nTry 'zelkor-server --help'.\n", error.c_str());
        // 2 marks a wrong command line, 1 a server that could not start or lost its lease.
        return 2;
    case zelkor::ParseResult::Run:
        break;
    }

    zelkor::CLogSettings log;
    log.format = options.jsonLog ? zelkor::LogFormat::Json : zelkor::LogFormat::Text;
    log.minimum = options.debugLog ? zelkor::LogLevel::Debug : zelkor::LogLevel::Info;
    // The journal stamps each line itself, so ours would be doubled.
    log.timestamps = !zelkor::StderrIsJournal(std::getenv("JOURNAL_STREAM"));
    zelkor::ConfigureLog(log);

    // Writing to a socket the client has closed then fails with EPIPE instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    zelkor::CUploadServer server;
    if (!server.Start(options, error)) {
        std::fprintf(stderr, "zelkor-server: %s\n", error.c_str());
        return 1;
    }
    // Before the handlers are installed, so the first signal they catch finds the server.
    g_server = &server;
    struct sigaction action{};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    std::printf("listening %s\n", server.ListenAddress().c_str());
    if (!server.MetricsAddress().empty()) std::printf("metrics %s\n", server.MetricsAddress().c_str());
    if (!server.HttpAddress().empty()) std::printf("http %s\n", server.HttpAddress().c_str());
    // Into a pipe stdout is block-buffered; without the flush a waiting reader would not see the
    // addresses while Run blocks.
    std::fflush(stdout);
    zelkor::CLogEvent start("start");
    start.Outcome("serving").Field("root", zelkor::LogSafe(options.root)).Field("listen", server.ListenAddress());
    if (!server.MetricsAddress().empty()) start.Field("metrics", server.MetricsAddress());
    if (!server.HttpAddress().empty()) start.Field("http", server.HttpAddress());
    start
        .Text("serving " + zelkor::LogSafe(options.root) + " on " + server.ListenAddress() +
              (server.MetricsAddress().empty() ? std::string() : ", metrics on " + server.MetricsAddress()) +
              (server.HttpAddress().empty() ? std::string() : ", http uploads on " + server.HttpAddress()))
        .Write();
    server.Run();
    // A signal that comes after this does nothing, rather than reach a server about to be
    // destroyed.
    g_server = nullptr;
    if (server.LeaseLost()) {
        zelkor::CLogEvent("stop")
            .Level(zelkor::LogLevel::Warning)
            .Outcome("lease lost")
            .Text("stopped: lease lost")
            .Write();
        return 1;
    }
    zelkor::CLogEvent("stop").Outcome("stopped").Text("stopped").Write();
    return 0;
}
