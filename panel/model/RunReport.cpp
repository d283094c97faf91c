/*
 * Keeps the byte counts of one run and its current file: BeginRun resets them, BlockSent adds to
 * them between BeginFile and the file's end, and EndRun hands out the summary.
 */
#include "panel/model/RunReport.h"

void CRunReport::BeginRun(std::uint32_t nowMs) {
    m_bRunOpen = true;
    m_bFileOpen = false;
    m_uRunStart = nowMs;
    m_nFileSent = m_nFileSize = 0;
    m_bFileReported = false;
    m_llRunSent = 0;
    m_summary = RunSummary{};
}

void CRunReport::BeginFile(std::int32_t size) {
    m_bFileOpen = true;
    m_nFileSent = 0;
    // A recount left over from the previous file would swallow this one's first bytes.
    m_nRecount = 0;
    m_nFileSize = size;
    m_bFileReported = false;
}

bool CRunReport::BlockSent(std::int32_t bytes, std::uint32_t nowMs) {
    // With 300 bytes to recount, a block of 200 adds nothing; the next 200 adds 100.
    const std::int32_t again = bytes < m_nRecount ? bytes : m_nRecount;
    m_nRecount -= again;
    bytes -= again;
    if (bytes == 0) return false;
    m_nFileSent += bytes;
    m_llRunSent += bytes;
    // A file's first counted block is due at once; unsigned subtraction keeps the interval right
    // across a tick wrap.
    const bool due = m_nFileSent >= m_nFileSize || !m_bFileReported || nowMs - m_uLastNotice >= kProgressIntervalMs;
    if (due) {
        m_bFileReported = true;
        m_uLastNotice = nowMs;
    }
    return due;
}

void CRunReport::FileStored(std::int32_t size) {
    m_bFileOpen = false;
    ++m_summary.nSent;
    m_summary.llBytes += size;
}

void CRunReport::FileFailed() {
    m_bFileOpen = false;
    ++m_summary.nFailed;
}

void CRunReport::FileSkipped() {
    m_bFileOpen = false;
    ++m_summary.nSkipped;
}

bool CRunReport::EndRun(std::uint32_t nowMs, RunSummary* summary) {
    if (!m_bRunOpen) return false;
    m_bRunOpen = false;
    m_summary.nMilliseconds = static_cast<std::int32_t>(nowMs - m_uRunStart);
    if (summary) *summary = m_summary;
    return true;
}
