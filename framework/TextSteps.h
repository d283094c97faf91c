// Stepping through ANSI text of a double-byte code page, without any Windows header: the
// panel's models share these rules with CString and build in the native tree too.
#pragma once

// True when byte starts a double-byte character of the process's ANSI code page. The
// Windows build asks the system (TextStepsWin32.cpp); the native tree uses code page 936,
// the product's (TextStepsCp936.cpp).
bool IsLeadByte(unsigned char byte);

// True when the byte at index starts a double-byte character of the ANSI code page.
bool IsLeadByteAt(const char* text, int index);
// Index of the character after the one starting at index.
int NextCharIndex(const char* text, int index);
// True when the last whole character of text is ch; a trail byte equal to ch (0x5C, say)
// does not count. False for a null or empty text.
bool EndsWithChar(const char* text, char ch);
// The part of a path after its last backslash or slash, stepping over double-byte
// characters whose trail byte may equal a backslash. Empty for a null path.
const char* FileNamePart(const char* path);
// Comparison that folds ASCII letters and compares double-byte characters as they are
// (a null text is empty): below zero, zero or above zero.
int CompareTextNoCase(const char* a, const char* b);
