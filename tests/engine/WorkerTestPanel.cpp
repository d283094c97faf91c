#include "WorkerTestPanel.h"

#include "engine/ReplaceDlg.h"
#include "ModalScript.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
const UINT WM_TEST_FLUSH = WM_APP + 41;  // lParam: event to set once handled
const UINT WM_TEST_QUIT = WM_APP + 42;

const char* CodeName(UINT code) {
    switch (code) {
    case UPN_GETNEXTITEM: return "GETNEXTITEM";
    case UPN_BLOCKSENT: return "BLOCKSENT";
    case UPN_FILESUCCEEDED: return "FILESUCCEEDED";
    case UPN_FILEFAILED: return "FILEFAILED";
    case UPN_RUNINTERRUPTED: return "RUNINTERRUPTED";
    case UPN_FILESKIPPED: return "FILESKIPPED";
    case UPN_GETSERVERPATH: return "GETSERVERPATH";
    case UPN_ASKREPLACE: return "ASKREPLACE";
    case UPN_RUNFINISHED: return "RUNFINISHED";
    case UPN_SERVERSTATUS: return "SERVERSTATUS";
    case UPN_OPENFAILED: return "OPENFAILED";
    case UPN_FILEFAILURE: return "FILEFAILURE";
    case UPN_CONNECTFAILED:
        return "CONNECTFAILED";
    default: return "?";
    }
}

// Answers the replace dialog the way the script of the panel that shows it says; gives the
// question the dialog showed.
void Answer(HWND d, DialogAnswer answer, CString& message) {
    char text[512] = {};
    ::GetDlgItemTextA(d, IDC_REPLACE_MESSAGE, text, sizeof text);
    message = text;
    auto click = [d](int button) { ::SendMessageA(::GetDlgItem(d, button), BM_CLICK, 0, 0); };
    switch (answer) {
    case CLICK_REPLACE: click(IDC_REPLACE_REPLACE); break;
    case CLICK_REPLACE_ALL: click(IDC_REPLACE_ALL); break;
    case CLICK_SKIP: click(IDC_REPLACE_SKIP); break;
    case PRESS_ENTER: ::PostMessageA(::GetFocus(), WM_KEYDOWN, VK_RETURN, 0); break;
    case PRESS_ESCAPE: ::PostMessageA(::GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0); break;
    case CLOSE_BOX: ::PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0); break;
    }
}
}  // namespace

std::ostream& operator<<(std::ostream& out, const Note& note) {
    return out << CodeName(note.code) << "(" << static_cast<long>(note.arg) << (note.sent ? ")" : ", posted)");
}

class CTestPanel::Window : public CWnd {
public:
    explicit Window(CTestPanel& owner) : m_owner(owner) {}

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        switch (msg) {
        case WM_UPLOAD_NOTIFY: return m_owner.OnNotify(static_cast<UINT>(wParam), lParam);
        case WM_TEST_FLUSH: ::SetEvent(reinterpret_cast<HANDLE>(lParam)); return 0;
        default: return CWnd::WindowProc(msg, wParam, lParam);
        }
    }

private:
    CTestPanel& m_owner;
};

CTestPanel::CTestPanel()
    : m_ready(::CreateEventA(nullptr, TRUE, FALSE, nullptr)), m_runEnded(::CreateEventA(nullptr, FALSE, FALSE, nullptr)) {
    m_thread.reset(::CreateThread(nullptr, 0, &CTestPanel::ThreadProc, this, 0, nullptr));
    ::WaitForSingleObject(m_ready.get(), 10000);
}

CTestPanel::~CTestPanel() {
    if (m_hwnd) ::PostMessageA(m_hwnd, WM_TEST_QUIT, 0, 0);
    ::WaitForSingleObject(m_thread.get(), 10000);
}

DWORD WINAPI CTestPanel::ThreadProc(void* param) {
    auto* self = static_cast<CTestPanel*>(param);
    Window window(*self);
    window.CreateEx(0, nullptr, "test panel", WS_OVERLAPPEDWINDOW, RECT{0, 0, 300, 200}, nullptr, 0);
    self->m_hwnd = window.m_hWnd;
    ::SetEvent(self->m_ready.get());
    MSG msg;
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TEST_QUIT) break;
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    window.DestroyWindow();
    return 0;
}

void CTestPanel::Record(const Note& note) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_notes.push_back(note);
}

LRESULT CTestPanel::OnNotify(UINT code, LPARAM arg) {
    Note note{code, arg, ::InSendMessage() != FALSE};
    LRESULT result = 0;
    switch (code) {
    case UPN_GETNEXTITEM: {
        auto* buffer = reinterpret_cast<UploadItem*>(arg);
        if (!buffer) return -1;
        if (m_nextItem > 0 && !answerItems) {
            note.arg = buffer->nIndex;
            result = -1;
        } else if (m_nextItem < items.size()) {
            *buffer = items[m_nextItem++];
        } else {
            std::memset(buffer, 0, sizeof *buffer);
            buffer->nIndex = -1;
        }
        note.arg = buffer->nIndex;
        break;
    }
    case UPN_FILEFAILURE: {
        const auto* record = reinterpret_cast<const UploadFailureRecord*>(arg);
        if (!record) return -1;
        note.arg = FailureNoteArg(record->nIndex, record->nReason);
        break;
    }
    case UPN_GETSERVERPATH:
        if (!arg) return -1;
        std::strncpy(reinterpret_cast<char*>(arg), serverPath, UPLOAD_SERVER_PATH_BUFFER - 1);
        note.arg = 0;
        break;
    case UPN_ASKREPLACE: {
        const auto* query = reinterpret_cast<const ReplaceQuery*>(arg);
        if (!query) return -1;
        note.arg = 0;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_queries.push_back(*query);
        }
        DialogAnswer next = CLICK_REPLACE;
        if (m_nextAnswer < answers.size()) {
            next = answers[m_nextAnswer++];
        } else {
            ADD_FAILURE() << "replace question without a scripted answer";
        }
        CString message;
        {
            CModalScript script;
            script.answerBoxes = false;
            script.onDialog = [&](HWND d, UINT) { Answer(d, next, message); };
            CReplaceDlg dialog(query->szName, query->tLocalModified, query->nLocalSize, query->tServerModified,
                               query->nServerSize, m_hwnd);
            result = dialog.DoModal();
        }
        std::lock_guard<std::mutex> guard(m_lock);
        m_dialogMessages.push_back(message);
        break;
    }
    default:
        break;
    }
    if (onNote) onNote(note);
    Record(note);
    if (code == UPN_RUNFINISHED || code == UPN_RUNINTERRUPTED || code == UPN_CONNECTFAILED)
        ::SetEvent(m_runEnded.get());
    return result;
}

std::vector<Note> CTestPanel::Notes() {
    CKernelHandle done(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ::PostMessageA(m_hwnd, WM_TEST_FLUSH, 0, reinterpret_cast<LPARAM>(done.get()));
    ::WaitForSingleObject(done.get(), 10000);
    std::lock_guard<std::mutex> guard(m_lock);
    return m_notes;
}

std::vector<ReplaceQuery> CTestPanel::Queries() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_queries;
}

std::vector<CString> CTestPanel::DialogMessages() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_dialogMessages;
}

void CTestPanel::Clear() {
    Notes();
    std::lock_guard<std::mutex> guard(m_lock);
    m_notes.clear();
    m_queries.clear();
    m_dialogMessages.clear();
    m_nextItem = 0;
    m_nextAnswer = 0;
    ::ResetEvent(m_runEnded.get());
}

Expect& Expect::Sent(UINT code, LPARAM arg) {
    notes.push_back({code, arg, true});
    return *this;
}

Expect& Expect::Posted(UINT code, LPARAM arg) {
    notes.push_back({code, arg, false});
    return *this;
}

Expect& Expect::Blocks(long long size) {
    for (long long left = size; left > 0; left -= 65536) Sent(UPN_BLOCKSENT, left < 65536 ? left : 65536);
    return *this;
}

Expect& Expect::Failure(int index, UploadFailure reason) { return Sent(UPN_FILEFAILURE, FailureNoteArg(index, reason)); }

Expect& Expect::File(int index, long long size, int nextIndex) {
    return Sent(UPN_GETSERVERPATH).Blocks(size).Sent(UPN_FILESUCCEEDED, index).Sent(UPN_GETNEXTITEM, nextIndex);
}

void ExpectSameNotes(const std::vector<Note>& got, const std::vector<Note>& want) {
    auto only = [](const std::vector<Note>& all, bool sent) {
        std::vector<Note> part;
        for (const Note& n : all)
            if (n.sent == sent) part.push_back(n);
        return part;
    };
    EXPECT_EQ(only(got, true), only(want, true));
    EXPECT_EQ(only(got, false), only(want, false));
    // A posted note cannot arrive before the sent notes the worker had finished before it.
    size_t sentSeen = 0;
    for (const Note& w : want) {
        if (w.sent) {
            ++sentSeen;
            continue;
        }
        size_t sentBefore = 0;
        size_t gotPos = 0;
        for (; gotPos < got.size() && !(got[gotPos] == w); ++gotPos)
            if (got[gotPos].sent) ++sentBefore;
        if (gotPos < got.size()) {
            EXPECT_GE(sentBefore, sentSeen) << w << " came too early";
        }
    }
}

bool WriteFileBytes(const char* path, const std::string& bytes) {
    CFileHandle file(::CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    return bytes.empty() || (::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                             written == bytes.size());
}

bool ReadFileBytes(const char* path, std::string& bytes) {
    bytes.clear();
    CFileHandle file(::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return false;
    char chunk[65536];
    DWORD got = 0;
    while (::ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    return true;
}

bool SetModifiedTime(const char* path, std::int32_t unixSeconds) {
    CFileHandle file(::CreateFileA(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   0, nullptr));
    if (!file) return false;
    const ULONGLONG ticks = (static_cast<ULONGLONG>(unixSeconds) + 11644473600ULL) * 10000000ULL;
    FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    return ::SetFileTime(file.get(), nullptr, nullptr, &time) != FALSE;
}

UploadItem MakeItem(int index, const char* path, int relStart, int size) {
    UploadItem item{};
    item.nIndex = index;
    item.nRelStart = relStart;
    item.nStatus = ITEM_UPLOADING;
    item.nSize = size;
    std::strncpy(item.szPath, path, sizeof item.szPath - 1);
    return item;
}
