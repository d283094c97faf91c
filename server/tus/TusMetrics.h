// What the HTTP upload door counts, beside the server's own series: uploads by what
// happened to them, requests refused by why, and the bytes received. Stored files are
// counted with the control's too (IServerMetrics::FileStoredOverHttp).
#pragma once

#include <cstdint>
#include <map>

namespace prometheus {
class Counter;
class Registry;
}  // namespace prometheus

namespace zelkor {

enum class TusEvent {
    Created,     // POST accepted
    Resumed,     // HEAD on an unfinished upload: a client picks it up again
    Finished,    // stored under its final name (or a copy's)
    Expired,     // removed unfinished after --http-upload-expiry without a byte
    Terminated,  // DELETE by its client
    Failed,      // refused at its end (rules, conflict) or could not be stored
};

enum class TusRefusal {
    GrantMissing,  // 401: no grant
    GrantForged,   // 401: not a grant of this key, or changed after signing
    GrantExpired,  // 401
    GrantScope,    // 403: a valid grant for another prefix than the upload's
    ByteLimit,     // 413: larger than the grant allows
    Name,          // 400: the name rules refused the name (or none was given)
    Conflict,      // 403: the name is taken and the grant (or --no-replace) does not replace
    WriteRule,     // 413/403: size or quota (counted under its rule as well)
    Offset,        // 409: Upload-Offset is not where the upload stands
    Locked,        // 423: another request holds the upload
    Checksum,      // 460: the body does not match Upload-Checksum
    Request,       // 400/412/415: a request that is not tus 1.0.0
    Origin,        // 403: a preflight from an origin not configured
};

class ITusMetrics {
public:
    virtual ~ITusMetrics() = default;
    virtual void Upload(TusEvent) {}
    virtual void Refused(TusRefusal) {}
    virtual void BytesReceived(std::int64_t) {}
};

class CTusPrometheusMetrics : public ITusMetrics {
public:
    explicit CTusPrometheusMetrics(prometheus::Registry& registry);
    void Upload(TusEvent event) override;
    void Refused(TusRefusal reason) override;
    void BytesReceived(std::int64_t bytes) override;

private:
    std::map<TusEvent, prometheus::Counter*> m_uploads;
    std::map<TusRefusal, prometheus::Counter*> m_refusals;
    prometheus::Counter* m_bytes;
};

const char* TusRefusalLabel(TusRefusal reason);

}  // namespace zelkor
