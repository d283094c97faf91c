#include "server/LeaseFile.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace zelkor {
namespace {

constexpr char kRecordTag[] = "zelkor-lease ";
constexpr char kFreeRecord[] = "zelkor-lease free\n";
constexpr std::chrono::milliseconds kWatchStep{200};

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool TryLock(int fd, int kind) {
    while (::flock(fd, kind | LOCK_NB) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

std::string FirstLine(const char* path) {
    CUniqueFd file(::open(path, O_RDONLY | O_CLOEXEC));
    char text[128] = {};
    ssize_t n = file ? ::read(file.get(), text, sizeof text - 1) : -1;
    std::string line(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    return line.substr(0, line.find('\n'));
}

// This machine and PID namespace, in one word: a PID means the same process only within both.
// (A service may not see /proc/sys: the host name stands in for the boot ID there.)
const std::string& ThisMachine() {
    static const std::string s_machine = [] {
        std::string machine = FirstLine("/proc/sys/kernel/random/boot_id");
        if (machine.empty()) {
            char host[256] = {};
            ::gethostname(host, sizeof host - 1);
            machine = std::string("host:") + host;
        }
        char ns[64] = {};
        const ssize_t n = ::readlink("/proc/self/ns/pid", ns, sizeof ns - 1);
        if (n > 0) machine += "/" + std::string(ns, static_cast<std::size_t>(n));
        for (char& c : machine)
            if (c == ' ' || c == '\n') c = '_';
        return machine;
    }();
    return s_machine;
}

// The record as it is on the file system now, read through a description of its own so that
// no cache of an older open answers. Empty when the file is missing or empty.
bool ReadRecord(int dirFd, const std::string& name, std::string& record) {
    record.clear();
    CUniqueFd file(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) return errno == ENOENT;
    char text[256];
    ssize_t n;
    while ((n = ::pread(file.get(), text, sizeof text, 0)) < 0 && errno == EINTR) {}
    if (n < 0) return false;
    record.assign(text, static_cast<std::size_t>(n));
    return true;
}

// True when no holder stands behind the record: free (or empty: never held, or held by a
// server that kept no record), or written by a process of this machine that has ended.
bool RecordIsFree(const std::string& record) {
    if (record.empty() || record == kFreeRecord) return true;
    if (record.compare(0, sizeof kRecordTag - 1, kRecordTag) != 0) return false;
    const std::size_t machineStart = sizeof kRecordTag - 1;
    const std::size_t machineEnd = record.find(' ', machineStart);
    if (machineEnd == std::string::npos || record.compare(machineStart, machineEnd - machineStart, ThisMachine()) != 0)
        return false;
    const long pid = std::strtol(record.c_str() + machineEnd + 1, nullptr, 10);
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

std::string Trimmed(const std::string& record) { return record.substr(0, record.find('\n')); }

// Watches the records (name, record as first read) for up to LEASE_EXPIRY; true as soon as
// one of them changes, that is, when its holder renews it.
bool AnyRenewed(int dirFd, const std::vector<std::pair<std::string, std::string>>& watched) {
    const std::int64_t end = NowMs() + LEASE_EXPIRY.count();
    while (NowMs() < end) {
        std::this_thread::sleep_for(kWatchStep);
        for (const auto& [name, first] : watched) {
            std::string now;
            if (ReadRecord(dirFd, name, now) && now != first) return true;
        }
    }
    return false;
}

std::string NewNonce() {
    std::random_device random;
    return std::to_string(random()) + std::to_string(random());
}

// Writes through a description of its own, flushed: GlusterFS does not open a file again on
// a brick that restarted when the description holds a lock, so writes through the locked
// one would reach fewer bricks with every restart; and the mounts' caches (GlusterFS holds
// writes back) would keep a renewal from the others.
bool WriteWhole(int dirFd, const std::string& name, const std::string& record) {
    CUniqueFd file(::openat(dirFd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    return file && ::pwrite(file.get(), record.data(), record.size(), 0) == static_cast<ssize_t>(record.size()) &&
           ::ftruncate(file.get(), static_cast<off_t>(record.size())) == 0 && ::fdatasync(file.get()) == 0;
}

}  // namespace

CLeaseFile::Result CLeaseFile::Take(int dirFd, const char* name, std::string& held) {
    Release();
    CUniqueFd file;
    for (int attempt = 0; attempt < 20 && !file; ++attempt) {
        file.reset(::openat(dirFd, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (file && !TryLock(file.get(), LOCK_EX)) {
            if (errno == EWOULDBLOCK) {
                held = "its lock is taken";
                return Result::Held;
            }
            const int saved = errno;
            file.reset();
            errno = saved;
        }
        if (!file) {
            if (errno != ESTALE) return Result::Error;
            // Replaced through another mount: this one's cached name goes within a second.
            std::this_thread::sleep_for(kWatchStep);
            continue;
        }
        struct stat st;
        if (::fstat(file.get(), &st) != 0 || st.st_nlink == 0) file.reset();  // removed meanwhile
    }
    if (!file) {
        errno = EAGAIN;
        return Result::Error;
    }
    std::string record;
    if (!ReadRecord(dirFd, name, record)) return Result::Error;
    held.clear();
    if (!RecordIsFree(record)) {
        if (AnyRenewed(dirFd, {{name, record}})) {
            held = "its lock was free, but its holder renews it (" + Trimmed(record) +
                   "): the file system dropped the lock";
            return Result::Held;
        }
        held = Trimmed(record);  // a holder gone without a word: taken over
    }
    m_dir.reset(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    m_name = name;
    m_file = std::move(file);
    m_lost = false;
    if (!m_dir || !WriteRecord()) {
        const int saved = errno;
        m_file.reset();
        errno = saved;
        return Result::Error;
    }
    m_active = true;
    return Result::Taken;
}

bool CLeaseFile::WriteRecord() {
    static const std::string s_process = ThisMachine() + " " + std::to_string(::getpid()) + " " + NewNonce();
    std::string record = kRecordTag + s_process + " " + m_name + " " + std::to_string(++m_counter) + "\n";
    if (!WriteWhole(m_dir.get(), m_name, record)) return false;
    m_record = std::move(record);
    m_renewedAt = NowMs();
    return true;
}

bool CLeaseFile::Renew(std::string& problem) {
    if (!m_file) {
        problem = "not held";
        return false;
    }
    if (m_lost) {
        problem = m_lostWhy;
        return false;
    }
    std::string now;
    if (!ReadRecord(m_dir.get(), m_name, now)) {
        problem = std::string("cannot read ") + m_name + ": " + std::strerror(errno);
        return false;
    }
    if (now != m_record) {
        m_lostWhy = m_name + " was taken over by another process (" + Trimmed(now) + ")";
        m_lost = true;
        problem = m_lostWhy;
        return false;
    }
    // A description of its own meets the held lock, unless the file system dropped it.
    CUniqueFd probe(::openat(m_dir.get(), m_name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (probe && TryLock(probe.get(), LOCK_EX)) {
        m_file = std::move(probe);
        m_lockRetaken = true;
    }
    if (!WriteRecord()) {
        problem = std::string("cannot write ") + m_name + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool CLeaseFile::Valid(std::string& problem) const {
    if (!m_active) return true;
    if (m_lost) {
        problem = m_lostWhy;
        return false;
    }
    if (NowMs() - m_renewedAt > LEASE_STALE.count()) {
        problem = m_name + " not renewed for " + std::to_string(LEASE_STALE.count() / 1000) + " s";
        return false;
    }
    return true;
}

void CLeaseFile::Release() {
    if (!m_file) return;
    m_active = false;
    std::string now;
    if (!m_lost && ReadRecord(m_dir.get(), m_name, now) && now == m_record)
        WriteWhole(m_dir.get(), m_name, kFreeRecord);
    m_file.reset();
    m_dir.reset();
}

bool AnyLeaseLive(int dirFd, const std::vector<std::string>& names) {
    std::vector<std::pair<std::string, std::string>> watched;
    for (const std::string& name : names) {
        const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        // NFS makes flock a byte-range lock, and an exclusive one needs a descriptor open
        // for writing; read-only is the fall-back where that is refused.
        CUniqueFd file(::openat(dirFd, name.c_str(), O_RDWR | flags));
        if (!file && (errno == EACCES || errno == EPERM || errno == EROFS))
            file.reset(::openat(dirFd, name.c_str(), O_RDONLY | flags));
        if (!file) continue;
        if (!TryLock(file.get(), LOCK_EX) && errno == EWOULDBLOCK) return true;
        file.reset();
        std::string record;
        if (ReadRecord(dirFd, name, record) && !RecordIsFree(record)) watched.emplace_back(name, record);
    }
    return !watched.empty() && AnyRenewed(dirFd, watched);
}

}  // namespace zelkor
