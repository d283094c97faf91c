#include "server/RootLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace zelkor {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool TryLock(int fd, int kind) {
    while (::flock(fd, kind | LOCK_NB) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

}  // namespace

bool CRootLock::Acquire(int rootFd, const std::string& rootName, std::string& error) {
    // A description of our own: flock belongs to the open file description.
    CUniqueFd root(::openat(rootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root) {
        error = "cannot open root folder " + rootName + ": " + std::strerror(errno);
        return false;
    }
    if (!TryLock(root.get(), LOCK_EX)) {
        if (errno != EWOULDBLOCK) {
            error = "cannot lock root folder " + rootName + ": " + std::strerror(errno);
        } else if (TryLock(root.get(), LOCK_SH)) {
            ::flock(root.get(), LOCK_UN);
            error = "root folder " + rootName + " holds the root of another running zelkor-server";
        } else {
            error = "root folder " + rootName + " is served by another running zelkor-server";
        }
        return false;
    }

    std::vector<CUniqueFd> above;
    CUniqueFd dir(::openat(root.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (;;) {
        CUniqueFd parent(::openat(dir.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat here, parentStat;
        if (!parent || ::fstat(dir.get(), &here) != 0 || ::fstat(parent.get(), &parentStat) != 0 ||
            SameFile(here, parentStat))
            break;  // "/" is its own parent
        // A folder above that this user may not read, or whose file system has no flock, cannot
        // be locked; the walk goes on past it.
        CUniqueFd readable(::openat(parent.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (readable) {
            if (TryLock(readable.get(), LOCK_SH)) {
                above.push_back(std::move(readable));
            } else if (errno == EWOULDBLOCK) {
                error = "root folder " + rootName + " lies inside the root of another running zelkor-server";
                return false;
            }
        }
        dir = std::move(parent);
    }
    m_root = std::move(root);
    m_above = std::move(above);
    return true;
}

bool ClaimTemporary(int fileFd) {
    while (::flock(fileFd, LOCK_EX) != 0) {
        if (errno != EINTR) return false;
    }
    struct stat st;
    return ::fstat(fileFd, &st) == 0 && st.st_nlink > 0;
}

bool RemoveUnownedTemporary(int dirFd, const char* name) {
    CUniqueFd file(::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened, named;
    if (!file || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return false;
    if (!TryLock(file.get(), LOCK_EX)) return false;  // its writer is alive
    // The name may have moved on to another file since it was opened.
    if (::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(opened, named)) return false;
    return ::unlinkat(dirFd, name, 0) == 0;
}

}  // namespace zelkor
