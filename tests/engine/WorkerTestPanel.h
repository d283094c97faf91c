// Test doubles around the worker: a panel window on its own thread that answers the
// worker's questions from a script and records every notification, and the remote control
// of the zelkor-server that tests/support/with-server.sh runs next to the test.
#pragma once

#include "ServerControl.h"
#include "PatternBytes.h"
#include "TempFolder.h"
#include "engine/ReplaceQuery.h"
#include "engine/UploadFailure.h"
#include "engine/UploadNotify.h"
#include "framework/Handles.h"
#include "framework/String.h"
#include "framework/Window.h"
#include "engine/UploadRecords.h"

#include <functional>
#include <mutex>
#include <ostream>
#include <vector>

struct Note {
    UINT code;
    LPARAM arg;  // GETNEXTITEM: the nIndex answered; GETSERVERPATH, ASKREPLACE: 0; FILEFAILURE: FailureNoteArg
    bool sent;   // sent from the worker's thread (false: posted)
    bool operator==(const Note& o) const { return code == o.code && arg == o.arg && sent == o.sent; }
};
std::ostream& operator<<(std::ostream& out, const Note& note);
// A FILEFAILURE note's argument: the record's index and reason.
inline LPARAM FailureNoteArg(int index, int reason) { return static_cast<LPARAM>(index) * 256 + reason; }

// How the test answers one replace question shown in the real dialog.
enum DialogAnswer { CLICK_REPLACE, CLICK_REPLACE_ALL, CLICK_SKIP, PRESS_ENTER, PRESS_ESCAPE, CLOSE_BOX };

class CTestPanel {
public:
    CTestPanel();
    ~CTestPanel();
    HWND Hwnd() const { return m_hwnd; }

    // Script of the next run; set while no run is going.
    std::vector<UploadItem> items;
    CString serverPath = "up";
    std::vector<DialogAnswer> answers;
    bool answerItems = true;  // false: later item questions are left unanswered
    // Called on the panel's thread for every notification, before it is answered.
    std::function<void(const Note&)> onNote;

    // Waits until every message sent or posted so far has been handled, then gives the
    // notifications in the order the panel saw them.
    std::vector<Note> Notes();
    std::vector<ReplaceQuery> Queries();
    std::vector<CString> DialogMessages();
    void Clear();

    // Set when a run ends (RUNFINISHED or RUNINTERRUPTED seen).
    HANDLE RunEnded() const { return m_runEnded.get(); }

private:
    class Window;
    static DWORD WINAPI ThreadProc(void* self);
    LRESULT OnNotify(UINT code, LPARAM arg);
    void Record(const Note& note);

    HWND m_hwnd = nullptr;
    CKernelHandle m_thread;
    CKernelHandle m_ready;
    CKernelHandle m_runEnded;
    std::mutex m_lock;
    std::vector<Note> m_notes;
    std::vector<ReplaceQuery> m_queries;
    std::vector<CString> m_dialogMessages;
    size_t m_nextItem = 0;
    size_t m_nextAnswer = 0;
    friend class Window;
};

// Builds the expected notifications of a run.
class Expect {
public:
    Expect& Sent(UINT code, LPARAM arg = 0);
    Expect& Posted(UINT code, LPARAM arg);
    Expect& Blocks(long long size);
    // The reason the worker gives for the file of that index, sent before its FILEFAILED.
    Expect& Failure(int index, UploadFailure reason);
    // GETSERVERPATH, the blocks and FILESUCCEEDED of one file, then the next question.
    Expect& File(int index, long long size, int nextIndex);
    std::vector<Note> notes;
};

// Sent notifications in their exact order, posted ones in theirs, and no posted one before
// the sent one that the worker had passed when it posted it.
void ExpectSameNotes(const std::vector<Note>& got, const std::vector<Note>& want);

// Files with known bytes, and comparison with what was stored.
bool WriteFileBytes(const char* path, const std::string& bytes);
bool ReadFileBytes(const char* path, std::string& bytes);
bool SetModifiedTime(const char* path, std::int32_t unixSeconds);
UploadItem MakeItem(int index, const char* path, int relStart, int size);
