// Which zelkor-server owns which folder tree, and which process owns each temporary.
//
// Root: the serving process holds an exclusive flock on its root folder and a shared flock
// on every folder above it, for as long as it serves. So a second server is refused when
// its root is the same folder (exclusive against exclusive), lies below a served root
// (its shared lock on that folder meets the exclusive one) or holds a served root below it
// (its exclusive lock meets that server's shared one). The kernel drops the locks when the
// process ends, however it ends.
//
// Shared root (--shared-root NAME): each instance that shares a root on purpose takes the
// root folder exclusively only while it starts (so it meets the same servers as above),
// then holds a shared flock on the root's mark file (SHARED_ROOT_MARK) and an exclusive
// one on its own instance file, so that one name runs once. A server with a root of its
// own looks for a live mark on its root and on every folder above it, after locking each,
// so exclusive and shared servers refuse each other and no root lies inside a shared one.
//
// Leases: a file system may drop the locks of live processes (GlusterFS forgets those of a
// brick that restarts: after a rolling restart of its servers all are free). So an
// instance's file is a lease as well (LeaseFile.h): the instance renews a record in it
// every second, a process that finds the lock free looks whether the record still changes,
// and an instance that cannot renew its lease, or finds it taken over, stops taking
// uploads (Valid). The mark's shared lock is taken again at every renewal, and a mark
// without a held lock still shows a live shared root while one of its instance files is
// renewed.
//
// Folder locks local to one mount (FUSE: GlusterFS, ceph-fuse) keep out no server on
// another machine, so there a server with a root of its own holds the lease file
// ROOT_LEASE_NAME in its root, and every server looks for a live one above its root, in
// it and below it (walking its tree at start-up), and for live shared-root marks too.
//
// Temporaries: the process that writes a temporary holds an exclusive flock on it until
// the file is renamed into place or removed. A clean-up removes only temporaries that it
// can lock, that is those no live process is writing.
#pragma once

#include "server/LeaseFile.h"
#include "server/UniqueFd.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zelkor {

// A shared root's lock on name changes: one instance at a time makes a folder or puts a
// file under a name (see CFileStore::CNameChange).
constexpr char NAME_LOCK_NAME[] = ".zelkor-tmp-.names";
// A server's own root where folder locks stay on one mount: its lease.
constexpr char ROOT_LEASE_NAME[] = ".zelkor-tmp-.root";

class CRootLock {
public:
    CRootLock() = default;
    CRootLock(const CRootLock&) = delete;
    CRootLock& operator=(const CRootLock&) = delete;
    ~CRootLock();

    // Takes the folder open at rootFd (named rootName in messages) for this process, or
    // with sharedInstance for this instance of those that share it. False, with the
    // reason, when another server's root is this folder (unless both share it), above it
    // or below it, or when the instance of that name already runs.
    bool Acquire(int rootFd, const std::string& rootName, std::string& error,
                 const std::string& sharedInstance = std::string());

    // After Acquire: renews the lease (when one is held) every LEASE_RENEWAL on a thread of
    // its own until the lock is destroyed.
    void StartRenewing();
    // False, with the reason, once the lease is lost or could not be renewed in time: the
    // server must then stop taking uploads. Always true without a lease.
    bool Valid(std::string& problem) const;

private:
    bool TakeLocks(int rootFd, const std::string& rootName, std::string& error, const std::string& sharedInstance);
    void RenewLoop();

    CUniqueFd m_root;                  // exclusive, or shared on a shared root
    CUniqueFd m_mark;                  // shared root: its mark file, shared
    CLeaseFile m_lease;                // this instance's file, or ROOT_LEASE_NAME (see above)
    std::vector<CUniqueFd> m_above;    // shared, innermost first
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_renewer;
};

// Makes this process the owner of the temporary it has just created (fileFd). False when a
// clean-up removed the file in the meantime: the caller then creates another.
bool ClaimTemporary(int fileFd);

// Removes the temporary dirFd/name when no live process owns it; true when it was removed.
bool RemoveUnownedTemporary(int dirFd, const char* name);

}  // namespace zelkor
