/*
 * Passes stored-file events from the uploading threads to one worker thread, which starts a shell
 * for each and waits for its end. Post puts events in m_queue, RunAll takes them out one at a
 * time, and RunOne feeds the event to the hook, collects its output and turns the way it ended
 * into a HookResult. m_mutex guards the queue, m_stopping and the stop deadline; it is not held
 * while a hook runs, so Post need not wait for one. Stop joins the worker first and then drops
 * what is still queued.
 */
#include "server/HookRunner.h"

#include "server/ServerLog.h"
#include "server/UniqueFd.h"

#include <cerrno>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zelkor {
namespace {

constexpr std::size_t kOutputKept = 1024;  // of the hook's output, for the log line of a failure

std::string ExitText(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("killed by signal ") + std::to_string(WTERMSIG(status));
    return "ended";
}

// The first line of what the hook printed, made safe for the log.
std::string FirstLine(const std::string& output) {
    std::string line = output.substr(0, output.find('\n'));
    return LogSafe(line);
}

}  // namespace

CHookRunner::CHookRunner(CHookConfig config, IServerMetrics& metrics)
    : m_config(std::move(config)), m_metrics(metrics) {
    // The hook is the site's program: it gets the server's environment but never the code.
    static const char kCode[] = "ZELKOR_ACCESS_CODE=";
    // The environment is copied once, so later changes to the server's do not reach the hooks. The
    // comparison includes the "=", so a longer variable name that merely begins the same way is
    // kept.
    for (char** entry = environ; entry && *entry; ++entry)
        if (std::strncmp(*entry, kCode, sizeof kCode - 1) != 0) m_environment.emplace_back(*entry);
}

CHookRunner::~CHookRunner() { Stop(std::chrono::milliseconds(0)); }

bool CHookRunner::Start(std::string& error) {
    try {
        m_thread = std::thread(&CHookRunner::RunAll, this);
    } catch (const std::exception& e) {
        error = std::string("cannot start the hook thread: ") + e.what();
        return false;
    }
    return true;
}

void CHookRunner::Post(CStoredEvent event) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The running event has already left the queue: with a limit of 1000, one may run while 1000
    // wait, and the next is dropped. The lock is released before Dropped, so that logging does not
    // hold up other threads.
    if (m_stopping || m_queue.size() >= m_config.queueLimit) {
        const char* why = m_stopping ? "server stopping" : "queue full";
        lock.unlock();
        Dropped(event, why);
        return;
    }
    m_queue.push_back(std::move(event));
    m_metrics.HookQueueLength(m_queue.size());
    lock.unlock();
    m_wake.notify_one();
}

void CHookRunner::Stop(std::chrono::milliseconds grace) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the first call sets the deadline. A later one, such as the destructor's after an
        // explicit Stop, finds no thread to join and an empty queue.
        if (!m_stopping) {
            m_stopping = true;
            m_stopDeadline = std::chrono::steady_clock::now() + grace;
        }
    }
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
    std::deque<CStoredEvent> left;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        left.swap(m_queue);
        m_metrics.HookQueueLength(0);
    }
    for (const CStoredEvent& event : left) Dropped(event, "server stopping");
}

void CHookRunner::Dropped(const CStoredEvent& event, const char* why) {
    m_metrics.HookEnded(HookResult::Dropped);
    CLogEvent("hook", event.client)
        .Level(LogLevel::Warning)
        .Outcome("dropped")
        .Field("name", LogSafe(event.path))
        .Field("reason", std::string(why))
        .Text("on-stored hook for \"" + LogSafe(event.path) + "\" not run (" + why + ")")
        .Write();
}

void CHookRunner::RunAll() {
    // A hook that exits before reading its input must not take the server down with SIGPIPE.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    for (;;) {
        CStoredEvent event;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping) return;  // what is left is dropped by Stop
            event = std::move(m_queue.front());
            m_queue.pop_front();
            m_metrics.HookQueueLength(m_queue.size());
        }
        m_metrics.HookEnded(RunOne(event));
    }
}

HookResult CHookRunner::RunOne(const CStoredEvent& event) {
    const std::string name = LogSafe(event.path);
    auto logFailure = [&](const std::string& why, const std::string& output, const char* outcome) {
        CLogEvent line("hook", event.client);
        line.Level(LogLevel::Warning).Outcome(outcome).Field("name", name).Field("reason", why);
        std::string text = "on-stored hook for \"" + name + "\" " + outcome + " (" + why + ")";
        if (!output.empty()) {
            line.Field("output", FirstLine(output));
            text += ": " + FirstLine(output);
        }
        line.Text(text).Write();
    };

    int inPipe[2], outPipe[2];
    // Close-on-exec keeps these ends out of other programs the server may start; a stray copy of a
    // write end would keep its reader from seeing the end of the data.
    if (::pipe2(inPipe, O_CLOEXEC) != 0) {
        logFailure(std::string("cannot make a pipe: ") + std::strerror(errno), "", "failed");
        return HookResult::Failed;
    }
    CUniqueFd inRead(inPipe[0]), inWrite(inPipe[1]);
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        logFailure(std::string("cannot make a pipe: ") + std::strerror(errno), "", "failed");
        return HookResult::Failed;
    }
    CUniqueFd outRead(outPipe[0]), outWrite(outPipe[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inRead.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // no socket or lock of the server goes along
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A new program inherits the signal mask and the ignored signals of the thread that starts it.
    // The empty mask undoes the block set in RunAll, and the defaults undo what the server may
    // have ignored.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);  // its own group: a time-out kills what it started too
    // Without its flag, each of the attributes set above would be passed over.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                               const_cast<char*>(m_config.command.c_str()), nullptr};
    std::vector<char*> envp;
    // The pointers lead into m_environment, which stays unchanged after the constructor.
    for (std::string& entry : m_environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const auto started = std::chrono::steady_clock::now();
    const int spawned = ::posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The hook has its own copies now. If the server kept outWrite open, outRead would never
    // report the end of the output.
    inRead.reset();
    outWrite.reset();
    // posix_spawn returns the error number instead of setting errno. It fails only when the shell
    // cannot be started: a command the shell does not find shows up later as "exit 127".
    if (spawned != 0) {
        logFailure(std::string("cannot start /bin/sh: ") + std::strerror(spawned), "", "failed");
        return HookResult::Failed;
    }

    // The event is a few hundred bytes, far below a pipe's buffer: this write does not wait.
    const std::string json = StoredEventJson(event);
    ::fcntl(inWrite.get(), F_SETFL, O_NONBLOCK);
    ssize_t ignored = ::write(inWrite.get(), json.data(), json.size());
    (void)ignored;  // a hook that does not read its input is free not to
    // Closing the pipe gives the hook the end of its input; one that reads to the end would
    // otherwise wait until its time-out.
    inWrite.reset();

    std::string output;
    const auto deadline = started + m_config.timeout;
    int status = 0;
    for (;;) {
        // The shell's exit ends the run, not the closing of the output, so a background process
        // that still holds the pipe does not delay the next hook.
        if (::waitpid(pid, &status, WNOHANG) == pid) break;
        const auto now = std::chrono::steady_clock::now();
        bool stopping;
        std::chrono::steady_clock::time_point stopDeadline;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            stopping = m_stopping;
            stopDeadline = m_stopDeadline;
        }
        // The earlier limit wins. With a time-out of 30 s and Stop called 25 s into the run, a
        // grace of 2 s has the hook killed at 27 s as "server stopping"; a grace of 10 s lets it
        // reach 30 s, where it counts as timed out.
        const bool late = now >= deadline;
        if (late || (stopping && now >= stopDeadline)) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            if (late) {
                char limit[48];
                std::snprintf(limit, sizeof limit, "ran longer than %.1f s", m_config.timeout.count() / 1000.0);
                logFailure(limit, output, "timed out");
                return HookResult::TimedOut;
            }
            logFailure("server stopping", output, "killed");
            return HookResult::Dropped;
        }
        // Output is read as it comes (a hook that fills its pipe would otherwise wait for ever);
        // once it is closed, the exit is looked for every 20 ms.
        constexpr int kWaitMs = 20;
        pollfd fd{outRead.get(), POLLIN, 0};
        if (outRead && ::poll(&fd, 1, kWaitMs) > 0) {
            char buffer[4096];
            ssize_t n = ::read(outRead.get(), buffer, sizeof buffer);
            // Reading goes on past the limit and the surplus is thrown away, so the hook never
            // blocks on a full pipe. With 1000 bytes kept, a read of 200 adds only 24.
            if (n > 0 && output.size() < kOutputKept)
                output.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), kOutputKept - output.size()));
            // A pipe at its end makes poll return at once each time; closing it here switches to
            // the plain 20 ms wait instead of a busy loop.
            if (n == 0) outRead.reset();
        } else if (!outRead) {
            ::poll(nullptr, 0, kWaitMs);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        CLogEvent("hook", event.client)
            .Level(LogLevel::Debug)
            .Outcome("succeeded")
            .Field("name", name)
            .Field("seconds", seconds)
            .Text("on-stored hook for \"" + name + "\" succeeded")
            .Write();
        return HookResult::Succeeded;
    }
    logFailure(ExitText(status), output, "failed");
    return HookResult::Failed;
}

}  // namespace zelkor
