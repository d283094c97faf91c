// What the panel tests share: a window that stands in for the control (receives
// WM_HOST_NOTIFY, supplies the background colour) and a fixture that creates the panel as
// a child of the stand-in, with a script that answers every message box and modal dialog
// and a temporary folder for real files.
#pragma once

#include "MessagePump.h"
#include "PathBoxInput.h"
#include "ModalScript.h"
#include "TempFolder.h"
#include "framework/Window.h"
#include "panel/HostNotify.h"
#include "panel/UploadDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <functional>
#include <string>
#include <vector>

struct HostEvent {
    int kind;
    long value;         // the record's value (for a file result: its status)
    std::string name;   // file result: the item name
    DWORD thread;       // where the event arrived
};

class TestHost : public CWnd, public IPanelBackColor {
public:
    COLORREF m_crBack = RGB(224, 236, 248);
    std::vector<HostEvent> events;
    std::function<void(const HostEvent&)> onEvent;  // runs inside the WM_HOST_NOTIFY handler

    bool Create(int width, int height);
    COLORREF GetPanelBackColor() const override { return m_crBack; }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
};

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Puts text into the path box and tells the panel the way the box does after a browse.
    void ChooseInBox(const std::string& text);
    // Sends FEN_BEFOREBROWSE as the box does; returns the record as the panel left it.
    FileEditNotify BeforeBrowse();
    // Clicks a radio button the way a user does.
    void ClickType(int id);
    // A click on the row's check box, as the mouse gives it.
    void ClickCheckBox(int row);
    // The same click without handling the messages that wait; false when the row shows no box.
    bool PressCheckBox(int row);
    // Space on the row, as the keyboard gives it: the row takes the focus and the key goes
    // through the message loop.
    void PressSpace(int row);
    // The box changed by a list message, as any other program may change it.
    void SetCheckByMessage(int row, bool checked);
    // The bytes of the rows that count against the space limit: in courseware mode every
    // row; otherwise the checked rows and the rows that were sent.
    long long CountedBytes() const;
    bool Checked(int row) const;
    CString StatusText(int row) const;
    CString CellText(int row, int column) const;
    HWND List() const { return ::GetDlgItem(panel->m_hWnd, 215); }
    void AcceptEverything();  // ".*" filter

    CModalScript boxes;  // answers every box and cancels every dialog unless a test says otherwise
    TestHost host;
    CUploadDlg* panel = nullptr;
    CTempFolder temp;
};
