#include "panel/model/UploadSettings.h"

#include <cstring>

namespace {
const std::size_t kServerIpBytes = 16;  // the address field the worker is given
}

void CUploadSettings::SetIPPort(const char* ip, long port) {
    serverIP = ip ? std::string(ip, strnlen(ip, kServerIpBytes)) : std::string();
    serverPort = static_cast<int>(port);
}

bool CUploadSettings::SetUploadPath(const char* path) {
    serverPath = path ? path : "";
    return serverPath.size() > 2;
}

bool CUploadSettings::SetUploadToServerPath(const char* path, long lMaxSize) {
    if (!SetUploadPath(path)) return false;
    limitSizeForTotal = lMaxSize;
    return lMaxSize > 0;
}

bool CUploadSettings::SetLimitSizeForTotal(long megabytes) {
    limitSizeForTotal = megabytes;
    return megabytes > 0;
}

bool CUploadSettings::SetLimitSizeForFile(long megabytes) {
    limitSizeForFile = megabytes;
    return megabytes > 0;
}

void CUploadSettings::RegisterMsgCB(long function, long param) {
    callbackParam = param;
    callback = function;
}

void CUploadSettings::SetUploadTypeName(const char* fileCaption, const char* folderCaption) {
    if (fileCaption) fileTypeName = fileCaption;
    if (folderCaption) folderTypeName = folderCaption;
}
