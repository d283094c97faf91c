// Feeds arbitrary bytes to one upload session as if they came over one connection, with a
// real root folder on disk. Fails on any crash, leak, reply that is not a whole header of
// code 2, 5 or 7, temporary left behind, or entry created beside the root.
#include "server/NameRules.h"
#include "server/PacketChannel.h"
#include "server/UploadSession.h"
#include "tests/server/fuzz/FuzzAccessCode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>

using namespace zelkor;

namespace {

class CMemoryChannel : public IPacketChannel {
public:
    CMemoryChannel(const std::uint8_t* data, std::size_t size) : m_data(data), m_left(size) {}
    ReadResult ReadExact(void* out, std::size_t size, bool) override {
        if (size > m_left) return ReadResult::Closed;
        std::memcpy(out, m_data, size);
        m_data += size;
        m_left -= size;
        return ReadResult::Ok;
    }
    ReadResult SendReply(const UploadHeader& reply) override {
        const std::int32_t command = reply.nCommand, length = reply.nLength;
        if ((command != UPCMD_ANNOUNCE_ACK && command != UPCMD_END_ACK && command != UPCMD_CANCEL_ACK) ||
            length != UPLOAD_LENGTH_BASE)
            std::abort();
        return ReadResult::Ok;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_left;
};

struct CFuzzRoot {
    std::string sandbox, root;
    CFileStore store;
    CWriteRules rules{Limits()};
    CSessionConfig config;
    static CWriteLimits Limits() {
        CWriteLimits limits;
        limits.maxFileSize = 1 << 20;
        return limits;
    }
    CFuzzRoot() {
        // In $TMPDIR, which run-fuzz makes for the run and removes after it.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zelkor-fuzz-XXXXXX";
        sandbox = ::mkdtemp(&pattern[0]);
        root = sandbox + "/root";
        ::mkdir(root.c_str(), 0755);
        std::string error;
        if (!store.Open(root, error)) std::abort();
        config.accessCode = FUZZ_ACCESS_CODE;
        config.rules = &rules;
    }
};

bool s_foundTemp;

int CheckAndRemove(const char* path, const struct stat*, int, FTW* ftw) {
    if (ftw->level == 0) return 0;
    if (IsTemporaryName(path + ftw->base)) s_foundTemp = true;  // as the server tells its own
    return ::remove(path);
}

// The sandbox must hold nothing but the root folder.
void CheckSandbox(const std::string& sandbox) {
    DIR* dir = ::opendir(sandbox.c_str());
    int entries = 0;
    while (dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++entries;
    ::closedir(dir);
    if (entries != 1) {
        std::fprintf(stderr, "an entry appeared beside the root\n");
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CFuzzRoot s_root;
    {
        CMemoryChannel channel(data, size);
        CUploadSession session(s_root.store, s_root.config, "fuzz");
        session.Abandon(ServePackets(channel, session).text);
    }
    CheckSandbox(s_root.sandbox);
    s_foundTemp = false;
    ::nftw(s_root.root.c_str(), CheckAndRemove, 16, FTW_DEPTH | FTW_PHYS);
    if (s_foundTemp) {
        std::fprintf(stderr, "a temporary file was left behind\n");
        std::abort();
    }
    return 0;
}
