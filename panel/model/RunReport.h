// CRunReport: what a run tells a host that asked for more than the four notifications: the
// byte counts of the file being sent and of the run, when the next progress notice is due
// (at most 10 a second per file, and always at the file's last byte), and the run's counts
// for its summary. Plain C++: the panel feeds it the worker's notifications and the time.
#pragma once

#include <cstdint>

// A run's counts at its end.
struct RunSummary {
    std::int32_t nSent = 0;
    std::int32_t nFailed = 0;
    std::int32_t nSkipped = 0;  // not replaced
    std::int32_t nMilliseconds = 0;
    std::int64_t llBytes = 0;  // of the files sent
};

class CRunReport {
public:
    static constexpr std::uint32_t kProgressIntervalMs = 100;

    // A new run starts at nowMs (a millisecond tick that may wrap).
    void BeginRun(std::uint32_t nowMs);
    // The file just handed out, of size bytes.
    void BeginFile(std::int32_t size);
    // A block of the current file was taken by the network; true when a progress notice is
    // due now: the file's last byte, or kProgressIntervalMs since the file's last notice.
    bool BlockSent(std::int32_t bytes, std::uint32_t nowMs);
    // The worker starts the current file again from its first block (a file whose end reply
    // was lost and that the server turned out not to hold): the bytes counted already are
    // not counted again, so the figures never go back and end at the file's size.
    void FileRestarted() { m_nRecount = m_nFileSent; }
    // The current file's end: stored, failed, skipped, or stopped (counted in none).
    void FileStored(std::int32_t size);
    void FileFailed();
    void FileSkipped();
    void FileStopped() { m_bFileOpen = false; }
    // A file was handed out and has not ended yet.
    bool IsFileOpen() const { return m_bFileOpen; }
    // The summary of the run as it ends at nowMs; the run is over afterwards, so a second end
    // of the same run (a stop the worker confirms late) reports nothing: false.
    bool EndRun(std::uint32_t nowMs, RunSummary* summary);

    bool IsRunOpen() const { return m_bRunOpen; }
    std::int32_t FileSent() const { return m_nFileSent; }
    std::int32_t FileSize() const { return m_nFileSize; }
    std::int64_t RunSent() const { return m_llRunSent; }

private:
    bool m_bRunOpen = false;
    bool m_bFileOpen = false;
    std::uint32_t m_uRunStart = 0;
    std::int32_t m_nFileSent = 0;
    std::int32_t m_nRecount = 0;  // bytes of a restarted file's new try already counted
    std::int32_t m_nFileSize = 0;
    bool m_bFileReported = false;  // a notice of this file has been given
    std::uint32_t m_uLastNotice = 0;
    std::int64_t m_llRunSent = 0;
    RunSummary m_summary;
};
