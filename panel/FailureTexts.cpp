// The short text of each failure reason, as a page shows it: code page 936 bytes.
#include "panel/FailureTexts.h"

#include <cstdio>

namespace {

const char* TextOf(std::int32_t reason) {
    switch (reason) {
    case UPFAIL_CONNECT:  // "cannot connect to the server"
        return "\xCE\xDE\xB7\xA8\xC1\xAC\xBD\xD3\xB7\xFE\xCE\xF1\xC6\xF7";
    case UPFAIL_CONNECTION_LOST:  // "the connection to the server was lost"
        return "\xD3\xEB\xB7\xFE\xCE\xF1\xC6\xF7\xB5\xC4\xC1\xAC\xBD\xD3\xD6\xD0\xB6\xCF";
    case UPFAIL_TIMEOUT:  // "the server did not answer in time"
        return "\xB7\xFE\xCE\xF1\xC6\xF7\xCF\xEC\xD3\xA6\xB3\xAC\xCA\xB1";
    case UPFAIL_ACCESS_CODE:  // "the server refused the access code"
        return "\xB7\xFE\xCE\xF1\xC6\xF7\xBE\xDC\xBE\xF8\xC1\xCB\xB7\xC3\xCE\xCA\xC2\xEB";
    case UPFAIL_NAME_REFUSED:  // "the server refused the name or the path"
        return "\xB7\xFE\xCE\xF1\xC6\xF7\xBE\xDC\xBE\xF8\xC1\xCB\xCE\xC4\xBC\xFE\xC3\xFB\xBB\xF2\xC2\xB7\xBE\xB6";
    case UPFAIL_OUT_OF_PLACE:  // "the server took a packet as out of place"
        return "\xB7\xFE\xCE\xF1\xC6\xF7\xC8\xCF\xCE\xAA\xCA\xFD\xBE\xDD\xB0\xFC\xB4\xCE\xD0\xF2\xD3\xD0\xCE\xF3";
    case UPFAIL_TOO_LARGE:  // "the file is beyond the server's size limit or quota"
        return "\xCE\xC4\xBC\xFE\xB3\xAC\xB9\xFD\xB7\xFE\xCE\xF1\xC6\xF7\xD4\xCA\xD0\xED\xB5\xC4\xB4\xF3\xD0\xA1\xBB\xF2\xC5\xE4\xB6\xEE";
    case UPFAIL_DATA_MISMATCH:  // "the data sent does not match the file's size"
        return "\xB7\xA2\xCB\xCD\xB5\xC4\xCA\xFD\xBE\xDD\xD3\xEB\xCE\xC4\xBC\xFE\xB4\xF3\xD0\xA1\xB2\xBB\xB7\xFB";
    case UPFAIL_OUT_OF_SPACE:  // "the server could not write the file (out of space)"
        return "\xB7\xFE\xCE\xF1\xC6\xF7\xCE\xDE\xB7\xA8\xD0\xB4\xC8\xEB\xCE\xC4\xBC\xFE(\xBF\xD5\xBC\xE4\xB2\xBB\xD7\xE3)";
    case UPFAIL_SERVER_STATUS:  // "the server answered with status %d"
        return "\xB7\xFE\xCE\xF1\xC6\xF7\xB7\xB5\xBB\xD8\xD7\xB4\xCC\xAC%d";
    case UPFAIL_BAD_REPLY:  // "the server's answer was not understood"
        return "\xCE\xDE\xB7\xA8\xCA\xB6\xB1\xF0\xB7\xFE\xCE\xF1\xC6\xF7\xB5\xC4\xD3\xA6\xB4\xF0";
    case UPFAIL_FILE_VANISHED:  // "the local file is no longer there"
        return "\xB1\xBE\xB5\xD8\xCE\xC4\xBC\xFE\xD2\xD1\xB2\xBB\xB4\xE6\xD4\xDA";
    case UPFAIL_FILE_LOCKED:  // "another program holds the local file"
        return "\xB1\xBE\xB5\xD8\xCE\xC4\xBC\xFE\xB1\xBB\xC6\xE4\xCB\xFB\xB3\xCC\xD0\xF2\xD5\xBC\xD3\xC3";
    case UPFAIL_FILE_UNREADABLE:  // "the local file cannot be read"
        return "\xCE\xDE\xB7\xA8\xB6\xC1\xC8\xA1\xB1\xBE\xB5\xD8\xCE\xC4\xBC\xFE";
    case UPFAIL_NAME_TOO_LONG:  // "the file name is too long"
        return "\xCE\xC4\xBC\xFE\xC3\xFB\xCC\xAB\xB3\xA4";
    case UPFAIL_NO_SERVER_PATH:  // "the upload path is empty or too long"
        return "\xC9\xCF\xB4\xAB\xC2\xB7\xBE\xB6\xCE\xAA\xBF\xD5\xBB\xF2\xCC\xAB\xB3\xA4";
    case UPFAIL_REPLACE_CANCELLED:  // "the user chose not to replace the server's file"
        return "\xD3\xC3\xBB\xA7\xD1\xA1\xD4\xF1\xB2\xBB\xCC\xE6\xBB\xBB\xB7\xFE\xCE\xF1\xC6\xF7\xC9\xCF\xB5\xC4\xCE\xC4\xBC\xFE";
    case UPFAIL_STOPPED:  // "the page stopped the upload"
        return "\xCD\xF8\xD2\xB3\xCD\xA3\xD6\xB9\xC1\xCB\xC9\xCF\xB4\xAB";
    case UPFAIL_UNCHECKED:  // "the user took this file out of the upload"
        return "\xD3\xC3\xBB\xA7\xC8\xA1\xCF\xFB\xC1\xCB\xB4\xCB\xCE\xC4\xBC\xFE\xB5\xC4\xC9\xCF\xB4\xAB";
    case UPFAIL_INTERNAL:  // "the control's own failure"
        return "\xBF\xD8\xBC\xFE\xC4\xDA\xB2\xBF\xB4\xED\xCE\xF3";
    default:
        return "";
    }
}

}  // namespace

CString FailureText(const UploadFailureCause& cause) {
    const char* text = TextOf(cause.nReason);
    if (cause.nReason != UPFAIL_SERVER_STATUS) return CString(text);
    char withStatus[64];
    std::snprintf(withStatus, sizeof withStatus, text, static_cast<int>(cause.nDetail));
    return CString(withStatus);
}
