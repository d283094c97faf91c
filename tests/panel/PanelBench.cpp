// panel_bench: how long the panel takes to add a folder of many small files, to answer the
// name-list queries on that list, and to refuse the same folder again (every file a
// duplicate). Prints the figures; it checks nothing.
//   panel_bench [FILES]      (default 20000)
#include "framework/ModalHook.h"
#include "framework/Window.h"
#include "panel/UploadDlg.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class SilentBoxes : public IModalObserver {
public:
    int count = 0;
    bool OnMessageBox(HWND, const char*, const char*, UINT, int* result) override {
        ++count;
        *result = IDOK;
        return true;
    }
    void OnModalDialog(HWND dialog, UINT) override { ::PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0); }
};

double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    ::QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void ChooseFolder(CUploadDlg& panel, const std::string& folder) {
    HWND box = panel.m_editPath.m_hWnd;
    ::SetWindowTextA(box, folder.c_str());
    CString text(folder.c_str());
    FileEditNotify notify{};
    notify.hdr.hwndFrom = box;
    notify.hdr.idFrom = 201;
    notify.hdr.code = FEN_AFTERBROWSE;
    notify.pCtrl = &panel.m_editPath;
    notify.pstrText = &text;
    ::SendMessageA(panel.m_hWnd, WM_NOTIFY, 201, reinterpret_cast<LPARAM>(&notify));
}

void RemoveFolder(const std::string& folder, int files) {
    for (int i = 0; i < files; ++i) ::DeleteFileA((folder + "\\f" + std::to_string(i) + ".txt").c_str());
    ::RemoveDirectoryA(folder.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 20000;
    char temp[MAX_PATH];
    ::GetTempPathA(sizeof temp, temp);
    const std::string folder = std::string(temp) + "zkbench-" + std::to_string(::GetCurrentProcessId());
    ::CreateDirectoryA(folder.c_str(), nullptr);
    double start = Now();
    for (int i = 0; i < files; ++i) {
        HANDLE file = ::CreateFileA((folder + "\\f" + std::to_string(i) + ".txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        ::WriteFile(file, "0123456789", 10, &written, nullptr);
        ::CloseHandle(file);
    }
    std::printf("created %d files of 10 bytes in %.2f s\n", files, Now() - start);

    SilentBoxes boxes;
    SetModalObserver(&boxes);
    CWnd host;
    host.CreateEx(0, nullptr, "bench host", WS_POPUP | WS_VISIBLE, RECT{0, 0, 500, 400}, nullptr, 0);
    auto* panel = new CUploadDlg;
    panel->Create(host.m_hWnd);
    panel->SetFilterFileName(".*");
    ::SendMessageA(::GetDlgItem(panel->m_hWnd, IDC_UPLOAD_TYPE_FOLDER), BM_CLICK, 0, 0);

    start = Now();
    ChooseFolder(*panel, folder);
    std::printf("added a folder of %d files: %d rows in %.2f s\n", files, panel->GetItemCount(), Now() - start);

    start = Now();
    CString all = panel->GetFilesList();
    std::printf("GetFilesList: %d bytes in %.3f s\n", all.GetLength(), Now() - start);
    start = Now();
    CString waitingOrFailed = panel->GetFilesListEx(ITEM_WAITING | ITEM_FAILED);
    std::printf("GetFilesListEx(9): %d bytes in %.3f s\n", waitingOrFailed.GetLength(), Now() - start);

    start = Now();
    ChooseFolder(*panel, folder);
    std::printf("the same folder again: %d duplicates refused, %d rows, in %.2f s\n", boxes.count,
                panel->GetItemCount(), Now() - start);

    ::DestroyWindow(panel->m_hWnd);
    delete panel;
    host.DestroyWindow();
    SetModalObserver(nullptr);
    RemoveFolder(folder, files);
    return 0;
}
