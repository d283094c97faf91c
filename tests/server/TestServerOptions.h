// The options of an in-process test server over a root of the test's own, on a free
// loopback port with the tests' access code; an instance of a shared root when named.
#pragma once

#include "server/ServerOptions.h"

#include <string>

namespace zelkor {
namespace test {

inline CServerOptions TestServerOptions(const std::string& root, const std::string& sharedInstance = "") {
    CServerOptions options;
    options.root = root;
    options.port = 0;
    options.accessCode = ZELKOR_TEST_ACCESS_CODE;
    options.sharedInstance = sharedInstance;
    return options;
}

}  // namespace test
}  // namespace zelkor
