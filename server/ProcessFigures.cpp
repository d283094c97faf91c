/*
 * Builds Prometheus metric families by hand from what Linux reports about this process.
 * NoteProcessStart stores the start time in an atomic, and ProcessFamilies reads it back and then
 * queries /proc, getrlimit and sysconf anew on every call. A source that cannot be read leaves its
 * families out of the result instead of reporting a false zero.
 */
#include "server/ProcessFigures.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace zelkor {
namespace {

// Stays 0 until NoteProcessStart runs, and a scrape before that reports 0. Atomic, so a scrape on
// another thread reads a whole value.
std::atomic<double> g_startTime{0};

// Makes a family with one unlabelled sample. The value goes into the member that matches the type,
// since that is the one the serializer reads; anything but Counter lands in the gauge, so pass
// only Counter or Gauge.
prometheus::MetricFamily Family(const char* name, const char* help, prometheus::MetricType type, double value) {
    prometheus::MetricFamily family;
    family.name = name;
    family.help = help;
    family.type = type;
    prometheus::ClientMetric metric;
    if (type == prometheus::MetricType::Counter)
        metric.counter.value = value;
    else
        metric.gauge.value = value;
    family.metric.push_back(metric);
    return family;
}

// Entries of /proc/self/fd, less the one this count opens.
double OpenDescriptors() {
    DIR* dir = ::opendir("/proc/self/fd");
    // Negative means unknown; ProcessFamilies then leaves the family out.
    if (!dir) return -1;
    int count = 0;
    while (dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(dir);
    // With 0, 1 and 2 open, opendir adds a fourth entry: 4 counted, 3 returned.
    return count - 1;
}

// The numbers mean something only when ok is true; each early return in ReadStat leaves it false.
struct CStat {
    double cpuSeconds = 0, threads = 0, virtualBytes = 0, residentBytes = 0;
    bool ok = false;
};

// /proc/self/stat: the fields after the command's closing parenthesis (proc(5)).
CStat ReadStat() {
    CStat stat;
    // The "e" sets close-on-exec, so a program started meanwhile by another thread does not
    // inherit the descriptor.
    FILE* file = std::fopen("/proc/self/stat", "re");
    if (!file) return stat;
    char line[1024];
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    // The last parenthesis, because a command name may itself contain spaces and parentheses: in
    // "7 (a) b) S 1" the fields start after "b)".
    const char* after = read ? std::strrchr(line, ')') : nullptr;
    if (!after) return stat;
    // These receive the conversions without a star. Starred ones are skipped and not counted by
    // sscanf, so a result of 5 means all were read.
    unsigned long utime = 0, stime = 0, vsize = 0;
    long threads = 0, rss = 0;
    // Fields 3 on: state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt
    // utime stime cutime cstime priority nice num_threads itrealvalue starttime vsize rss.
    if (std::sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu %*d %*d %*d %*d %ld %*d %*u %lu %ld",
                    &utime, &stime, &threads, &vsize, &rss) != 5)
        return stat;
    // CPU times come in clock ticks: at 100 a second, utime 250 and stime 50 give 3 seconds.
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    stat.cpuSeconds = (utime + stime) / ticks;
    stat.threads = static_cast<double>(threads);
    stat.virtualBytes = static_cast<double>(vsize);
    // rss counts pages: 1000 pages of 4096 bytes are 4096000 bytes.
    stat.residentBytes = static_cast<double>(rss) * static_cast<double>(::sysconf(_SC_PAGESIZE));
    stat.ok = true;
    return stat;
}

}  // namespace

void NoteProcessStart() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    g_startTime = static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

std::vector<prometheus::MetricFamily> ProcessFamilies() {
    using prometheus::MetricType;
    std::vector<prometheus::MetricFamily> families;
    families.push_back(Family("process_start_time_seconds", "Start time of the process since the epoch, in seconds.",
                              MetricType::Gauge, g_startTime));
    const double open = OpenDescriptors();
    if (open >= 0) families.push_back(Family("process_open_fds", "Open file descriptors.", MetricType::Gauge, open));
    // rlim_cur is the soft limit, the one at which opening another descriptor fails.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0)
        families.push_back(Family("process_max_fds", "Most file descriptors the process may open.", MetricType::Gauge,
                                  static_cast<double>(limit.rlim_cur)));
    const CStat stat = ReadStat();
    // One read fills the four figures below, so they appear or go missing together.
    if (stat.ok) {
        families.push_back(Family("process_cpu_seconds_total", "User and system CPU time, in seconds.",
                                  MetricType::Counter, stat.cpuSeconds));
        families.push_back(Family("process_threads", "Threads of the process.", MetricType::Gauge, stat.threads));
        families.push_back(Family("process_resident_memory_bytes", "Resident memory, in bytes.", MetricType::Gauge,
                                  stat.residentBytes));
        families.push_back(Family("process_virtual_memory_bytes", "Virtual memory, in bytes.", MetricType::Gauge,
                                  stat.virtualBytes));
    }
    return families;
}

}  // namespace zelkor
