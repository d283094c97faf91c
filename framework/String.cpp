#include "framework/String.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// Lives in raw memory from Allocate and is freed only by Release. The text runs on past the end of
// the struct.
struct CString::Data {
    std::atomic<long> refs;
    int length;
    // Bytes the text may hold, not counting the terminating NUL; length never exceeds it.
    int capacity;
    char text[1];
};


CString::Data* CString::Allocate(int capacity) {
    // The one byte of text[1] already counted in sizeof(Data) leaves room for the NUL beyond
    // capacity.
    void* block = std::malloc(sizeof(Data) + static_cast<size_t>(capacity));
    if (!block) throw std::bad_alloc();
    Data* data = new (block) Data;
    // This first reference belongs to the caller, which must store the block or pass it to
    // Release.
    data->refs.store(1);
    data->length = 0;
    data->capacity = capacity;
    data->text[0] = '\0';
    return data;
}

void CString::Release(Data* data) noexcept {
    // fetch_sub returns the count before the subtraction, so 1 means this was the last holder.
    if (data && data->refs.fetch_sub(1) == 1) {
        data->~Data();
        std::free(data);
    }
}

CString::CString() noexcept : m_pData(nullptr) {}
CString::CString(const char* text) : m_pData(nullptr) { if (text) Assign(text, static_cast<int>(std::strlen(text))); }
// Copies exactly length bytes, so text needs no NUL after them.
CString::CString(const char* text, int length) : m_pData(nullptr) {
    if (text && length > 0) Assign(text, length);
}
CString::CString(char ch, int repeat) : m_pData(nullptr) {
    if (repeat <= 0) return;
    MakeUnique(repeat);
    std::memset(m_pData->text, ch, static_cast<size_t>(repeat));
    m_pData->text[repeat] = '\0';
    m_pData->length = repeat;
}
CString::CString(const CString& other) noexcept : m_pData(other.m_pData) {
    if (m_pData) m_pData->refs.fetch_add(1);
}
// The source is left null, which is a valid empty string.
CString::CString(CString&& other) noexcept : m_pData(other.m_pData) { other.m_pData = nullptr; }
CString::~CString() { Release(m_pData); }

CString& CString::operator=(const CString& other) noexcept {
    // Counting up before releasing makes self-assignment harmless: a sole reference goes 1, 2, 1
    // instead of reaching 0 and freeing the block.
    if (other.m_pData) other.m_pData->refs.fetch_add(1);
    Release(m_pData);
    m_pData = other.m_pData;
    return *this;
}
CString& CString::operator=(CString&& other) noexcept {
    if (this != &other) {
        Release(m_pData);
        m_pData = other.m_pData;
        other.m_pData = nullptr;
    }
    return *this;
}
CString& CString::operator=(const char* text) {
    if (!text || !*text) {
        Empty();
    } else {
        // The text may live inside our own buffer: copy before releasing it.
        CString copy(text, static_cast<int>(std::strlen(text)));
        *this = std::move(copy);
    }
    return *this;
}
CString& CString::operator=(char ch) { return *this = CString(ch, 1); }

// The old block goes last, so text may point into it, and a failed allocation leaves the string as
// it was. A zero length still allocates a block, so emptiness is judged by length and not by a
// null pointer.
void CString::Assign(const char* text, int length) {
    Data* data = Allocate(length);
    std::memcpy(data->text, text, static_cast<size_t>(length));
    data->text[length] = '\0';
    data->length = length;
    Release(m_pData);
    m_pData = data;
}

// Gives this string its own buffer of at least the capacity, keeping the text.
void CString::MakeUnique(int capacity) {
    int length = GetLength();
    if (capacity < length) capacity = length;
    // A block held by this string alone and large enough is kept, so its address stays the same;
    // otherwise pointers got earlier from GetString may dangle.
    if (m_pData && m_pData->refs.load() == 1 && m_pData->capacity >= capacity) return;
    Data* data = Allocate(capacity);
    if (m_pData) {
        // The extra byte carries the NUL along.
        std::memcpy(data->text, m_pData->text, static_cast<size_t>(length) + 1);
        data->length = length;
    }
    Release(m_pData);
    m_pData = data;
}

int CString::GetLength() const noexcept { return m_pData ? m_pData->length : 0; }
void CString::Empty() noexcept {
    Release(m_pData);
    m_pData = nullptr;
}
const char* CString::GetString() const noexcept { return m_pData ? m_pData->text : ""; }

// An index outside the text gives NUL rather than an error.
char CString::GetAt(int index) const {
    return (index >= 0 && index < GetLength()) ? m_pData->text[index] : '\0';
}
void CString::SetAt(int index, char ch) {
    if (index < 0 || index >= GetLength()) return;
    // Detaches from other holders before the write, or their text would change too.
    MakeUnique(GetLength());
    m_pData->text[index] = ch;
}

void CString::Append(const char* text, int length) {
    if (!text || length <= 0) return;
    int old = GetLength();
    // MakeUnique below may free the block that text points into, so a piece of this string is
    // copied out first. The range includes the terminating NUL.
    if (m_pData && text >= m_pData->text && text < m_pData->text + old + 1) {
        CString copy(text, length);  // appending a piece of ourselves
        Append(copy.GetString(), length);
        return;
    }
    int needed = old + length;
    // Growing by half again spares repeated appends a reallocation each time: 10 bytes plus 6 need
    // 16 and reserve 24, so the next 8 bytes fit in place.
    int capacity = (m_pData && m_pData->capacity >= needed) ? m_pData->capacity : needed + needed / 2;
    MakeUnique(capacity);
    std::memcpy(m_pData->text + old, text, static_cast<size_t>(length));
    m_pData->length = needed;
    m_pData->text[needed] = '\0';
}
CString& CString::operator+=(const CString& text) {
    Append(text.GetString(), text.GetLength());
    return *this;
}
CString& CString::operator+=(const char* text) {
    if (text) Append(text, static_cast<int>(std::strlen(text)));
    return *this;
}
CString& CString::operator+=(char ch) {
    Append(&ch, 1);
    return *this;
}
CString operator+(const CString& a, const CString& b) { CString r(a); r += b; return r; }
CString operator+(const CString& a, const char* b) { CString r(a); r += b; return r; }
CString operator+(const char* a, const CString& b) { CString r(a); r += b; return r; }
CString operator+(const CString& a, char b) { CString r(a); r += b; return r; }

// strcmp stops at the first NUL, so bytes after an embedded one do not count. Null compares as an
// empty text.
int CString::Compare(const char* text) const {
    int r = std::strcmp(GetString(), text ? text : "");
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CString::CompareNoCase(const char* text) const { return CompareTextNoCase(GetString(), text); }

int CString::Find(char ch, int start) const {
    const char* s = GetString();
    int length = GetLength();
    if (start < 0) start = 0;
    // The walk begins at 0 even for a later start, because start itself may fall on a trail byte;
    // such a position is passed over.
    for (int i = 0; i < length; i = NextCharIndex(s, i)) {
        if (i >= start && s[i] == ch) return i;
    }
    return -1;
}

int CString::Find(const char* text, int start) const {
    if (!text) return -1;
    const char* s = GetString();
    int length = GetLength();
    int n = static_cast<int>(std::strlen(text));
    if (start < 0) start = 0;
    for (int i = 0; i + n <= length; i = NextCharIndex(s, i)) {
        if (i >= start && std::memcmp(s + i, text, static_cast<size_t>(n)) == 0) return i;
        // Only an empty search text gets this far, and stepping on would read past the NUL. In
        // "abc" it is found at start 3 but not at 4.
        if (i >= length) break;
    }
    return -1;
}

int CString::ReverseFind(char ch) const {
    const char* s = GetString();
    int found = -1;
    for (int i = 0; i < GetLength(); i = NextCharIndex(s, i)) {
        if (s[i] == ch) found = i;
    }
    return found;
}

int CString::FindOneOf(const char* chars) const {
    if (!chars) return -1;
    const char* s = GetString();
    for (int i = 0; i < GetLength(); i = NextCharIndex(s, i)) {
        // strchr also matches the terminator of chars, so an embedded NUL in this string has to be
        // ruled out separately.
        if (!IsLeadByteAt(s, i) && std::strchr(chars, s[i]) && s[i] != '\0') return i;
    }
    return -1;
}

CString CString::Left(int count) const {
    if (count <= 0) return CString();
    // Returning the whole string shares the block instead of copying it.
    if (count >= GetLength()) return *this;
    return CString(GetString(), count);
}
CString CString::Mid(int first) const { return Mid(first, GetLength()); }
CString CString::Mid(int first, int count) const {
    if (first < 0) first = 0;
    int length = GetLength();
    if (first >= length || count <= 0) return CString();
    // Comparing with length - first avoids the overflow that first + count could cause. Mid(4) on
    // "abcdef" arrives with count 6 and is cut to 2, giving "ef".
    if (count > length - first) count = length - first;
    if (first == 0 && count == length) return *this;
    return CString(GetString() + first, count);
}
CString CString::Right(int count) const {
    int length = GetLength();
    if (count <= 0) return CString();
    if (count >= length) return *this;
    return CString(GetString() + length - count, count);
}

CString& CString::MakeLower() {
    if (IsEmpty()) return *this;
    // Other holders of the block keep their capitals.
    MakeUnique(GetLength());
    char* s = m_pData->text;
    for (int i = 0; s[i]; i = NextCharIndex(s, i)) {
        if (!IsLeadByteAt(s, i) && s[i] >= 'A' && s[i] <= 'Z') s[i] = static_cast<char>(s[i] + 'a' - 'A');
    }
    return *this;
}
static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The scan ends at the NUL, which IsSpace rejects. It may go byte by byte because no lead byte is
// a space.
CString& CString::TrimLeft() {
    const char* s = GetString();
    int i = 0;
    while (IsSpace(s[i])) ++i;
    if (i > 0) *this = Mid(i);
    return *this;
}
// Goes forward, as stepping back could land on a trail byte. For "ab  " end stops at 2; for spaces
// alone it stays 0 and the string becomes empty.
CString& CString::TrimRight() {
    const char* s = GetString();
    int end = 0;  // one past the last character that is not a space
    for (int i = 0; i < GetLength(); i = NextCharIndex(s, i)) {
        if (!IsSpace(s[i])) end = NextCharIndex(s, i);
    }
    if (end < GetLength()) *this = Left(end);
    return *this;
}
CString& CString::Trim() { return TrimRight().TrimLeft(); }

int CString::Replace(char from, char to) {
    int count = 0;
    // The search resumes after the replaced byte, so the loop ends even when from and to are
    // equal.
    for (int i = Find(from); i >= 0; i = Find(from, i + 1)) {
        SetAt(i, to);
        ++count;
    }
    return count;
}

int CString::Replace(const char* from, const char* to) {
    // An empty search text would match without advancing.
    if (!from || !*from) return 0;
    if (!to) to = "";
    int n = static_cast<int>(std::strlen(from));
    // The source stays unchanged until the end, so from and to may point into it, and inserted
    // text is not searched again. Replacing "X" by "XY" in "aXbX" moves pos 0, 2, 4 and gives
    // "aXYbXY" with count 2.
    CString result;
    int count = 0, pos = 0;
    for (int i = Find(from); i >= 0; i = Find(from, pos)) {
        result.Append(GetString() + pos, i - pos);
        result += to;
        pos = i + n;
        ++count;
    }
    if (count == 0) return 0;
    result.Append(GetString() + pos, GetLength() - pos);
    *this = std::move(result);
    return count;
}

void CString::FormatV(const char* format, va_list args) {
    if (!format) {
        Empty();
        return;
    }
    va_list probe;
    // The measuring pass uses up its argument list, so it works on a copy and leaves args for the
    // writing pass.
    va_copy(probe, args);
    int needed = std::vsnprintf(nullptr, 0, format, probe);
    va_end(probe);
    // Negative means a formatting error and zero an empty result; both leave the string empty.
    if (needed <= 0) {
        Empty();
        return;
    }
    Data* data = Allocate(needed);
    std::vsnprintf(data->text, static_cast<size_t>(needed) + 1, format, args);
    data->length = needed;
    // Released only after writing, so an argument may be this string's own text.
    Release(m_pData);
    m_pData = data;
}

void CString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::AppendFormat(const char* format, ...) {
    // Formatted separately, so the arguments may refer to the string being extended.
    CString piece;
    va_list args;
    va_start(args, format);
    piece.FormatV(format, args);
    va_end(args);
    *this += piece;
}

// The caller may write up to the requested length and must then call ReleaseBuffer, since
// GetLength keeps the old value until then.
char* CString::GetBuffer(int minLength) {
    if (minLength < 0) minLength = 0;
    MakeUnique(minLength > GetLength() ? minLength : GetLength());
    return m_pData->text;
}

void CString::ReleaseBuffer(int newLength) {
    if (!m_pData) return;
    // The search is bounded by capacity, so a buffer filled without a NUL gets its full capacity
    // as length.
    if (newLength < 0) newLength = static_cast<int>(strnlen(m_pData->text, static_cast<size_t>(m_pData->capacity)));
    // Keeps the NUL written below inside the block.
    if (newLength > m_pData->capacity) newLength = m_pData->capacity;
    m_pData->length = newLength;
    m_pData->text[newLength] = '\0';
}
