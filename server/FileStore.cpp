/*
 * Holds the upload root as a directory descriptor and publishes each upload in two steps: the data
 * goes to a temporary, which then takes its final name by a rename or a hard link. CTempUpload
 * gets its folders from CFileStore::OpenFolders, so ShareAs, SetFileMode and Open come before the
 * first upload. Create or Adopt starts an upload; a commit flushes the data, changes the name
 * under CNameChange and then syncs the folders. An open m_file marks a temporary still to be
 * published or removed: a commit closes it once the name is in place, otherwise Discard removes
 * it.
 */
#include "server/FileStore.h"

#include "server/RootLock.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <random>
#include <sys/file.h>
#include <unistd.h>

namespace zelkor {
namespace {

constexpr int kMaxCopies = 10000;
constexpr std::uint64_t kWritebackStep = 8u << 20;  // start writing back every 8 MiB

CUniqueFd OpenFolder(int dirFd, const std::string& name) {
    return CUniqueFd(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool FlockWait(int fd, int kind) {
    while (::flock(fd, kind) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

std::string NewTempName(const std::string& prefix) {
    // The process ID and the counter tell apart the uploads of one machine; the random salt, drawn
    // once per process, does so for machines or containers whose process IDs coincide.
    static std::atomic<unsigned> s_counter{0};
    static const unsigned s_salt = std::random_device{}();
    return prefix + std::to_string(::getpid()) + "-" + std::to_string(s_counter++) + "-" + std::to_string(s_salt);
}

// Which temporaries a clean-up may take: its own (by prefix) once unowned, others' once
// unowned and modified before othersBefore (0: others count as its own).
struct CTempSweep {
    std::string ownPrefix;
    time_t othersBefore;
};

bool Sweepable(const char* name, const struct stat& st, const CTempSweep& sweep) {
    if (!IsTemporaryName(name) || IsRootLockName(name)) return false;
    if (sweep.othersBefore == 0 || std::strncmp(name, sweep.ownPrefix.c_str(), sweep.ownPrefix.size()) == 0)
        return true;
    // With the time at 10000 and abandonedAfter 3600, othersBefore is 6400: another instance's
    // file modified at 6399 may go, one modified at 6400 stays.
    return st.st_mtime < sweep.othersBefore;
}

int RemoveTemporariesIn(int dirFd, const CTempSweep& sweep) {
    int removed = 0;
    // fdopendir takes over the descriptor it is given and closedir closes it, so the listing gets
    // an open of its own and dirFd stays usable for the calls below.
    int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return 0;
    DIR* list = ::fdopendir(listFd);
    if (!list) {
        ::close(listFd);
        return 0;
    }
    while (dirent* entry = ::readdir(list)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat st;
        // Without following links, a link to a folder is neither a regular file nor a directory,
        // so the walk cannot leave the tree through it.
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode)) {
            if (Sweepable(name, st, sweep) && RemoveUnownedTemporary(dirFd, name)) ++removed;
        } else if (S_ISDIR(st.st_mode)) {
            CUniqueFd sub(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub) removed += RemoveTemporariesIn(sub.get(), sweep);
        }
    }
    ::closedir(list);
    if (removed > 0) ::fsync(dirFd);
    return removed;
}

}  // namespace

std::string CopyName(const std::string& name, int n) {
    std::string suffix = " (" + std::to_string(n) + ")";
    // Only the last dot counts: "a.tar.gz" with n = 2 gives "a.tar (2).gz". A dot at the start
    // begins no extension, so ".profile" gives ".profile (2)".
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

bool CFileStore::Open(const std::string& root, std::string& error) {
    m_root.reset(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!m_root) {
        error = "cannot open root folder " + root + ": " + std::strerror(errno);
        return false;
    }
    if (m_shared) {
        m_nameLock.reset(::openat(m_root.get(), NAME_LOCK_NAME, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!m_nameLock) {
            error = "cannot create the name lock in root folder " + root + ": " + std::strerror(errno);
            m_root.reset();
            return false;
        }
    }
    if (!CanCreateFiles()) {
        error = "cannot create files in root folder " + root + ": " + std::strerror(errno);
        m_root.reset();
        return false;
    }
    return true;
}

int CFileStore::FolderMode() const {
    if (m_fileMode < 0) return -1;
    int mode = m_fileMode | 0700;  // the server itself must go on creating files inside
    // Goes through others, group and owner in turn. A file mode of 0604 is 0704 by now; others can
    // read and so get search, the group cannot, and the result is 0705.
    for (int read = 04, shift = 0; shift < 9; shift += 3)
        if (mode & (read << shift)) mode |= 01 << shift;
    return mode;
}

bool CFileStore::CanCreateFiles() const {
    CTempUpload probe;
    return probe.Create(*this, CStoragePath{});
}

CFileStore::CNameChange::CNameChange(const CFileStore& store) : m_store(store) {
    if (!store.m_nameLock) {
        m_held = true;
        return;
    }
    // Taken before the flock and, as a member, let go after the destructor has unlocked it. The
    // mutex is not recursive: on a shared root, a thread that holds a CNameChange must not call
    // OpenFolders with create, which may take another.
    m_threads = std::unique_lock<std::mutex>(store.m_nameMutex);
    m_held = FlockWait(store.m_nameLock.get(), LOCK_EX);
}

CFileStore::CNameChange::~CNameChange() {
    if (!m_held || !m_store.m_nameLock) return;
    // OpenFolders lets go of the lock on its way out and its callers then read errno, which the
    // unlock must not change.
    const int saved = errno;
    ::flock(m_store.m_nameLock.get(), LOCK_UN);
    errno = saved;
}

// On a shared root a missing folder is made under the name lock, after looking again: another
// instance may have made it meanwhile.
CUniqueFd CFileStore::OpenFolders(const CStoragePath& path, bool create) const {
    // A duplicate, because the loop replaces dir at each step and the caller owns what comes back;
    // m_root stays open. A path without folders gives the root itself.
    CUniqueFd dir(::fcntl(m_root.get(), F_DUPFD_CLOEXEC, 0));
    std::unique_ptr<CNameChange> change;  // held from the first missing folder to the last
    for (const std::string& name : path.folders) {
        if (!dir) break;
        CUniqueFd next = OpenFolder(dir.get(), name);
        if (!next && errno == ENOENT && create) {
            if (m_nameLock && !change) {
                change = std::make_unique<CNameChange>(*this);
                if (!change->Held()) return CUniqueFd();
                next = OpenFolder(dir.get(), name);
            }
            if (!next) {
                if (::mkdirat(dir.get(), name.c_str(), 0755) == 0) {
                    ::fsync(dir.get());  // the new folder's entry must survive a crash too
                } else if (errno != EEXIST) {
                    dir.reset();
                    break;
                }
                // Whoever made the folder, it is opened the same way, and a file or link under
                // that name makes the open fail. mkdirat's mode is cut by the umask, fchmod's is
                // not.
                next = OpenFolder(dir.get(), name);
                if (next && FolderMode() >= 0) ::fchmod(next.get(), static_cast<mode_t>(FolderMode()));
            }
        }
        dir = std::move(next);
    }
    return dir;
}

CFileStore::Found CFileStore::Lookup(const CStoragePath& path, struct stat& st) const {
    CUniqueFd dir = OpenFolders(path, false);
    if (!dir) return errno == ENOENT ? Found::Missing : Found::Other;
    if (::fstatat(dir.get(), path.fileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Found::Missing : Found::Other;
    return S_ISREG(st.st_mode) ? Found::File : Found::Other;
}

void CFileStore::ShareAs(const std::string& instance, std::chrono::seconds abandonedAfter) {
    m_tempPrefix = std::string(TEMP_NAME_PREFIX) + instance + "-";
    m_abandonedAfter = abandonedAfter;
    m_shared = true;
}

int CFileStore::RemoveUnownedTemporaries() const {
    CTempSweep sweep{m_tempPrefix, 0};
    if (m_abandonedAfter.count() > 0) sweep.othersBefore = std::time(nullptr) - m_abandonedAfter.count();
    return RemoveTemporariesIn(m_root.get(), sweep);
}

bool CTempUpload::Create(const CFileStore& store, const CStoragePath& path) {
    Discard();
    m_store = &store;
    m_dir = store.OpenFolders(path, true);
    if (!m_dir) return false;
    // A name in use or a file lost to a clean-up costs one attempt and brings a new name; another
    // open error ends the loop at once, as a new name would not help.
    for (int attempt = 0; attempt < 8 && !m_file; ++attempt) {
        m_tempName = NewTempName(store.TempPrefix());
        m_file.reset(::openat(m_dir.get(), m_tempName.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!m_file && errno != EEXIST) break;
        if (m_file && !ClaimTemporary(m_file.get())) m_file.reset();  // another server's clean-up took it
    }
    // The umask may have narrowed the mode given to openat, so the wanted one is set on the open
    // file; if that fails, the upload is refused.
    if (m_file && store.FileMode() >= 0 && ::fchmod(m_file.get(), static_cast<mode_t>(store.FileMode())) != 0) {
        ::unlinkat(m_dir.get(), m_tempName.c_str(), 0);
        m_file.reset();
    }
    if (!m_file) {
        m_dir.reset();
        return false;
    }
    m_finalName = path.fileName;
    m_written = 0;
    return true;
}

bool CTempUpload::Adopt(const CFileStore& store, int fromDir, const std::string& fromName, CUniqueFd file,
                        const CStoragePath& path) {
    Discard();
    m_store = &store;
    m_dir = store.OpenFolders(path, true);
    m_tempDir.reset(::fcntl(fromDir, F_DUPFD_CLOEXEC, 0));
    if (!m_dir || !m_tempDir) {
        m_dir.reset();
        m_tempDir.reset();
        return false;
    }
    if (store.FileMode() >= 0) ::fchmod(file.get(), static_cast<mode_t>(store.FileMode()));
    m_file = std::move(file);
    m_tempName = fromName;
    m_finalName = path.fileName;
    m_written = 0;
    return true;
}

bool CTempUpload::SyncFolders() {
    bool synced = ::fsync(m_dir.get()) == 0;
    // The fsync stands before "&& synced" so that this folder is synced even when the first one
    // failed.
    if (m_tempDir) synced = ::fsync(m_tempDir.get()) == 0 && synced;
    m_dir.reset();
    m_tempDir.reset();
    return synced;
}

bool CTempUpload::Write(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(m_file.get(), p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
        // Differing quotients mean that this write crossed an 8 MiB boundary: going from 8,388,000
        // to 8,389,000 bytes takes the quotient from 0 to 1 and starts the write-back.
        std::uint64_t before = m_written;
        m_written += static_cast<std::uint64_t>(n);
#ifdef __linux__
        // Writing back as the data comes keeps the flush at the end short: the client
        // waits only two seconds for the end reply.
        if (before / kWritebackStep != m_written / kWritebackStep)
            ::sync_file_range(m_file.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
        (void)before;
#endif
    }
    return true;
}

bool CTempUpload::Flush() {
    // Each commit begins here, so one without an open temporary ends before it uses m_store, which
    // is null until Create or Adopt. The data must reach the disk before the name does, or a crash
    // could leave the final name with incomplete content.
    return m_file && ::fsync(m_file.get()) == 0;
}

bool CTempUpload::CommitReplace() {
    std::int64_t replacedSize;
    return CommitReplace(replacedSize);
}

bool CTempUpload::CommitReplace(std::int64_t& replacedSize) {
    replacedSize = -1;
    if (!Flush()) return false;
    struct stat st;
    if (::fstatat(m_dir.get(), m_finalName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        replacedSize = st.st_size;
    {
        CFileStore::CNameChange change(*m_store);
        if (!change.Held() || ::renameat(TempDir(), m_tempName.c_str(), m_dir.get(), m_finalName.c_str()) != 0)
            return false;
    }
    // From here on Discard has nothing to remove. A false from SyncFolders means that the new name
    // is in place but may not survive a crash.
    m_file.reset();
    m_tempName.clear();
    return SyncFolders();
}

bool CTempUpload::CommitCopy(std::string& storedName) {
    if (!Flush()) return false;
    CFileStore::CNameChange change(*m_store);
    if (!change.Held()) return false;
    // The plain name is not tried: with "a (1).txt" and "a (2).txt" taken, "a.txt" is stored as "a
    // (3).txt". The lock is held for the whole search.
    for (int n = 1; n <= kMaxCopies; ++n) {
        std::string name = CopyName(m_finalName, n);
        // A link never replaces an existing name, so two copies cannot take the same one.
        if (::linkat(TempDir(), m_tempName.c_str(), m_dir.get(), name.c_str(), 0) == 0) {
            ::unlinkat(TempDir(), m_tempName.c_str(), 0);
            m_file.reset();
            m_tempName.clear();
            storedName = name;
            return SyncFolders();
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

bool CTempUpload::CommitNew(bool& taken) {
    taken = false;
    if (!Flush()) return false;
    // A link never replaces an existing name: a file stored there meanwhile stays.
    {
        CFileStore::CNameChange change(*m_store);
        if (!change.Held()) return false;
        if (::linkat(TempDir(), m_tempName.c_str(), m_dir.get(), m_finalName.c_str(), 0) != 0) {
            // After a false the temporary is still open, so the caller can commit it in another
            // way or discard it.
            taken = errno == EEXIST;
            return false;
        }
    }
    ::unlinkat(TempDir(), m_tempName.c_str(), 0);
    m_file.reset();
    m_tempName.clear();
    return SyncFolders();
}

void CTempUpload::Discard() {
    if (m_file) {
        m_file.reset();
        ::unlinkat(TempDir(), m_tempName.c_str(), 0);
    }
    m_tempName.clear();
    m_dir.reset();
    m_tempDir.reset();
}

}  // namespace zelkor
