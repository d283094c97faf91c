// The registry keys the control reads besides its own registration, named in one place.
#pragma once

// Machine policy (HKEY_LOCAL_MACHINE, written by Group Policy or an administrator, read in
// the 64-bit view where Windows keeps it): sites whose pages may script the control
// besides the module's own list, one SCHEME://HOST[:PORT] entry (or a list separated by
// ";" or ",") per REG_SZ value, whatever the values' names. The same key under
// HKEY_CURRENT_USER is never read: a user does not add sites. packaging/policy/ holds the
// ADMX template and a .reg sample that write it.
#define ZELKOR_POLICY_KEY L"SOFTWARE\\Policies\\ZELKOR\\UploadControl"
#define ZELKOR_POLICY_SAFE_SITES_KEY ZELKOR_POLICY_KEY L"\\SafeSites"

// The control's own key, which an administrator may write (HKEY_LOCAL_MACHINE in its 64-bit
// view, where regedit and Group Policy preferences write, else HKEY_CURRENT_USER; a value
// under HKEY_LOCAL_MACHINE wins): the trace (docs/embedding.md, "Tracing what the control
// does"). Trace (REG_DWORD) 1 turns it on; TraceFile (REG_SZ) names a file for it beside
// the debugger output; TraceFileLimitKB (REG_DWORD, default 1024) bounds that file.
#define ZELKOR_CONTROL_KEY L"SOFTWARE\\ZELKOR\\UploadControl"
