// Signed upload grants: the learning site, not the page, decides where a browser may
// upload, how much and what happens to a name that is taken. The site signs a grant with
// the server's key (HMAC-SHA256); the page only carries it, in "Authorization: Bearer".
//
//   zg1.PAYLOAD.SIGNATURE
//   PAYLOAD   base64url (no padding) of a JSON object with exactly these members:
//             "prefix" (folder under the root, "" for the root), "expires" (seconds since
//             1970, UTC), "max_bytes" (largest file), "conflict" ("replace", "copy", "refuse")
//   SIGNATURE base64url of HMAC-SHA256(key, "zg1." + PAYLOAD)
//
// A grant is never logged: refusals name only their reason.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace zelkor {

enum class ConflictPolicy { Replace, Copy, Refuse };
const char* ConflictPolicyName(ConflictPolicy policy);
bool ParseConflictPolicy(const std::string& text, ConflictPolicy& policy);

struct CUploadGrant {
    std::string prefix;  // as signed; the name rules judge it with each file's name
    std::time_t expires = 0;
    std::int64_t maxBytes = 0;
    ConflictPolicy conflict = ConflictPolicy::Refuse;
};

enum class GrantVerdict {
    Valid,
    Missing,  // no "Authorization: Bearer" at all
    Forged,   // not a grant, or its signature does not match (also any field changed)
    Expired,
};

class CGrantKey {
public:
    // Reads the key from path: the file's bytes less one trailing line end, at least 32 of
    // them, in a file that neither its group nor others may read.
    bool Load(const std::string& path, std::string& error);
    // For tests and the signing tools: a key given directly.
    void Set(std::string key) { m_key = std::move(key); }

    // Checks a grant as the Authorization header carries it (the header's whole value).
    GrantVerdict Verify(const char* authorization, std::time_t now, CUploadGrant& grant) const;

    // Signs a grant with this key (the tests' reference signer), or any JSON text as its payload.
    std::string Sign(const CUploadGrant& grant) const;
    std::string SignPayload(const std::string& json) const;

private:
    std::string Mac(const std::string& signedPart) const;

    std::string m_key;
};

}  // namespace zelkor
