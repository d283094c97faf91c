#include "engine/CancelSignal.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// A stop asked for is seen by exactly one look, whether that look is a poll or a wait on the
// event itself, and a reset takes it back.
TEST(CancelSignal, EachStopIsSeenOnceByWhicheverLookComesFirst) {
    struct Case {
        const char* steps;  // S set, R reset, P poll, W wait on the event without waiting
        const char* seen;   // what each P and W found, in order
    } cases[] = {
        {"P", "0"},      {"SP", "1"},       {"SPP", "10"},    {"SSP", "1"},      {"SSPP", "10"},
        {"SRP", "0"},    {"SRW", "0"},      {"SWP", "10"},    {"SPW", "10"},     {"SWSP", "11"},
        {"SPSP", "11"},  {"SWRSP", "11"},   {"RSP", "1"},     {"SRSPW", "10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        CCancelSignal signal;
        std::string seen;
        for (const char* step = c.steps; *step; ++step) {
            switch (*step) {
            case 'S': signal.Set(); break;
            case 'R': signal.Reset(); break;
            case 'P': seen += signal.Poll() ? '1' : '0'; break;
            case 'W': seen += ::WaitForSingleObject(signal.Event(), 0) == WAIT_OBJECT_0 ? '1' : '0'; break;
            }
        }
        EXPECT_EQ(seen, c.seen);
    }
}

// Stops asked for on another thread while this one polls are all seen, each once: the
// setter asks for the next stop only when the last one was seen.
TEST(CancelSignal, StopsFromAnotherThreadAreNeverLost) {
    const int kStops = 2000;
    CCancelSignal signal;
    CKernelHandle seenOne(::CreateEventA(nullptr, FALSE, FALSE, nullptr));
    std::thread setter([&] {
        for (int i = 0; i < kStops; ++i) {
            signal.Set();
            if (::WaitForSingleObject(seenOne.get(), 10000) != WAIT_OBJECT_0) return;
        }
    });
    int seen = 0, polls = 0;
    const DWORD start = ::GetTickCount();
    while (seen < kStops && ::GetTickCount() - start < 30000) {
        ++polls;
        if (signal.Poll()) {
            ++seen;
            ::SetEvent(seenOne.get());
        }
    }
    setter.join();
    EXPECT_EQ(seen, kStops);
    EXPECT_FALSE(signal.Poll());
    EXPECT_GT(polls, seen);
}

}  // namespace
