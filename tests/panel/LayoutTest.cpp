// The panel's face: the type selector with its refusals and button groups, the layout after
// WM_SIZE, and a saved picture of a panel with rows and a run in progress.
#include "PanelFixture.h"
#include "engine/SSClientUpdate.h"
#include "framework/Gdi.h"
#include "framework/Handles.h"
#include "panel/PanelTexts.h"
#include "res/resource.h"

#include <thread>


using namespace panel_text;

namespace {

RECT RectIn(HWND parent, HWND child) {
    RECT rect;
    ::GetWindowRect(child, &rect);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

bool SaveBitmap(const char* path, HDC dc, HBITMAP bitmap, int width, int height) {
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    const int stride = (width * 3 + 3) & ~3;
    std::vector<unsigned char> pixels(static_cast<size_t>(stride) * height);
    if (!::GetDIBits(dc, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS))
        return false;
    return SaveDibFile(path, info, pixels.data());
}

}  // namespace

class LayoutTest : public PanelTest {
protected:
    void Running() {
        // A server that cannot be reached leaves the run going until it is stopped.
        panel->SetIPPort("127.0.0.1", 1);
        ASSERT_TRUE(panel->StartUpload());
    }
    int Checks() const {
        int mask = 0;
        const int ids[3] = {207, 208, 233};
        for (int i = 0; i < 3; ++i)
            if (::IsDlgButtonChecked(panel->m_hWnd, ids[i]) == BST_CHECKED) mask |= 1 << i;
        return mask;
    }
    void AddTwo() {
        AcceptEverything();
        ChooseInBox(temp.MakeFile("a.txt", 100));
        ChooseInBox(temp.MakeFile("b.txt", 200));
    }
};

TEST_F(LayoutTest, TypeChangesAndTheList) {
    AddTwo();
    ClickType(208);
    EXPECT_EQ(panel->GetUploadType(), 2);
    EXPECT_EQ(panel->GetItemCount(), 2);  // files stay for the folder type
    EXPECT_EQ(panel->m_editPath.GetBoxFlags() & (FEF_OPEN | FEF_MULTI | FEF_FOLDER), FEF_FOLDER);
    ClickType(233);
    EXPECT_EQ(panel->GetUploadType(), 3);
    EXPECT_EQ(panel->GetItemCount(), 0);
    EXPECT_EQ(panel->GetListBytes(), 0);
    EXPECT_STREQ(panel->m_listFiles.GetColumnHeading(0), kHeadMaster);
    EXPECT_EQ(panel->m_editPath.GetBoxFlags() & (FEF_OPEN | FEF_MULTI | FEF_FOLDER), FEF_FOLDER);
    EXPECT_EQ(Checks(), 2 | 4);  // the courseware button is a group of its own
    ClickType(207);
    EXPECT_EQ(panel->GetUploadType(), 1);
    EXPECT_STREQ(panel->m_listFiles.GetColumnHeading(0), kHeadSerial);
    EXPECT_EQ(panel->m_editPath.GetBoxFlags() & (FEF_OPEN | FEF_MULTI | FEF_FOLDER), FEF_OPEN | FEF_MULTI);
    std::vector<long> types;
    for (const HostEvent& event : host.events) {
        EXPECT_EQ(event.kind, HNK_TYPECHANGED);
        types.push_back(event.value);
    }
    EXPECT_EQ(types, (std::vector<long>{2, 3, 1}));
    // The button of the current type: nothing, nobody told.
    ClickType(207);
    EXPECT_EQ(host.events.size(), 3u);
}

TEST_F(LayoutTest, LeavingCoursewareEmptiesTheByteTotal) {
    ClickType(233);
    AcceptEverything();
    temp.MakeFile("course\\a.txt", 100);
    temp.MakeFile("course\\b.txt", 200);
    ChooseInBox(temp.Path() + "\\course");
    ::SendMessageA(panel->m_hWnd, WM_UPLOAD_NOTIFY, UPN_FILESUCCEEDED, 0);
    ClickCheckBox(0);  // checked and sent
    ASSERT_EQ(panel->GetListBytes(), 300);
    ClickType(207);
    // The rows are gone, sent ones too: the total counts the list, so nothing is left.
    EXPECT_EQ(panel->GetItemCount(), 0);
    EXPECT_EQ(panel->GetListBytes(), 0);
}

TEST_F(LayoutTest, RefusalsDuringARun) {
    AddTwo();
    Running();
    ClickType(233);
    EXPECT_EQ(panel->GetUploadType(), 1);
    EXPECT_EQ(Checks(), 1);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{kMsgBusyFiles}));
    EXPECT_EQ(boxes.boxes[0].caption, kCaptionControl);
    // Files and folder may change during a run; the run goes on with its counters.
    const std::string statusLine = panel->GetStatusLineText().GetString();
    ClickType(208);
    EXPECT_EQ(panel->GetUploadType(), 2);
    EXPECT_EQ(panel->GetItemCount(), 2);
    EXPECT_EQ(panel->GetRunTotal(), 2);
    EXPECT_EQ(std::string(panel->GetStatusLineText()), statusLine);
    EXPECT_TRUE(panel->IsUploading());
    // A browse is refused while a run goes on.
    FileEditNotify notify = BeforeBrowse();
    EXPECT_EQ(notify.nResult, -1);
    EXPECT_EQ(boxes.boxes.back().text, kMsgBusyBrowse);
    panel->StopUpload();
}

TEST_F(LayoutTest, CoursewareRunRefusesTheOtherTypes) {
    ClickType(233);
    AcceptEverything();
    temp.MakeFile("course\\index.htm", 100);
    ChooseInBox(temp.Path() + "\\course");
    Running();
    ClickType(207);
    EXPECT_EQ(panel->GetUploadType(), 3);
    EXPECT_EQ(Checks(), 4);  // only the courseware button stays checked
    ClickType(208);
    EXPECT_EQ(Checks(), 4);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{kMsgBusyCourseware, kMsgBusyCourseware}));
    panel->StopUpload();
}

TEST_F(LayoutTest, ShowUploadType) {
    EXPECT_TRUE(panel->ShowUploadType(TRUE, 5));
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(panel->m_hWnd, 207)));
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(panel->m_hWnd, 208)));
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(panel->m_hWnd, 233)));
    EXPECT_EQ(panel->GetUploadType(), 1);
    EXPECT_TRUE(panel->ShowUploadType(FALSE, 6));
    EXPECT_EQ(panel->GetUploadType(), 2);
    EXPECT_EQ(Checks(), 2);
    EXPECT_TRUE(panel->ShowUploadType(FALSE, 0));
    EXPECT_EQ(panel->GetUploadType(), 2);
    EXPECT_TRUE(panel->ShowUploadType(FALSE, 4));
    EXPECT_EQ(panel->GetUploadType(), 3);
    EXPECT_EQ(Checks(), 4);
}

TEST_F(LayoutTest, ControlsFollowTheSize) {
    HWND p = panel->m_hWnd;
    HWND box = panel->m_editPath.m_hWnd;
    HWND list = List();
    HWND fileBar = panel->m_progressFile.m_hWnd;
    HWND totalBar = panel->m_progressTotal.m_hWnd;
    HWND status = ::GetDlgItem(p, 230);
    HWND radio = ::GetDlgItem(p, 207);
    ::MoveWindow(p, 0, 0, 400, 300, TRUE);
    auto snapshot = [&] {
        return std::vector<RECT>{RectIn(p, box), RectIn(p, list), RectIn(p, fileBar), RectIn(p, totalBar),
                                 RectIn(p, status), RectIn(p, radio)};
    };
    const std::vector<RECT> at400 = snapshot();
    ::MoveWindow(p, 0, 0, 500, 300, TRUE);
    const std::vector<RECT> at500 = snapshot();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(at500[i].left, at400[i].left);
        EXPECT_EQ(at500[i].right, at400[i].right + 100);
        EXPECT_EQ(at500[i].top, at400[i].top);
        EXPECT_EQ(at500[i].bottom, at400[i].bottom);
    }
    EXPECT_TRUE(EqualRect(&at500[4], &at400[4]));
    EXPECT_TRUE(EqualRect(&at500[5], &at400[5]));

    ::MoveWindow(p, 0, 0, 300, 300, TRUE);  // too narrow: nothing moves
    const std::vector<RECT> at300 = snapshot();
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(EqualRect(&at300[i], &at500[i])) << i;

    ::MoveWindow(p, 0, 0, 300, 360, TRUE);  // 60 taller
    const std::vector<RECT> taller = snapshot();
    EXPECT_TRUE(EqualRect(&taller[0], &at500[0]));
    EXPECT_EQ(taller[1].top, at500[1].top);
    EXPECT_EQ(taller[1].bottom, at500[1].bottom + 60);
    for (int i = 2; i <= 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(taller[i].top, at500[i].top + 60);
        EXPECT_EQ(taller[i].bottom, at500[i].bottom + 60);
        EXPECT_EQ(taller[i].left, at500[i].left);
        EXPECT_EQ(taller[i].right, at500[i].right);
    }
    EXPECT_TRUE(EqualRect(&taller[5], &at500[5]));
    ::MoveWindow(p, 0, 0, 600, 200, TRUE);  // wider counts from 500, the last width handled
    EXPECT_EQ(RectIn(p, box).right, at500[0].right + 100);
}

// Each heading fits its column as the header itself measures it: the heading's width in the
// header's font plus the header's margin on either side.
TEST_F(LayoutTest, EveryHeadingShowsWhole) {
    HWND header = ListView_GetHeader(List());
    ASSERT_NE(header, nullptr);
    auto expectWholeHeadings = [&](const char* when) {
        SCOPED_TRACE(when);
        const int margin = Header_GetBitmapMargin(header);
        EXPECT_GT(margin, 0);
        CClientDC dc(header);
        CSelection font(dc, reinterpret_cast<HGDIOBJ>(::SendMessageA(header, WM_GETFONT, 0, 0)));
        for (int column = 0; column < Header_GetItemCount(header); ++column) {
            const CString heading = panel->m_listFiles.GetColumnHeading(column);
            SIZE text{};
            ::GetTextExtentPoint32A(dc, heading, heading.GetLength(), &text);
            RECT item{};
            ASSERT_TRUE(Header_GetItemRect(header, column, &item));
            EXPECT_GE(item.right - item.left, text.cx + 2 * margin) << "column " << column << " " << heading.GetString();
        }
    };
    expectWholeHeadings("new panel");
    AcceptEverything();
    ChooseInBox(temp.MakeFile("a.txt", 100));
    ::MoveWindow(panel->m_hWnd, 0, 0, 520, 400, TRUE);  // the columns are fitted again
    expectWholeHeadings("with a row, resized");
    ClickType(233);
    expectWholeHeadings("courseware heading");
    ClickType(207);
    expectWholeHeadings("file heading again");
}

namespace {

// The bar being drawn: each paint waits (bounded) for the sender of the block notice to have
// its answer back.
HANDLE g_senderAnswered = nullptr;
WNDPROC g_barProcedure = nullptr;
int g_barPaints = 0;
bool g_paintAfterAnswer = false;
LRESULT CALLBACK BarWaitingForTheAnswer(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        ++g_barPaints;
        g_paintAfterAnswer = ::WaitForSingleObject(g_senderAnswered, 5000) == WAIT_OBJECT_0;
    }
    return ::CallWindowProcA(g_barProcedure, hwnd, msg, wParam, lParam);
}

}  // namespace

// The worker uses no answer to a block notice: the panel gives it at once and draws its
// bars afterwards, so the worker goes on with the next block while they are drawn.
TEST_F(LayoutTest, ABlockNoticeIsAnsweredBeforeTheBarsAreDrawn) {
    AcceptEverything();
    ChooseInBox(temp.MakeFile("big.bin", 3 * 65536));
    Running();
    UploadItem buffer{};
    ::SendMessageA(panel->m_hWnd, WM_UPLOAD_NOTIFY, UPN_GETNEXTITEM, reinterpret_cast<LPARAM>(&buffer));
    HWND bar = panel->m_progressFile.m_hWnd;
    ::UpdateWindow(bar);  // nothing else left to paint
    CKernelHandle answered(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    g_senderAnswered = answered.get();
    g_barPaints = 0;
    g_paintAfterAnswer = false;
    g_barProcedure = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrA(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BarWaitingForTheAnswer)));
    HWND target = panel->m_hWnd;
    std::thread worker([target, &answered] {
        ::SendMessageA(target, WM_UPLOAD_NOTIFY, UPN_BLOCKSENT, 65536);
        ::SetEvent(answered.get());
    });
    EXPECT_TRUE(PumpUntil([&] { return g_barPaints > 0 && ::WaitForSingleObject(answered.get(), 0) == WAIT_OBJECT_0; },
                          15000));
    worker.join();
    ::SetWindowLongPtrA(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_barProcedure));
    EXPECT_EQ(g_barPaints, 1);
    EXPECT_TRUE(g_paintAfterAnswer);
    EXPECT_EQ(panel->m_progressFile.GetPos(), 1);
    panel->StopUpload();
}

TEST_F(LayoutTest, SavedPictureWithRowsAndARun) {
    panel->SetUploadTypeName("\xCE\xC4\xBC\xFE", "\xCE\xC4\xBC\xFE\xBC\xD0");  // "file", "folder"
    AcceptEverything();
    ChooseInBox(temp.MakeFile("report.doc", 150000));
    ChooseInBox(temp.MakeFile("notes.txt", 2048));
    ChooseInBox(temp.MakeFile("photo.jpg", 300000));
    ::MoveWindow(panel->m_hWnd, 0, 0, 500, 400, TRUE);
    Running();
    UploadItem buffer{};
    ::SendMessageA(panel->m_hWnd, WM_UPLOAD_NOTIFY, UPN_GETNEXTITEM, reinterpret_cast<LPARAM>(&buffer));
    ::SendMessageA(panel->m_hWnd, WM_UPLOAD_NOTIFY, UPN_BLOCKSENT, 65536);
    ::SendMessageA(panel->m_hWnd, WM_UPLOAD_NOTIFY, UPN_BLOCKSENT, 65536);
    ::SendMessageA(panel->m_hWnd, WM_UPLOAD_NOTIFY, UPN_FILESUCCEEDED, 0);
    ::SendMessageA(panel->m_hWnd, WM_UPLOAD_NOTIFY, UPN_GETNEXTITEM, reinterpret_cast<LPARAM>(&buffer));
    EXPECT_STREQ(panel->GetStatusLineText(),
                 "\xD5\xFD\xC9\xCF\xB4\xAB \xB5\xDA" "2\xB8\xF6 \xB3\xC9\xB9\xA6" "1/\xCA\xA7\xB0\xDC" "0/\xD7\xDC\xCA\xFD" "3");
    EXPECT_TRUE(::IsWindowVisible(panel->m_progressTotal.m_hWnd));
    EXPECT_FALSE(::IsWindowEnabled(List()));
    panel->Invalidate();
    panel->UpdateWindow();

    {
        RECT client;
        panel->GetClientRect(&client);
        CClientDC screen(panel->m_hWnd);
        CCompatibleDC memory(screen);
        CBitmap bitmap;
        bitmap.CreateCompatibleBitmap(screen, client.right, client.bottom);
        {
            CSelection pick(memory, bitmap);
            ::RedrawWindow(panel->m_hWnd, nullptr, nullptr,
                           RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
            // The null display driver keeps each window's pixels: copy what the panel shows.
            ::BitBlt(memory, 0, 0, client.right, client.bottom, screen, 0, 0, SRCCOPY);
            // The background is the host's colour.
            EXPECT_EQ(::GetPixel(memory, client.right - 2, client.bottom - 2), host.m_crBack);
        }
        // The picture goes next to the test program (or where ZELKOR_PANEL_PICTURE says).
        std::string out = std::getenv("ZELKOR_PANEL_PICTURE") ? std::getenv("ZELKOR_PANEL_PICTURE") : "";
        if (out.empty()) {
            char program[MAX_PATH] = {};
            ::GetModuleFileNameA(nullptr, program, sizeof program);
            out = program;
            out = out.substr(0, out.rfind('\\') + 1) + "panel.bmp";
        }
        EXPECT_TRUE(SaveBitmap(out.c_str(), memory, bitmap, client.right, client.bottom));
    }
    panel->StopUpload();
}
