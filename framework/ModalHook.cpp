/*
 * Holds one shared observer pointer, which it does not own, and offers it each message box first.
 */
#include "framework/ModalHook.h"

#include <atomic>

namespace {
std::atomic<IModalObserver*> g_observer{nullptr};
}

IModalObserver* SetModalObserver(IModalObserver* observer) { return g_observer.exchange(observer); }

IModalObserver* GetModalObserver() { return g_observer.load(); }

int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    // A single load serves both test and call, so a concurrent SetModalObserver cannot turn it
    // null between them.
    if (IModalObserver* observer = g_observer.load()) {
        int result = 0;
        if (observer->OnMessageBox(owner, text ? text : "", caption ? caption : "", type, &result)) return result;
    }
    return MessageBoxA(owner, text ? text : "", caption ? caption : "", type);
}
