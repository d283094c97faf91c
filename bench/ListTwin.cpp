// zelkor-list-twin: the benchmark's twin of the panel's list. Fills a bare list view with the
// rows the panel shows for a folder of N files, reads them back and deletes them all.
//   zelkor-list-twin FOLDER N
#include "bench/BareList.h"

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>

namespace {
double WorkingSetMiB() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
    return static_cast<double>(counters.WorkingSetSize) / 1048576.0;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::atoi(argv[2]) <= 0) {
        std::fprintf(stderr, "usage: zelkor-list-twin FOLDER N\n");
        return 2;
    }
    const int rows = std::atoi(argv[2]);
    bench::CBareList list;
    if (!list.IsReady()) return 1;
    const double emptyMiB = WorkingSetMiB();
    double seconds = list.Fill(argv[1], rows);
    std::printf("filled %d rows in %.3f s\n", list.Count(), seconds);
    std::printf("working set: %.1f MiB with an empty list, %.1f MiB with %d rows\n", emptyMiB, WorkingSetMiB(), rows);
    long long bytes = 0;
    int checked = 0;
    seconds = list.ReadBack(&bytes, &checked);
    std::printf("read back %lld bytes of names and %d checks in %.3f s\n", bytes, checked, seconds);
    seconds = list.DeleteAll();
    std::printf("LVM_DELETEALLITEMS: %d rows left in %.3f s\n", list.Count(), seconds);
    return 0;
}
