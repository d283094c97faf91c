// Where HTTP uploads keep their state between requests: one folder in the root,
// ROOT/.zelkor-tmp-.uploads, that no upload can name, and per upload ID three files side
// by side: ID.part (the bytes received so far; its size is the upload's offset), ID.info
// (what was asked for, as JSON, written once and replaced whole when the file is stored)
// and ID.lock. Being in the root, the state is shared by every instance on a shared root:
// an upload begun on one is resumed on another. Whoever writes to an upload, publishes or
// removes it holds an exclusive flock on its ID.lock (the lock per upload, a file that is
// never renamed, so the lock outlives the part's move into place); the kernel lets it go
// when that process dies, so a killed instance leaves nothing held.
#pragma once

#include "server/FileStore.h"
#include "server/UniqueFd.h"
#include "server/tus/UploadGrant.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace zelkor {

constexpr char TUS_FOLDER_NAME[] = ".zelkor-tmp-.uploads";

struct CTusUploadInfo {
    std::int64_t length = 0;
    std::string metadata;  // the Upload-Metadata header as the client sent it, for HEAD
    CStoragePath path;     // where the file goes, already through the name rules
    std::string prefix;    // the creating grant's prefix: only grants for it may touch the upload
    ConflictPolicy conflict = ConflictPolicy::Refuse;
    double created = 0;      // seconds since 1970 (UTC), to the microsecond
    std::string storedPath;  // once published: where it is ("in/a (1).txt"); "" before
};

// One upload held for writing: its ID.lock locked, its ID.part open. Moving it moves the lock.
class CTusLease {
public:
    const std::string& Id() const { return m_id; }
    int PartFd() const { return m_part.get(); }
    // Bytes received so far: the part's size.
    std::int64_t Offset() const;
    // Hands the part's descriptor over to the publish step (the lock stays here).
    CUniqueFd ReleasePart() { return std::move(m_part); }
    std::string PartName() const { return m_id + ".part"; }

private:
    friend class CTusUploadFolder;
    std::string m_id;
    CUniqueFd m_lock;
    CUniqueFd m_part;
};

class CTusUploadFolder {
public:
    // Makes (or opens) ROOT/.zelkor-tmp-.uploads.
    bool Open(const CFileStore& store, std::string& error);
    int Fd() const { return m_dir.get(); }

    // A new upload with a fresh random ID, its part empty and locked by lease.
    bool Create(const CTusUploadInfo& info, CTusLease& lease);

    enum class Found { Active, Finished, Missing, Locked };
    // Reads an upload's state; with lease, also takes its lock (Locked when another holds it),
    // for a finished upload too (whose lease then has no part).
    // Without, offset is the part's size now, and Locked means it is being published or
    // removed this moment. An ID that is not ours is Missing.
    Found Lookup(const std::string& id, CTusUploadInfo& info, std::int64_t& offset, std::time_t& lastWrite,
                 CTusLease* lease) const;

    // The upload is stored: its info says where, for a client that asks again.
    bool MarkStored(const std::string& id, const CTusUploadInfo& info) const;
    // Removes the upload's files (the part, unless published) while the lease holds it.
    void Remove(CTusLease& lease) const;

    // Removes uploads whose part has not grown for longer than after, and finished uploads'
    // infos as old; never one whose lock is held. Returns the IDs of the unfinished ones removed.
    std::vector<std::string> RemoveExpired(std::chrono::seconds after) const;

private:
    bool WriteInfo(const std::string& id, const CTusUploadInfo& info) const;
    bool ReadInfo(const std::string& id, CTusUploadInfo& info) const;
    bool LockUpload(const std::string& id, CUniqueFd& lock, bool& held) const;

    CUniqueFd m_dir;
};

// 32 lower-case hex digits.
bool IsUploadId(const std::string& text);

}  // namespace zelkor
