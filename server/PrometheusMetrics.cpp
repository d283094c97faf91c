/*
 * Counts what happens to connections, files and replies, and renders the counts as text for a
 * scrape. The constructor registers every metric and label value once and keeps plain pointers to
 * them. The event methods then only look up a pointer and update it, so the maps do not change
 * after construction. Text collects the current values from the same registry.
 */
#include "server/PrometheusMetrics.h"

#include "server/UploadSession.h"

#include <prometheus/text_serializer.h>

#include <initializer_list>
#include <utility>

namespace zelkor {
namespace {

using prometheus::BuildCounter;
using prometheus::BuildGauge;
using prometheus::BuildHistogram;

// The label values are part of the exposed metrics: queries and alerts that select on them stop
// matching when one is renamed.
const char* ReasonLabel(RefusalReason reason) {
    switch (reason) {
    case RefusalReason::Allow: return "allow";
    case RefusalReason::PerAddressCap: return "per_address_cap";
    case RefusalReason::ClientCap: return "client_cap";
    case RefusalReason::Backoff: return "backoff";
    case RefusalReason::NoThread: return "no_thread";
    }
    return "unknown";
}

const char* OutcomeLabel(FileOutcome outcome) {
    switch (outcome) {
    case FileOutcome::Stored: return "stored";
    case FileOutcome::Copy: return "copy";
    case FileOutcome::Skipped: return "skipped";
    case FileOutcome::Failed: return "failed";
    case FileOutcome::Cancelled: return "cancelled";
    case FileOutcome::Discarded: return "discarded";
    }
    return "unknown";
}

// From a few milliseconds (small files on a LAN) to half an hour (2 GiB on a slow line).
const prometheus::Histogram::BucketBoundaries kDurationBuckets = {
    0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60, 300, 1800};
// 1 KiB to the protocol's 2 GiB limit, by factors of four.
const prometheus::Histogram::BucketBoundaries kSizeBuckets = {
    1024.0, 4096.0, 16384.0, 65536.0, 262144.0, 1048576.0, 4194304.0, 16777216.0,
    67108864.0, 268435456.0, 1073741824.0, 2147483647.0};

}  // namespace

// The registry owns the metrics behind the raw pointers, so they stay valid as long as m_registry
// holds it. Add({}) makes the single unlabelled series of a family.
CPrometheusMetrics::CPrometheusMetrics() : m_registry(std::make_shared<prometheus::Registry>()) {
    prometheus::Registry& r = *m_registry;
    m_accepted = &BuildCounter().Name("zelkor_connections_accepted_total")
                      .Help("Connections accepted and served.").Register(r).Add({});
    auto& refused = BuildCounter().Name("zelkor_connections_refused_total")
                        .Help("Connections closed before any read, by reason.").Register(r);
    // Each reason is added up front, so its series shows 0 before the first refusal. A new
    // RefusalReason must be listed here too, or the at() in ConnectionRefused throws
    // std::out_of_range.
    for (RefusalReason reason : {RefusalReason::Allow, RefusalReason::PerAddressCap, RefusalReason::ClientCap,
                                 RefusalReason::Backoff, RefusalReason::NoThread})
        m_refused[reason] = &refused.Add({{"reason", ReasonLabel(reason)}});
    m_active = &BuildGauge().Name("zelkor_connections_active")
                    .Help("Connections being served now.").Register(r).Add({});
    m_inFlight = &BuildGauge().Name("zelkor_files_in_flight")
                      .Help("Files announced and not yet ended.").Register(r).Add({});
    auto& files = BuildCounter().Name("zelkor_files_total")
                      .Help("Files accepted by an announce, by how they ended.").Register(r);
    // The same holds for a new FileOutcome and the at() in FileEnded.
    for (FileOutcome outcome : {FileOutcome::Stored, FileOutcome::Copy, FileOutcome::Skipped, FileOutcome::Failed,
                                FileOutcome::Cancelled, FileOutcome::Discarded})
        m_files[outcome] = &files.Add({{"outcome", OutcomeLabel(outcome)}});
    m_bytesStored = &BuildCounter().Name("zelkor_stored_bytes_total")
                         .Help("Bytes of the files stored (own name or copy).").Register(r).Add({});
    auto& refusals = BuildCounter().Name("zelkor_refusals_total")
                         .Help("Replies with a refusing status, by status.").Register(r);
    for (std::int32_t status : {SRVSTAT_ACCESS_DENIED, SRVSTAT_BAD_NAME, SRVSTAT_PROTOCOL, SRVSTAT_TOO_LARGE,
                                SRVSTAT_BAD_DATA, SRVSTAT_STORAGE})
        m_refusals[status] = &refusals.Add({{"status", std::to_string(status)}});
    // Takes the statuses not listed above, so an unexpected one adds no series of its own.
    m_otherRefusals = &refusals.Add({{"status", "other"}});
    m_wrongCodes = &BuildCounter().Name("zelkor_wrong_access_codes_total")
                        .Help("Packets with a wrong or missing access code.").Register(r).Add({});
    m_durations = &BuildHistogram().Name("zelkor_file_duration_seconds")
                       .Help("Time from a stored file's first data to its end reply.").Register(r)
                       .Add({}, kDurationBuckets);
    m_sizes = &BuildHistogram().Name("zelkor_file_size_bytes")
                   .Help("Sizes of the files stored.").Register(r).Add({}, kSizeBuckets);
}

void CPrometheusMetrics::ConnectionAccepted() { m_accepted->Increment(); }

void CPrometheusMetrics::ConnectionRefused(RefusalReason reason) { m_refused.at(reason)->Increment(); }

// Must be paired with one ConnectionClosed, or the gauge drifts for the rest of the process's
// life.
void CPrometheusMetrics::ConnectionOpened() { m_active->Increment(); }

void CPrometheusMetrics::ConnectionClosed() { m_active->Decrement(); }

void CPrometheusMetrics::FileStarted() { m_inFlight->Increment(); }

// Lowers the gauge for every outcome, so each call needs one earlier FileStarted. bytes and
// seconds count only for Stored and Copy; the other outcomes leave the byte total and both
// histograms alone.
void CPrometheusMetrics::FileEnded(FileOutcome outcome, std::int64_t bytes, double seconds) {
    m_inFlight->Decrement();
    m_files.at(outcome)->Increment();
    if (outcome != FileOutcome::Stored && outcome != FileOutcome::Copy) return;
    m_bytesStored->Increment(static_cast<double>(bytes));
    m_durations->Observe(seconds);
    // Buckets are cumulative in the output: a file of 5000 bytes shows in the 16384 bucket and in
    // all larger ones, but not in 4096.
    m_sizes->Observe(static_cast<double>(bytes));
}

// A denied access counts twice, once under its status and once in m_wrongCodes; other statuses
// touch one counter only. find is used rather than at() because an unlisted status is expected and
// goes to "other".
void CPrometheusMetrics::ReplyRefused(std::int32_t status) {
    auto it = m_refusals.find(status);
    (it == m_refusals.end() ? m_otherRefusals : it->second)->Increment();
    if (status == SRVSTAT_ACCESS_DENIED) m_wrongCodes->Increment();
}

std::string CPrometheusMetrics::Text() const {
    return prometheus::TextSerializer().Serialize(m_registry->Collect());
}

}  // namespace zelkor
