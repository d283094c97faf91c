// The HTTP upload door's part of the command line (--http and what goes with it).
#pragma once

#include <string>
#include <vector>

namespace zelkor {

struct CHttpDoorOptions {
    std::string address;  // --http ADDR:PORT; empty: no HTTP uploads
    int port = 0;
    std::string grantKeyFile;          // --grant-key-file: required with --http
    std::vector<std::string> origins;  // --http-origin, repeatable: CORS for those pages
    int uploadExpirySeconds = 86400;   // --http-upload-expiry
    bool Enabled() const { return !address.empty(); }
};

// "https://learn.school.edu" or "http://localhost:8080": a scheme, a host and maybe a port,
// exactly as a browser sends it in Origin (no path, no trailing slash).
bool ParseHttpOrigin(const std::string& value, CHttpDoorOptions& options, std::string& error);
bool ParseHttpUploadExpiry(const std::string& value, CHttpDoorOptions& options, std::string& error);
// What must hold once every option is read (--http and its key come together).
bool CheckHttpDoorOptions(const CHttpDoorOptions& options, std::string& error);

}  // namespace zelkor
