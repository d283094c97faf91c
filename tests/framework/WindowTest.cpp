#include "framework/Dialog.h"
#include "framework/ModalHook.h"
#include "ModalScript.h"
#include "framework_test_ids.h"
#include "ImportPatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>

namespace {

class RecordingWindow : public CWnd {
public:
    std::vector<UINT> seen;
    bool destroyedAfterLastMessage = false;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        seen.push_back(msg);
        if (msg == WM_USER + 7) return 42;
        return CWnd::WindowProc(msg, wParam, lParam);
    }
    void PostNcDestroy() override { destroyedAfterLastMessage = (m_hWnd == nullptr); }
};

bool Saw(const std::vector<UINT>& seen, UINT msg) {
    for (UINT m : seen)
        if (m == msg) return true;
    return false;
}

TEST(CWnd, CreatedWindowRoutesFromItsFirstMessage) {
    RecordingWindow window;
    ASSERT_TRUE(window.CreateEx(0, nullptr, "w", WS_OVERLAPPEDWINDOW, RECT{0, 0, 100, 100}, nullptr, 0));
    EXPECT_TRUE(Saw(window.seen, WM_NCCREATE));
    EXPECT_TRUE(Saw(window.seen, WM_CREATE));
    EXPECT_EQ(window.SendMessage(WM_USER + 7), 42);
    EXPECT_EQ(CWnd::FromHandlePermanent(window), &window);
    HWND hwnd = window;
    window.DestroyWindow();
    EXPECT_EQ(window.m_hWnd, nullptr);
    EXPECT_TRUE(window.destroyedAfterLastMessage);
    EXPECT_FALSE(::IsWindow(hwnd));
}

TEST(CWnd, SubclassedSystemControlKeepsItsBehaviour) {
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, "p", WS_OVERLAPPEDWINDOW, RECT{0, 0, 200, 100}, nullptr, 0));
    HWND edit = ::CreateWindowExA(0, "EDIT", "", WS_CHILD, 0, 0, 100, 20, parent, nullptr, nullptr, nullptr);
    {
        RecordingWindow wrapper;
        ASSERT_TRUE(wrapper.SubclassWindow(edit));
        EXPECT_FALSE(RecordingWindow().SubclassWindow(edit));  // one router per window
        ::SetWindowTextA(edit, "abc");
        EXPECT_TRUE(Saw(wrapper.seen, WM_SETTEXT));
        EXPECT_STREQ(wrapper.GetWindowText(), "abc");
    }
    // The wrapper is gone: the edit works on and no longer routes anywhere.
    EXPECT_EQ(CWnd::FromHandlePermanent(edit), nullptr);
    ::SetWindowTextA(edit, "def");
    char text[8] = {};
    ::GetWindowTextA(edit, text, sizeof text);
    EXPECT_STREQ(text, "def");
}

class TestDialog : public CDialog {
public:
    explicit TestDialog(HWND parent = nullptr) : CDialog(IDD_TEST_DIALOG, parent) {}
    CString m_strText = "hello";
    int goClicks = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, IDC_TEST_TEXT, m_strText); }
    bool OnCommand(WORD id, WORD code, HWND control) override {
        if (id == IDC_TEST_GO) {
            ++goClicks;
            EndDialog(7);
            return true;
        }
        return CDialog::OnCommand(id, code, control);
    }
};

// Window property lookups made through this program's imports while a test counts them.
std::atomic<int> g_propertyLookups{0};
decltype(&::GetPropA) g_systemGetPropA = nullptr;
decltype(&::GetPropW) g_systemGetPropW = nullptr;
HANDLE WINAPI CountedGetPropA(HWND hwnd, LPCSTR name) {
    ++g_propertyLookups;
    return g_systemGetPropA(hwnd, name);
}
HANDLE WINAPI CountedGetPropW(HWND hwnd, LPCWSTR name) {
    ++g_propertyLookups;
    return g_systemGetPropW(hwnd, name);
}

// Every message of a routed window finds its object. A window property lookup would be a
// round trip to the wineserver under Wine, dearer than the message itself; the lookup must
// not ask the system anything.
TEST(CWnd, RoutedMessagesFindTheirObjectWithoutAWindowProperty) {
    RecordingWindow created;
    ASSERT_TRUE(created.CreateEx(0, nullptr, "w", WS_OVERLAPPEDWINDOW, RECT{0, 0, 200, 100}, nullptr, 0));
    HWND label = ::CreateWindowExA(0, "STATIC", "s", WS_CHILD, 0, 0, 50, 20, created, nullptr, nullptr, nullptr);
    RecordingWindow subclassed;
    ASSERT_TRUE(subclassed.SubclassWindow(label));
    g_propertyLookups = 0;
    CImportPatch countA("user32.dll", "GetPropA", reinterpret_cast<void*>(&CountedGetPropA),
                        reinterpret_cast<void**>(&g_systemGetPropA));
    CImportPatch countW("user32.dll", "GetPropW", reinterpret_cast<void*>(&CountedGetPropW),
                        reinterpret_cast<void**>(&g_systemGetPropW));
    const int messages = 100;
    for (HWND window : {static_cast<HWND>(created), label})
        for (int i = 0; i < messages; ++i) ASSERT_EQ(::SendMessageA(window, WM_USER + 7, 0, 0), 42);
    EXPECT_EQ(std::count(created.seen.begin(), created.seen.end(), WM_USER + 7), messages);
    EXPECT_EQ(std::count(subclassed.seen.begin(), subclassed.seen.end(), WM_USER + 7), messages);
    EXPECT_EQ(g_propertyLookups, 0);
}

TEST(CDialog, ModalDialogIsSeenFilledAndAnswered) {
    struct Case {
        const char* name;
        std::function<void(HWND)> answer;
        INT_PTR expected;
    } cases[] = {
        {"button click", [](HWND d) { ::SendMessageA(::GetDlgItem(d, IDC_TEST_GO), BM_CLICK, 0, 0); }, 7},
        {"enter picks the default button", [](HWND d) { ::PostMessageA(::GetFocus(), WM_KEYDOWN, VK_RETURN, 0); }, 7},
        {"escape", [](HWND d) { ::PostMessageA(::GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0); }, IDCANCEL},
        {"close box", [](HWND d) { ::PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0); }, IDCANCEL},
        {"ok", [](HWND d) { ::SendMessageA(::GetDlgItem(d, IDOK), BM_CLICK, 0, 0); }, IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CModalScript observer;
        CString shownText;
        UINT shownId = 0;
        observer.onDialog = [&](HWND d, UINT id) {
            shownId = id;
            char text[32] = {};
            ::GetDlgItemTextA(d, IDC_TEST_TEXT, text, sizeof text);
            shownText = text;
            c.answer(d);
        };
        TestDialog dialog;
        EXPECT_EQ(dialog.DoModal(), c.expected);
        EXPECT_EQ(shownId, static_cast<UINT>(IDD_TEST_DIALOG));
        EXPECT_STREQ(shownText, "hello");
        EXPECT_EQ(dialog.m_hWnd, nullptr);
    }
}

TEST(CDialog, ModalDialogOpensCentredOverItsOwnerOnScreen) {
    RECT work;
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    struct Case {
        const char* name;
        int x, y;
    } cases[] = {
        {"owner inside the screen", 200, 150},
        {"owner half off the bottom right", work.right - 100, work.bottom - 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND owner = ::CreateWindowExA(0, "STATIC", "owner", WS_POPUP | WS_VISIBLE, c.x, c.y, 400, 300, nullptr,
                                       nullptr, nullptr, nullptr);
        ASSERT_NE(owner, nullptr);
        RECT shown = {};
        CModalScript observer;
        observer.onDialog = [&](HWND d, UINT) {
            ::GetWindowRect(d, &shown);
            ::PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0);
        };
        TestDialog dialog(owner);
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        const int width = shown.right - shown.left, height = shown.bottom - shown.top;
        EXPECT_GT(width, 0);
        int x = c.x + (400 - width) / 2, y = c.y + (300 - height) / 2;
        x = std::max(static_cast<int>(work.left), std::min(x, static_cast<int>(work.right) - width));
        y = std::max(static_cast<int>(work.top), std::min(y, static_cast<int>(work.bottom) - height));
        EXPECT_NEAR(shown.left, x, 1);
        EXPECT_NEAR(shown.top, y, 1);
        ::DestroyWindow(owner);
    }
}

TEST(CDialog, MissingTemplateGivesMinusOne) {
    CDialog dialog(4242);
    EXPECT_EQ(dialog.DoModal(), -1);
}

// A dialog is bound to its object as every window is: from its first message, so
// what the dialog manager sends before WM_INITDIALOG reaches the object too.
TEST(CDialog, DialogRoutesFromItsFirstMessage) {
    class RecordingDialog : public CDialog {
    public:
        RecordingDialog() : CDialog(IDD_TEST_DIALOG) {}
        std::vector<UINT> seen;

    protected:
        LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
            seen.push_back(msg);
            return CDialog::WindowProc(msg, wParam, lParam);
        }
    };
    RecordingDialog dialog;
    ASSERT_TRUE(dialog.Create(IDD_TEST_DIALOG, nullptr));
    ASSERT_FALSE(dialog.seen.empty());
    EXPECT_EQ(dialog.seen.front(), WM_NCCREATE);
    const auto init = std::find(dialog.seen.begin(), dialog.seen.end(), WM_INITDIALOG);
    ASSERT_NE(init, dialog.seen.end());
    EXPECT_NE(std::find(dialog.seen.begin(), init, WM_CREATE), init);
    EXPECT_EQ(std::count(dialog.seen.begin(), dialog.seen.end(), WM_INITDIALOG), 1);
    EXPECT_EQ(CWnd::FromHandlePermanent(dialog), &dialog);
    dialog.EndDialog(0);
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST(CDialog, ModelessDialogReadsBackItsControls) {
    TestDialog dialog;
    ASSERT_TRUE(dialog.Create(IDD_TEST_DIALOG, nullptr));
    EXPECT_STREQ(dialog.GetDlgItemText(IDC_TEST_TEXT), "hello");
    dialog.SetDlgItemText(IDC_TEST_TEXT, "changed");
    dialog.UpdateData(true);
    EXPECT_STREQ(dialog.m_strText, "changed");
    dialog.EndDialog(0);
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST(ModalHook, MessageBoxesGoThroughTheObserver) {
    CModalScript observer;
    observer.boxAnswer = IDCANCEL;
    EXPECT_EQ(ShowMessageBox(nullptr, "text", "caption", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(ShowMessageBox(nullptr, nullptr, nullptr, MB_OK), IDCANCEL);
    ASSERT_EQ(observer.boxes.size(), 2u);
    EXPECT_EQ(observer.boxes[0].caption + "|" + observer.boxes[0].text, "caption|text");
    EXPECT_EQ(observer.boxes[1].caption + "|" + observer.boxes[1].text, "|");
}

}  // namespace
