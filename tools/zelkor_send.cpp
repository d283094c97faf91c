// zelkor-send: uploads files to a ZELKOR upload server through the control's own upload
// client, with a small window on its own thread standing in for the panel.
//
//   zelkor-send [--on-exists replace|all|copy|skip] HOST PORT DESTPATH FILE...
//
// Each file is stored under its file name in DESTPATH. Ctrl+C stops the run before the
// next data block. Exit status: 0 when every file was stored, 1 when one was not, 2 for
// a usage or connection error.
#include "SendPanel.h"

#include "engine/CancelSignal.h"
#include "engine/FileBlockReader.h"
#include "engine/ReplaceQuery.h"
#include "engine/UploadClient.h"
#include "framework/Handles.h"
#include "engine/UploadRecords.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

CCancelSignal* g_cancel = nullptr;

BOOL WINAPI OnConsoleBreak(DWORD) {
    g_cancel->Set();
    return TRUE;
}

int Usage() {
    std::fprintf(stderr, "usage: zelkor-send [--on-exists replace|all|copy|skip] HOST PORT DESTPATH FILE...\n");
    return 2;
}

bool ParseAnswer(const char* word, int* answer) {
    const struct {
        const char* word;
        int answer;
    } answers[] = {{"replace", REPLACE_YES}, {"all", REPLACE_ALL}, {"copy", REPLACE_AS_COPY}, {"skip", REPLACE_NO}};
    for (const auto& a : answers)
        if (std::strcmp(word, a.word) == 0) {
            *answer = a.answer;
            return true;
        }
    return false;
}

const char* ResultText(int result) {
    switch (result) {
    case UPRES_DONE: return "stored";
    case UPRES_INTERRUPTED: return "interrupted";
    case UPRES_SKIPPED: return "skipped";
    default: return "failed";
    }
}

}  // namespace

int main(int argc, char** argv) {
    int arg = 1;
    int answer = REPLACE_YES;
    if (arg + 1 < argc && std::strcmp(argv[arg], "--on-exists") == 0) {
        if (!ParseAnswer(argv[arg + 1], &answer)) return Usage();
        arg += 2;
    }
    if (argc - arg < 4) return Usage();
    const char* host = argv[arg];
    char* end = nullptr;
    long port = std::strtol(argv[arg + 1], &end, 10);
    if (*end != '\0' || port <= 0 || port > 65535) return Usage();
    const char* serverPath = argv[arg + 2];

    CCancelSignal cancel;
    g_cancel = &cancel;
    ::SetConsoleCtrlHandler(OnConsoleBreak, TRUE);

    CSendPanel panel(serverPath, answer);
    if (!panel.Start()) {
        std::fprintf(stderr, "zelkor-send: cannot create the panel window\n");
        return 2;
    }
    CUploadClient client(panel, &cancel);
    if (!client.Connect(host, static_cast<int>(port))) {
        std::printf("connect %s:%ld failed\n", host, port);
        return 2;
    }
    std::printf("connected %s:%ld\n", host, port);
    std::fflush(stdout);

    int askFlag = 1;
    bool allStored = true;
    for (int i = arg + 3; i < argc; ++i) {
        CFileBlockReader reader;
        int result = UPRES_FAILED;
        if (reader.Open(argv[i]))
            result = client.SendFile(reader, FileNamePart(argv[i]), &askFlag, 0);
        else
            std::printf("open %s failed: %s\n", argv[i], reader.GetLastErrorText().GetString());
        std::printf("%s %s\n", ResultText(result), argv[i]);
        std::fflush(stdout);
        allStored = allStored && result == UPRES_DONE;
        if (result == UPRES_INTERRUPTED) break;
    }
    return allStored ? 0 : 1;
}
