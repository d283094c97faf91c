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
// Temporaries: the process that writes a temporary holds an exclusive flock on it until
// the file is renamed into place or removed. A clean-up removes only temporaries that it
// can lock, that is those no live process is writing.
#pragma once

#include "server/UniqueFd.h"

#include <string>
#include <vector>

namespace zelkor {

// A shared root's lock on folder creation: one instance at a time creates missing folders.
constexpr char FOLDER_LOCK_NAME[] = ".zelkor-tmp-.folders";

class CRootLock {
public:
    CRootLock() = default;
    CRootLock(const CRootLock&) = delete;
    CRootLock& operator=(const CRootLock&) = delete;

    // Takes the folder open at rootFd (named rootName in messages) for this process, or
    // with sharedInstance for this instance of those that share it. False, with the
    // reason, when another server's root is this folder (unless both share it), above it
    // or below it, or when the instance of that name already runs.
    bool Acquire(int rootFd, const std::string& rootName, std::string& error,
                 const std::string& sharedInstance = std::string());

private:
    CUniqueFd m_root;                  // exclusive, or shared on a shared root
    CUniqueFd m_mark;                  // shared root: its mark file, shared
    CUniqueFd m_instance;              // shared root: this instance's file, exclusive
    std::vector<CUniqueFd> m_above;    // shared, innermost first
};

// Makes this process the owner of the temporary it has just created (fileFd). False when a
// clean-up removed the file in the meantime: the caller then creates another.
bool ClaimTemporary(int fileFd);

// Removes the temporary dirFd/name when no live process owns it; true when it was removed.
bool RemoveUnownedTemporary(int dirFd, const char* name);

}  // namespace zelkor
