// CUploadSettings: everything a host sets for uploads, in one record. The control owns it and
// hands it to each panel it creates; the panel and its models read it where they need a
// value, so a setting made with or without a panel is simply stored here. Portable C++.
#pragma once

#include "engine/NetTimeouts.h"

#include <atomic>
#include <optional>
#include <string>

struct CUploadSettings {
    CUploadSettings() = default;
    CUploadSettings(const CUploadSettings&) = delete;
    CUploadSettings& operator=(const CUploadSettings&) = delete;

    // ---- the setters' own rules; each returns what the host is told ----
    // At most 16 bytes of ip (a null text clears the address), and the port.
    void SetIPPort(const char* ip, long port);
    bool SetUploadPath(const char* path);                         // true when longer than 2 bytes
    bool SetUploadToServerPath(const char* path, long lMaxSize);  // the total only with a path
    bool SetLimitSizeForTotal(long megabytes);                    // true when > 0
    bool SetLimitSizeForFile(long megabytes);                     // true when > 0
    void SetLimitFileExtEx(const char* list) { limitFileExt = list ? list : ""; }
    void SetFilterFileName(const char* list) { filterFileName = list ? list : ""; }
    void SetMultiDirSeries(long levels) { series = levels; }
    void SetNotifyType(bool nonsynchronousMode) { nonsynchronous = nonsynchronousMode; }
    void RegisterMsgCB(long function, long param);
    // Captions of the file and folder radio buttons; a null text leaves that caption alone.
    void SetUploadTypeName(const char* fileCaption, const char* folderCaption);
    void RecordShowUploadType(bool show, long mark) { (show ? showMark : selectMark) = mark; }
    // The network time-outs of the runs started afterwards; false (and no change) for values
    // outside NetTimeouts' ranges.
    bool SetNetTimeouts(long noProgressMs, long endReplyMs) {
        return NetTimeouts::FromRequest(noProgressMs, endReplyMs, &netTimeouts);
    }

    // ---- the values ----
    std::string serverIP;  // at most 16 bytes
    int serverPort = 10001;
    std::string serverPath;
    long limitSizeForTotal = 10240;  // megabytes
    long limitSizeForFile = 2048;    // megabytes
    std::string limitFileExt = "exe,lik";
    std::string filterFileName;  // ".txt,.doc" or ".*"; empty accepts nothing
    long series = -1;            // folder levels below the chosen one; -1: every level
    long eventMask = 0;          // HostEventMask bits: what the host hears beyond the four
    NetTimeouts netTimeouts;
    // Read by the panel's notification thread: written only by the window's thread.
    std::atomic<bool> nonsynchronous{false};
    std::atomic<long> callback{0};
    std::atomic<long> callbackParam{0};
    // The look a panel takes when it is created: captions and the host's last type marks.
    std::optional<std::string> fileTypeName;
    std::optional<std::string> folderTypeName;
    std::optional<long> showMark;    // the last ShowUploadType in show mode
    std::optional<long> selectMark;  // the last ShowUploadType in select mode
};
