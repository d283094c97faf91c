/*
 * Serves resumable uploads over HTTP with libmicrohttpd, from creation to publication in the
 * store. The library calls OnRequest several times per request: first with the headers, which
 * Begin routes to a handler, then with pieces of the body for WriteBody, at last without data for
 * EndBody. OnCompleted ends the request and cuts an unfinished body. Handlers return the status
 * they queued, 0 when a body is to follow, or -1 when no answer could be queued. A lease guards an
 * upload's files during a request, while m_claims keeps its quota reservation between requests.
 */
#include "server/tus/TusEndpoint.h"

#include "server/tus/TusHeaders.h"

#include <microhttpd.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelkor {
namespace {

// Kept as arrays, not pointers, since sizeof is used on them: it counts the closing NUL, so sizeof
// kBase is 9, the length of "/uploads/".
constexpr char kBase[] = "/uploads";
constexpr char kVersion[] = "1.0.0";
constexpr char kExtensions[] = "creation,creation-with-upload,termination,expiration,checksum";
constexpr char kChecksums[] = "sha1,sha256";
constexpr char kBodyType[] = "application/offset+octet-stream";
constexpr std::size_t kMaxMetadataBytes = 8192;
constexpr std::size_t kConnectionMemory = 256 * 1024;  // bigger reads of a body: fewer, larger writes
constexpr std::int64_t kWritebackStep = 8 << 20;       // start writing back every 8 MiB, as the control's uploads do

// The headers a page's script may read from our answers, and send to us.
constexpr char kExposed[] =
    "Upload-Offset, Upload-Length, Upload-Metadata, Upload-Expires, Location, Tus-Resumable, Tus-Version, "
    "Tus-Extension, Tus-Max-Size, Tus-Checksum-Algorithm";
// A browser blocks a cross-origin request that carries a custom header missing from this list, so
// a header newly read from page scripts belongs here too.
constexpr char kAllowedHeaders[] =
    "Authorization, Content-Type, Tus-Resumable, Upload-Length, Upload-Metadata, Upload-Offset, Upload-Checksum, "
    "Upload-Defer-Length, X-Requested-With, X-HTTP-Method-Override";
constexpr char kAllowedMethods[] = "POST, HEAD, PATCH, DELETE, OPTIONS";

const char* Header(MHD_Connection* connection, const char* name) {
    return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
}

std::string PeerOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr || info->client_addr->sa_family != AF_INET) return "?";
    const auto* address = reinterpret_cast<const sockaddr_in*>(info->client_addr);
    char text[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address->sin_port));
}

// A prefix match ignoring case, then a look at the character after it: parameters after ';' pass,
// a longer type name does not. The first test guarantees that this index lies within the string or
// on its NUL.
bool IsBodyType(const char* type) {
    return type && strncasecmp(type, kBodyType, sizeof kBodyType - 1) == 0 &&
           (type[sizeof kBodyType - 1] == '\0' || type[sizeof kBodyType - 1] == ';');
}

const EVP_MD* ChecksumDigest(const std::string& algorithm) {
    if (algorithm == "sha1") return EVP_sha1();
    if (algorithm == "sha256") return EVP_sha256();
    return nullptr;
}

struct CDigestContext {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~CDigestContext() { EVP_MD_CTX_free(ctx); }
};

// The wall clock, which instances sharing a root agree on (NTP), unlike their steady clocks.
double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// pwrite may take fewer bytes than asked, so the loop moves on by what it took. Each call names
// its position, which leaves the file offset out of play. On failure some of the bytes may already
// be in the file.
bool WriteAll(int fd, const char* data, std::size_t size, std::int64_t at) {
    while (size > 0) {
        ssize_t n = ::pwrite(fd, data, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        at += n;
    }
    return true;
}

}  // namespace

// One HTTP request, from its headers to its end. OnRequest allocates it and parks it in the
// library's per-request pointer; OnCompleted deletes it. The lease it carries keeps other requests
// from writing the same upload meanwhile.
struct CTusEndpoint::CRequest {
    MHD_Connection* connection;
    std::string method;
    std::string peer;
    std::string origin;  // the page's origin when it is one configured, else ""
    std::string uri;
    CUploadGrant grant;
    std::vector<std::pair<std::string, std::string>> headers;  // of the answer

    // A body being received into an upload (PATCH, or a POST with its first bytes).
    bool receiving = false;
    int successStatus = 204;
    CTusLease lease;
    CTusUploadInfo info;
    // start is where this body began and where a rollback returns to; offset is where the next
    // byte goes.
    std::int64_t start = 0, offset = 0, declared = -1;  // declared: Content-Length, -1 chunked
    const EVP_MD* digest = nullptr;
    std::string expected;
    CDigestContext hash;
    bool over = false, broken = false;

    void Add(const char* name, std::string value) { headers.emplace_back(name, std::move(value)); }
};

CTusEndpoint::CTusEndpoint(const CFileStore& store, CWriteRules& rules, CHookRunner* hooks, CGrantKey key,
                           CTusConfig config, IServerMetrics& serverMetrics, ITusMetrics& metrics)
    : m_store(store),
      m_rules(rules),
      m_hooks(hooks),
      m_key(std::move(key)),
      m_config(std::move(config)),
      m_serverMetrics(serverMetrics),
      m_metrics(metrics) {}

// The daemon goes first, since its threads use this object. m_stopping is set under the mutex so
// that the sweeper cannot miss it between its test and its wait. The thread is joinable only if
// Start got as far as creating it.
CTusEndpoint::~CTusEndpoint() {
    // Every connection is closed now; a body being received ends where it is (OnCompleted).
    if (m_daemon) MHD_stop_daemon(m_daemon);
    {
        std::lock_guard<std::mutex> lock(m_sweepMutex);
        m_stopping = true;
    }
    m_sweepWake.notify_all();
    if (m_sweeper.joinable()) m_sweeper.join();
}

// The upload folder is opened and swept before the first connection can arrive, and the sweeper
// starts last, once nothing more can fail. MHD_start_daemon's option list is variadic and
// unchecked, so each value needs the type the library reads, hence the casts to unsigned.
bool CTusEndpoint::Start(const std::string& address, int port, std::string& error) {
    if (!m_folder.Open(m_store, error)) return false;
    SweepExpired();
    sockaddr_in bind{};
    bind.sin_family = AF_INET;
    bind.sin_port = htons(static_cast<std::uint16_t>(port));
    const std::string where = address + ":" + std::to_string(port);
    if (::inet_pton(AF_INET, address.c_str(), &bind.sin_addr) != 1) {
        error = "cannot serve http uploads on " + where + ": not a numeric IPv4 address";
        return false;
    }
    // One poll (epoll) per pool thread: idle and slow clients wait on the poll, not on a
    // thread; the threads write bodies to disk and publish files.
    m_daemon = MHD_start_daemon(
        MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_ERROR_LOG, static_cast<std::uint16_t>(port), nullptr, nullptr,
        reinterpret_cast<MHD_AccessHandlerCallback>(&CTusEndpoint::OnRequest), this, MHD_OPTION_SOCK_ADDR,
        reinterpret_cast<const sockaddr*>(&bind), MHD_OPTION_THREAD_POOL_SIZE, 4u, MHD_OPTION_CONNECTION_LIMIT,
        static_cast<unsigned>(m_config.maxConnections), MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        static_cast<unsigned>(m_config.maxConnectionsPerAddress), MHD_OPTION_CONNECTION_TIMEOUT,
        static_cast<unsigned>(m_config.idleSeconds), MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
        MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<MHD_RequestCompletedCallback>(&CTusEndpoint::OnCompleted), this,
        MHD_OPTION_EXTERNAL_LOGGER, &CHttpLibraryLog::Write, &m_libraryLog, MHD_OPTION_END);
    if (!m_daemon) {
        error = "cannot serve http uploads on " + where + ": " + std::strerror(errno);
        return false;
    }
    // With port 0 the system picks a free one, so the real number is asked back. On failure here
    // m_daemon stays set, and the destructor stops it.
    const MHD_DaemonInfo* info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
    if (!info || info->port == 0) {
        error = "cannot serve http uploads on " + where;
        return false;
    }
    m_strAddress = address + ":" + std::to_string(info->port);
    m_sweeper = std::thread([this] { SweepLoop(); });
    return true;
}

// Claims live in this process's memory, apart from the upload folder, so each removed id is also
// dropped from m_claims; without that its reservation would weigh on the quota until a restart.
int CTusEndpoint::SweepExpired() {
    const std::vector<std::string> removed = m_folder.RemoveExpired(m_config.expiry);
    for (const std::string& id : removed) DropClaim(id);  // reservations go with their uploads
    for (std::size_t i = 0; i < removed.size(); ++i) m_metrics.Upload(TusEvent::Expired);
    if (!removed.empty()) LogLine("removed " + std::to_string(removed.size()) + " expired HTTP upload(s)");
    return static_cast<int>(removed.size());
}

void CTusEndpoint::DropClaim(const std::string& id) {
    std::lock_guard<std::mutex> lock(m_claimsMutex);
    m_claims.erase(id);
}

// With an expiry of 24 hours a quarter is 6 hours, cut to 60 s; 20 s gives 5 s; 2 s gives 0 in
// whole seconds, raised to 1.
void CTusEndpoint::SweepLoop() {
    // Often enough that an upload goes within a quarter of its expiry after it, at most a minute.
    const auto interval = std::min<std::chrono::seconds>(
        std::chrono::seconds(60), std::max<std::chrono::seconds>(std::chrono::seconds(1), m_config.expiry / 4));
    std::unique_lock<std::mutex> lock(m_sweepMutex);
    while (!m_sweepWake.wait_for(lock, interval, [this] { return m_stopping; })) {
        lock.unlock();
        SweepExpired();
        lock.lock();
    }
}

// Counted from the last write, not the creation, so an upload that keeps growing does not expire.
// Callers treat it as expired once this is less than now; in the very second it still lives.
std::time_t CTusEndpoint::ExpiresAt(std::time_t lastWrite) const { return lastWrite + m_config.expiry.count(); }

// Tells its calls apart by state: no request yet means the headers are in; not receiving means an
// answer is queued; data means a body piece; no data while receiving means the body is complete.
// Returning MHD_NO makes the library drop the connection.
int CTusEndpoint::OnRequest(void* self, MHD_Connection* connection, const char* url, const char* method, const char*,
                            const char* uploadData, std::size_t* uploadDataSize, void** requestState) {
    auto* endpoint = static_cast<CTusEndpoint*>(self);
    auto* request = static_cast<CRequest*>(*requestState);
    if (!request) {  // the headers are in
        request = new CRequest{};
        *requestState = request;
        request->connection = connection;
        request->method = method;
        request->peer = PeerOf(connection);
        request->uri = url;
        // 0 means StartBody accepted a body: the lease is kept and the answer waits for EndBody. A
        // negative result means nothing was queued.
        const int answered = endpoint->Begin(*request);
        // Once answered the upload is free for the client's next request, which may come on
        // another connection before this one's end is noticed.
        if (answered != 0) request->lease = CTusLease();
        return answered >= 0 ? MHD_YES : MHD_NO;
    }
    if (!request->receiving) {  // answered already: the rest of a body is dropped
        *uploadDataSize = 0;
        return MHD_YES;
    }
    if (*uploadDataSize > 0) {
        endpoint->WriteBody(*request, uploadData, *uploadDataSize);
        *uploadDataSize = 0;
        return MHD_YES;
    }
    const int answered = endpoint->EndBody(*request);
    request->lease = CTusLease();
    return answered > 0 ? MHD_YES : MHD_NO;
}

// Runs for finished and broken requests alike. receiving is still true only if EndBody was not
// reached, so a client that hung up halfway gets BodyCut here before its lease is destroyed.
void CTusEndpoint::OnCompleted(void* self, MHD_Connection*, void** requestState, int) {
    auto* request = static_cast<CRequest*>(*requestState);
    if (!request) return;
    if (request->receiving) static_cast<CTusEndpoint*>(self)->BodyCut(*request);
    delete request;  // its lease goes: the upload's lock is free again
    *requestState = nullptr;
}

// The order is path, OPTIONS, protocol version, grant, then method. OPTIONS comes before the grant
// because a browser's preflight carries no Authorization header.
int CTusEndpoint::Begin(CRequest& request) {
    MHD_Connection* connection = request.connection;
    // Browsers send the tus methods as they are; some proxies only let POST through.
    const char* override = Header(connection, "X-HTTP-Method-Override");
    if (request.method == "POST" && override) request.method = override;
    // An unlisted origin is not refused here: request.origin stays empty, and the answer then
    // lacks the CORS headers, so the browser withholds it from the page. Other clients are
    // unaffected.
    if (const char* origin = Header(connection, "Origin")) {
        for (const std::string& allowed : m_config.origins)
            if (allowed == origin) request.origin = allowed;
    }

    std::string id;
    const bool collection = request.uri == kBase || request.uri == std::string(kBase) + "/";
    // Nine characters are compared, slash included, so "/uploads/abc" gives the id "abc", while
    // "/uploadsabc" leaves it empty for IsUploadId to judge.
    if (!collection && request.uri.compare(0, sizeof kBase, std::string(kBase) + "/") == 0)
        id = request.uri.substr(sizeof kBase);  // after "/uploads/"
    if (!collection && !IsUploadId(id)) return Refuse(request, 404, TusRefusal::Request, "no such upload");

    if (request.method == "OPTIONS") {
        if (Header(connection, "Access-Control-Request-Method")) return Preflight(request);
        return Options(request);
    }
    const char* resumable = Header(connection, "Tus-Resumable");
    if (!resumable || std::strcmp(resumable, kVersion) != 0) {
        request.Add("Tus-Version", kVersion);
        return Refuse(request, 412, TusRefusal::Request, "only tus 1.0.0 is spoken here (Tus-Resumable: 1.0.0)");
    }
    int answer = 0;
    if (!Authorized(request, request.grant, answer)) return answer;
    if (collection) {
        if (request.method == "POST") return Create(request);
    } else {
        if (request.method == "HEAD") return Head(request, id);
        if (request.method == "PATCH") return Patch(request, id);
        if (request.method == "DELETE") return Terminate(request, id);
    }
    request.Add("Allow", collection ? "POST, OPTIONS" : "HEAD, PATCH, DELETE, OPTIONS");
    return Refuse(request, 405, TusRefusal::Request, "method not allowed here");
}

// Queues the answer with the tus and CORS headers every answer carries; -1 when it cannot.
int CTusEndpoint::Respond(CRequest& request, int status, const std::string& body) {
    // Copied, because body is often a temporary that is gone before the library sends the answer.
    MHD_Response* response =
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response) return -1;
    MHD_add_response_header(response, "Tus-Resumable", kVersion);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    if (!request.origin.empty()) {
        MHD_add_response_header(response, "Access-Control-Allow-Origin", request.origin.c_str());
        MHD_add_response_header(response, "Access-Control-Expose-Headers", kExposed);
        MHD_add_response_header(response, "Vary", "Origin");
    }
    for (const auto& header : request.headers)
        MHD_add_response_header(response, header.first.c_str(), header.second.c_str());
    if (!body.empty()) MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
    const MHD_Result queued = MHD_queue_response(request.connection, static_cast<unsigned>(status), response);
    // Gives up our reference only; a queued response stays alive until it is sent.
    MHD_destroy_response(response);
    return queued == MHD_YES ? status : -1;
}

// why goes to the client as the body and, for some reasons, into the log, so it must hold nothing
// a client may not read. The metric counts each refusal, logged or not. The result is Respond's,
// so callers can return it directly.
int CTusEndpoint::Refuse(CRequest& request, int status, TusRefusal reason, const std::string& why) {
    m_metrics.Refused(reason);
    if (reason != TusRefusal::Request && reason != TusRefusal::Offset && reason != TusRefusal::Locked) {
        // Clients can cause these at will: one line per ten seconds, the rest counted.
        std::lock_guard<std::mutex> lock(m_logMutex);
        m_refusalLog.Line(CLogEvent("http", request.peer)
                              .Outcome("refused")
                              .Field("reason", std::string(TusRefusalLabel(reason)))
                              .Field("status", static_cast<std::int64_t>(status))
                              .Text("http upload refused (" + std::string(TusRefusalLabel(reason)) + "): " + why));
    }
    return Respond(request, status, why + "\n");
}

// For a refused grant the 401 is already queued and answer holds what Begin returns, so the caller
// must not answer again. HTTP requires a WWW-Authenticate header with a 401, which is why the
// refusing cases add one.
bool CTusEndpoint::Authorized(CRequest& request, CUploadGrant& grant, int& answer) {
    switch (m_key.Verify(Header(request.connection, "Authorization"), std::time(nullptr), grant)) {
    case GrantVerdict::Valid:
        return true;
    case GrantVerdict::Missing:
        request.Add("WWW-Authenticate", "Bearer realm=\"zelkor\"");
        answer = Refuse(request, 401, TusRefusal::GrantMissing, "an upload grant is needed (Authorization: Bearer)");
        return false;
    case GrantVerdict::Forged:
        request.Add("WWW-Authenticate", "Bearer realm=\"zelkor\", error=\"invalid_token\"");
        answer = Refuse(request, 401, TusRefusal::GrantForged, "the upload grant is not valid");
        return false;
    case GrantVerdict::Expired:
        request.Add("WWW-Authenticate", "Bearer realm=\"zelkor\", error=\"invalid_token\"");
        answer = Refuse(request, 401, TusRefusal::GrantExpired, "the upload grant has expired");
        return false;
    }
    return false;
}

// Browsers send this before a cross-origin upload, so the origin is the one thing to judge.
// Max-Age lets them reuse the answer for 86400 seconds, one day, instead of asking before each
// PATCH.
int CTusEndpoint::Preflight(CRequest& request) {
    if (request.origin.empty())
        return Refuse(request, 403, TusRefusal::Origin, "pages from this origin may not upload here");
    request.Add("Access-Control-Allow-Methods", kAllowedMethods);
    request.Add("Access-Control-Allow-Headers", kAllowedHeaders);
    request.Add("Access-Control-Max-Age", "86400");
    return Respond(request, 204);
}

int CTusEndpoint::Options(CRequest& request) {
    request.Add("Tus-Version", kVersion);
    request.Add("Tus-Extension", kExtensions);
    request.Add("Tus-Max-Size", std::to_string(m_rules.Limits().maxFileSize));
    request.Add("Tus-Checksum-Algorithm", kChecksums);
    return Respond(request, 204);
}

// Validates the headers, settles the destination, reserves quota, then makes the upload's files.
// An early return after the claim gives the reservation back through its destructor; on success it
// moves to m_claims for Publish, perhaps many requests later.
int CTusEndpoint::Create(CRequest& request) {
    MHD_Connection* conn = request.connection;
    std::int64_t length = 0;
    // The length is needed up front: the grant's limit and the quota reservation are both worked
    // out from it.
    if (Header(conn, "Upload-Defer-Length"))
        return Refuse(request, 400, TusRefusal::Request, "Upload-Length must be given at creation");
    if (!ParseUploadNumber(Header(conn, "Upload-Length"), length))
        return Refuse(request, 400, TusRefusal::Request, "Upload-Length must be a non-negative integer");
    const char* metadataHeader = Header(conn, "Upload-Metadata");
    const std::string metadata = metadataHeader ? metadataHeader : "";
    std::map<std::string, std::string> values;
    if (metadata.size() > kMaxMetadataBytes || !ParseUploadMetadata(metadata, values))
        return Refuse(request, 400, TusRefusal::Request, "Upload-Metadata is malformed");

    // The grant says where; the page says only which file inside it. Uppy sends the path
    // inside a picked folder as relativePath ("null" when there is none), others filename.
    std::string name;
    auto relative = values.find("relativePath");
    if (relative != values.end() && !relative->second.empty() && relative->second != "null") {
        name = relative->second;
        if (name[0] == '/') name.erase(0, 1);  // dropped folders come as "/folder/file"
    } else if (values.count("filename")) {
        name = values["filename"];
    } else if (values.count("name")) {
        name = values["name"];
    }
    if (name.empty()) return Refuse(request, 400, TusRefusal::Name, "Upload-Metadata names no file (filename)");
    CTusUploadInfo info;
    if (!ResolveUtf8UploadName(request.grant.prefix, name, info.path))
        return Refuse(request, 400, TusRefusal::Name,
                      "the file name is refused (not UTF-8, or '..', ':', control characters, empty parts, "
                      "a server name, more than 255 bytes in one part)");
    if (length > request.grant.maxBytes)
        return Refuse(
            request, 413, TusRefusal::ByteLimit,
            "the file is larger than this grant allows (" + std::to_string(request.grant.maxBytes) + " bytes)");

    // An early answer for the client, before it sends the data. The name can still be taken while
    // the upload runs, so Publish looks again.
    struct stat st {};
    const CFileStore::Found found = m_store.Lookup(info.path, st);
    if (found == CFileStore::Found::Other)
        return Refuse(request, 400, TusRefusal::Name, "the name is a folder or link on the server, not a file");
    const std::int64_t existing = found == CFileStore::Found::File ? static_cast<std::int64_t>(st.st_size) : -1;
    const ConflictPolicy policy = request.grant.conflict;
    // Copy passes, as it will store beside the file; Replace passes unless the site forbids it.
    // The no-replace refusal is counted by hand because Claim, which would count it, is not
    // reached.
    if (existing >= 0 &&
        (policy == ConflictPolicy::Refuse || (policy == ConflictPolicy::Replace && m_rules.NoReplace()))) {
        if (policy == ConflictPolicy::Replace) m_rules.Refused(WriteRule::NoReplace);
        return Refuse(request, 403, TusRefusal::Conflict, "a file of that name exists and is not replaced");
    }
    CWriteClaim claim;
    const WriteRule rule = m_rules.Claim(length, existing, existing >= 0 && policy == ConflictPolicy::Replace, claim);
    if (rule != WriteRule::None)
        return Refuse(request, rule == WriteRule::NoReplace ? 403 : 413, TusRefusal::WriteRule, WriteRuleReason(rule));

    info.length = length;
    info.metadata = metadata;
    info.prefix = request.grant.prefix;
    info.conflict = policy;
    info.created = WallSeconds();
    CTusLease lease;
    if (!m_folder.Create(info, lease)) {
        LogLine("http uploads: cannot create an upload's files: " + std::string(std::strerror(errno)));
        return Respond(request, 500, "the upload cannot be created on the server\n");
    }
    {
        // Pool threads and the sweeper share m_claims. From here the reservation outlives the
        // request and leaves at publication, termination or expiry.
        std::lock_guard<std::mutex> lock(m_claimsMutex);
        m_claims[lease.Id()] = std::move(claim);
    }
    m_metrics.Upload(TusEvent::Created);
    request.Add("Location", std::string(kBase) + "/" + lease.Id());

    // creation-with-upload: the first bytes may come with the creation.
    request.lease = std::move(lease);
    request.info = std::move(info);
    request.successStatus = 201;
    if (IsBodyType(Header(conn, "Content-Type"))) {
        // StartBody's 0 goes back to OnRequest and keeps the lease; another value means no bytes
        // will be taken, so files and claim are undone here.
        const int refused = StartBody(request);
        if (refused != 0) {  // a first body the upload cannot take: it goes again at once
            m_folder.Remove(request.lease);
            DropClaim(request.lease.Id());
        }
        return refused;
    }
    // An empty file is complete at birth: offset 0 equals its length, so no PATCH would follow to
    // publish it.
    if (length == 0) return Publish(request, request.lease, request.info, 201);
    request.Add("Upload-Offset", "0");
    request.Add("Upload-Expires", HttpDate(ExpiresAt(std::time(nullptr))));
    return Respond(request, 201);
}

// Tells a client where to resume. No lease is asked for, as nothing about the upload is changed.
int CTusEndpoint::Head(CRequest& request, const std::string& id) {
    CTusUploadInfo info;
    std::int64_t offset = 0;
    std::time_t lastWrite = 0;
    const CTusUploadFolder::Found found = m_folder.Lookup(id, info, offset, lastWrite, nullptr);
    // Expiry is tested on active uploads alone: a finished one keeps answering until its record is
    // removed, so a client that lost the last answer learns that its file is stored.
    if (found == CTusUploadFolder::Found::Missing ||
        (found == CTusUploadFolder::Found::Active && ExpiresAt(lastWrite) < std::time(nullptr)))
        return Refuse(request, 404, TusRefusal::Request, "no such upload (finished long ago, expired or removed)");
    if (found == CTusUploadFolder::Found::Locked)
        return Refuse(request, 423, TusRefusal::Locked, "the upload is being stored this moment; ask again");
    // The prefixes must be equal, not one inside the other: a grant for "a" does not open uploads
    // begun under "a/b".
    if (info.prefix != request.grant.prefix)
        return Refuse(request, 403, TusRefusal::GrantScope, "this grant is for another folder");
    if (found == CTusUploadFolder::Found::Active) {
        m_metrics.Upload(TusEvent::Resumed);
        request.Add("Upload-Expires", HttpDate(ExpiresAt(lastWrite)));
    }
    request.Add("Upload-Offset", std::to_string(offset));
    request.Add("Upload-Length", std::to_string(info.length));
    if (!info.metadata.empty()) request.Add("Upload-Metadata", info.metadata);
    return Respond(request, 200);
}

// Takes the lease before judging the upload's state, so the offset holds still until this request
// ends. The refusals in between need no cleanup, as the local lease lets go when the function
// returns.
int CTusEndpoint::Patch(CRequest& request, const std::string& id) {
    MHD_Connection* conn = request.connection;
    if (!IsBodyType(Header(conn, "Content-Type")))
        return Refuse(request, 415, TusRefusal::Request, "Content-Type must be application/offset+octet-stream");
    std::int64_t claimed = 0;
    if (!ParseUploadNumber(Header(conn, "Upload-Offset"), claimed))
        return Refuse(request, 400, TusRefusal::Request, "Upload-Offset must be a non-negative integer");
    CTusUploadInfo info;
    std::int64_t offset = 0;
    std::time_t lastWrite = 0;
    CTusLease lease;
    const CTusUploadFolder::Found found = m_folder.Lookup(id, info, offset, lastWrite, &lease);
    if (found == CTusUploadFolder::Found::Missing)
        return Refuse(request, 404, TusRefusal::Request, "no such upload (expired or removed)");
    if (found == CTusUploadFolder::Found::Locked)
        return Refuse(request, 423, TusRefusal::Locked, "another request is writing this upload");
    if (info.prefix != request.grant.prefix)
        return Refuse(request, 403, TusRefusal::GrantScope, "this grant is for another folder");
    // This grant may differ from the one used at creation, for example with a lower limit, so the
    // length is measured again.
    if (info.length > request.grant.maxBytes)
        return Refuse(request, 413, TusRefusal::ByteLimit, "the file is larger than this grant allows");
    // Comes after the prefix test, so a grant for another folder cannot make this remove the
    // upload. The sweeper may not have been round yet; the client gets a 404 either way.
    if (found == CTusUploadFolder::Found::Active && ExpiresAt(lastWrite) < std::time(nullptr)) {
        m_folder.Remove(lease);
        {
            std::lock_guard<std::mutex> lock(m_claimsMutex);
            m_claims.erase(id);
        }
        m_metrics.Upload(TusEvent::Expired);
        return Refuse(request, 404, TusRefusal::Request, "no such upload (expired)");
    }
    // With 600 bytes stored, a PATCH claiming 500 or 700 gets 409 and the header 600: the first
    // would overwrite, the second leave a hole. The client goes on from the offset given.
    if (claimed != offset) {
        request.Add("Upload-Offset", std::to_string(offset));
        return Refuse(request, 409, TusRefusal::Offset, "the upload stands at " + std::to_string(offset));
    }
    if (found == CTusUploadFolder::Found::Finished) {
        // Its last answer was lost: it is stored, and the client learns so again.
        request.Add("Upload-Offset", std::to_string(offset));
        return Respond(request, 204);
    }
    request.lease = std::move(lease);
    request.info = std::move(info);
    request.offset = offset;
    request.successStatus = 204;
    return StartBody(request);
}

// Returns 0 when the body may come, else the refusal's result. POST and PATCH share it, and must
// have put lease, info and offset into the request beforehand.
int CTusEndpoint::StartBody(CRequest& request) {
    MHD_Connection* conn = request.connection;
    std::int64_t declared = -1;  // chunked
    if (const char* length = Header(conn, MHD_HTTP_HEADER_CONTENT_LENGTH)) ParseUploadNumber(length, declared);
    request.start = request.offset;
    request.declared = declared;
    // Refused before a byte is written: length 1000, offset 600 and a body of 500 would end at
    // 1100. A chunked body declares nothing, so WriteBody repeats the test piece by piece.
    if (declared >= 0 && request.offset + declared > request.info.length)
        return Refuse(request, 400, TusRefusal::Request, "the body goes past Upload-Length");
    if (const char* checksum = Header(conn, "Upload-Checksum")) {
        std::string algorithm;
        if (!ParseUploadChecksum(checksum, algorithm, request.expected) ||
            !(request.digest = ChecksumDigest(algorithm)))
            return Refuse(request, 400, TusRefusal::Request, "Upload-Checksum: sha1 or sha256 and a base64 digest");
        EVP_DigestInit_ex(request.hash.ctx, request.digest, nullptr);
    }
    // Set last: on the refusals above it stays false, so OnRequest discards the body and
    // OnCompleted does not call BodyCut.
    request.receiving = true;
    return 0;
}

void CTusEndpoint::WriteBody(CRequest& request, const char* data, std::size_t size) {
    if (request.over || request.broken) return;  // the rest of a refused body
    // The piece that would cross the end is dropped whole, and over makes EndBody roll back the
    // earlier ones too.
    if (request.offset + static_cast<std::int64_t>(size) > request.info.length) {
        request.over = true;
        return;
    }
    if (!WriteAll(request.lease.PartFd(), data, size, request.offset)) {
        request.broken = true;
        return;
    }
    if (request.digest) EVP_DigestUpdate(request.hash.ctx, data, size);
    const std::int64_t before = request.offset;
    request.offset += static_cast<std::int64_t>(size);
#ifdef __linux__
    // From 7 to 9 MiB the quotient goes from 0 to 1 and writing back starts; from 9 to 12 MiB it
    // stays 1. A length of 0 means up to the end of the file. The call does not wait for the disk
    // and promises no durability.
    if (before / kWritebackStep != request.offset / kWritebackStep)
        ::sync_file_range(request.lease.PartFd(), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)before;
#endif
}

// With a checksum a body counts whole or not at all; without, every byte kept is resumable.
static void RollBack(int fd, std::int64_t start, std::int64_t& offset) {
    // offset moves back only if the file really was cut.
    if (::ftruncate(fd, start) == 0) offset = start;
}

// receiving is cleared first so that OnCompleted does not treat the body as cut. Once the checks
// pass the bytes are kept: an unfinished upload answers with its new offset, a full one goes
// straight to Publish, whose result becomes the answer.
int CTusEndpoint::EndBody(CRequest& request) {
    request.receiving = false;
    const int fd = request.lease.PartFd();
    if (request.over || request.broken) RollBack(fd, request.start, request.offset);
    if (request.over) return Refuse(request, 400, TusRefusal::Request, "the body goes past Upload-Length");
    if (request.broken) {
        LogLine("http uploads: cannot write an upload's data: " + std::string(std::strerror(errno)));
        return Respond(request, 500, "the data cannot be written on the server\n");
    }
    if (request.digest) {
        unsigned char actual[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_DigestFinal_ex(request.hash.ctx, actual, &size);
        // Sizes are compared first because CRYPTO_memcmp reads that many bytes from both; a
        // shortened digest therefore fails and does not match by its first bytes.
        if (size != request.expected.size() || CRYPTO_memcmp(actual, request.expected.data(), size) != 0) {
            RollBack(fd, request.start, request.offset);
            request.Add("Upload-Offset", std::to_string(request.offset));
            return Refuse(request, 460, TusRefusal::Checksum, "the body does not match Upload-Checksum");
        }
    }
    // Placed after the rollbacks, so refused bodies are not counted.
    m_metrics.BytesReceived(request.offset - request.start);
    if (request.offset == request.info.length)
        return Publish(request, request.lease, request.info, request.successStatus);
    request.Add("Upload-Offset", std::to_string(request.offset));
    request.Add("Upload-Expires", HttpDate(ExpiresAt(std::time(nullptr))));
    return Respond(request, request.successStatus);
}

// The connection broke inside a body, so there is no one to answer. Without a checksum the bytes
// written stay and the client can resume after them; with one they cannot be checked, and go.
// After a successful rollback the metric adds 0.
void CTusEndpoint::BodyCut(CRequest& request) {
    request.receiving = false;
    if (request.digest || request.over || request.broken)
        RollBack(request.lease.PartFd(), request.start, request.offset);
    m_metrics.BytesReceived(request.offset - request.start);
}

// Moves a complete upload into the store. It takes the claim out of m_claims, so a return either
// comes after Published has settled it or gives the reservation back when the local is destroyed.
// info comes by value because its storedPath is filled in here.
int CTusEndpoint::Publish(CRequest& request, CTusLease& lease, CTusUploadInfo info, int successStatus) {
    const std::string requested = info.path.Display();
    CWriteClaim claim;
    {
        std::lock_guard<std::mutex> lock(m_claimsMutex);
        auto it = m_claims.find(lease.Id());
        if (it != m_claims.end()) {
            claim = std::move(it->second);
            m_claims.erase(it);
        }
    }
    // A failed publication is final: the client has to create the upload anew.
    auto fail = [&](int status, TusRefusal reason, const std::string& why) {
        m_folder.Remove(lease);  // the part goes with its state (or with temp, once adopted)
        m_metrics.Upload(TusEvent::Failed);
        CLogEvent("file", request.peer)
            .Outcome("failed")
            .Field("name", LogSafe(requested))
            .Field("size", info.length)
            .Field("protocol", std::string("tus"))
            .Field("reason", why)
            .Text("file \"" + LogSafe(requested) + "\" " + std::to_string(info.length) + " bytes over http: failed (" +
                  why + ")")
            .Write();
        return Refuse(request, status, reason, why);
    };

    struct stat st {};
    const CFileStore::Found found = m_store.Lookup(info.path, st);
    if (found == CFileStore::Found::Other)
        return fail(400, TusRefusal::Name, "the name is a folder or link on the server, not a file");
    const std::int64_t existing = found == CFileStore::Found::File ? static_cast<std::int64_t>(st.st_size) : -1;
    const bool replaces = info.conflict == ConflictPolicy::Replace && !m_rules.NoReplace();
    if (!claim.Held()) {  // begun on another instance, or this one restarted since
        const WriteRule rule = m_rules.Claim(info.length, existing, replaces && existing >= 0, claim);
        if (rule != WriteRule::None)
            return fail(rule == WriteRule::NoReplace ? 403 : 413, TusRefusal::WriteRule, WriteRuleReason(rule));
    }

    CTempUpload temp;
    if (!temp.Adopt(m_store, m_folder.Fd(), lease.PartName(), lease.ReleasePart(), info.path))
        return fail(500, TusRefusal::Request, "cannot make the destination folder");
    std::string storedName = info.path.fileName;
    std::int64_t replacedSize = -1;
    bool stored = false, taken = false;
    // CommitNew reports a name already in use through taken. For the Copy policy that is no
    // failure: CommitCopy stores the file beside the other and puts its name in storedName.
    // Replace under --no-replace comes this way too, so a file stored since Create is kept.
    if (replaces) {
        stored = temp.CommitReplace(replacedSize);
    } else {
        stored = temp.CommitNew(taken);
        if (taken && info.conflict == ConflictPolicy::Copy) {
            taken = false;
            stored = temp.CommitCopy(storedName);
        }
    }
    if (taken) {
        // The clash came after the rules' own check, so this refusal is counted here.
        if (info.conflict == ConflictPolicy::Replace) m_rules.Refused(WriteRule::NoReplace);
        return fail(403, TusRefusal::Conflict, "a file of that name was stored meanwhile and is not replaced");
    }
    if (!stored) return fail(500, TusRefusal::Request, "cannot store the file");

    // Follows the commit and uses the size it really replaced, which may differ from what Create
    // saw.
    m_rules.Published(claim, info.length, replacedSize);
    CStoragePath storedPath = info.path;
    storedPath.fileName = storedName;
    const bool copy = storedName != info.path.fileName;
    info.storedPath = storedPath.Display();
    // Keeps the upload's record after its data has gone into the store, so a later HEAD or PATCH
    // finds it finished instead of missing.
    m_folder.MarkStored(lease.Id(), info);
    const double seconds = WallSeconds() - info.created;  // the upload's life, pauses included
    m_metrics.Upload(TusEvent::Finished);
    m_serverMetrics.FileStoredOverHttp(copy ? FileOutcome::Copy : FileOutcome::Stored, info.length, seconds);

    const std::string outcome = copy ? "stored as copy \"" + LogSafe(storedName) + "\"" : "stored";
    char timing[64];
    // The test for seconds > 0 also covers a wall clock set back during the upload. 50,000,000
    // bytes in 4 s give 12.5 MB/s.
    std::snprintf(timing, sizeof timing, " in %.3f s, %.1f MB/s", seconds,
                  seconds > 0 ? static_cast<double>(info.length) / seconds / 1e6 : 0.0);
    CLogEvent("file", request.peer)
        .Outcome(copy ? "copy" : "stored")
        .Field("name", LogSafe(requested))
        .Field("size", info.length)
        .Field("protocol", std::string("tus"))
        .Field("seconds", seconds)
        .Text("file \"" + LogSafe(requested) + "\" " + std::to_string(info.length) + " bytes over http: " + outcome +
              timing)
        .Write();
    if (m_hooks) {
        CStoredEvent event;
        event.path = info.storedPath;
        event.requested = requested;
        // A replacedSize of 0 is an empty file that was replaced, hence >= 0 and not > 0.
        event.outcome = copy ? "copy" : replacedSize >= 0 ? "replaced" : "stored";
        event.size = info.length;
        event.client = request.peer;
        event.instance = m_config.instance;
        event.seconds = seconds;
        event.protocol = "tus";
        event.storedAt = std::time(nullptr);
        m_hooks->Post(std::move(event));
    }
    request.Add("Upload-Offset", std::to_string(info.length));
    return Respond(request, successStatus);
}

// Takes the lease first, so an upload being written answers 423 instead of losing its files under
// the writer. Finished uploads can be terminated too, which forgets their record.
int CTusEndpoint::Terminate(CRequest& request, const std::string& id) {
    CTusUploadInfo info;
    std::int64_t offset = 0;
    std::time_t lastWrite = 0;
    CTusLease lease;
    const CTusUploadFolder::Found found = m_folder.Lookup(id, info, offset, lastWrite, &lease);
    if (found == CTusUploadFolder::Found::Missing) return Refuse(request, 404, TusRefusal::Request, "no such upload");
    if (found == CTusUploadFolder::Found::Locked)
        return Refuse(request, 423, TusRefusal::Locked, "another request is writing this upload");
    if (info.prefix != request.grant.prefix)
        return Refuse(request, 403, TusRefusal::GrantScope, "this grant is for another folder");
    // A stored file stays: only the upload's own state goes.
    m_folder.Remove(lease);
    {
        std::lock_guard<std::mutex> lock(m_claimsMutex);
        m_claims.erase(id);
    }
    if (found == CTusUploadFolder::Found::Active) m_metrics.Upload(TusEvent::Terminated);
    return Respond(request, 204);
}

}  // namespace zelkor
