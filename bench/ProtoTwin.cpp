// zelkor-proto-twin: the control's twin for the benchmark. A minimal Win32 sender that speaks
// the upload protocol (the protocol's own packet builders) to zelkor-server, one file after
// another on one connection: announce, the data blocks read with ReadFile straight into the
// packet buffer, the end, each reply read. With --traffic it also carries the worker's
// message traffic: the same notification codes, sent and waited for at the same points (per
// file and per block) to a window on another thread that answers at once.
//   zelkor-proto-twin [--traffic] HOST PORT SERVERPATH ACCESSCODE PATH
// PATH is one file (stored under its name) or a folder whose files are stored under the
// folder's name, as the panel names them. Prints "files N bytes B seconds S".
#include "bench/AnswerWindow.h"
#include "bench/WinBenchFiles.h"
#include "engine/UploadNotify.h"
#include "engine/UploadRecords.h"
#include "framework/Handles.h"
#include "protocol/UploadPackets.h"
#include "protocol/UploadReplies.h"

#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace zelkor;

namespace {

class CTwinSender {
public:
    CTwinSender(SOCKET socket, const char* serverPath, const char* accessCode, HWND panel)
        : m_socket(socket), m_serverPath(serverPath), m_accessCode(accessCode), m_panel(panel) {}

    bool SendFile(const bench::CWinBenchFile& file) {
        UploadItem item{};
        Notify(UPN_GETNEXTITEM, reinterpret_cast<LPARAM>(&item));
        char serverPath[UPLOAD_SERVER_PATH_LEN] = {};
        Notify(UPN_GETSERVERPATH, reinterpret_cast<LPARAM>(serverPath));

        CFileHandle in(::CreateFileA(file.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!in) return false;
        const bool sent = SendOpened(in.get(), file);
        in.reset();
        Notify(sent ? UPN_FILESUCCEEDED : UPN_FILEFAILED, 0);
        return sent;
    }

    void Finish() {
        UploadItem item{};
        Notify(UPN_GETNEXTITEM, reinterpret_cast<LPARAM>(&item));
        Notify(UPN_RUNFINISHED, 0);
    }

private:
    UploadHeader& Header() { return m_buffer.Header(); }

    LRESULT Notify(UINT code, LPARAM arg) const {
        return m_panel ? ::SendMessageA(m_panel, WM_UPLOAD_NOTIFY, code, arg) : 0;
    }

    bool SendOpened(HANDLE in, const bench::CWinBenchFile& file) {
        const char* name = file.name.c_str();
        const std::int32_t size = static_cast<std::int32_t>(file.size);
        BuildFirstAnnounce(Header(), size, name, m_accessCode, 0, m_serverPath);
        if (!Exchange(UPCMD_ANNOUNCE_ACK)) return false;
        StartBlocks(Header());
        for (std::uint32_t n = 0;; ++n) {
            DWORD got = 0;
            if (!::ReadFile(in, m_buffer.Payload(), UPLOAD_BLOCK_SIZE, &got, nullptr)) return false;
            if (got == 0) break;
            BuildBlockHeader(Header(), name, got, n);
            if (!SendPacket()) return false;
            Notify(UPN_BLOCKSENT, static_cast<LPARAM>(got));
        }
        BuildEnd(Header(), size, name, m_accessCode, 0);
        return Exchange(UPCMD_END_ACK);
    }

    bool SendPacket() { return SendAll(reinterpret_cast<const char*>(m_buffer.Data()), m_buffer.PacketSize()); }

    bool SendAll(const char* data, int length) {
        while (length > 0) {
            int n = ::send(m_socket, data, length, 0);
            if (n <= 0) return false;
            data += n;
            length -= n;
        }
        return true;
    }

    bool Exchange(std::int32_t expected) {
        if (!SendPacket()) return false;
        char reply[UPLOAD_HEADER_SIZE];
        for (int got = 0; got < UPLOAD_HEADER_SIZE;) {
            int n = ::recv(m_socket, reply + got, UPLOAD_HEADER_SIZE - got, 0);
            if (n <= 0) return false;
            got += n;
        }
        const UploadReplyFields fields = ReadReplyFields(reply);
        return fields.nCommand == expected && fields.nReplyStatus == UPSTAT_OK;
    }

    SOCKET m_socket;
    const char* m_serverPath;
    const char* m_accessCode;
    HWND m_panel;
    CPacketBuffer m_buffer;
};

SOCKET Connect(const char* host, int port) {
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return s;
    BOOL on = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = ::inet_addr(host);
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

int Usage() {
    std::fprintf(stderr, "usage: zelkor-proto-twin [--traffic] HOST PORT SERVERPATH ACCESSCODE PATH\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int arg = 1;
    const bool traffic = arg < argc && std::strcmp(argv[arg], "--traffic") == 0;
    if (traffic) ++arg;
    if (argc - arg != 5) return Usage();
    const char* host = argv[arg];
    const int port = std::atoi(argv[arg + 1]);
    const char* serverPath = argv[arg + 2];
    const char* accessCode = argv[arg + 3];
    std::vector<bench::CWinBenchFile> files;
    if (port <= 0 || !bench::ListWinFiles(argv[arg + 4], files)) return Usage();

    WSADATA wsa;
    if (::WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 1;
    bench::CAnswerWindow panel(serverPath);
    if (traffic && !panel.Start()) {
        std::fprintf(stderr, "zelkor-proto-twin: no answering window\n");
        return 1;
    }
    const double start = bench::Now();
    SOCKET s = Connect(host, port);
    if (s == INVALID_SOCKET) {
        std::fprintf(stderr, "zelkor-proto-twin: cannot connect to %s:%d\n", host, port);
        return 1;
    }
    CTwinSender sender(s, serverPath, accessCode, traffic ? panel.m_hWnd : nullptr);
    if (traffic) ::SendMessageA(panel.m_hWnd, WM_UPLOAD_NOTIFY, UPN_SERVERSTATUS, 1);
    long long bytes = 0;
    for (const auto& file : files) {
        if (!sender.SendFile(file)) {
            std::fprintf(stderr, "zelkor-proto-twin: %s was not stored\n", file.path.c_str());
            return 1;
        }
        bytes += file.size;
    }
    if (traffic) sender.Finish();
    const double seconds = bench::Now() - start;
    ::closesocket(s);
    std::printf("files %u bytes %lld seconds %.6f\n", static_cast<unsigned>(files.size()), bytes, seconds);
    return 0;
}
