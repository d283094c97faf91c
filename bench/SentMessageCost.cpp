// zelkor-sendmsg-cost: what one cross-thread sent message costs here. Sends N messages (the
// worker's UPN_BLOCKSENT) to a window on another thread that answers at once, and prints
// "sent N messages in S seconds: U us each".
//   zelkor-sendmsg-cost [N]      (default 20000)
#include "bench/AnswerWindow.h"
#include "bench/WinBenchFiles.h"
#include "engine/UploadNotify.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    if (count <= 0) {
        std::fprintf(stderr, "usage: zelkor-sendmsg-cost [N]\n");
        return 2;
    }
    bench::CAnswerWindow window("");
    if (!window.Start()) return 1;
    const double start = bench::Now();
    for (int i = 0; i < count; ++i) ::SendMessageA(window.m_hWnd, WM_UPLOAD_NOTIFY, UPN_BLOCKSENT, 65536);
    const double seconds = bench::Now() - start;
    std::printf("sent %d messages in %.6f seconds: %.2f us each\n", count, seconds, seconds * 1e6 / count);
    return 0;
}
