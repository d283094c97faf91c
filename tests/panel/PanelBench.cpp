// panel_bench: how long the panel takes to add a folder of many small files, to answer the
// name-list queries on that list, to refuse the same folder again (every file a duplicate),
// to delete every row, to clear the list on a change of type, and how long its host's
// DestroyWindow takes with the list full; and the process's working set with the list
// full. Prints the figures; it checks nothing.
//   panel_bench [FILES [FOLDER]]   (default 30000 files in a folder it makes and removes)
// With FOLDER it uses the files f0.txt .. f<FILES-1>.txt already there (made faster outside
// Wine, where each new file in a large folder costs a scan of the folder) and leaves them.
#include "bench/WinBenchFiles.h"
#include "ModalScript.h"
#include "PathBoxInput.h"
#include "framework/Handles.h"
#include "framework/Window.h"
#include "panel/UploadDlg.h"

#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void ClickType(CUploadDlg& panel, int id) {
    ::SendMessageA(::GetDlgItem(panel.m_hWnd, id), BM_CLICK, 0, 0);
}

// The working set in MiB (Wine reports no private bytes): now, or at its highest.
double WorkingSetMiB(bool peak) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
    return static_cast<double>(peak ? counters.PeakWorkingSetSize : counters.WorkingSetSize) / 1048576.0;
}

void RemoveFolder(const std::string& folder, int files) {
    for (int i = 0; i < files; ++i) ::DeleteFileA((folder + "\\f" + std::to_string(i) + ".txt").c_str());
    ::RemoveDirectoryA(folder.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 30000;
    const bool ownFolder = argc <= 2;
    std::string folder;
    if (ownFolder) {
        char temp[MAX_PATH];
        ::GetTempPathA(sizeof temp, temp);
        folder = std::string(temp) + "zkbench-" + std::to_string(::GetCurrentProcessId());
        ::CreateDirectoryA(folder.c_str(), nullptr);
        const double start = bench::Now();
        for (int i = 0; i < files; ++i) {
            CFileHandle file(::CreateFileA((folder + "\\f" + std::to_string(i) + ".txt").c_str(), GENERIC_WRITE, 0,
                                           nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
            DWORD written = 0;
            ::WriteFile(file.get(), "0123456789", 10, &written, nullptr);
        }
        std::printf("created %d files of 10 bytes in %.2f s\n", files, bench::Now() - start);
    } else {
        folder = argv[2];
    }
    double start = 0;

    CModalScript boxes;
    CWnd host;
    host.CreateEx(0, nullptr, "bench host", WS_POPUP | WS_VISIBLE, RECT{0, 0, 500, 400}, nullptr, 0);
    auto* panel = new CUploadDlg;
    panel->Create(host.m_hWnd);
    panel->SetFilterFileName(".*");
    ClickType(*panel, IDC_UPLOAD_TYPE_FOLDER);
    const double emptyMiB = WorkingSetMiB(false);

    start = bench::Now();
    ChooseInPathBox(*panel, folder);
    std::printf("added a folder of %d files: %d rows in %.3f s\n", files, panel->GetItemCount(), bench::Now() - start);
    std::printf("working set: %.1f MiB with an empty list, %.1f MiB with %d rows\n", emptyMiB, WorkingSetMiB(false),
                panel->GetItemCount());

    start = bench::Now();
    CString all = panel->GetFilesList();
    std::printf("GetFilesList: %d bytes in %.3f s\n", all.GetLength(), bench::Now() - start);
    start = bench::Now();
    CString waitingOrFailed = panel->GetFilesListEx(ITEM_WAITING | ITEM_FAILED);
    std::printf("GetFilesListEx(9): %d bytes in %.3f s\n", waitingOrFailed.GetLength(), bench::Now() - start);

    start = bench::Now();
    ChooseInPathBox(*panel, folder);
    std::printf("the same folder again: %d duplicates refused, %d rows, in %.3f s\n", static_cast<int>(boxes.boxes.size()),
                panel->GetItemCount(), bench::Now() - start);

    start = bench::Now();
    ::SendMessageA(panel->m_hWnd, WM_COMMAND, ID_UPLOAD_DELETE_ALL, 0);
    std::printf("delete all: %d rows left in %.3f s\n", panel->GetItemCount(), bench::Now() - start);

    ChooseInPathBox(*panel, folder);
    const int filled = panel->GetItemCount();
    start = bench::Now();
    ClickType(*panel, IDC_UPLOAD_TYPE_COURSE);
    std::printf("type-change clear of %d rows: %d rows left in %.3f s\n", filled, panel->GetItemCount(), bench::Now() - start);
    ClickType(*panel, IDC_UPLOAD_TYPE_FOLDER);

    ChooseInPathBox(*panel, folder);
    const int rows = panel->GetItemCount();
    start = bench::Now();
    host.DestroyWindow();
    std::printf("destroying the host with %d rows in %.3f s\n", rows, bench::Now() - start);
    std::printf("working set: %.1f MiB after, %.1f MiB at its highest\n", WorkingSetMiB(false), WorkingSetMiB(true));
    delete panel;
    if (ownFolder) RemoveFolder(folder, files);
    return 0;
}
