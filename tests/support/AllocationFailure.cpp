/*
 * Replaces the global operator new and delete of the program with malloc and free, and lets a test
 * make one allocation throw. A test arms g_mode through Arm, the first allocation that ShouldFail
 * matches switches it off again and throws, and AllocationFailed disarms what is left and reports
 * g_failed. The thread list is plain data guarded only by g_mode, so it may change only while no
 * armed failure is due.
 */
#include "AllocationFailure.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

const int kMaxSpared = 4;

enum class Mode { Off, Outside, Here };

// Read on every allocation of every thread; written only while no armed failure is due.
std::atomic<Mode> g_mode{Mode::Off};
DWORD g_threads[kMaxSpared] = {};
int g_threadCount = 0;
std::atomic<bool> g_failed{false};

bool Listed(DWORD thread) {
    for (int i = 0; i < g_threadCount; ++i)
        if (g_threads[i] == thread) return true;
    return false;
}

bool ShouldFail() {
    const Mode mode = g_mode.load();
    if (mode == Mode::Off) return false;
    const bool listed = Listed(::GetCurrentThreadId());
    // Outside hits unlisted threads, Here listed ones. With Outside and the list {5}, thread 5
    // gives true == true and is spared, while thread 7 goes on to fail.
    if ((mode == Mode::Outside) == listed) return false;
    Mode expected = mode;
    // Several threads can get this far together; the one that swaps the mode throws, the others
    // allocate normally.
    if (!g_mode.compare_exchange_strong(expected, Mode::Off)) return false;  // one failure only
    g_failed = true;
    return true;
}

void* Allocate(std::size_t size) {
    if (ShouldFail()) throw std::bad_alloc();
    // malloc(0) may return null, which would pass for a failure, so zero becomes one byte.
    void* block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    return block;
}

void Arm(Mode mode, std::initializer_list<DWORD> threads) {
    // Off first and the new mode last: a thread that sees the new mode also sees the finished list
    // and the cleared g_failed.
    g_mode = Mode::Off;
    g_threadCount = 0;
    for (DWORD thread : threads)
        if (g_threadCount < kMaxSpared) g_threads[g_threadCount++] = thread;
    g_failed = false;
    g_mode = mode;
}

}  // namespace

void FailNextAllocationOutside(std::initializer_list<DWORD> sparedThreads) { Arm(Mode::Outside, sparedThreads); }

void FailNextAllocationHere() { Arm(Mode::Here, {::GetCurrentThreadId()}); }

bool AllocationFailed() {
    g_mode = Mode::Off;
    return g_failed.load();
}

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
