// What the benchmark's native senders share: the files to send (one file, or every regular
// file of a folder in name order), dealt out over the connections, and the one result line
// that scripts/bench reads.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace zelkor {
namespace bench {

struct CBenchFile {
    std::string path;  // where it is read from
    std::string name;  // the name it is stored under (its last path component)
    std::int64_t size = 0;
};

// A regular file, or every regular file directly inside a folder, sorted by name.
inline bool ListFiles(const std::string& path, std::vector<CBenchFile>& files) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    if (S_ISREG(st.st_mode)) {
        const std::size_t slash = path.rfind('/');
        files.push_back({path, slash == std::string::npos ? path : path.substr(slash + 1), st.st_size});
        return true;
    }
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return false;
    while (dirent* entry = ::readdir(dir)) {
        const std::string child = path + "/" + entry->d_name;
        if (entry->d_name[0] != '.' && ::stat(child.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            files.push_back({child, entry->d_name, st.st_size});
    }
    ::closedir(dir);
    std::sort(files.begin(), files.end(), [](const CBenchFile& a, const CBenchFile& b) { return a.name < b.name; });
    return !files.empty();
}

// File i goes to connection i % connections.
inline std::vector<std::vector<CBenchFile>> Deal(const std::vector<CBenchFile>& files, int connections) {
    std::vector<std::vector<CBenchFile>> shares(static_cast<std::size_t>(connections));
    for (std::size_t i = 0; i < files.size(); ++i) shares[i % shares.size()].push_back(files[i]);
    return shares;
}

inline double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// "files N bytes B seconds S": the line scripts/bench parses.
inline void PrintResult(std::size_t files, std::int64_t bytes, double seconds) {
    std::printf("files %zu bytes %lld seconds %.6f\n", files, static_cast<long long>(bytes), seconds);
}

}  // namespace bench
}  // namespace zelkor
