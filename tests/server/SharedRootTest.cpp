// Several servers on one root on purpose (--shared-root): each instance locks only itself,
// shared and exclusive servers keep refusing each other, and a clean-up takes another
// instance's temporary only when it is unowned and older than a live upload lets it get.
#include "server/FileStore.h"
#include "server/UploadServer.h"
#include "tests/server/TestClient.h"
#include "tests/server/TestServerOptions.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

using namespace zelkor;
using namespace zelkor::test;

namespace {

void SetModified(const std::string& path, time_t when) {
    timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

}  // namespace

TEST(SharedRoot, InstancesShareOneRootAndEveryOtherServerIsStillRefused) {
    CTempSandbox sandbox;
    const std::string root = sandbox.Root();
    ASSERT_EQ(::mkdir((root + "/inner").c_str(), 0755), 0);
    CUploadServer a, b;
    std::string error;
    ASSERT_TRUE(a.Start(TestServerOptions(root, "a"), error)) << error;
    ASSERT_TRUE(b.Start(TestServerOptions(root, "b"), error)) << error;

    struct Case {
        std::string root, instance;
        const char* reason;  // empty: it starts
    } cases[] = {
        {root, "c", ""},
        {root, "a", "instance a already runs"},
        {root, "", "is shared by running zelkor-server instances"},
        {root + "/inner", "", "lies inside the shared root of running zelkor-server instances"},
        {root + "/inner", "d", "lies inside the shared root of running zelkor-server instances"},
        {sandbox.Dir(), "", "holds the root of another running zelkor-server"},
        {sandbox.Dir(), "e", "holds the root of another running zelkor-server"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root + " as " + (c.instance.empty() ? "its own" : c.instance));
        CUploadServer other;
        error.clear();
        const bool started = other.Start(TestServerOptions(c.root, c.instance), error);
        EXPECT_EQ(started, *c.reason == '\0') << error;
        if (*c.reason) {
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        }
    }

    // A root that a server has to itself takes no instance.
    CTempSandbox own;
    CUploadServer alone;
    ASSERT_TRUE(alone.Start(TestServerOptions(own.Root(), ""), error)) << error;
    CUploadServer joining;
    EXPECT_FALSE(joining.Start(TestServerOptions(own.Root(), "f"), error));
    EXPECT_NE(error.find("is served by another running zelkor-server"), std::string::npos) << error;
}

TEST(SharedRoot, CleanUpTakesOwnUnownedTemporariesAndOthersOnlyWhenAbandoned) {
    CTempSandbox sandbox;
    const std::string root = sandbox.Root();
    const time_t longAgo = std::time(nullptr) - 3600;
    struct Entry {
        const char* name;
        bool old;
        bool locked;  // a live writer holds it
        bool removed;
    } entries[] = {
        {".zelkor-tmp-a-11-0-1", false, false, true},   // this instance's, left by its crash
        {".zelkor-tmp-a-12-0-1", false, true, false},   // this instance's name, yet written: kept
        {".zelkor-tmp-b-13-0-1", false, false, false},  // another's, fresh: it may be between blocks
        {".zelkor-tmp-b-14-0-1", true, false, true},    // another's, unowned and old: abandoned
        {".zelkor-tmp-b-15-0-1", true, true, false},    // another's, old but written
        {".zelkor-tmp-16-0-1", true, false, true},      // a server of its own once, long gone
        {".zelkor-tmp-.shared-root", true, false, false},
        {".zelkor-tmp-.instance-b", true, false, false},
    };
    std::vector<CUniqueFd> writers;
    for (const Entry& e : entries) {
        const std::string path = root + "/" + e.name;
        WriteFile(path, "x");
        if (e.old) SetModified(path, longAgo);
        if (e.locked) {
            writers.emplace_back(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
            ASSERT_EQ(::flock(writers.back().get(), LOCK_EX), 0);
        }
    }
    CFileStore store;
    store.ShareAs("a", std::chrono::seconds(600));
    std::string error;
    ASSERT_TRUE(store.Open(root, error)) << error;
    EXPECT_EQ(store.RemoveUnownedTemporaries(), 3);
    for (const Entry& e : entries) {
        struct stat st;
        EXPECT_EQ(::lstat((root + "/" + e.name).c_str(), &st) != 0, e.removed) << e.name;
    }

    // The instance's own uploads go under its name.
    CStoragePath path;
    path.fileName = "f.bin";
    CTempUpload upload;
    ASSERT_TRUE(upload.Create(store, path));
    bool named = false;
    for (const std::string& entry : sandbox.List()) named = named || entry.find("root/.zelkor-tmp-a-") == 0;
    EXPECT_TRUE(named);
    upload.Discard();
}
