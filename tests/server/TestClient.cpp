/*
 * Plays the uploading side of the protocol over a blocking TCP socket, and supplies the temporary
 * folders and file helpers the server tests use. A test connects, sets the file's path, name and
 * size, and then sends announce, blocks and end, reading a reply after the announce and after the
 * end; Upload runs that sequence in one call. The packets are built in one shared buffer from the
 * values last set, so these must be in place before a packet is sent.
 */
#include "tests/server/TestClient.h"

#include "server/NameRules.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ftw.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <algorithm>
#include <sys/socket.h>
#include <chrono>
#include <thread>

namespace zelkor {
namespace test {

namespace {
constexpr std::int32_t kTag = 0x1234;
}  // namespace

CTestClient::CTestClient() : m_strAccessCode(ZELKOR_TEST_ACCESS_CODE) {}

bool CTestClient::Connect(int port, const char* source) {
    m_socket.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (source) {
        // The port stays 0, which lets the system choose a free one; only the source address is
        // fixed.
        sockaddr_in from{};
        from.sin_family = AF_INET;
        if (::inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
            ::bind(m_socket.get(), reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)
            return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Switches off Nagle's algorithm, so a small packet leaves at once instead of waiting for
    // earlier data to be acknowledged.
    int on = 1;
    ::setsockopt(m_socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return ::connect(m_socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

void CTestClient::SetFile(const std::string& serverPath, const std::string& serverName, std::int32_t size) {
    m_strPath = serverPath;
    m_strName = serverName;
    m_nSize = size;
}

// send may take only part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a write to a closed connection into a false result; otherwise SIGPIPE would end the whole
// test program.
bool CTestClient::SendRaw(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::send(m_socket.get(), p, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool CTestClient::SendPacket() { return SendRaw(m_buffer.Data(), static_cast<std::size_t>(m_buffer.PacketSize())); }

bool CTestClient::SendAnnounce(std::int32_t mode) {
    // Only the first announce carries the server path. Any other mode is the answer to a file that
    // already exists and goes out as the second announce.
    if (mode == UPMODE_DEFAULT)
        BuildFirstAnnounce(Header(), m_nSize, m_strName.c_str(), m_strAccessCode.c_str(), kTag, m_strPath.c_str());
    else
        BuildSecondAnnounce(Header(), m_nSize, m_strName.c_str(), m_strAccessCode.c_str(), kTag, mode);
    return SendPacket();
}

bool CTestClient::SendBlock(std::uint32_t number, const void* data, std::uint32_t length) {
    BuildBlockHeader(Header(), m_strName.c_str(), length, number);
    // length has to fit the buffer's payload; SendBlocks keeps it to UPLOAD_BLOCK_SIZE at most.
    std::memcpy(m_buffer.Payload(), data, length);
    return SendPacket();
}

bool CTestClient::SendEnd() {
    BuildEnd(Header(), m_nSize, m_strName.c_str(), m_strAccessCode.c_str(), kTag);
    return SendPacket();
}

bool CTestClient::SendCancel() {
    BuildCancel(Header(), m_nSize, m_strName.c_str(), m_strAccessCode.c_str(), kTag);
    return SendPacket();
}

// nReceived tells the outcomes apart: -1 for a timeout or a failure, 0 for a connection closed by
// the server, otherwise the number of bytes read.
CReply CTestClient::Receive(int timeoutMs) {
    CReply reply;
    pollfd fd{m_socket.get(), POLLIN, 0};
    if (::poll(&fd, 1, timeoutMs) <= 0) {
        reply.nReceived = -1;
        return reply;
    }
    reply.nReceived = static_cast<int>(::recv(m_socket.get(), reply.raw, sizeof reply.raw, 0));
    return reply;
}

bool CTestClient::SendBlocks(const std::string& content) {
    std::uint32_t number = 0;
    // Content of 131082 bytes goes out as blocks 0 and 1 of 65536 bytes and block 2 of 10. Empty
    // content sends no block and still counts as success.
    for (std::size_t offset = 0; offset < content.size(); offset += UPLOAD_BLOCK_SIZE, ++number) {
        std::size_t length = std::min<std::size_t>(UPLOAD_BLOCK_SIZE, content.size() - offset);
        if (!SendBlock(number, content.data() + offset, static_cast<std::uint32_t>(length))) return false;
    }
    return true;
}

CReply CTestClient::Upload(const std::string& serverPath, const std::string& serverName, const std::string& content) {
    SetFile(serverPath, serverName, static_cast<std::int32_t>(content.size()));
    if (!SendAnnounce()) return CReply{};
    CReply announce = Receive();
    // UPSTAT_EXISTS does not stop the upload: the blocks follow directly, without a second
    // announce to choose a mode.
    if (announce.nReceived <= 0 || announce.Command() != UPCMD_ANNOUNCE_ACK ||
        (announce.Status() != UPSTAT_OK && announce.Status() != UPSTAT_EXISTS))
        return announce;
    if (!SendBlocks(content) || !SendEnd()) return CReply{};
    return Receive();
}

// Replies still waiting are read and dropped until recv reports the end or an error, such as a
// reset. Each wait gets the full timeout anew.
bool CTestClient::WaitClosed(int timeoutMs) {
    char byte;
    for (;;) {
        pollfd fd{m_socket.get(), POLLIN, 0};
        if (::poll(&fd, 1, timeoutMs) <= 0) return false;
        ssize_t n = ::recv(m_socket.get(), &byte, 1, 0);
        if (n <= 0) return true;
    }
}

CTempSandbox::CTempSandbox() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/zelkor-server-test-XXXXXX";
    m_dir = ::mkdtemp(pattern);
    std::string root = Root();
    ::mkdir(root.c_str(), 0755);
}

// FTW_DEPTH visits the contents before their folder, as remove fails on a folder that is not
// empty. FTW_PHYS removes symbolic links themselves and never follows them out of the sandbox.
CTempSandbox::~CTempSandbox() {
    ::nftw(m_dir.c_str(), [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16,
           FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> CTempSandbox::List() const {
    // nftw passes no user data to its callback, so the lambda can capture nothing and reaches the
    // result through these; thread_local keeps concurrent calls apart.
    static thread_local std::vector<std::string>* s_out;
    static thread_local std::size_t s_prefix;
    std::vector<std::string> out;
    s_out = &out;
    s_prefix = m_dir.size() + 1;
    ::nftw(m_dir.c_str(),
           [](const char* path, const struct stat*, int, FTW* ftw) {
               // Level 0 is the sandbox folder itself, which is left out.
               if (ftw->level > 0) s_out->push_back(std::string(path).substr(s_prefix));
               return 0;
           },
           16, FTW_PHYS);
    std::sort(out.begin(), out.end());
    return out;
}

bool WaitForTemporary(const CTempSandbox& sandbox, int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        // For an entry without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole
        // entry is tested.
        for (const std::string& entry : sandbox.List())
            if (IsTemporaryName(entry.substr(entry.rfind('/') + 1))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

std::string Pattern(std::size_t size, unsigned seed) {
    std::string text(size, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (char& c : text) {
        // A linear congruential generator whose unsigned arithmetic wraps by definition, so a seed
        // gives the same bytes on each run. The top byte is taken because the low bits of such a
        // generator repeat after short periods.
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return text;
}

}  // namespace test
}  // namespace zelkor
