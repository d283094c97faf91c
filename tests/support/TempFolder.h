// CTempFolder: a fresh folder of the test's own, removed with everything in it when the
// object goes. Paths are ANSI (code page 936 under the tests' locale); relative names may
// hold double-byte characters, whose trail bytes are never taken for a backslash.
#pragma once

#include <string>

class CTempFolder {
public:
    // Under the system's temporary folder, or under parent when one is given.
    explicit CTempFolder(const char* parent = nullptr);
    ~CTempFolder();
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    // The long form, as the shell and the dialogs report it; no final backslash.
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& relative) const { return m_path + "\\" + relative; }

    // Makes every folder of the relative path that is missing; returns the full path.
    std::string MakeFolder(const std::string& relative) const;
    // Writes the file (and the folders it needs); returns its full path.
    std::string Write(const std::string& relative, const std::string& content) const;
    // A file of size bytes: 'x' up to 1 MiB, sparse (never written) beyond, so big files
    // cost no disk.
    std::string MakeFile(const std::string& relative, long long size) const;

private:
    std::string m_path;
};

// Removes the folder and everything in it (read-only files too).
void RemoveTree(const std::string& folder);

// Gives a folder an access time before its last change, as the file system leaves a folder
// that was changed and not read since.
bool MakeUnreadSinceChanged(const std::string& folder);
