// Turns the names an announce carries (code page 936 bytes) into a place under the root.
#pragma once

#include <string>
#include <vector>

namespace zelkor {

// Files whose names start with this are the server's own temporaries; no upload may use it.
constexpr char TEMP_NAME_PREFIX[] = ".zelkor-tmp-";
bool IsTemporaryName(const std::string& name);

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

}  // namespace zelkor
