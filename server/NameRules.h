// Turns the names an announce carries (code page 936 bytes) into a place under the root.
#pragma once

#include <string>
#include <vector>

namespace zelkor {

// Files whose names start with this are the server's own temporaries; no upload may use it.
constexpr char TEMP_NAME_PREFIX[] = ".zelkor-tmp-";
bool IsTemporaryName(const std::string& name);
// The lock files of a root shared by several servers: temporary-prefixed so that no upload
// can take their names, and "." after the prefix so that no temporary is one of them.
constexpr char SHARED_ROOT_MARK[] = ".zelkor-tmp-.shared-root";
constexpr char INSTANCE_LOCK_PREFIX[] = ".zelkor-tmp-.instance-";
bool IsRootLockName(const std::string& name);

struct CStoragePath {
    std::vector<std::string> folders;  // UTF-8 components below the root, outermost first
    std::string fileName;              // UTF-8 name of the file in the last folder
    std::string Display() const;       // "folder/sub/name", for logs and replies
};

// Joins the destination path and the server name into a path under the root, or returns
// false when either is refused. The destination path counts from the root whether or not
// it starts with a slash or backslash; both separators split components in both names.
bool ResolveUploadName(const std::string& serverPath, const std::string& serverName,
                       CStoragePath& out);

// The same rules for names that arrive as UTF-8 (HTTP uploads from browsers): text that is
// not well-formed UTF-8 (overlong forms, surrogates, past U+10FFFF) is refused too.
bool ResolveUtf8UploadName(const std::string& serverPath, const std::string& serverName, CStoragePath& out);
bool IsWellFormedUtf8(const std::string& text);

}  // namespace zelkor
