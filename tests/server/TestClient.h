// A client for tests and the benchmark that sends the control's packets, made by the
// protocol's own builders in one buffer for the whole connection, so bytes behind NULs
// keep leftovers of earlier packets. Replies are read with one receive of at
// most 562 bytes into a zero-filled buffer, as the control reads them.
#pragma once

#include "protocol/UploadPackets.h"
#include "protocol/UploadProtocol.h"
#include "protocol/UploadReplies.h"
#include "server/UniqueFd.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zelkor {
namespace test {

struct CReply {
    int nReceived = 0;  // bytes of the one receive; <= 0 when nothing came
    unsigned char raw[UPLOAD_HEADER_SIZE] = {};
    std::int32_t Command() const { return ReadReplyFields(raw).nCommand; }
    std::int32_t Status() const { return ReadReplyFields(raw).nReplyStatus; }
    std::int32_t Modified() const { return ReadReplyFields(raw).tServerModified; }
    std::int32_t Size() const { return ReadReplyFields(raw).nServerSize; }
};

class CTestClient {
public:
    CTestClient();
    // Connects to 127.0.0.1:port, from source (another loopback address, "127.0.0.2") if given.
    bool Connect(int port, const char* source = nullptr);
    void Close() { m_socket.reset(); }
    int Fd() const { return m_socket.get(); }

    // What the following packets carry (all texts are code page 936 bytes).
    void SetFile(const std::string& serverPath, const std::string& serverName, std::int32_t size);
    void SetAccessCode(const std::string& code) { m_strAccessCode = code; }

    bool SendAnnounce(std::int32_t mode = UPMODE_DEFAULT);
    bool SendBlock(std::uint32_t number, const void* data, std::uint32_t length);
    bool SendEnd();
    bool SendCancel();
    bool SendRaw(const void* data, std::size_t size);
    UploadHeader& Header() { return m_buffer.Header(); }  // for tests that bend one field

    CReply Receive(int timeoutMs = 5000);
    // Announce, blocks of 65536, end. Returns the end reply, or the announce reply when
    // that one refused the file.
    CReply Upload(const std::string& serverPath, const std::string& serverName, const std::string& content);
    // Sends content as blocks after an announce already answered.
    bool SendBlocks(const std::string& content);
    // True when the server closes the connection within the time.
    bool WaitClosed(int timeoutMs);

private:
    bool SendPacket();

    CUniqueFd m_socket;
    CPacketBuffer m_buffer;
    std::string m_strAccessCode;
    std::string m_strPath, m_strName;
    std::int32_t m_nSize = 0;
};

// A fresh folder under /tmp with a "root" folder inside; both go at the end of the test.
class CTempSandbox {
public:
    CTempSandbox();
    ~CTempSandbox();
    const std::string& Dir() const { return m_dir; }
    std::string Root() const { return m_dir + "/root"; }
    // Every file and folder below dir, as relative paths ("root/a/b.txt"), sorted.
    std::vector<std::string> List() const;

private:
    std::string m_dir;
};

// True once a temporary of the server shows up anywhere in the sandbox within the time.
bool WaitForTemporary(const CTempSandbox& sandbox, int timeoutMs);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
std::string Pattern(std::size_t size, unsigned seed);  // reproducible bytes

}  // namespace test
}  // namespace zelkor
