// The upload root on disk: folders opened without following links, files written to a
// temporary beside their final name, flushed and renamed into place.
#pragma once

#include "server/NameRules.h"
#include "server/UniqueFd.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <sys/stat.h>

namespace zelkor {

class CFileStore {
public:
    // Opens the root folder and checks that a file can be created in it.
    bool Open(const std::string& root, std::string& error);

    enum class Found { Missing, File, Other };
    // What is stored under the path now; st is filled for Found::File.
    Found Lookup(const CStoragePath& path, struct stat& st) const;

    // Before Open, for a root that several servers share: instance names this server among
    // them (its temporaries carry the name); another's temporary counts as abandoned only
    // once it is older than abandonedAfter as well as unowned. Names then change one at a
    // time among all the instances (CNameChange).
    void ShareAs(const std::string& instance, std::chrono::seconds abandonedAfter);

    // Removes temporaries that no live process is writing (left by a crash or power loss),
    // in every folder below the root; returns how many. On a shared root, other servers'
    // temporaries go only when they are also older than ShareAs allows.
    int RemoveUnownedTemporaries() const;

    // ".zelkor-tmp-" on a root of its own, ".zelkor-tmp-NAME-" for instance NAME.
    const std::string& TempPrefix() const { return m_tempPrefix; }

    // Creates and removes a temporary in the root: false (with errno set) when the root
    // no longer takes files (read-only, full, removed).
    bool CanCreateFiles() const;

    int RootFd() const { return m_root.get(); }

    // Before Open: the modes of what uploads create (--file-mode); a folder gets the file
    // mode with search added where it can be read (0640 -> 0750). Set exactly, whatever the
    // umask. Unset (-1): files 0644 and folders 0755, less the umask.
    void SetFileMode(int fileMode) { m_fileMode = fileMode; }
    int FileMode() const { return m_fileMode; }
    int FolderMode() const;

    // Opens each folder of path below the root without following links; with create, makes
    // the missing ones (with FolderMode). Invalid (errno set) when one is missing or cannot
    // be opened.
    CUniqueFd OpenFolders(const CStoragePath& path, bool create) const;

    // Held around every change of a name on a shared root (a folder made, a file renamed or
    // linked into place); nothing on a root of its own. Instances on several machines that
    // create or replace one name at the same moment can leave it broken on a replicated
    // file system: GlusterFS gives the name's copies on its servers different IDs, and the
    // name reads as an I/O error through every mount. Within one mount the kernel already
    // makes changes in one folder one at a time.
    class CNameChange {
    public:
        explicit CNameChange(const CFileStore& store);
        ~CNameChange();
        CNameChange(const CNameChange&) = delete;
        CNameChange& operator=(const CNameChange&) = delete;
        // False (errno set) when the lock could not be taken.
        bool Held() const { return m_held; }

    private:
        const CFileStore& m_store;
        std::unique_lock<std::mutex> m_threads;
        bool m_held = false;
    };

private:
    CUniqueFd m_root;
    int m_fileMode = -1;
    // Shared root: the instances' lock on name changes (NAME_LOCK_NAME in the root), and the
    // threads' of this one, as a flock does not keep out the threads of its own process.
    CUniqueFd m_nameLock;
    mutable std::mutex m_nameMutex;
    bool m_shared = false;
    std::string m_tempPrefix = TEMP_NAME_PREFIX;
    std::chrono::seconds m_abandonedAfter{0};
};

// One upload in progress: a temporary file that either becomes the stored file or goes away.
class CTempUpload {
public:
    CTempUpload() = default;
    CTempUpload(const CTempUpload&) = delete;
    CTempUpload& operator=(const CTempUpload&) = delete;
    ~CTempUpload() { Discard(); }

    // Creates the destination folders as needed and the temporary in the last of them.
    bool Create(const CFileStore& store, const CStoragePath& path);
    // Takes over a temporary written elsewhere in the root (fromDir/fromName, open as file:
    // an HTTP upload kept across requests) to publish it under path: the folders are made
    // as for Create, and the commits below move it from there; Discard removes it there.
    bool Adopt(const CFileStore& store, int fromDir, const std::string& fromName, CUniqueFd file,
               const CStoragePath& path);
    bool IsOpen() const { return static_cast<bool>(m_file); }
    bool Write(const void* data, std::size_t size);
    // Flushes the data, replaces the final name with it, syncs the folder. replacedSize is
    // the size of the file it replaced, -1 when the name was free.
    bool CommitReplace();
    bool CommitReplace(std::int64_t& replacedSize);
    // Flushes the data and stores it under the final name only if that name is free
    // (--no-replace); taken says it was not.
    bool CommitNew(bool& taken);
    // Flushes the data, stores it under the first free copy name, syncs the folder.
    bool CommitCopy(std::string& storedName);
    // Removes the temporary; nothing happens when there is none.
    void Discard();

private:
    bool Flush();
    // Where the temporary is: its own folder after Adopt, else the destination folder.
    int TempDir() const { return m_tempDir ? m_tempDir.get() : m_dir.get(); }
    // Syncs the destination folder, and the temporary's when it is another.
    bool SyncFolders();

    const CFileStore* m_store = nullptr;
    CUniqueFd m_dir;
    CUniqueFd m_tempDir;
    CUniqueFd m_file;
    std::string m_tempName;
    std::string m_finalName;
    std::uint64_t m_written = 0;
};

// "report.doc" -> "report (N).doc"; a name without an extension gets " (N)" at its end.
std::string CopyName(const std::string& name, int n);

}  // namespace zelkor
