#include "panel/model/AddRules.h"

#include <cstring>

namespace {

// Each entry of a comma-separated list, empty ones too; stops when each returns true.
template <typename Each>
void ForEachEntry(const std::string& list, Each each) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        const std::size_t end = comma == std::string::npos ? list.size() : comma;
        if (each(list.substr(start, end - start)) || comma == std::string::npos) return;
        start = comma + 1;
    }
}

// The last '.' of a path, stepping over double-byte characters; -1 when there is none.
int LastDot(const char* path) {
    int found = -1;
    for (int i = 0; path[i]; i = NextCharIndex(path, i))
        if (path[i] == '.') found = i;
    return found;
}

}  // namespace

int CAddRules::CountBackslashes(const char* path) {
    int count = 0;
    for (int i = 0; path[i]; i = NextCharIndex(path, i))
        if (path[i] == '\\') ++count;
    return count;
}

void CAddRules::BeforeChoosing() {
    if (m_list.Type() != UPTYPE_COURSEWARE) return;
    m_list.RemoveAll();
    m_list.ClearMaster();
}

std::string CAddRules::DialogFilter() const {
    const std::string& list = m_settings.filterFileName;
    if (list.empty() || m_list.Type() != UPTYPE_FILES) return std::string();
    std::string filter;
    ForEachEntry(list, [&](const std::string& entry) {
        if (!entry.empty()) filter += "files (*" + entry + ")|*" + entry + "|";
        return false;
    });
    return filter + '|';
}

bool CAddRules::WithinDepth(const char* folder) const {
    return m_settings.series == -1 || CountBackslashes(folder) - m_baseDepth <= m_settings.series;
}

bool CAddRules::IsDuplicate(const char* path, int nRelStart) const {
    UploadItem candidate{};  // named by the one item-name rule, as its row would be
    candidate.nRelStart = nRelStart;
    std::strncpy(candidate.szPath, path, sizeof candidate.szPath - 1);
    return m_list.IsDuplicate(ItemNameOf(candidate));
}

AddVerdict CAddRules::JudgeSized(const char* path, std::uint32_t sizeHigh, std::uint32_t sizeLow) const {
    // The record holds a signed 32-bit size: 2 GiB and more (also beyond 4 GiB, whose low
    // half alone would look small) is too large.
    if (sizeHigh != 0 || sizeLow > 0x7FFFFFFFu) return AddVerdict::TooLarge;
    const long long size = sizeLow;
    if (size == 0) return AddVerdict::ZeroSize;
    if (size > static_cast<long long>(m_settings.limitSizeForFile) * 1048576) return AddVerdict::TooLarge;
    return InFilter(path) ? AddVerdict::Add : AddVerdict::NotInFilter;
}

bool CAddRules::InFilter(const char* path) const {
    const std::string& list = m_settings.filterFileName;
    if (list.empty()) return false;
    const int dot = LastDot(path);
    if (dot < 0) return false;
    const char* extension = path + dot;
    bool accepted = false;
    ForEachEntry(list, [&](const std::string& entry) {
        accepted = !entry.empty() && (entry == ".*" || CompareTextNoCase(entry.c_str(), extension) == 0);
        return accepted;
    });
    return accepted;
}
