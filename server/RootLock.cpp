#include "server/RootLock.h"

#include "server/NameRules.h"
#include "server/ServerLog.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace zelkor {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool TryLock(int fd, int kind) {
    while (::flock(fd, kind | LOCK_NB) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// Opens (creating it when missing) the lock file dirFd/name and locks it; false with errno
// set when the lock is taken. A clean-up that removed the name in between makes it try again.
bool LockFile(int dirFd, const char* name, int kind, CUniqueFd& out) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        CUniqueFd file(::openat(dirFd, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!file || !TryLock(file.get(), kind)) return false;
        struct stat st;
        if (::fstat(file.get(), &st) == 0 && st.st_nlink > 0) {
            out = std::move(file);
            return true;
        }
    }
    errno = EAGAIN;
    return false;
}

// Opens dirFd/name to test its lock. NFS makes flock a byte-range lock, and an exclusive
// one needs a descriptor open for writing; read-only is the fall-back where that is refused.
CUniqueFd OpenToTest(int dirFd, const char* name) {
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    CUniqueFd file(::openat(dirFd, name, O_RDWR | flags));
    if (!file && (errno == EACCES || errno == EPERM || errno == EROFS)) file.reset(::openat(dirFd, name, O_RDONLY | flags));
    return file;
}

// The names in dirFd that start with prefix.
std::vector<std::string> NamesStartingWith(int dirFd, const char* prefix) {
    std::vector<std::string> names;
    int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return names;
    DIR* list = ::fdopendir(listFd);
    if (!list) {
        ::close(listFd);
        return names;
    }
    while (dirent* entry = ::readdir(list))
        if (std::strncmp(entry->d_name, prefix, std::strlen(prefix)) == 0) names.emplace_back(entry->d_name);
    ::closedir(list);
    return names;
}

// True when dirFd is the root of running instances that share it: its mark is locked, or
// (the lock may have been dropped) one of its instances renews its lease.
bool IsLiveSharedRoot(int dirFd) {
    CUniqueFd mark = OpenToTest(dirFd, SHARED_ROOT_MARK);
    if (!mark) return false;
    if (!TryLock(mark.get(), LOCK_EX)) return errno == EWOULDBLOCK;
    mark.reset();
    return AnyLeaseLive(dirFd, NamesStartingWith(dirFd, INSTANCE_LOCK_PREFIX));
}

bool IsLiveOwnRoot(int dirFd) { return AnyLeaseLive(dirFd, {ROOT_LEASE_NAME}); }

// FUSE keeps folder locks in the kernel of the mount: other machines never see them.
bool FolderLocksStayLocal(int fd) {
    constexpr long kFuseMagic = 0x65735546;
    struct statfs fs;
    return ::fstatfs(fd, &fs) == 0 && static_cast<long>(fs.f_type) == kFuseMagic;
}

// Every folder below dirFd (named path in messages): false, with the reason, at the first
// that is the root of a running server or the shared root of running instances.
bool NoLiveRootBelow(int dirFd, const std::string& path, std::string& error) {
    int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return true;
    DIR* list = ::fdopendir(listFd);
    if (!list) {
        ::close(listFd);
        return true;
    }
    std::vector<std::string> folders;
    while (dirent* entry = ::readdir(list)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || IsTemporaryName(name)) continue;
        if (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) folders.emplace_back(name);
    }
    ::closedir(list);
    for (const std::string& name : folders) {
        CUniqueFd sub(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub) continue;
        std::string subPath = path;
        subPath += "/";
        subPath += name;
        if (IsLiveOwnRoot(sub.get())) {
            error = "holds " + subPath + ", the root of another running zelkor-server";
            return false;
        }
        if (IsLiveSharedRoot(sub.get())) {
            error = "holds " + subPath + ", the shared root of running zelkor-server instances";
            return false;
        }
        if (!NoLiveRootBelow(sub.get(), subPath, error)) return false;
    }
    return true;
}

void LogTakeOver(const std::string& previous) {
    if (previous.empty()) return;
    CLogEvent("lease")
        .Level(LogLevel::Warning)
        .Outcome("taken over")
        .Field("previous", previous)
        .Text("lease taken over, not renewed for " + std::to_string(LEASE_EXPIRY.count() / 1000) + " s: " + previous)
        .Write();
}

}  // namespace

CRootLock::~CRootLock() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_renewer.joinable()) m_renewer.join();
}

bool CRootLock::Acquire(int rootFd, const std::string& rootName, std::string& error,
                        const std::string& sharedInstance) {
    if (TakeLocks(rootFd, rootName, error, sharedInstance)) return true;
    m_lease.Release();  // taken before a later check refused the root
    return false;
}

bool CRootLock::TakeLocks(int rootFd, const std::string& rootName, std::string& error,
                          const std::string& sharedInstance) {
    const bool shared = !sharedInstance.empty();
    // A description of our own: flock belongs to the open file description.
    CUniqueFd root(::openat(rootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root) {
        error = "cannot open root folder " + rootName + ": " + std::strerror(errno);
        return false;
    }
    const bool localFolderLocks = FolderLocksStayLocal(root.get());
    // Every server takes its root exclusively at first: that meets a server serving it
    // and one below it (which holds the folder shared). An instance of a shared root lets
    // go of it again once it holds the mark; another instance starting at that moment
    // waits for it, up to a second (a server with the root to itself never lets go).
    bool locked = TryLock(root.get(), LOCK_EX);
    // A file system that locks files but not folders (NFS): instances of a shared root go on
    // with the locks on the files in it; a server with a root of its own does not start.
    const bool filesOnly = !locked && shared && errno != EWOULDBLOCK;
    for (int wait = 0; !locked && shared && errno == EWOULDBLOCK && wait < 100; ++wait) {
        if (TryLock(root.get(), LOCK_SH)) {  // held shared: a server below this root
            ::flock(root.get(), LOCK_UN);
            errno = EWOULDBLOCK;
            break;
        }
        ::usleep(10000);
        locked = TryLock(root.get(), LOCK_EX);
    }
    if (!locked && !filesOnly) {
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
    CUniqueFd mark;
    CLeaseFile& lease = m_lease;
    std::string held;
    if (!shared) {
        // Where folder locks stay on this mount, the root's lease is what other machines see.
        if (localFolderLocks) {
            switch (lease.Take(root.get(), ROOT_LEASE_NAME, held)) {
            case CLeaseFile::Result::Taken:
                LogTakeOver(held);
                break;
            case CLeaseFile::Result::Held:
                error = "root folder " + rootName + " is served by another running zelkor-server (" + ROOT_LEASE_NAME +
                        ": " + held + ")";
                return false;
            case CLeaseFile::Result::Error:
                error = "cannot lock " + std::string(ROOT_LEASE_NAME) + " in " + rootName + ": " + std::strerror(errno);
                return false;
            }
        }
        if (IsLiveSharedRoot(root.get())) {
            error = "root folder " + rootName + " is shared by running zelkor-server instances (--shared-root)";
            return false;
        }
    } else {
        if (!LockFile(root.get(), SHARED_ROOT_MARK, LOCK_SH, mark)) {
            error = "cannot lock the shared-root mark in " + rootName + ": " + std::strerror(errno);
            return false;
        }
        const std::string instanceFile = INSTANCE_LOCK_PREFIX + sharedInstance;
        switch (lease.Take(root.get(), instanceFile.c_str(), held)) {
        case CLeaseFile::Result::Taken:
            LogTakeOver(held);
            break;
        case CLeaseFile::Result::Held:
            error = "instance " + sharedInstance + " already runs on " + rootName + " (" + instanceFile + ": " + held +
                    "): give each instance its own --shared-root name";
            return false;
        case CLeaseFile::Result::Error:
            error = "cannot lock the instance file in " + rootName + ": " + std::strerror(errno);
            return false;
        }
        if (localFolderLocks && IsLiveOwnRoot(root.get())) {
            error = "root folder " + rootName + " is served by another running zelkor-server on its own";
            return false;
        }
        if (locked) ::flock(root.get(), LOCK_UN);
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
            const bool lockedAbove = TryLock(readable.get(), LOCK_SH);
            if ((!lockedAbove && errno == EWOULDBLOCK) || (localFolderLocks && IsLiveOwnRoot(readable.get()))) {
                error = "root folder " + rootName + " lies inside the root of another running zelkor-server";
                return false;
            }
            // Locked first, the mark looked at after: an instance starting on that folder
            // now either meets this lock or shows its mark.
            if (IsLiveSharedRoot(readable.get())) {
                error = "root folder " + rootName + " lies inside the shared root of running zelkor-server instances";
                return false;
            }
            if (lockedAbove) above.push_back(std::move(readable));
        }
        dir = std::move(parent);
    }
    // Below, folder locks meet the servers on this mount only: the others show their files.
    if (localFolderLocks && !NoLiveRootBelow(root.get(), rootName, error)) {
        error = "root folder " + rootName + " " + error;
        return false;
    }
    m_root = std::move(root);
    m_mark = std::move(mark);
    m_above = std::move(above);
    return true;
}

void CRootLock::StartRenewing() {
    if (m_lease.IsHeld() || m_mark) m_renewer = std::thread(&CRootLock::RenewLoop, this);
}

bool CRootLock::Valid(std::string& problem) const { return m_lease.Valid(problem); }

void CRootLock::RenewLoop() {
    bool reported = false;  // one line per stretch of failed renewals
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_wake.wait_for(lock, LEASE_RENEWAL, [this] { return m_stopping; })) {
        lock.unlock();
        std::string problem;
        if (m_lease.IsHeld() && !m_lease.Renew(problem)) {
            if (!reported)
                CLogEvent("lease")
                    .Level(LogLevel::Warning)
                    .Outcome("not renewed")
                    .Field("reason", problem)
                    .Text("lease not renewed: " + problem)
                    .Write();
            reported = true;
        } else {
            reported = false;
        }
        if (m_lease.TakeLockRetaken())
            CLogEvent("lease")
                .Level(LogLevel::Warning)
                .Outcome("lock retaken")
                .Text("the file system dropped the lock on this server's lease file; taken again")
                .Write();
        // The mark's shared lock, on a new description: the old one goes once the new holds.
        if (m_mark) {
            CUniqueFd again(::openat(m_root.get(), SHARED_ROOT_MARK, O_RDWR | O_NOFOLLOW | O_CLOEXEC));
            if (again && TryLock(again.get(), LOCK_SH)) m_mark = std::move(again);
        }
        lock.lock();
    }
}

bool ClaimTemporary(int fileFd) {
    while (::flock(fileFd, LOCK_EX) != 0) {
        if (errno != EINTR) return false;
    }
    struct stat st;
    return ::fstat(fileFd, &st) == 0 && st.st_nlink > 0;
}

bool RemoveUnownedTemporary(int dirFd, const char* name) {
    CUniqueFd file = OpenToTest(dirFd, name);
    struct stat opened, named;
    if (!file || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return false;
    if (!TryLock(file.get(), LOCK_EX)) return false;  // its writer is alive
    // The name may have moved on to another file since it was opened.
    if (::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(opened, named)) return false;
    return ::unlinkat(dirFd, name, 0) == 0;
}

}  // namespace zelkor
