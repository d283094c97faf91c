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
