// Host notifications in both delivery modes: the records to the stand-in control window, the
// native callback, the notification thread.
#include "PanelFixture.h"
#include "framework/Handles.h"

#include <mutex>
#include <string>
#include <thread>

namespace {

// Holds copies of what the record said during the call, because the record may be replaced once
// the callback returns. A recordStatus of -1 means that no record was read.
struct CallbackCall {
    long type;
    long value;
    long param;
    DWORD thread;
    int recordStatus = -1;  // type 1: what the record held at the call
    std::string recordName;
    std::string recordNameLater;  // ... and after g_holdFile let the call go on
};

// Guards g_calls and g_order, which the callback may fill from the notification thread while the
// test thread polls them.
std::mutex g_lock;
std::vector<CallbackCall> g_calls;
// Entries read "cb" or "ev", then the type or kind, a colon and the value, as in "cb3:1".
std::vector<std::string> g_order;  // callback and event arrivals, interleaved
CKernelHandle g_holdStatus;  // when set up, a type-3 call waits for it
CKernelHandle g_holdFile;    // when set up, a type-1 call waits for it, then reads again

// Stands in for the host's native callback. For a file result the value is the address of a
// record, for other types a plain number. The two hold events let a test freeze the calling thread
// inside the callback.
void __stdcall RecordCall(long type, long value, long param) {
    CallbackCall call{type, value, param, ::GetCurrentThreadId()};
    if (type == HCB_FILERESULT && value) {
        const auto* record = reinterpret_cast<const FileResultRecord*>(static_cast<intptr_t>(value));
        call.recordStatus = record->lStatus;
        call.recordName = record->szItemName;
        if (g_holdFile) {
            {
                // The lock is released before the wait; otherwise a test polling under g_lock
                // would block until the wait ended.
                std::lock_guard<std::mutex> hold(g_lock);
                g_order.push_back("inside");
            }
            ::WaitForSingleObject(g_holdFile.get(), 10000);
            call.recordNameLater = record->szItemName;
        }
    }
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_calls.push_back(call);
        // A file result is logged by its status, since its value is an address that changes from
        // run to run.
        g_order.push_back("cb" + std::to_string(type) + ":" + std::to_string(type == 1 ? call.recordStatus : value));
    }
    // Waits only after the call is recorded, so CallCount already includes a status call that is
    // still being held. A held file result, in contrast, is not counted until it is let go.
    if (type == HCB_SERVERSTATUS && g_holdStatus) ::WaitForSingleObject(g_holdStatus.get(), 10000);
}

size_t CallCount() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_calls.size();
}

}  // namespace

class HostNotifyTest : public PanelTest {
protected:
    // The globals outlive a single test and are emptied here. Every test then starts with a.txt in
    // row 0 and b.txt in row 1.
    void SetUp() override {
        PanelTest::SetUp();
        g_calls.clear();
        g_order.clear();
        host.onEvent = [](const HostEvent& event) {
            std::lock_guard<std::mutex> hold(g_lock);
            g_order.push_back("ev" + std::to_string(event.kind) + ":" + std::to_string(event.value));
        };
        AcceptEverything();
        ChooseInBox(temp.MakeFile("a.txt", 10));
        ChooseInBox(temp.MakeFile("b.txt", 20));
    }
    // The events are closed only after the base class has finished, since a notification thread
    // still inside RecordCall could be waiting on them.
    void TearDown() override {
        PanelTest::TearDown();
        g_holdStatus.reset();
        g_holdFile.reset();
    }
    void Notify(WPARAM code, LPARAM arg) { ::SendMessageA(panel->m_hWnd, WM_UPLOAD_NOTIFY, code, arg); }
    // 4711 is an arbitrary marker that must come back as the param of every call.
    void Register() { panel->RegisterMsgCB(static_cast<long>(reinterpret_cast<intptr_t>(&RecordCall)), 4711); }
};

// In synchronous mode each notification reaches the callback first and the control window second,
// both before Notify returns and on the caller's own thread. A sent file reports 1, a failed one
// 0.
TEST_F(HostNotifyTest, SynchronousOrderAndValues) {
    Register();
    // A run to finish: nothing listens on the port, so the run waits for these notifications.
    panel->SetIPPort("127.0.0.1", 1);
    ASSERT_TRUE(panel->StartUpload());
    Notify(UPN_SERVERSTATUS, 1);
    Notify(UPN_FILESUCCEEDED, 0);
    Notify(UPN_FILEFAILED, 1);
    Notify(UPN_RUNFINISHED, 0);
    ClickType(208);
    EXPECT_EQ(g_order, (std::vector<std::string>{"cb3:1", "ev257:1", "cb1:1", "ev255:1", "cb1:0", "ev255:0", "cb2:0",
                                                  "ev256:0", "cb4:2", "ev258:2"}));
    ASSERT_EQ(g_calls.size(), 5u);
    for (const CallbackCall& call : g_calls) {
        EXPECT_EQ(call.param, 4711);
        EXPECT_EQ(call.thread, ::GetCurrentThreadId());
    }
    EXPECT_EQ(g_calls[1].recordName, "a.txt");
    EXPECT_EQ(g_calls[2].recordName, "b.txt");
    ASSERT_EQ(host.events.size(), 5u);
    EXPECT_EQ(host.events[1].name, "a.txt");
    EXPECT_EQ(host.events[2].name, "b.txt");
    EXPECT_EQ(panel->GetServerStatus(), 1);
}

TEST_F(HostNotifyTest, SynchronousWithoutCallbackOnlyEvents) {
    Notify(UPN_SERVERSTATUS, 0);
    Notify(UPN_FILESUCCEEDED, 1);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(g_order, (std::vector<std::string>{"ev257:0", "ev255:1"}));
}

TEST_F(HostNotifyTest, NonsynchronousEventsArriveLaterAndTheCallbackOnTheThread) {
    Register();
    panel->SetNotifyType(TRUE);
    Notify(UPN_FILESUCCEEDED, 0);
    // No message has been pumped since the notification, so a posted event cannot have arrived.
    EXPECT_TRUE(host.events.empty());  // posted, not yet delivered
    ASSERT_TRUE(PumpUntil([] { return CallCount() == 1; }, 5000));
    // The callback runs on another thread and may be counted before the posted event is delivered;
    // this gives the event its turn.
    Pump(20);
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.events[0].kind, HNK_FILERESULT);
    EXPECT_EQ(host.events[0].name, "a.txt");
    EXPECT_EQ(host.events[0].value, 1);
    std::lock_guard<std::mutex> hold(g_lock);
    EXPECT_EQ(g_calls[0].type, HCB_FILERESULT);
    EXPECT_NE(g_calls[0].thread, ::GetCurrentThreadId());
    EXPECT_EQ(g_calls[0].recordStatus, 1);
    EXPECT_EQ(g_calls[0].recordName, "a.txt");
    EXPECT_EQ(g_calls[0].param, 4711);
}

TEST_F(HostNotifyTest, NonsynchronousTypeChange) {
    Register();
    panel->SetNotifyType(TRUE);
    ClickType(233);
    ASSERT_TRUE(PumpUntil([] { return CallCount() == 1; }, 5000));
    Pump(20);
    EXPECT_EQ(g_calls[0].type, HCB_TYPECHANGED);
    // The type change carries the number of the new type directly, with no record behind it.
    EXPECT_EQ(g_calls[0].value, 3);
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.events[0].kind, HNK_TYPECHANGED);
    EXPECT_EQ(host.events[0].value, 3);
}

// While the thread is held in a status call, two results arrive. They merge into one callback that
// carries the later record, whereas the control window still receives both as separate events.
TEST_F(HostNotifyTest, TwoFileResultsBeforeTheThreadWakes) {
    Register();
    panel->SetNotifyType(TRUE);
    g_holdStatus.reset(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    Notify(UPN_SERVERSTATUS, 1);  // the thread now waits inside the callback
    ASSERT_TRUE(PumpUntil([] { return CallCount() == 1; }, 5000));
    Notify(UPN_FILESUCCEEDED, 0);
    Notify(UPN_FILEFAILED, 1);
    ::SetEvent(g_holdStatus.get());
    ASSERT_TRUE(PumpUntil([] { return CallCount() == 2; }, 5000));
    // Leaves time for an unwanted third call to show up before the count is checked again.
    Pump(100);
    ASSERT_EQ(CallCount(), 2u);  // one wake for the two results, with the later record
    EXPECT_EQ(g_calls[1].type, HCB_FILERESULT);
    EXPECT_EQ(g_calls[1].recordStatus, 0);
    EXPECT_EQ(g_calls[1].recordName, "b.txt");
    ASSERT_EQ(host.events.size(), 3u);
    EXPECT_EQ(host.events[1].name, "a.txt");
    EXPECT_EQ(host.events[2].name, "b.txt");
}

TEST_F(HostNotifyTest, UnregisteringStopsTheCallsNotTheEvents) {
    Register();
    Notify(UPN_SERVERSTATUS, 1);
    // A zero address removes the callback; the control window goes on receiving events.
    panel->RegisterMsgCB(0, 0);
    Notify(UPN_SERVERSTATUS, 0);
    EXPECT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(host.events.size(), 2u);
}

TEST_F(HostNotifyTest, NoCallbackAfterDestruction) {
    Register();
    panel->SetNotifyType(TRUE);
    g_holdStatus.reset(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    Notify(UPN_SERVERSTATUS, 1);
    ASSERT_TRUE(PumpUntil([] { return CallCount() == 1; }, 5000));
    Notify(UPN_FILESUCCEEDED, 0);  // pending when the panel goes
    // DestroyWindow blocks this thread until the notification thread ends, and that one is held in
    // the callback, so a third thread has to release it. The delay lets the destruction begin
    // first, so the pending result is dropped.
    std::thread release([] {
        ::Sleep(200);
        ::SetEvent(g_holdStatus.get());
    });
    ::DestroyWindow(panel->m_hWnd);  // waits for the thread, which sees the stop first
    release.join();
    Pump(100);
    EXPECT_EQ(CallCount(), 1u);
}

TEST_F(HostNotifyTest, TheRecordStaysValidWhileTheThreadReadsIt) {
    Register();
    panel->SetNotifyType(TRUE);
    g_holdFile.reset(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    Notify(UPN_FILESUCCEEDED, 0);
    // CallCount stays at 0 while a file result is held, so the test waits for the "inside" mark
    // instead.
    ASSERT_TRUE(PumpUntil(
        [] {
            std::lock_guard<std::mutex> hold(g_lock);
            return std::find(g_order.begin(), g_order.end(), "inside") != g_order.end();
        },
        5000));
    // The next result replaces the record the callback is still reading.
    Notify(UPN_FILEFAILED, 1);
    ::SetEvent(g_holdFile.get());
    ASSERT_TRUE(PumpUntil([] { return CallCount() == 2; }, 5000));
    std::lock_guard<std::mutex> hold(g_lock);
    EXPECT_EQ(g_calls[0].recordName, "a.txt");
    // The name read again after the second result is still the first one, so a new result must not
    // overwrite a record in use.
    EXPECT_EQ(g_calls[0].recordNameLater, "a.txt");
    EXPECT_EQ(g_calls[1].recordName, "b.txt");
    EXPECT_EQ(g_calls[1].recordStatus, 0);
}
