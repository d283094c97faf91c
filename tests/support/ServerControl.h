// The remote control of the zelkor-server that tests/support/with-server.sh runs next to a
// test: the test reads the server's port and asks for it to be stopped or started anew
// through files in the control folder $ZELKOR_TEST_CTL.
#pragma once

#include "framework/String.h"

// The zelkor-server next to the test.
class CServerControl {
public:
    static int Port();    // the port it listens on now (0 when it is down)
    static bool Kill();   // ends it at once; true when it is down
    static bool Start();  // starts a fresh one (new port) on the same root
    static CString Root();  // Windows path of its storage root, with a trailing backslash
private:
    static bool Request(const char* what);
    static CString ControlPath(const char* file);
};

