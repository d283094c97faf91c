// One server per folder tree, and a clean-up that removes only temporaries nobody writes.
#include "server/FileStore.h"
#include "server/RootLock.h"
#include "server/UploadServer.h"
#include "tests/server/TestClient.h"
#include "tests/server/TestServerOptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

using namespace zelkor;
using namespace zelkor::test;

namespace {

// The assertion returns from this helper alone; the calling test goes on, with the failure
// recorded.
void MakeFolder(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }

}  // namespace

TEST(RootLock, ASecondServerIsRefusedOnTheSameRootAboveItOrBelowIt) {
    CTempSandbox sandbox;
    const std::string root = sandbox.Root();
    MakeFolder(root + "/a");
    MakeFolder(root + "/a/b");
    MakeFolder(root + "/c");
    ASSERT_EQ(::symlink((root + "/a").c_str(), (sandbox.Dir() + "/alias").c_str()), 0);

    CUploadServer first;
    std::string error;
    ASSERT_TRUE(first.Start(TestServerOptions(root + "/a"), error)) << error;

    struct Case {
        std::string root;
        const char* reason;  // empty: the second server starts
    } cases[] = {
        {root + "/a", "is served by another running zelkor-server"},
        {sandbox.Dir() + "/alias", "is served by another running zelkor-server"},
        {root, "holds the root of another running zelkor-server"},
        {sandbox.Dir(), "holds the root of another running zelkor-server"},
        {root + "/a/b", "lies inside the root of another running zelkor-server"},
        {root + "/c", ""},
    };
    for (const Case& c : cases) {
        CUploadServer second;
        error.clear();
        bool started = second.Start(TestServerOptions(c.root), error);
        if (*c.reason == '\0') {
            EXPECT_TRUE(started) << c.root << ": " << error;
        } else {
            EXPECT_FALSE(started) << c.root;
            EXPECT_NE(error.find(c.reason), std::string::npos) << c.root << ": " << error;
        }
    }
}

TEST(RootLock, TheRootIsFreeAgainOnceItsServerIsGone) {
    CTempSandbox sandbox;
    MakeFolder(sandbox.Root() + "/a");
    std::string error;
    {
        CUploadServer first;
        ASSERT_TRUE(first.Start(TestServerOptions(sandbox.Root() + "/a"), error)) << error;
    }
    CUploadServer outer;
    EXPECT_TRUE(outer.Start(TestServerOptions(sandbox.Root()), error)) << error;
}

TEST(RootLock, CleanUpRemovesOnlyTemporariesNoLiveProcessWrites) {
    CTempSandbox sandbox;
    const std::string root = sandbox.Root();
    MakeFolder(root + "/sub");
    // Two leftovers, one of them in a subfolder, so the clean-up has to descend. The next two
    // entries must survive: a file with the marker in the middle of its name, and a folder that
    // begins with it.
    WriteFile(root + "/sub/.zelkor-tmp-1-2-3", "left by a crash");
    WriteFile(root + "/.zelkor-tmp-4-5-6", "left by a crash");
    WriteFile(root + "/x.zelkor-tmp-7", "an upload's own name");
    MakeFolder(root + "/.zelkor-tmp-folder");

    CFileStore store;
    std::string error;
    ASSERT_TRUE(store.Open(root, error)) << error;
    CStoragePath path;
    path.folders = {"sub"};
    path.fileName = "live.bin";
    CTempUpload live;
    // Created before the clean-up and not yet committed, so its temporary lies in the same folder
    // as one of the leftovers.
    ASSERT_TRUE(live.Create(store, path));
    ASSERT_TRUE(live.Write("data", 4));

    // Exactly the two leftovers; a count of 3 would mean that the live upload, the oddly named
    // file or the folder had been taken too.
    EXPECT_EQ(store.RemoveUnownedTemporaries(), 2);
    std::vector<std::string> left = sandbox.List();
    // A match at position 0 means the entry starts with that prefix. The leftover in "sub" is
    // gone, so the one remaining temporary belongs to the live upload.
    int temporaries = 0;
    for (const std::string& entry : left)
        if (entry.find("root/sub/.zelkor-tmp-") == 0) ++temporaries;
    EXPECT_EQ(temporaries, 1) << "the live upload's temporary stays";
    EXPECT_NE(std::find(left.begin(), left.end(), "root/x.zelkor-tmp-7"), left.end());
    EXPECT_NE(std::find(left.begin(), left.end(), "root/.zelkor-tmp-folder"), left.end());

    // Committing after the clean-up shows that the temporary is still usable, with its four bytes
    // intact under the final name.
    ASSERT_TRUE(live.CommitReplace());
    EXPECT_EQ(ReadFile(root + "/sub/live.bin"), "data");
}
