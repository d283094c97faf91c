/*
 * Keeps each HTTP upload as files named after its ID and controls access to them with flock. Open
 * must succeed first, because the other operations work relative to m_dir. Create and Lookup fill
 * a CTusLease, which carries the lock and the part's descriptor through writing and publishing to
 * MarkStored or Remove. RemoveExpired finds abandoned uploads by their lock files and removes them
 * under the same lock. Info is read back from disk on each lookup, so no upload state is cached in
 * memory.
 */
#include "server/tus/TusUploadFolder.h"

#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelkor {
namespace {

constexpr std::size_t kIdBytes = 16;
constexpr std::size_t kMaxInfoBytes = 64 * 1024;

// Random bytes as hex, two digits each (0xa7 gives "a7"). Returns an empty string when the random
// generator fails, which makes Create give up.
std::string NewId() {
    unsigned char raw[kIdBytes];
    if (RAND_bytes(raw, sizeof raw) != 1) return std::string();
    static const char kHex[] = "0123456789abcdef";
    std::string id;
    for (unsigned char c : raw) {
        id += kHex[c >> 4];
        id += kHex[c & 15];
    }
    return id;
}

// Tells whether name still leads to the file open as fd, by device and inode. A name that is gone,
// or is now a symbolic link, does not match.
bool SameFile(int fd, int dirFd, const std::string& name) {
    struct stat open {
    }, named{};
    return ::fstat(fd, &open) == 0 && ::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// File names are built from the ID, so this check also keeps slashes and dots out of them: Lookup
// and RemoveExpired apply it before they open anything.
bool IsUploadId(const std::string& text) {
    if (text.size() != 2 * kIdBytes) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Asks the kernel on each call, so appended bytes count at once; -1 when fstat fails.
std::int64_t CTusLease::Offset() const {
    struct stat st {};
    return ::fstat(m_part.get(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

bool CTusUploadFolder::Open(const CFileStore& store, std::string& error) {
    // A failed mkdirat is not judged here, since the folder usually exists already; openat below
    // decides. The root is synced only when the folder is new, so that its entry survives a crash.
    if (::mkdirat(store.RootFd(), TUS_FOLDER_NAME, 0700) == 0) ::fsync(store.RootFd());
    m_dir.reset(::openat(store.RootFd(), TUS_FOLDER_NAME, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!m_dir) {
        error = std::string("cannot open the HTTP uploads' folder ") + TUS_FOLDER_NAME +
                " in the root: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool CTusUploadFolder::WriteInfo(const std::string& id, const CTusUploadInfo& info) const {
    nlohmann::json object = {{"length", info.length},        {"metadata", info.metadata},
                             {"folders", info.path.folders}, {"file", info.path.fileName},
                             {"prefix", info.prefix},        {"conflict", ConflictPolicyName(info.conflict)},
                             {"created", info.created},      {"stored", info.storedPath}};
    const std::string text = object.dump() + "\n";
    const std::string fresh = id + ".info.new", final = id + ".info";
    CUniqueFd fd(::openat(m_dir.get(), fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return false;
    // A short write counts as a failure. The data is synced before the rename, so that after a
    // crash ID.info does not name a file whose contents never reached the disk.
    bool ok =
        ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd.get()) == 0;
    // Replaced whole: a reader sees the old state or the new one, never a mix.
    ok = ok && ::renameat(m_dir.get(), fresh.c_str(), m_dir.get(), final.c_str()) == 0;
    if (!ok) ::unlinkat(m_dir.get(), fresh.c_str(), 0);
    // Syncing the folder makes the rename itself durable.
    return ok && ::fsync(m_dir.get()) == 0;
}

bool CTusUploadFolder::ReadInfo(const std::string& id, CTusUploadInfo& info) const {
    const std::string name = id + ".info";
    CUniqueFd fd(::openat(m_dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return false;
    std::string text(kMaxInfoBytes, '\0');
    ssize_t n = ::read(fd.get(), &text[0], text.size());
    if (n <= 0) return false;
    text.resize(static_cast<std::size_t>(n));
    // With exceptions off, bad or truncated JSON gives a discarded value, which is not an object
    // and is refused below.
    nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
    if (!object.is_object()) return false;
    try {
        // Filled aside and moved out at the end, so info is unchanged when a key is missing or has
        // the wrong type; at() and get() throw then.
        CTusUploadInfo result;
        result.length = object.at("length").get<std::int64_t>();
        result.metadata = object.at("metadata").get<std::string>();
        result.path.folders = object.at("folders").get<std::vector<std::string>>();
        result.path.fileName = object.at("file").get<std::string>();
        result.prefix = object.at("prefix").get<std::string>();
        if (!ParseConflictPolicy(object.at("conflict").get<std::string>(), result.conflict)) return false;
        result.created = object.at("created").get<double>();
        result.storedPath = object.at("stored").get<std::string>();
        info = std::move(result);
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;  // not written by this server
    }
}

// Opens and locks ID.lock; false when it is gone, held, or was replaced meanwhile.
bool CTusUploadFolder::LockUpload(const std::string& id, CUniqueFd& lock, bool& held) const {
    const std::string name = id + ".lock";
    held = false;
    // No O_CREAT: a missing lock file means there is no such upload, and making one here would
    // bring back a removed ID.
    lock.reset(::openat(m_dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!lock) return false;
    // Never waits, so a request for a busy upload is answered at once. Whatever makes flock fail
    // is reported as held.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        held = true;
        lock.reset();
        return false;
    }
    // The holder before may have removed the upload: then the name is gone or another file.
    if (!SameFile(lock.get(), m_dir.get(), name)) {
        lock.reset();
        return false;
    }
    return true;
}

// The lock file is made first because RemoveExpired finds uploads by it: a process that dies at a
// later step leaves something to clean up by. lease is changed only on success.
bool CTusUploadFolder::Create(const CTusUploadInfo& info, CTusLease& lease) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::string id = NewId();
        if (id.empty()) return false;
        const std::string lockName = id + ".lock", partName = id + ".part";
        CUniqueFd lock(
            ::openat(m_dir.get(), lockName.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        // O_EXCL turns an ID already in use into EEXIST, and another is drawn, up to four attempts
        // in all; other errors end the call.
        if (!lock && errno == EEXIST) continue;
        if (!lock) return false;
        CUniqueFd part;
        bool ok = ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0;
        if (ok)
            part.reset(
                ::openat(m_dir.get(), partName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        ok = ok && part && WriteInfo(id, info);
        if (!ok) {
            if (part) ::unlinkat(m_dir.get(), partName.c_str(), 0);
            ::unlinkat(m_dir.get(), lockName.c_str(), 0);
            return false;
        }
        lease.m_id = std::move(id);
        lease.m_lock = std::move(lock);
        lease.m_part = std::move(part);
        return true;
    }
    return false;
}

// With a lease, the lock is taken before the info is read, so no other holder can publish or
// remove the upload in between. Without one the read takes no lock, and only a missing part leads
// to a look at it. lastWrite is set only for Active.
CTusUploadFolder::Found CTusUploadFolder::Lookup(const std::string& id, CTusUploadInfo& info, std::int64_t& offset,
                                                 std::time_t& lastWrite, CTusLease* lease) const {
    if (!IsUploadId(id)) return Found::Missing;
    CUniqueFd lock;
    if (lease) {
        bool held = false;
        if (!LockUpload(id, lock, held)) return held ? Found::Locked : Found::Missing;
    }
    if (!ReadInfo(id, info)) return Found::Missing;
    if (!info.storedPath.empty()) {
        // The part has been moved away by now, so the offset comes from the length: a finished
        // upload of 500 bytes reports 500.
        offset = info.length;
        if (lease) {
            lease->m_id = id;
            lease->m_lock = std::move(lock);
        }
        return Found::Finished;
    }
    CUniqueFd part(::openat(m_dir.get(), (id + ".part").c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!part) {
        // The lock is ours here, so no publication can be under way and the part is really gone.
        if (lease) return Found::Missing;
        // Between the part's move into place and the info that says so, the lock is held.
        bool held = false;
        CUniqueFd probe;
        if (!LockUpload(id, probe, held)) return held ? Found::Locked : Found::Missing;
        // The info has to be read again: a publisher may have written storedPath and let go of the
        // lock after the first read, and the old copy would make a stored upload look missing.
        if (ReadInfo(id, info) && !info.storedPath.empty()) {
            offset = info.length;
            return Found::Finished;
        }
        return Found::Missing;
    }
    struct stat st {};
    if (::fstat(part.get(), &st) != 0) return Found::Missing;
    offset = st.st_size;
    lastWrite = st.st_mtime;
    if (lease) {
        lease->m_id = id;
        lease->m_lock = std::move(lock);
        lease->m_part = std::move(part);
    }
    return Found::Active;
}

// Takes no lock itself, so the caller must hold the upload's lease: WriteInfo uses one fixed name,
// ID.info.new, which two writers would share.
bool CTusUploadFolder::MarkStored(const std::string& id, const CTusUploadInfo& info) const {
    return WriteInfo(id, info);
}

// The lock file goes last, so a removal cut short can still be found by RemoveExpired. The names
// go before the lock is released: whoever opened ID.lock earlier and locks it afterwards fails the
// SameFile check.
void CTusUploadFolder::Remove(CTusLease& lease) const {
    // By name whether or not the lease still has it open: the publish step may have taken
    // the descriptor and failed; once published the name is gone and this does nothing.
    ::unlinkat(m_dir.get(), lease.PartName().c_str(), 0);
    ::unlinkat(m_dir.get(), (lease.m_id + ".info").c_str(), 0);
    ::unlinkat(m_dir.get(), (lease.m_id + ".lock").c_str(), 0);
    ::fsync(m_dir.get());
    lease.m_part.reset();
    lease.m_lock.reset();
}

std::vector<std::string> CTusUploadFolder::RemoveExpired(std::chrono::seconds after) const {
    const std::time_t before = std::time(nullptr) - after.count();
    std::vector<std::string> removed;
    // Opening "." gives the listing a descriptor and read position of its own; closedir closes
    // that one and m_dir stays open.
    int listFd = ::openat(m_dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return removed;
    DIR* list = ::fdopendir(listFd);
    if (!list) {
        ::close(listFd);
        return removed;
    }
    // IDs are collected before anything is deleted, so the folder does not change under readdir by
    // this loop's own removals.
    std::vector<std::string> ids;
    while (dirent* entry = ::readdir(list)) {
        const std::string name = entry->d_name;
        if (EndsWith(name, ".lock")) ids.push_back(name.substr(0, name.size() - 5));
    }
    ::closedir(list);

    for (const std::string& id : ids) {
        CUniqueFd lock;
        bool held = false;
        if (!IsUploadId(id) || !LockUpload(id, lock, held)) continue;  // held: being written now
        struct stat st {};
        const bool hasPart = ::fstatat(m_dir.get(), (id + ".part").c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        // An unfinished upload ages from its last byte, a finished one's answer from its
        // publication, a creation cut short (no info) from its lock file.
        if (!hasPart && ::fstatat(m_dir.get(), (id + ".info").c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
            ::fstat(lock.get(), &st) != 0)
            continue;
        // With after at 86400 and the clock at 1000000, before is 913600: a file last changed at
        // 913599 goes, one at 913600 stays.
        if (st.st_mtime >= before) continue;
        CTusLease lease;
        lease.m_id = id;
        // A lease without a part is enough for Remove, which works by name.
        lease.m_lock = std::move(lock);
        if (hasPart) {
            ::unlinkat(m_dir.get(), (id + ".part").c_str(), 0);
            // Only uploads that still had a part are reported; expired answers of finished ones
            // and broken creations go silently.
            removed.push_back(id);
        }
        ::unlinkat(m_dir.get(), (id + ".info.new").c_str(), 0);
        // Remove does not unlink ID.info.new, which a WriteInfo cut short can leave, so that name
        // is cleared just before.
        Remove(lease);
    }
    return removed;
}

}  // namespace zelkor
