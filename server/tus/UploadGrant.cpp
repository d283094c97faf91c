/*
 * Signs and verifies upload grants, tokens of the form zg1.PAYLOAD.MAC, whose last two parts are
 * base64url. Load must succeed before the key is used. Sign turns a grant into JSON and
 * SignPayload wraps it; Verify takes the same steps backwards, checking the MAC before it parses
 * the payload. Both sides compute the MAC through Mac, over the text before the second dot. The
 * conflict policy names used in the payload also serve the upload folder's info files.
 */
#include "server/tus/UploadGrant.h"

#include "server/tus/Base64.h"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelkor {
namespace {

constexpr char kVersion[] = "zg1";
constexpr std::size_t kMinKeyBytes = 32;
constexpr std::size_t kMaxGrantBytes = 4096;

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

// These words are stored in info files and signed into grants, so changing one makes existing
// files and tokens unreadable.
const char* ConflictPolicyName(ConflictPolicy policy) {
    switch (policy) {
    case ConflictPolicy::Replace:
        return "replace";
    case ConflictPolicy::Copy:
        return "copy";
    case ConflictPolicy::Refuse:
        return "refuse";
    }
    return "refuse";
}

// Compares against ConflictPolicyName, so both directions share one set of words. The match is
// exact, and policy is unchanged on false.
bool ParseConflictPolicy(const std::string& text, ConflictPolicy& policy) {
    for (ConflictPolicy p : {ConflictPolicy::Replace, ConflictPolicy::Copy, ConflictPolicy::Refuse}) {
        if (text == ConflictPolicyName(p)) {
            policy = p;
            return true;
        }
    }
    return false;
}

bool CGrantKey::Load(const std::string& path, std::string& error) {
    // O_NOFOLLOW refuses a key file that is itself a symbolic link.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = "cannot read grant key file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    std::string key;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= 4096;
    // 077 covers the group and other permission bits: 0600 and 0400 pass, 0640 is refused.
    if (ok && (st.st_mode & 077) != 0) {
        ::close(fd);
        error = "grant key file " + path + " may be read by other users than its owner (chmod 600 it)";
        return false;
    }
    char buffer[4097];
    ssize_t n = ok ? ::read(fd, buffer, sizeof buffer) : -1;
    ::close(fd);
    if (n < 0) {
        error = "cannot read grant key file " + path + ": not a small plain file";
        return false;
    }
    key.assign(buffer, static_cast<std::size_t>(n));
    // Drops one line ending, "\n" or "\r\n", as editors and shell tools add it. The rest is used
    // as it stands: 64 hex digits are a key of 64 bytes, not 32.
    if (!key.empty() && key.back() == '\n') key.pop_back();
    if (!key.empty() && key.back() == '\r') key.pop_back();
    if (key.size() < kMinKeyBytes) {
        error = "grant key file " + path + " holds fewer than 32 bytes (make one with: openssl rand -hex 32)";
        return false;
    }
    m_key = std::move(key);
    return true;
}

// Returns the raw HMAC-SHA-256, 32 bytes and not text; SignPayload encodes it for the token.
std::string CGrantKey::Mac(const std::string& signedPart) const {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), m_key.data(), static_cast<int>(m_key.size()),
         reinterpret_cast<const unsigned char*>(signedPart.data()), signedPart.size(), mac, &length);
    return std::string(reinterpret_cast<const char*>(mac), length);
}

// Goes from the token's shape to its signature, then the payload, and last the expiry, so Expired
// is only said of a well-formed grant signed with this key. grant is written only for Valid.
GrantVerdict CGrantKey::Verify(const char* authorization, std::time_t now, CUploadGrant& grant) const {
    if (!authorization || !StartsWith(authorization, "Bearer ")) return GrantVerdict::Missing;
    const std::string token(authorization + 7);
    // Bounds the work of decoding and hashing before any of it starts.
    if (token.size() > kMaxGrantBytes) return GrantVerdict::Forged;
    const std::size_t first = token.find('.');
    // For "zg1.P.S" first is 3 and second is 5. Without a first dot second is npos as well, so one
    // test covers both; a third dot is refused too.
    const std::size_t second = first == std::string::npos ? first : token.find('.', first + 1);
    if (second == std::string::npos || token.compare(0, first, kVersion) != 0 ||
        token.find('.', second + 1) != std::string::npos)
        return GrantVerdict::Forged;

    std::string signature;
    if (!DecodeBase64Url(token.substr(second + 1), signature)) return GrantVerdict::Forged;
    // The version is part of the signed text, so it cannot be changed without breaking the MAC.
    const std::string expected = Mac(token.substr(0, second));
    // Every byte is compared whatever differs, so the time taken tells nothing.
    if (signature.size() != expected.size() || CRYPTO_memcmp(signature.data(), expected.data(), expected.size()) != 0)
        return GrantVerdict::Forged;

    // Signed by the site: what follows only reads what the site wrote.
    std::string payload;
    if (!DecodeBase64Url(token.substr(first + 1, second - first - 1), payload)) return GrantVerdict::Forged;
    nlohmann::json object = nlohmann::json::parse(payload, nullptr, false);
    // Exactly four members: with the four lookups below, this refuses a grant carrying an unknown
    // member instead of ignoring what it may have meant.
    if (!object.is_object() || object.size() != 4) return GrantVerdict::Forged;
    auto prefix = object.find("prefix"), expires = object.find("expires"), maxBytes = object.find("max_bytes"),
         conflict = object.find("conflict");
    if (prefix == object.end() || !prefix->is_string() || expires == object.end() || !expires->is_number_integer() ||
        maxBytes == object.end() || !maxBytes->is_number_integer() || conflict == object.end() ||
        !conflict->is_string())
        return GrantVerdict::Forged;
    CUploadGrant result;
    result.prefix = prefix->get<std::string>();
    result.expires = expires->get<std::int64_t>();
    result.maxBytes = maxBytes->get<std::int64_t>();
    if (result.maxBytes < 0 || !ParseConflictPolicy(conflict->get<std::string>(), result.conflict))
        return GrantVerdict::Forged;
    // The expiry second itself is already too late: with expires at 1000, a grant is valid at 999
    // and expired at 1000.
    if (result.expires <= now) return GrantVerdict::Expired;
    grant = std::move(result);
    return GrantVerdict::Valid;
}

std::string CGrantKey::Sign(const CUploadGrant& grant) const {
    nlohmann::json object = {{"prefix", grant.prefix},
                             {"expires", static_cast<std::int64_t>(grant.expires)},
                             {"max_bytes", grant.maxBytes},
                             {"conflict", ConflictPolicyName(grant.conflict)}};
    return SignPayload(object.dump());
}

// The MAC covers the encoded text and not the JSON, so Verify can check the bytes it received
// without having to rebuild the same JSON.
std::string CGrantKey::SignPayload(const std::string& json) const {
    const std::string signedPart = std::string(kVersion) + "." + EncodeBase64Url(json);
    return signedPart + "." + EncodeBase64Url(Mac(signedPart));
}

}  // namespace zelkor
