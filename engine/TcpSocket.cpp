#include "engine/TcpSocket.h"

#include "framework/Trace.h"

#include <ws2tcpip.h>

#include <climits>
#include <cstring>

namespace {

constexpr int kDefaultTimeoutUs = 2000000;

constexpr int kNetBiosPort = 137;
constexpr int kNodeStatusWaitUs = 900000;
constexpr int kNodeStatusMaxAnswer = 1000;
// An answer shorter than this cannot hold one name entry and the statistics behind it.
constexpr int kNodeStatusMinAnswer = 75;
constexpr int kNameCountOffset = 56;
constexpr int kNameTableOffset = 57;
constexpr int kNameEntrySize = 18;
constexpr int kAdapterAddressSize = 6;

// Node status request for the wildcard name "*": id A248, one question, type NBSTAT, class IN.
constexpr unsigned char kNodeStatusRequest[50] = {
    0xA2, 0x48, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20,
    'C', 'K', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A',
    'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A',
    0x00, 0x00, 0x21, 0x00, 0x01};

// A dotted address as it is, otherwise the first IPv4 address the name resolves to.
bool ResolveIPv4(const char* host, in_addr* address, bool dottedFirst) {
    if (!host) return false;
    if (dottedFirst) {
        unsigned long dotted = ::inet_addr(host);
        if (dotted != INADDR_NONE) {
            address->s_addr = dotted;
            return true;
        }
    }
    addrinfo hints{};
    // Restricting the lookup to AF_INET is what makes the cast of ai_addr to sockaddr_in valid.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return false;
    *address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

sockaddr_in MakeAddress(in_addr address, int port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = ::htons(static_cast<u_short>(port));
    sa.sin_addr = address;
    return sa;
}

bool CopyText(char* buffer, int size, const char* text) {
    size_t length = std::strlen(text);
    if (!buffer || size <= 0 || length >= static_cast<size_t>(size)) return false;
    std::memcpy(buffer, text, length + 1);
    return true;
}

}  // namespace

// Without Windows Sockets (the library did not start) the socket is never made: Create and
// Connect fail with the library's error, and the run fails as a connect does.
CTcpSocket::CTcpSocket() : m_nLastError(m_winsock.Error()) {}

CTcpSocket::~CTcpSocket() { Close(); }

SOCKET CTcpSocket::GetSocket() { return m_hSocket.get(); }

BOOL CTcpSocket::Create() {
    if (!m_winsock.Started()) {
        m_nLastError = m_winsock.Error();
        return FALSE;
    }
    m_hSocket.reset(::socket(AF_INET, SOCK_STREAM, 0));
    if (m_hSocket) {
        SetSendTimeout(kDefaultTimeoutUs);
        SetRecvTimeout(kDefaultTimeoutUs);
    }
    return m_hSocket.valid();
}

BOOL CTcpSocket::Close() {
    m_hSocket.reset();
    return TRUE;
}

void CTcpSocket::Abort() {
    if (!m_hSocket) return;
    linger reset{1, 0};
    ::setsockopt(m_hSocket.get(), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset), sizeof reset);
    m_hSocket.reset();
}

BOOL CTcpSocket::SetProgressTimeout(DWORD milliseconds) {
    if (!m_hSocket) return FALSE;
    const bool progress = milliseconds > 0;
    if (!SetSendTimeout(progress ? 0 : kDefaultTimeoutUs) || !SetRecvTimeout(progress ? 0 : kDefaultTimeoutUs) ||
        !SetBlocking(!progress))
        return FALSE;
    m_dwProgressMs = milliseconds;
    return TRUE;
}

bool CTcpSocket::WaitReady(bool forWrite, DWORD limitMs, DWORD stopGraceMs) {
    // Waits in slices, so that a stop is seen while the path is silent.
    constexpr DWORD kSliceMs = 100;
    const DWORD start = ::GetTickCount();
    for (;;) {
        const DWORD waited = ::GetTickCount() - start;
        if (waited >= limitMs) {
            m_nLastError = WSAETIMEDOUT;
            return false;
        }
        if (m_pStop && waited >= stopGraceMs && m_pStop->Pending()) {
            m_nLastError = WSAEINTR;
            return false;
        }
        const DWORD slice = limitMs - waited < kSliceMs ? limitMs - waited : kSliceMs;
        fd_set ready, failed;
        FD_ZERO(&ready);
        FD_ZERO(&failed);
        FD_SET(m_hSocket.get(), &ready);
        FD_SET(m_hSocket.get(), &failed);
        timeval wait{0, static_cast<long>(slice * 1000)};
        const int n = ::select(0, forWrite ? nullptr : &ready, forWrite ? &ready : nullptr, &failed, &wait);
        if (n == SOCKET_ERROR) {
            m_nLastError = ::WSAGetLastError();
            return false;
        }
        if (n > 0) return true;  // a failed socket shows in the call that follows
    }
}

BOOL CTcpSocket::SetBlocking(bool blocking) {
    u_long nonBlocking = blocking ? 0 : 1;
    return ::ioctlsocket(m_hSocket.get(), FIONBIO, &nonBlocking) == 0;
}

BOOL CTcpSocket::Connect(const char* host, int port, int seconds) {
    if (!m_winsock.Started()) {
        m_nLastError = m_winsock.Error();
        return FALSE;
    }
    in_addr address;
    if (!ResolveIPv4(host, &address, true)) return FALSE;
    sockaddr_in sa = MakeAddress(address, port);
    const sockaddr* target = reinterpret_cast<const sockaddr*>(&sa);

    if (seconds <= 0) {
        if (::connect(m_hSocket.get(), target, sizeof sa) == 0) return TRUE;
        m_nLastError = ::WSAGetLastError();
        return FALSE;
    }

    if (!SetBlocking(false)) return FALSE;
    ::connect(m_hSocket.get(), target, sizeof sa);  // completes in the background
    if (!WaitReady(true, static_cast<DWORD>(seconds) * 1000, kStopGraceMs)) {
        Trace("socket", "time out:%d!", m_nLastError);
        return FALSE;
    }
    int error = 0;
    int size = sizeof error;
    if (::getsockopt(m_hSocket.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
        error = ::WSAGetLastError();
    if (error != 0) {
        m_nLastError = error;
        Trace("socket", "time out:%d!", m_nLastError);
        return FALSE;
    }
    // Under the progress rule the socket stays non-blocking.
    if (m_dwProgressMs > 0 || SetBlocking(true)) return TRUE;
    Trace("socket", "ioctlsocket fail!");
    return FALSE;
}

BOOL CTcpSocket::Bind(const char* host, int port) {
    // The option only matters to a bind that follows it, so it is set first.
    if (!SetReuseAddr()) return FALSE;
    in_addr address;
    address.s_addr = INADDR_ANY;
    if (host && !ResolveIPv4(host, &address, true)) return FALSE;
    sockaddr_in sa = MakeAddress(address, port);
    return ::bind(m_hSocket.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
}

BOOL CTcpSocket::Listen(int backlog) { return ::listen(m_hSocket.get(), backlog) == 0; }

BOOL CTcpSocket::SetReuseAddr() {
    BOOL on = TRUE;
    return ::setsockopt(m_hSocket.get(), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on),
                        sizeof on) == 0;
}

// The caller owns the returned socket and must close it; this object keeps only the listening one.
SOCKET CTcpSocket::Accept() { return ::accept(m_hSocket.get(), nullptr, nullptr); }

int CTcpSocket::SendAll(const char* data, int length) {
    if (length <= 0) return length;
    if (!data) return SOCKET_FAILED;
    int sent = 0;
    while (sent < length) {
        int n = ::send(m_hSocket.get(), data + sent, length - sent, 0);
        if (n == SOCKET_ERROR && m_dwProgressMs > 0 && ::WSAGetLastError() == WSAEWOULDBLOCK) {
            if (WaitReady(true, m_dwProgressMs, kStopGraceMs)) continue;
            Trace("socket", "send failed!");
            return SOCKET_FAILED;
        }
        if (n <= 0) {
            m_nLastError = ::WSAGetLastError();
            Trace("socket", "send failed!");
            return SOCKET_FAILED;
        }
        sent += n;
    }
    return length;
}

int CTcpSocket::SendAllGathered(const char* head, int headLength, const char* body, int bodyLength) {
    if (headLength < 0 || bodyLength < 0 || bodyLength > INT_MAX - headLength) return SOCKET_FAILED;
    if ((headLength > 0 && !head) || (bodyLength > 0 && !body)) return SOCKET_FAILED;
    WSABUF pieces[2] = {{static_cast<ULONG>(headLength), const_cast<char*>(head)},
                        {static_cast<ULONG>(bodyLength), const_cast<char*>(body)}};
    WSABUF* next = pieces;
    DWORD count = 2;
    for (;;) {
        while (count > 0 && next->len == 0) {  // what is sent already, and empty pieces
            ++next;
            --count;
        }
        if (count == 0) return headLength + bodyLength;
        DWORD sent = 0;
        if (::WSASend(m_hSocket.get(), next, count, &sent, 0, nullptr, nullptr) != 0 && m_dwProgressMs > 0 &&
            ::WSAGetLastError() == WSAEWOULDBLOCK) {
            if (WaitReady(true, m_dwProgressMs, kStopGraceMs)) continue;
            Trace("socket", "send failed!");
            return SOCKET_FAILED;
        }
        if (sent == 0) {
            m_nLastError = ::WSAGetLastError();
            Trace("socket", "send failed!");
            return SOCKET_FAILED;
        }
        // A partial send: the rest starts where the network stopped taking bytes.
        for (WSABUF* piece = next; sent > 0; ++piece) {
            const ULONG taken = sent < piece->len ? sent : piece->len;
            piece->buf += taken;
            piece->len -= taken;
            sent -= taken;
        }
    }
}

int CTcpSocket::RecvAll(char* buffer, int length) {
    if (length <= 0) return length;
    if (!buffer) return SOCKET_FAILED;
    int received = 0;
    while (received < length) {
        if (m_dwProgressMs > 0 && !WaitReady(false, m_dwProgressMs, kStopGraceMs)) {
            Trace("socket", "recvn recv_error! <%d> <%d>", -1, m_nLastError);
            return SOCKET_FAILED;
        }
        int n = ::recv(m_hSocket.get(), buffer + received, length - received, 0);
        if (n < 0) {
            m_nLastError = ::WSAGetLastError();
            if (m_dwProgressMs > 0 && m_nLastError == WSAEWOULDBLOCK) continue;
            Trace("socket", "recvn recv_error! <%d> <%d>", n, m_nLastError);
            return SOCKET_FAILED;
        }
        if (n == 0) {
            m_nLastError = 0;
            Trace("socket", "recvn recv_ 0!");
            return 0;
        }
        received += n;
    }
    return length;
}

int CTcpSocket::Send(const char* data, int length) {
    if (!data || length < 0) return SOCKET_FAILED;
    for (;;) {
        int n = ::send(m_hSocket.get(), data, length, 0);
        if (n > 0) return n;
        if (m_dwProgressMs > 0 && n == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK &&
            WaitReady(true, m_dwProgressMs, kStopGraceMs))
            continue;
        return SOCKET_FAILED;
    }
}

int CTcpSocket::Recv(char* buffer, int length) { return ReceiveOnce(buffer, length, m_dwProgressMs, kStopGraceMs); }

int CTcpSocket::ReceiveWithin(char* buffer, int length, DWORD firstByteMs) {
    return ReceiveOnce(buffer, length, firstByteMs, kAnswerStopGraceMs);
}

int CTcpSocket::ReceiveOnce(char* buffer, int length, DWORD firstByteMs, DWORD stopGraceMs) {
    if (!buffer || length < 0) return SOCKET_FAILED;
    for (;;) {
        if (m_dwProgressMs > 0 && !WaitReady(false, firstByteMs, stopGraceMs)) break;
        int n = ::recv(m_hSocket.get(), buffer, length, 0);
        if (n >= 0) {
            if (n == 0) m_nLastError = 0;
            return n;
        }
        m_nLastError = ::WSAGetLastError();
        if (m_dwProgressMs == 0 || m_nLastError != WSAEWOULDBLOCK) break;
    }
    Trace("socket", "recv recv_error! <%d> <%d>", -1, m_nLastError);
    return SOCKET_FAILED;
}

BOOL CTcpSocket::GetHostName(char* buffer) {
    if (!buffer || ::gethostname(buffer, HOST_NAME_BUFFER) != 0) return FALSE;
    buffer[HOST_NAME_BUFFER - 1] = '\0';
    return TRUE;
}

BOOL CTcpSocket::GetPeerHostName(char* buffer, int size) {
    sockaddr_in peer{};
    int peerLength = sizeof peer;
    if (::getpeername(m_hSocket.get(), reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) return FALSE;
    char name[NI_MAXHOST];
    // NI_NAMEREQD makes the lookup fail when the peer has no name; otherwise the numeric address
    // would come back as if it were one.
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&peer), peerLength, name, sizeof name, nullptr, 0,
                      NI_NAMEREQD) != 0)
        return FALSE;
    return CopyText(buffer, size, name);
}

BOOL CTcpSocket::GetLocalAddresses(CString& text) {
    char hostName[HOST_NAME_BUFFER];
    if (!GetHostName(hostName)) {
        Trace("socket", "\xBB\xF1\xC8\xA1\xD6\xF7\xBB\xFA\xC3\xFB\xB3\xF6\xB4\xED");
        return FALSE;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo(hostName, nullptr, &hints, &found) != 0 || !found) {
        Trace("socket", "\xBB\xF1\xC8\xA1\xD6\xF7\xBB\xFA\xB5\xD8\xD6\xB7\xB3\xF6\xB4\xED");
        return FALSE;
    }
    for (addrinfo* entry = found; entry; entry = entry->ai_next) {
        text += ::inet_ntoa(reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr);
        text += "\t\n";
    }
    ::freeaddrinfo(found);
    return TRUE;
}

BOOL CTcpSocket::GetPeerAddress(char* buffer, int size) {
    sockaddr_in peer{};
    int peerLength = sizeof peer;
    if (::getpeername(m_hSocket.get(), reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) {
        Trace("socket", "\xBB\xF1\xC8\xA1\xB6\xD4\xB7\xBD\xD6\xF7\xBB\xFA\xC3\xFB\xB3\xF6\xB4\xED\xA3\xA1");
        return FALSE;
    }
    if (!CopyText(buffer, size, ::inet_ntoa(peer.sin_addr))) {
        Trace("socket", "\xBF\xBD\xB1\xB4\xD7\xD6\xB7\xFB\xB4\xAE\xB3\xF6\xB4\xED\xA3\xA1");
        return FALSE;
    }
    return TRUE;
}

BOOL CTcpSocket::SetTimeoutOption(int option, int microseconds) {
    // Whole milliseconds only: 2000000 becomes 2000, while anything from 0 to 999 becomes 0 and
    // waits without limit.
    DWORD milliseconds = static_cast<DWORD>(microseconds / 1000);  // 0 means no time-out
    return ::setsockopt(m_hSocket.get(), SOL_SOCKET, option, reinterpret_cast<const char*>(&milliseconds),
                        sizeof milliseconds) == 0;
}

BOOL CTcpSocket::SetSendTimeout(int microseconds) { return SetTimeoutOption(SO_SNDTIMEO, microseconds); }

BOOL CTcpSocket::SetRecvTimeout(int microseconds) { return SetTimeoutOption(SO_RCVTIMEO, microseconds); }

// Uses its own datagram socket, so a connection held by this object is not disturbed.
BOOL CTcpSocket::GetMacAddress(const char* host, char* out, int outSize, const char* separator) {
    CSocketHandle udp(::socket(AF_INET, SOCK_DGRAM, 0));
    in_addr address;
    if (!udp || !ResolveIPv4(host, &address, false)) return FALSE;

    sockaddr_in target = MakeAddress(address, kNetBiosPort);
    if (::sendto(udp.get(), reinterpret_cast<const char*>(kNodeStatusRequest), sizeof kNodeStatusRequest, 0,
                 reinterpret_cast<const sockaddr*>(&target), sizeof target) == SOCKET_ERROR)
        return FALSE;

    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(udp.get(), &readable);
    timeval wait{0, kNodeStatusWaitUs};
    // A datagram or its answer can get lost and this socket has no receive time-out, so recvfrom
    // runs only once something has arrived within 900 ms.
    if (::select(0, &readable, nullptr, nullptr, &wait) <= 0) return FALSE;
    unsigned char answer[kNodeStatusMaxAnswer];
    int length = ::recvfrom(udp.get(), reinterpret_cast<char*>(answer), sizeof answer, 0, nullptr, nullptr);
    udp.reset();
    if (length < kNodeStatusMinAnswer) return FALSE;

    // The adapter address follows the name table; all of its six bytes must have arrived.
    int names = answer[kNameCountOffset];
    // One name puts the address at 57 + 18 = 75, so 81 bytes are needed. The count comes from the
    // network and can reach 255, giving offset 4647 in a 1000-byte buffer; the length check below
    // keeps the read inside what arrived.
    int at = kNameTableOffset + kNameEntrySize * names;
    if (length < at + kAdapterAddressSize) return FALSE;

    // Without out the call only tells whether the host gave a usable answer.
    if (out) {
        const char* sep = separator ? separator : "";
        const unsigned char* mac = answer + at;
        CString text;
        // With a one-character separator the text has 17 characters, so outSize must be at least
        // 18.
        text.Format("%02X%s%02X%s%02X%s%02X%s%02X%s%02X", mac[0], sep, mac[1], sep, mac[2], sep, mac[3], sep,
                    mac[4], sep, mac[5]);
        if (!CopyText(out, outSize, text)) return FALSE;
    }
    return TRUE;
}
