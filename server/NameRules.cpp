#include "server/NameRules.h"

#include "server/Cp936.h"

namespace zelkor {
namespace {

constexpr std::size_t kMaxComponentBytes = 255;  // what Linux file systems take per name

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// One folder or file name: it must stay a plain name inside its parent.
bool IsAcceptableComponent(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.size() > kMaxComponentBytes) return false;
    if (IsTemporaryName(name)) return false;
    for (unsigned char c : name) {
        // ':' makes drive paths ("C:") and stream names; controls have no place in names.
        if (c < 0x20 || c == 0x7F || c == ':') return false;
    }
    return true;
}

// Splits on both separators; every component must be acceptable (so no empty ones).
bool SplitComponents(const std::string& text, std::vector<std::string>& parts) {
    std::size_t start = 0;
    for (;;) {
        std::size_t end = start;
        while (end < text.size() && !IsSeparator(text[end])) ++end;
        std::string part = text.substr(start, end - start);
        if (!IsAcceptableComponent(part)) return false;
        parts.push_back(std::move(part));
        if (end == text.size()) return true;
        start = end + 1;
    }
}

}  // namespace

bool IsTemporaryName(const std::string& name) {
    return name.compare(0, sizeof TEMP_NAME_PREFIX - 1, TEMP_NAME_PREFIX) == 0;
}

bool IsRootLockName(const std::string& name) {
    return IsTemporaryName(name) && name.size() > sizeof TEMP_NAME_PREFIX - 1 && name[sizeof TEMP_NAME_PREFIX - 1] == '.';
}

std::string CStoragePath::Display() const {
    std::string text;
    for (const std::string& folder : folders) text += folder + "/";
    return text + fileName;
}

bool IsWellFormedUtf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        unsigned c = *p++;
        if (c < 0x80) continue;
        int more;
        unsigned low;  // smallest code point of that length: shorter forms are overlong
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1, low = 0x80, c &= 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2, low = 0x800, c &= 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3, low = 0x10000, c &= 0x07;
        } else {
            return false;
        }
        if (end - p < more) return false;
        for (int i = 0; i < more; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) return false;
            c = (c << 6) | (*p & 0x3F);
        }
        if (c < low || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    }
    return true;
}

bool ResolveUploadName(const std::string& serverPath, const std::string& serverName,
                       CStoragePath& out) {
    std::string path, name;
    if (!Cp936ToUtf8(serverPath, path) || !Cp936ToUtf8(serverName, name)) return false;
    return ResolveUtf8UploadName(path, name, out);
}

bool ResolveUtf8UploadName(const std::string& path, const std::string& name, CStoragePath& out) {
    if (!IsWellFormedUtf8(path) || !IsWellFormedUtf8(name)) return false;

    // "/courses/2026", "\upload\x" and "courses/2026/" all name the same folder under
    // the root; two leading separators are a network (UNC) path and are refused.
    std::size_t begin = 0, end = path.size();
    if (begin < end && IsSeparator(path[begin])) {
        ++begin;
        if (begin < end && IsSeparator(path[begin])) return false;
    }
    if (end > begin && IsSeparator(path[end - 1])) --end;

    CStoragePath result;
    if (end > begin && !SplitComponents(path.substr(begin, end - begin), result.folders)) return false;
    std::vector<std::string> nameParts;
    if (!SplitComponents(name, nameParts)) return false;
    result.fileName = nameParts.back();
    nameParts.pop_back();
    for (std::string& part : nameParts) result.folders.push_back(std::move(part));
    out = std::move(result);
    return true;
}

}  // namespace zelkor
