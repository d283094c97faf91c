/*
 * Reads text forward from its start in steps of one or two bytes, because a trail byte seen alone
 * can pass for an ordinary character.
 */
#include "framework/TextSteps.h"

bool IsLeadByteAt(const char* text, int index) {
    // A lead byte just before the terminator counts as a single byte, so a step never jumps past
    // the end.
    return IsLeadByte(static_cast<unsigned char>(text[index])) && text[index + 1] != '\0';
}

int NextCharIndex(const char* text, int index) { return index + (IsLeadByteAt(text, index) ? 2 : 1); }

bool EndsWithChar(const char* text, char ch) {
    if (!text || !*text) return false;
    int last = 0;
    for (int i = 0; text[i]; i = NextCharIndex(text, i)) last = i;
    // With code page 936, 0x81 0x5C leaves last at 0, so a backslash does not match.
    return text[last] == ch && !IsLeadByteAt(text, last);
}

const char* FileNamePart(const char* path) {
    if (!path) return "";
    int start = 0;
    for (int i = 0; path[i];) {
        int next = NextCharIndex(path, i);
        // A separator at the very end moves start to the terminator, which gives an empty name.
        if (next == i + 1 && (path[i] == '\\' || path[i] == '/')) start = next;
        i = next;
    }
    return path + start;
}

int CompareTextNoCase(const char* left, const char* right) {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(left ? left : "");
    const unsigned char* b = reinterpret_cast<const unsigned char*>(right ? right : "");
    for (;;) {
        unsigned ca = *a, cb = *b;
        bool leadA = IsLeadByte(static_cast<unsigned char>(ca)) && a[1];
        bool leadB = IsLeadByte(static_cast<unsigned char>(cb)) && b[1];
        if (leadA && leadB) {
            unsigned wa = (ca << 8) | a[1], wb = (cb << 8) | b[1];
            if (wa != wb) return wa < wb ? -1 : 1;
            a += 2;
            b += 2;
            continue;
        }
        // Mixed widths get here too: 0x81 0x40 against a lone 0x81 ties, then 0x40 against the
        // terminator gives 1.
        if (!leadA && ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
        if (!leadB && cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
        ++a;
        ++b;
    }
}
