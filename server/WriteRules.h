// The site's rules about what may be written under the root: a largest file, a quota of
// bytes and of files for the whole root, and "never replace a stored file". Every upload
// path (the control's protocol, HTTP uploads) asks here before its first byte is written
// and reports here once its file is published, so one owner counts the root's use.
#pragma once

#include "server/Metrics.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace zelkor {

class CFileStore;

struct CWriteLimits {
    std::int64_t maxFileSize = 2147483647;  // the protocol's own limit
    std::int64_t quotaBytes = 0;            // 0: no quota
    std::int64_t quotaFiles = 0;            // 0: no quota
    bool noReplace = false;
    bool HasQuota() const { return quotaBytes > 0 || quotaFiles > 0; }
};

// "size above --max-file-size", ... : the reason a log line gives.
const char* WriteRuleReason(WriteRule rule);
// "max_file_size", ... : the metrics label.
const char* WriteRuleLabel(WriteRule rule);

class CWriteRules;

// One upload's hold on the root, from its check to its publication: the bytes and the file
// it may add are reserved, so uploads running at once cannot together pass the quota.
// Dropping the claim (or destroying it) gives the reservation back.
class CWriteClaim {
public:
    CWriteClaim() = default;
    CWriteClaim(const CWriteClaim&) = delete;
    CWriteClaim& operator=(const CWriteClaim&) = delete;
    CWriteClaim(CWriteClaim&& other) noexcept { *this = std::move(other); }
    CWriteClaim& operator=(CWriteClaim&& other) noexcept;
    ~CWriteClaim() { Drop(); }

    void Drop();
    bool Held() const { return m_rules != nullptr; }

private:
    friend class CWriteRules;
    CWriteRules* m_rules = nullptr;
    std::int64_t m_bytes = 0;  // reserved: the file's size less what it replaces
    std::int64_t m_files = 0;  // reserved: 1 for a new name, 0 for a replacement
};

class CWriteRules {
public:
    explicit CWriteRules(const CWriteLimits& limits = CWriteLimits(), IServerMetrics& metrics = NoMetrics());
    CWriteRules(const CWriteRules&) = delete;
    CWriteRules& operator=(const CWriteRules&) = delete;

    // With a quota, measures what the root holds now (every plain file below it but the
    // server's own temporaries and locks). Without one there is nothing to measure.
    bool Open(const CFileStore& store, std::string& error);

    const CWriteLimits& Limits() const { return m_limits; }
    bool NoReplace() const { return m_limits.noReplace; }

    // May a file of size bytes be written at a place where a file of existingSize bytes is
    // (-1: none)? replaces says whether it would take that file's place (false: a new name,
    // or a copy beside it). On None the claim holds the reservation; a refusal is counted
    // under its rule and leaves the claim empty. A claim already held is given back first.
    WriteRule Claim(std::int64_t size, std::int64_t existingSize, bool replaces, CWriteClaim& claim);

    // The claimed file is published; replacedSize is what its rename replaced (-1: it took a
    // free name). The reservation becomes the root's use.
    void Published(CWriteClaim& claim, std::int64_t size, std::int64_t replacedSize);

    // Counts a refusal that the upload path found itself (--no-replace at publication, when
    // another upload took the name meanwhile).
    void Refused(WriteRule rule) { m_metrics.WriteRefused(rule); }

    // The root's use as this server counts it (stored files less replaced ones, and the
    // files found when it started; reservations not included).
    std::int64_t UsedBytes() const;
    std::int64_t UsedFiles() const;

private:
    friend class CWriteClaim;
    void Release(std::int64_t bytes, std::int64_t files);
    // Counts the root again (files may have been moved away since the last count); with
    // the lock held. At most once a second.
    void Recount();

    const CWriteLimits m_limits;
    IServerMetrics& m_metrics;
    const CFileStore* m_store = nullptr;
    mutable std::mutex m_mutex;
    std::int64_t m_usedBytes = 0, m_usedFiles = 0;
    std::int64_t m_reservedBytes = 0, m_reservedFiles = 0;
    std::int64_t m_lastRecount = 0;  // steady clock, milliseconds
};

}  // namespace zelkor
