// Runs the site's stored-file hook (--on-stored CMD) for each published file, off the
// upload's path: uploads only queue their event, one thread runs the hooks one after
// another in the order the files were published. The queue is bounded and each run has a
// time-out, so a hook that hangs, fails or cannot keep up never slows or fails an upload;
// every run that does not succeed, and every event dropped, is counted and logged.
#pragma once

#include "server/Metrics.h"
#include "server/StoredEvent.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zelkor {

struct CHookConfig {
    std::string command;           // run as /bin/sh -c COMMAND, the event as JSON on its standard input
    std::size_t queueLimit = 1000;  // events waiting beyond the one running; more are dropped
    std::chrono::milliseconds timeout{30000};
};

class CHookRunner {
public:
    explicit CHookRunner(CHookConfig config, IServerMetrics& metrics = NoMetrics());
    CHookRunner(const CHookRunner&) = delete;
    CHookRunner& operator=(const CHookRunner&) = delete;
    // Stop with no grace: a hook still running is killed.
    ~CHookRunner();

    // Starts the thread that runs the hooks.
    bool Start(std::string& error);

    // Queues the event and returns at once; a full queue drops it (counted and logged).
    void Post(CStoredEvent event);

    // Takes no more events; the hook running now has grace to end, then its process group
    // is killed; events still queued are dropped, each logged.
    void Stop(std::chrono::milliseconds grace);

private:
    void RunAll();
    // Runs one hook to its end, its time-out or the stop deadline.
    HookResult RunOne(const CStoredEvent& event);
    void Dropped(const CStoredEvent& event, const char* why);

    const CHookConfig m_config;
    IServerMetrics& m_metrics;
    std::vector<std::string> m_environment;  // the server's, less the access code
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<CStoredEvent> m_queue;
    bool m_stopping = false;
    std::chrono::steady_clock::time_point m_stopDeadline{};
    std::thread m_thread;
};

}  // namespace zelkor
