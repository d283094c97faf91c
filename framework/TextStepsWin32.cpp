// The lead bytes of the process's ANSI code page, as Windows knows them.
#include "framework/TextSteps.h"

#include <windows.h>

bool IsLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }
