// CCancelSignal: the one owner of a run's cancel event, an auto-reset event that the panel
// sets to stop a run and whose first poll consumes the stop. Beside the event it keeps a
// flag that is raised whenever the event is set, so the worker's poll before every data
// block is a read of memory, not a wait on a kernel object (under Wine a round trip to the
// wineserver); only a poll that finds the flag raised looks at, and consumes, the event.
// Every set and reset goes through here so that the flag is raised whenever the event is
// set; anyone may still wait on, or consume, the event itself.
#pragma once

#include "framework/Handles.h"

#include <windows.h>

#include <atomic>

class CCancelSignal {
public:
    CCancelSignal() : m_event(::CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}
    CCancelSignal(const CCancelSignal&) = delete;
    CCancelSignal& operator=(const CCancelSignal&) = delete;

    // Asks for a stop. The event first, then the flag: a poll in between sees no stop yet,
    // as if it had come just before this call.
    void Set() noexcept {
        ::SetEvent(m_event.get());
        m_raised.store(true);
    }
    // Takes back a stop nobody has consumed.
    void Reset() noexcept {
        ::ResetEvent(m_event.get());
        m_raised.store(false);
    }
    // True once for each stop asked for (the event consumed), as a poll of the event without
    // waiting would be. A flag left raised by a stop someone else consumed costs one look.
    bool Poll() noexcept {
        if (!m_raised.load()) return false;
        m_raised.store(false);
        return ::WaitForSingleObject(m_event.get(), 0) == WAIT_OBJECT_0;
    }
    // Whether a stop may be waiting, without consuming it: true from a Set until a Poll
    // (or a Reset). For a waiting thread that only needs to know whether to look.
    bool Pending() const noexcept { return m_raised.load(); }
    // The event, to wait on or look at; set and reset it through Set and Reset only.
    HANDLE Event() const noexcept { return m_event.get(); }

private:
    CKernelHandle m_event;
    std::atomic<bool> m_raised{false};
};
