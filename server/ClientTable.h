// What the server remembers per client address: connections open now, and wrong access
// codes with the back-off they earn. Thread-safe; the clock is passed in, so tests can
// drive it.
#pragma once

#include "server/AccessVerdict.h"
#include "server/NetAddress.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>

namespace zelkor {

using ClientClock = std::chrono::steady_clock;

struct CClientPolicy {
    int maxPerAddress = 16;
    int freeFailures = 3;                        // wrong codes before the back-off starts
    std::chrono::milliseconds firstDelay{1000};  // then doubling with each further wrong code
    std::chrono::milliseconds maxDelay{60000};
    std::chrono::milliseconds forgetAfter{600000};  // failures forgotten after this much quiet
    std::chrono::milliseconds logInterval{60000};   // at most one line per address and interval
    std::size_t maxAddresses = 65536;            // the table's bound; idle entries go first
};

class CClientTable;

// One admitted connection, counted against its address for as long as the slot lives.
class CClientSlot {
public:
    CClientSlot() = default;
    CClientSlot(CClientSlot&& other) noexcept : m_table(other.m_table), m_address(other.m_address) { other.m_table = nullptr; }
    CClientSlot& operator=(CClientSlot&& other) noexcept;
    CClientSlot(const CClientSlot&) = delete;
    CClientSlot& operator=(const CClientSlot&) = delete;
    ~CClientSlot() { Reset(); }
    void Reset();

private:
    friend class CClientTable;
    CClientTable* m_table = nullptr;
    CNetAddress m_address;
};

class CClientTable {
public:
    explicit CClientTable(const CClientPolicy& policy) : m_policy(policy) {}

    enum class Admission { Admitted, OverAddressCap, BackingOff };
    // A new connection from address; when Admitted, slot holds it until the slot goes.
    Admission Admit(const CNetAddress& address, ClientClock::time_point now, CClientSlot& slot);

    using Verdict = AccessVerdict;
    // One access code check, decided and counted in one step so that parallel connections
    // from one address get one try per back-off between them. HeldOff: the address may not
    // try now, whatever the code.
    Verdict JudgeCode(const CNetAddress& address, bool codeMatches, ClientClock::time_point now);

private:
    friend class CClientSlot;
    void Release(const CNetAddress& address);

    struct CEntry {
        int open = 0;
        int failures = 0;                     // since the last quiet period
        ClientClock::time_point lastFailure{};
        ClientClock::time_point blockedUntil{};
        ClientClock::time_point lastLog{};
        bool logged = false;
        int unloggedFailures = 0;
        int unloggedRefusals = 0;
    };

    CEntry& EntryFor(const CNetAddress& address, ClientClock::time_point now);
    void Forget(ClientClock::time_point now);
    // True (and counted) when the address is backing off now.
    bool RefusedWhileBackingOff(const CNetAddress& address, CEntry& entry, ClientClock::time_point now);
    void LogIfDue(const CNetAddress& address, CEntry& entry, ClientClock::time_point now, bool force);

    const CClientPolicy m_policy;
    std::mutex m_mutex;
    std::map<CNetAddress, CEntry> m_entries;
    ClientClock::time_point m_lastSweep{};
};

}  // namespace zelkor
