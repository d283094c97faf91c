/*
 * Counts open connections and wrong access codes per client address, and makes an address wait
 * once it has sent too many wrong codes. Admit lets a connection in and ties its count to a
 * CClientSlot, whose Reset gives it back through Release; JudgeCode rules on an access code. These
 * three lock m_mutex, and the helpers they call rely on that lock being held. Wrong codes and
 * refusals add up in the entry until LogIfDue writes them as one event.
 */
#include "server/ClientTable.h"

#include "server/ServerLog.h"

#include <algorithm>

namespace zelkor {
namespace {

// Rounds up, so a wait of 1 ms is reported as 1 s and not as 0; 1001 ms gives 2.
long long Seconds(std::chrono::milliseconds ms) { return (ms.count() + 999) / 1000; }

}  // namespace

CClientTable::CEntry& CClientTable::EntryFor(const CNetAddress& address, ClientClock::time_point now) {
    // A sweep walks the whole table, so it runs at most once a second unless the table is full.
    if (now - m_lastSweep >= std::chrono::seconds(1) || m_entries.size() >= m_policy.maxAddresses) Forget(now);
    if (m_entries.size() >= m_policy.maxAddresses && m_entries.find(address) == m_entries.end()) {
        // Full of live addresses: the one quiet longest makes room.
        auto oldest = m_entries.end();
        // An entry with open connections is passed over, since its count would be lost; if there
        // is no other, the table grows past maxAddresses.
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->second.open == 0 && (oldest == m_entries.end() || it->second.lastFailure < oldest->second.lastFailure))
                oldest = it;
        if (oldest != m_entries.end()) {
            LogIfDue(oldest->first, oldest->second, now, true);
            m_entries.erase(oldest);
        }
    }
    return m_entries[address];
}

void CClientTable::Forget(ClientClock::time_point now) {
    m_lastSweep = now;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        CEntry& entry = it->second;
        // blockedUntil counts too: a delay longer than forgetAfter would otherwise end early,
        // together with its entry.
        if (entry.open == 0 && now - entry.lastFailure >= m_policy.forgetAfter && now >= entry.blockedUntil) {
            LogIfDue(it->first, entry, now, true);
            it = m_entries.erase(it);
        } else {
            // Counts held back by logInterval get out here even when the address stays quiet.
            if (entry.unloggedFailures + entry.unloggedRefusals > 0) LogIfDue(it->first, entry, now, false);
            ++it;
        }
    }
}

void CClientTable::LogIfDue(const CNetAddress& address, CEntry& entry, ClientClock::time_point now, bool force) {
    if (entry.unloggedFailures + entry.unloggedRefusals == 0) return;
    if (!force && entry.logged && now - entry.lastLog < m_policy.logInterval) return;
    std::string line = "wrong access code " + std::to_string(entry.unloggedFailures) + " time(s)";
    CLogEvent event("access", address.Text());
    event.Level(LogLevel::Warning).Outcome("wrong code")
        .Field("wrong_codes", static_cast<std::int64_t>(entry.unloggedFailures))
        .Field("refused_connections", static_cast<std::int64_t>(entry.unloggedRefusals));
    if (entry.unloggedRefusals > 0)
        line += ", " + std::to_string(entry.unloggedRefusals) + " connection(s) refused while backing off";
    if (now < entry.blockedUntil) {
        const auto left = Seconds(std::chrono::duration_cast<std::chrono::milliseconds>(entry.blockedUntil - now));
        line += "; next try in " + std::to_string(left) + " s";
        event.Field("next_try_seconds", static_cast<std::int64_t>(left));
    }
    event.Text(line).Write();
    entry.logged = true;
    entry.lastLog = now;
    entry.unloggedFailures = 0;
    entry.unloggedRefusals = 0;
}

bool CClientTable::RefusedWhileBackingOff(const CNetAddress& address, CEntry& entry, ClientClock::time_point now) {
    if (now >= entry.blockedUntil) return false;
    ++entry.unloggedRefusals;
    LogIfDue(address, entry, now, false);
    return true;
}

CClientSlot& CClientSlot::operator=(CClientSlot&& other) noexcept {
    if (this != &other) {
        Reset();
        m_table = other.m_table;
        m_address = other.m_address;
        // The count moves over without a change in the table; clearing this pointer keeps one
        // connection from being released twice.
        other.m_table = nullptr;
    }
    return *this;
}

void CClientSlot::Reset() {
    if (m_table) m_table->Release(m_address);
    m_table = nullptr;
}

CClientTable::Admission CClientTable::Admit(const CNetAddress& address, ClientClock::time_point now,
                                            CClientSlot& slot) {
    std::lock_guard<std::mutex> lock(m_mutex);
    CEntry& entry = EntryFor(address, now);
    if (RefusedWhileBackingOff(address, entry, now)) return Admission::BackingOff;
    if (entry.open >= m_policy.maxPerAddress) return Admission::OverAddressCap;
    ++entry.open;
    slot.Reset();
    slot.m_table = this;
    slot.m_address = address;
    return Admission::Admitted;
}

void CClientTable::Release(const CNetAddress& address) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(address);
    if (it != m_entries.end() && it->second.open > 0) --it->second.open;
}

CClientTable::Verdict CClientTable::JudgeCode(const CNetAddress& address, bool codeMatches,
                                              ClientClock::time_point now) {
    std::lock_guard<std::mutex> lock(m_mutex);
    CEntry& entry = EntryFor(address, now);
    // Tested before codeMatches, so during the wait a right code is held off as well.
    if (RefusedWhileBackingOff(address, entry, now)) return Verdict::HeldOff;
    if (codeMatches) return Verdict::Granted;
    // A right code does not reset the count; a quiet time of forgetAfter before the next wrong one
    // does.
    if (entry.failures > 0 && now - entry.lastFailure >= m_policy.forgetAfter) entry.failures = 0;
    ++entry.failures;
    ++entry.unloggedFailures;
    entry.lastFailure = now;
    if (entry.failures >= m_policy.freeFailures) {
        // With freeFailures 3 and firstDelay 1 s, the third wrong code brings a wait of 1 s, the
        // fourth 2 s and the fifth 4 s, until maxDelay caps it. The limit of 30 bounds the shift.
        const int doublings = std::min(entry.failures - m_policy.freeFailures, 30);
        const auto delay = std::min<std::chrono::milliseconds>(m_policy.maxDelay, m_policy.firstDelay * (1LL << doublings));
        entry.blockedUntil = now + delay;
    }
    LogIfDue(address, entry, now, false);
    return Verdict::Wrong;
}

}  // namespace zelkor
