// What the benchmark's Win32 twins share: the files to send (one file, or every file directly
// inside a folder, by name) with the names the panel would store them under, and the clock.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace bench {

struct CWinBenchFile {
    std::string path;  // where it is read from
    std::string name;  // the item name: the file's name, or "FOLDER\NAME" for a folder's file
    long long size = 0;
};

inline bool ListWinFiles(const std::string& path, std::vector<CWinBenchFile>& files) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
    const std::size_t slash = path.find_last_of("\\/");
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        files.push_back({path, last, (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow});
        return true;
    }
    WIN32_FIND_DATAA found{};
    HANDLE search = ::FindFirstFileA((path + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        files.push_back({path + "\\" + found.cFileName, last + "\\" + found.cFileName,
                         (static_cast<long long>(found.nFileSizeHigh) << 32) | found.nFileSizeLow});
    } while (::FindNextFileA(search, &found));
    ::FindClose(search);
    std::sort(files.begin(), files.end(),
              [](const CWinBenchFile& a, const CWinBenchFile& b) { return a.name < b.name; });
    return !files.empty();
}

// Seconds on the performance counter.
inline double Now() {
    static const LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    ::QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace bench
