/*
 * Keeps the root's byte and file totals under the site's limits while uploads run at once. Open
 * walks the tree for a starting count; Claim tests a new upload against used plus reserved amounts
 * and reserves its share; Published trades that reservation for real use, and dropping a claim
 * gives it back through Release. The totals sit behind m_mutex, which is not recursive, so a claim
 * has to be dropped before the lock is taken. Without a quota the counting is skipped, and the
 * size and no-replace checks alone apply.
 */
#include "server/WriteRules.h"

#include "server/FileStore.h"
#include "server/NameRules.h"
#include "server/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelkor {
namespace {

struct CUse {
    std::int64_t bytes = 0, files = 0;
};

// Every plain file below the folder but the server's temporaries and lock files; links
// are not followed.
bool CountIn(int dirFd, CUse& use) {
    // Opening "." afresh gives the listing its own read position and a descriptor that closedir
    // may close, so the caller's dirFd stays usable for fstatat and openat below.
    int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return false;
    DIR* list = ::fdopendir(listFd);
    if (!list) {
        ::close(listFd);
        return false;
    }
    bool ok = true;
    while (dirent* entry = ::readdir(list)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || IsTemporaryName(name)) continue;
        struct stat st;
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
        if (S_ISREG(st.st_mode)) {
            use.bytes += st.st_size;
            ++use.files;
        } else if (S_ISDIR(st.st_mode)) {
            CUniqueFd sub(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            // CountIn stands before ok in the chain, so the walk goes on after an earlier failure,
            // yet one unreadable folder still makes the whole count fail.
            ok = sub && CountIn(sub.get(), use) && ok;
        }
    }
    ::closedir(list);
    return ok;
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// These texts reach HTTP clients too, as the body of a refusal, besides the log.
const char* WriteRuleReason(WriteRule rule) {
    switch (rule) {
    case WriteRule::None: return "";
    case WriteRule::MaxFileSize: return "size above --max-file-size";
    case WriteRule::QuotaBytes: return "over --quota-bytes";
    case WriteRule::QuotaFiles: return "over --quota-files";
    case WriteRule::NoReplace: return "exists, --no-replace";
    }
    return "";
}

const char* WriteRuleLabel(WriteRule rule) {
    switch (rule) {
    case WriteRule::None: return "none";
    case WriteRule::MaxFileSize: return "max_file_size";
    case WriteRule::QuotaBytes: return "quota_bytes";
    case WriteRule::QuotaFiles: return "quota_files";
    case WriteRule::NoReplace: return "no_replace";
    }
    return "none";
}

CWriteClaim& CWriteClaim::operator=(CWriteClaim&& other) noexcept {
    if (this != &other) {
        // The reservation held so far goes back first; overwriting it would leave its bytes
        // reserved for good. Clearing other.m_rules then keeps the same amounts from being
        // released twice.
        Drop();
        m_rules = other.m_rules;
        m_bytes = other.m_bytes;
        m_files = other.m_files;
        other.m_rules = nullptr;
    }
    return *this;
}

void CWriteClaim::Drop() {
    if (m_rules) m_rules->Release(m_bytes, m_files);
    m_rules = nullptr;
    m_bytes = m_files = 0;
}

CWriteRules::CWriteRules(const CWriteLimits& limits, IServerMetrics& metrics) : m_limits(limits), m_metrics(metrics) {}

bool CWriteRules::Open(const CFileStore& store, std::string& error) {
    if (!m_limits.HasQuota()) return true;
    m_store = &store;
    std::lock_guard<std::mutex> lock(m_mutex);
    CUse use;
    if (!CountIn(store.RootFd(), use)) {
        error = std::string("cannot count the root's files for the quota: ") + std::strerror(errno);
        return false;
    }
    m_usedBytes = use.bytes;
    m_usedFiles = use.files;
    m_lastRecount = NowMs();
    m_metrics.RootUse(m_usedBytes, m_usedFiles);
    return true;
}

void CWriteRules::Recount() {
    const std::int64_t now = NowMs();
    if (!m_store || now - m_lastRecount < 1000) return;
    // Stamped before the walk, so a count that fails also waits out its second.
    m_lastRecount = now;
    CUse use;
    if (!CountIn(m_store->RootFd(), use)) return;  // keep the last count rather than guess low
    m_usedBytes = use.bytes;
    m_usedFiles = use.files;
    m_metrics.RootUse(m_usedBytes, m_usedFiles);
}

// Replacing 500 bytes with 700 reserves 200 bytes and no file; replacing them with 300 reserves 0
// bytes, and Published subtracts the 200 freed. A copy or a new name reserves its full size and
// one file.
WriteRule CWriteRules::Claim(std::int64_t size, std::int64_t existingSize, bool replaces, CWriteClaim& claim) {
    claim.Drop();
    WriteRule refused = WriteRule::None;
    // A replacement that shrinks its file frees bytes only once it is published.
    const std::int64_t bytes = replaces && existingSize >= 0 ? std::max<std::int64_t>(0, size - existingSize) : size;
    const std::int64_t files = replaces && existingSize >= 0 ? 0 : 1;
    if (size > m_limits.maxFileSize) {
        refused = WriteRule::MaxFileSize;
    } else if (m_limits.noReplace && replaces && existingSize >= 0) {
        refused = WriteRule::NoReplace;
    } else if (m_limits.HasQuota()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto over = [&] {
            if (m_limits.quotaBytes > 0 && m_usedBytes + m_reservedBytes + bytes > m_limits.quotaBytes)
                return WriteRule::QuotaBytes;
            if (m_limits.quotaFiles > 0 && m_usedFiles + m_reservedFiles + files > m_limits.quotaFiles)
                return WriteRule::QuotaFiles;
            return WriteRule::None;
        };
        // Reservations count as if stored: with a quota of 1000, 600 used and 300 reserved, a
        // claim of 200 makes 1100 and is refused unless the recount finds less in use.
        refused = over();
        if (refused != WriteRule::None) {
            Recount();  // files may have been taken away since
            refused = over();
        }
        if (refused == WriteRule::None) {
            m_reservedBytes += bytes;
            m_reservedFiles += files;
            claim.m_bytes = bytes;
            claim.m_files = files;
        }
    }
    if (refused != WriteRule::None) {
        m_metrics.WriteRefused(refused);
        return refused;
    }
    // Set without a quota too, with zero amounts, so Held tells that the rules were asked.
    claim.m_rules = this;
    return WriteRule::None;
}

void CWriteRules::Release(std::int64_t bytes, std::int64_t files) {
    if (!m_limits.HasQuota()) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reservedBytes -= bytes;
    m_reservedFiles -= files;
}

void CWriteRules::Published(CWriteClaim& claim, std::int64_t size, std::int64_t replacedSize) {
    // Drop calls Release, which locks m_mutex itself; called under the lock below it would
    // deadlock.
    claim.Drop();
    if (!m_limits.HasQuota()) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_usedBytes += size - (replacedSize >= 0 ? replacedSize : 0);
    m_usedFiles += replacedSize >= 0 ? 0 : 1;
    m_metrics.RootUse(m_usedBytes, m_usedFiles);
}

std::int64_t CWriteRules::UsedBytes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_usedBytes;
}

std::int64_t CWriteRules::UsedFiles() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_usedFiles;
}

}  // namespace zelkor
