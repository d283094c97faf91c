// Writes a few well-formed packet streams into a folder, as a starting corpus for the fuzzer.
// Usage: server_fuzz_seeds DIR
#include "protocol/UploadPackets.h"
#include "tests/server/fuzz/FuzzAccessCode.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace zelkor;

namespace {

// One connection's packets, made by the client's builders in one packet buffer.
class CStream {
public:
    // Keeps the name and size for the block and closing packets that follow, so it has to come
    // first in a stream and again before each further file.
    CStream& Announce(const char* path, const char* name, std::int32_t size, std::int32_t mode = UPMODE_DEFAULT) {
        if (mode == UPMODE_DEFAULT)
            BuildFirstAnnounce(m_buffer.Header(), size, name, FUZZ_ACCESS_CODE, 0, path);
        else
            BuildSecondAnnounce(m_buffer.Header(), size, name, FUZZ_ACCESS_CODE, 0, mode);
        m_name = name;
        m_nSize = size;
        Put();
        // Comes after Put, so that the announce is already copied out before the header is
        // prepared for blocks.
        StartBlocks(m_buffer.Header());
        return *this;
    }
    // The length comes from the terminating NUL; data with NULs inside needs the string overload.
    CStream& Block(std::uint32_t number, const char* data) { return Block(number, std::string(data)); }
    CStream& Block(std::uint32_t number, const std::string& bytes) {
        const std::uint32_t length = static_cast<std::uint32_t>(bytes.size());
        BuildBlockHeader(m_buffer.Header(), m_name.c_str(), length, number);
        std::memcpy(m_buffer.Payload(), bytes.data(), length);
        return Put();
    }
    // Any command other than UPCMD_CANCEL builds an end packet.
    CStream& Closing(std::int32_t command) {
        if (command == UPCMD_CANCEL)
            BuildCancel(m_buffer.Header(), m_nSize, m_name.c_str(), FUZZ_ACCESS_CODE, 0);
        else
            BuildEnd(m_buffer.Header(), m_nSize, m_name.c_str(), FUZZ_ACCESS_CODE, 0);
        return Put();
    }
    const std::vector<unsigned char>& Bytes() const { return m_bytes; }

private:
    CStream& Put() {
        // Copies the packet out at once, because the next one is built in the same buffer.
        m_bytes.insert(m_bytes.end(), m_buffer.Data(), m_buffer.Data() + m_buffer.PacketSize());
        return *this;
    }
    CPacketBuffer m_buffer;
    std::string m_name;
    std::int32_t m_nSize = 0;
    std::vector<unsigned char> m_bytes;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    // The chained calls return a reference to a temporary, so each element is a copy of the
    // finished stream. The third seed puts several files on one connection: a plain upload, the
    // same name again with UPMODE_COPY, then with UPMODE_SKIP and therefore no blocks, and last a
    // block sent straight after the first announce. The cancelled seeds stop short of the
    // announced size, for example 2 bytes of 4.
    const CStream seeds[] = {
        CStream().Announce("/up", "a.txt", 8).Block(0, "abcd").Block(1, "efgh").Closing(UPCMD_END),
        CStream().Announce("/", "b.txt", 4).Block(0, "ab").Closing(UPCMD_CANCEL),
        CStream()
            .Announce("\\x", "c\\d.txt", 3).Block(0, "abc").Closing(UPCMD_END)
            .Announce("\\x", "c\\d.txt", 2).Announce("\\x", "c\\d.txt", 2, UPMODE_COPY).Block(0, "zz").Closing(UPCMD_END)
            .Announce("\\x", "c\\d.txt", 2).Announce("\\x", "c\\d.txt", 2, UPMODE_SKIP)
            .Announce("\\x", "c\\d.txt", 1).Block(0, "r").Closing(UPCMD_END),
        CStream().Announce("/\xBF\xCE\xBC\xFE", "\xC9\xCF\xB4\xAB.txt", 0).Closing(UPCMD_END),
        // Full-size blocks, as the control sends every block of a file but its last.
        CStream()
            .Announce("/big", "full.bin", 2 * UPLOAD_BLOCK_SIZE + 10)
            .Block(0, std::string(UPLOAD_BLOCK_SIZE, 'a')).Block(1, std::string(UPLOAD_BLOCK_SIZE, 'b'))
            .Block(2, std::string(10, 'c')).Closing(UPCMD_END),
        CStream()
            .Announce("/big", "cut.bin", 3 * UPLOAD_BLOCK_SIZE)
            .Block(0, std::string(UPLOAD_BLOCK_SIZE, 'x')).Block(1, std::string(UPLOAD_BLOCK_SIZE, 'y'))
            .Closing(UPCMD_CANCEL),
        // A name in a user-defined area of code page 936 (AA A1 is U+E000).
        CStream().Announce("/", "\xAA\xA1\xFE\xFE.txt", 1).Block(0, "u").Closing(UPCMD_END),
    };
    // Numbers the files by position, from seed0 to seed6, so a new run overwrites the earlier
    // ones. The folder must exist already: fopen does not create it, and the program then returns
    // 1.
    int index = 0;
    for (const CStream& seed : seeds) {
        std::string path = std::string(argv[1]) + "/seed" + std::to_string(index++);
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return 1;
        std::fwrite(seed.Bytes().data(), 1, seed.Bytes().size(), f);
        std::fclose(f);
    }
    return 0;
}
