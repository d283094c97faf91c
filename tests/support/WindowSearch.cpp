#include "WindowSearch.h"

namespace {

struct ChildSearch {
    const char* className;
    int id;
    HWND found;
};

BOOL CALLBACK Match(HWND child, LPARAM param) {
    auto* search = reinterpret_cast<ChildSearch*>(param);
    char name[64] = {};
    ::GetClassNameA(child, name, sizeof name);
    if ((search->id == -1 || ::GetDlgCtrlID(child) == search->id) && ::lstrcmpiA(name, search->className) == 0) {
        search->found = child;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND FindDescendant(HWND parent, const char* className, int id) {
    ChildSearch search = {className, id, nullptr};
    ::EnumChildWindows(parent, &Match, reinterpret_cast<LPARAM>(&search));
    return search.found;
}
