// One start of the Windows Sockets library, released when the object goes. The library
// counts starts, so any number of these may live side by side on any thread.
#pragma once

#include <winsock2.h>

class CWinsockInit {
public:
    explicit CWinsockInit(WORD version = MAKEWORD(2, 2)) noexcept {
        WSADATA data;
        m_nError = ::WSAStartup(version, &data);
        m_bStarted = m_nError == 0;
    }
    ~CWinsockInit() {
        if (m_bStarted) ::WSACleanup();
    }
    CWinsockInit(const CWinsockInit&) = delete;
    CWinsockInit& operator=(const CWinsockInit&) = delete;

    bool Started() const noexcept { return m_bStarted; }
    int Error() const noexcept { return m_nError; }  // WSAStartup's result: 0 once started

private:
    bool m_bStarted;
    int m_nError;
};
