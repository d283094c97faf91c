// Calls on the control through its IDispatch, each printed as one "result" line, and the
// native callback the host can register with it.
#pragma once

#include "host/HostScript.h"

#include <windows.h>

#include <string>

// Invokes the member NAME (GetIDsOfNames) as flags says, with tokens[first...] as its
// arguments, and prints "result NAME hr=0x... VALUE".
void CallByName(const std::string& name, WORD flags, const Tokens& tokens, size_t first);
// Invokes DISPID tokens[1] with flags tokens[2] and arguments tokens[3...] unchecked, and
// prints "result DISPID hr=0x... VALUE".
void CallById(const Tokens& tokens);
// Shows the control's property pages (OLEIVERB_PROPERTIES) and prints "result properties ...".
void ShowPropertyPages();
// Registers this host's callback with RegisterMsgCB (parameter 1234), or none, and prints
// the result.
void RegisterCallback(bool on);
