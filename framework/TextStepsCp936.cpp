// The lead bytes of code page 936 (GBK), the product's: for the native tree, where there is
// no system to ask.
#include "framework/TextSteps.h"

bool IsLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }
