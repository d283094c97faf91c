// --file-mode: stored files and the folders made for them get exactly the modes asked
// for, whatever the umask (the unit runs with UMask=0027); without it, 0644 and 0755 less
// the umask, as before.
#include "tests/server/ServerFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace zelkor;
using namespace zelkor::test;

namespace {

int ModeOf(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Sets the process's umask for one test and puts the old one back.
struct CUmask {
    explicit CUmask(mode_t mask) : old(::umask(mask)) {}
    ~CUmask() { ::umask(old); }
    mode_t old;
};

using ServerFileMode = ServerFixture;

}  // namespace

TEST_F(ServerFileMode, StoredFilesAndNewFoldersTakeTheModeAskedFor) {
    CUmask mask(0077);
    struct Case {
        int fileMode, file, folder;
    } cases[] = {
        {0640, 0640, 0750},
        {0644, 0644, 0755},
        {0604, 0604, 0705},
        {0600, 0600, 0700},
        {-1, 0600, 0700},  // not asked for: 0644 and 0755 less the umask
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileMode);
        CServerOptions options;
        options.fileMode = c.fileMode;
        StartServer(options);
        const std::string folder = "m" + std::to_string(c.fileMode + 1);
        CTestClient client;
        Connect(client);
        EXPECT_EQ(client.Upload("/" + folder + "/sub", "a.txt", "a").Status(), UPSTAT_OK);
        EXPECT_EQ(client.Upload("/" + folder + "/sub", "a.txt", "replaced").Status(), UPSTAT_OK);
        EXPECT_EQ(ModeOf(m_sandbox.Root() + "/" + folder + "/sub/a.txt"), c.file);
        EXPECT_EQ(ModeOf(m_sandbox.Root() + "/" + folder), c.folder);
        EXPECT_EQ(ModeOf(m_sandbox.Root() + "/" + folder + "/sub"), c.folder);
        StopServer();
    }
}
