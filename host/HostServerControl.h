// Asking the test's server wrapper to stop or restart the upload server. The wrapper
// names a folder in ZELKOR_TEST_CTL; a request is written there as the file "request",
// which the wrapper removes once the file "state" is current ("up PORT" or "down").
#pragma once

#include <string>

// Sends request (kill, start), waits up to 20 s for the wrapper, and returns the state.
std::string ServerRequest(const std::string& request);
