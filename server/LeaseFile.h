// A lock file that its holder also renews: an exclusive flock, and a record in the file
// that the holder rewrites every second. A file system may drop a flock while its holder
// lives (GlusterFS forgets the locks of every brick that restarts, so after a rolling
// restart of its servers every lock is free); the record still changes, and a process
// that finds the flock free looks at it before it believes the holder is gone.
//
// The record names the holder's machine (boot ID and PID namespace) and process, so that a
// holder gone from this very machine is known at once; a holder on another machine counts
// as gone only when its record has not changed for LEASE_EXPIRY. The holder, for its part,
// gives up (Valid() turns false) when it could not renew for LEASE_STALE, which is shorter,
// or when the record is no longer its own.
#pragma once

#include "server/UniqueFd.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace zelkor {

// A holder rides out a few seconds of a file system that cannot answer (GlusterFS, while a
// brick restarts, may fail the reads of a file written meanwhile until it is healed).
constexpr std::chrono::milliseconds LEASE_RENEWAL{1000};
constexpr std::chrono::milliseconds LEASE_STALE{10000};
constexpr std::chrono::milliseconds LEASE_EXPIRY{15000};

class CLeaseFile {
public:
    CLeaseFile() = default;
    CLeaseFile(const CLeaseFile&) = delete;
    CLeaseFile& operator=(const CLeaseFile&) = delete;
    ~CLeaseFile() { Release(); }

    enum class Result { Taken, Held, Error };
    // Takes dirFd/name (created when missing): Held when its flock is taken or its record
    // is renewed by a live holder (held says which), Error with errno set otherwise. Taken
    // from a holder that left its record behind unrenewed: held is that record.
    Result Take(int dirFd, const char* name, std::string& held);
    bool IsHeld() const { return static_cast<bool>(m_file); }

    // One renewal (from one thread at a time): the record must still be this process's;
    // writes the next one and takes the flock again when the file system dropped it.
    // False with the reason when the lease is lost; then it stays lost.
    bool Renew(std::string& problem);
    // True while the lease is this process's and was renewed within LEASE_STALE; else why.
    bool Valid(std::string& problem) const;
    // True once, after a renewal that found the flock dropped and took it again.
    bool TakeLockRetaken() { return m_lockRetaken.exchange(false); }

    // Marks the record free (when it is still this process's) and closes the file.
    void Release();

private:
    bool WriteRecord();

    CUniqueFd m_dir;
    CUniqueFd m_file;
    std::string m_name;
    std::string m_record;  // the last one written
    std::uint64_t m_counter = 0;
    std::atomic<std::int64_t> m_renewedAt{0};  // steady clock, milliseconds
    std::atomic<bool> m_active{false};         // held: what Valid reads while Renew swaps m_file
    std::atomic<bool> m_lost{false};
    std::atomic<bool> m_lockRetaken{false};
    std::string m_lostWhy;  // set before m_lost
};

// True when a live holder has one of the lease files dirFd/names: its flock is taken, or
// its record is not free and is renewed (watched for up to LEASE_EXPIRY when its holder is
// on another machine). Missing files count as free.
bool AnyLeaseLive(int dirFd, const std::vector<std::string>& names);

}  // namespace zelkor
