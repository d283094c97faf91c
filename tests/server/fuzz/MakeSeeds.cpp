// Writes a few well-formed packet streams into a folder, as a starting corpus for the fuzzer.
// Usage: server_fuzz_seeds DIR
#include "engine/UploadProtocol.h"
#include "tests/server/fuzz/FuzzAccessCode.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace zelkor;

namespace {

class CStream {
public:
    CStream() { std::memset(&m_h, 0, sizeof m_h); }
    CStream& Announce(const char* path, const char* name, std::int32_t size, std::int32_t mode = 0) {
        m_h.byMagic = UPLOAD_MAGIC;
        m_h.byVersion = UPLOAD_VERSION;
        m_h.nCommand = UPCMD_ANNOUNCE;
        m_h.nFileSize = size;
        PutFieldText(m_h.szFileName, UPLOAD_FILE_NAME_LEN, name);
        PutFieldText(m_h.szAccessCode, UPLOAD_ACCESS_CODE_LEN, FUZZ_ACCESS_CODE);
        m_h.nMode = mode;
        PutFieldText(m_h.szServerPath, UPLOAD_SERVER_PATH_LEN, path);
        m_h.nLength = UPLOAD_LENGTH_BASE;
        m_name = name;
        return Put(nullptr, 0);
    }
    CStream& Block(std::uint32_t number, const char* data) { return Block(number, std::string(data)); }
    CStream& Block(std::uint32_t number, const std::string& bytes) {
        const char* data = bytes.data();
        std::uint32_t length = static_cast<std::uint32_t>(bytes.size());
        m_h.nCommand = UPCMD_BLOCK;
        m_h.uBlockLen = length;
        PutFieldText(m_h.szBlockName, UPLOAD_BLOCK_NAME_LEN, m_name.c_str());
        m_h.nLength = UPLOAD_LENGTH_BASE + static_cast<std::int32_t>(length);
        m_h.uBlockNo = number;
        return Put(data, length);
    }
    CStream& Closing(std::int32_t command) {
        m_h.nCommand = command;
        PutFieldText(m_h.szFileName, UPLOAD_FILE_NAME_LEN, m_name.c_str());
        PutFieldText(m_h.szAccessCode, UPLOAD_ACCESS_CODE_LEN, FUZZ_ACCESS_CODE);
        m_h.nLength = UPLOAD_LENGTH_BASE;
        return Put(nullptr, 0);
    }
    const std::vector<unsigned char>& Bytes() const { return m_bytes; }

private:
    CStream& Put(const char* payload, std::size_t length) {
        const unsigned char* h = reinterpret_cast<const unsigned char*>(&m_h);
        m_bytes.insert(m_bytes.end(), h, h + sizeof m_h);
        m_bytes.insert(m_bytes.end(), payload, payload + length);
        return *this;
    }
    UploadHeader m_h;
    std::string m_name;
    std::vector<unsigned char> m_bytes;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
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
