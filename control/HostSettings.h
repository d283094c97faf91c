// What the host has set through the dispatch interface. The control keeps it so that
// settings made before the panel exists (or while it is gone) reach each new panel.
#pragma once

#include <optional>

#include "framework/String.h"

struct CHostSettings {
    // The server address as the panel holds it: at most 16 bytes, no terminator needed.
    std::optional<CString> strServerIP;
    std::optional<int> nServerPort;
    std::optional<CString> strFileTypeName;
    std::optional<CString> strFolderTypeName;
    std::optional<CString> strServerPath;
    std::optional<long> lLimitSizeForTotal;
    std::optional<long> lLimitSizeForFile;
    std::optional<CString> strLimitFileExt;
    std::optional<CString> strFilterFileName;
    std::optional<long> lSeries;
    std::optional<bool> bNonsynchronous;
    std::optional<long> lFunCB;
    std::optional<long> lCBParam;
    std::optional<long> lShowMark;    // the last ShowUploadType in show mode
    std::optional<long> lSelectMark;  // the last ShowUploadType in select mode
    std::optional<long> lEventMask;
};
