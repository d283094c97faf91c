/*
 * Turns server events into Prometheus series and renders them as text. The constructor registers
 * the series in one registry and keeps plain pointers to them, so an event method only looks up a
 * pointer and updates it. The gauges of the root's use are the exception: RootUse registers them
 * on its first call. The gauges of active connections and files in flight are right only while
 * each opening call is matched by one closing call. Text collects the registry and appends the
 * process's families.
 */
#include "server/PrometheusMetrics.h"

#include "server/ProcessFigures.h"
#include "server/UploadSession.h"
#include "server/WriteRules.h"

#include <prometheus/text_serializer.h>

#include <initializer_list>
#include <utility>

namespace zelkor {
namespace {

using prometheus::BuildCounter;
using prometheus::BuildGauge;
using prometheus::BuildHistogram;

// The returned strings become label values and so part of a series' identity: changing one starts
// a new series and breaks queries on the old. There is no default case, so a compiler that checks
// enum switches can point out a missing enumerator.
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

const char* HookLabel(HookResult result) {
    switch (result) {
    case HookResult::Succeeded: return "succeeded";
    case HookResult::Failed: return "failed";
    case HookResult::TimedOut: return "timed_out";
    case HookResult::Dropped: return "dropped";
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

// The registry owns the families and they own the metrics, so the pointers kept here stay valid as
// long as the registry lives and must not be deleted. Adding each label value now makes its series
// show as 0 before the first event, which lets a rate see the first increment.
CPrometheusMetrics::CPrometheusMetrics() : m_registry(std::make_shared<prometheus::Registry>()) {
    prometheus::Registry& r = *m_registry;
    m_accepted = &BuildCounter().Name("zelkor_connections_accepted_total")
                      .Help("Connections accepted and served.").Register(r).Add({});
    auto& refused = BuildCounter().Name("zelkor_connections_refused_total")
                        .Help("Connections closed before any read, by reason.").Register(r);
    // ConnectionRefused looks the reason up with at(), which throws for a missing key. A new
    // RefusalReason therefore has to be added to this list as well as to ReasonLabel.
    for (RefusalReason reason : {RefusalReason::Allow, RefusalReason::PerAddressCap, RefusalReason::ClientCap,
                                 RefusalReason::Backoff, RefusalReason::NoThread})
        m_refused[reason] = &refused.Add({{"reason", ReasonLabel(reason)}});
    m_active = &BuildGauge().Name("zelkor_connections_active")
                    .Help("Connections being served now.").Register(r).Add({});
    m_inFlight = &BuildGauge().Name("zelkor_files_in_flight")
                      .Help("Files announced and not yet ended.").Register(r).Add({});
    auto& files = BuildCounter().Name("zelkor_files_total")
                      .Help("Files accepted by an announce, by how they ended.").Register(r);
    // FileEnded and FileStoredOverHttp use at() on this map, so an outcome left out here would
    // make them throw.
    for (FileOutcome outcome : {FileOutcome::Stored, FileOutcome::Copy, FileOutcome::Skipped, FileOutcome::Failed,
                                FileOutcome::Cancelled, FileOutcome::Discarded})
        m_files[outcome] = &files.Add({{"outcome", OutcomeLabel(outcome)}});
    m_bytesStored = &BuildCounter().Name("zelkor_stored_bytes_total")
                         .Help("Bytes of the files stored (own name or copy).").Register(r).Add({});
    auto& refusals = BuildCounter().Name("zelkor_refusals_total")
                         .Help("Replies with a refusing status, by status.").Register(r);
    // A status outside this list gets no series: ReplyRefused passes over it. The label is the
    // number in decimal, as std::to_string writes it.
    for (std::int32_t status : {SRVSTAT_ACCESS_DENIED, SRVSTAT_BAD_NAME, SRVSTAT_PROTOCOL, SRVSTAT_TOO_LARGE,
                                SRVSTAT_BAD_DATA, SRVSTAT_STORAGE})
        m_refusals[status] = &refusals.Add({{"status", std::to_string(status)}});
    m_wrongCodes = &BuildCounter().Name("zelkor_wrong_access_codes_total")
                        .Help("Packets with a wrong or missing access code.").Register(r).Add({});
    // Bucket bounds are upper limits and the text output is cumulative: a file that took 0.3
    // seconds counts in the 0.5 bucket and in every larger one. Anything above 1800 seconds counts
    // only in the +Inf bucket.
    m_durations = &BuildHistogram().Name("zelkor_file_duration_seconds")
                       .Help("Time from a stored file's first data to its end reply.").Register(r)
                       .Add({}, kDurationBuckets);
    m_sizes = &BuildHistogram().Name("zelkor_file_size_bytes")
                   .Help("Sizes of the files stored.").Register(r).Add({}, kSizeBuckets);
    auto& writeRefusals = BuildCounter().Name("zelkor_write_refusals_total")
                              .Help("Files refused by the site's write rules, by rule.").Register(r);
    for (WriteRule rule : {WriteRule::MaxFileSize, WriteRule::QuotaBytes, WriteRule::QuotaFiles, WriteRule::NoReplace})
        m_writeRefusals[rule] = &writeRefusals.Add({{"rule", WriteRuleLabel(rule)}});
    auto& hooks = BuildCounter().Name("zelkor_hooks_total")
                      .Help("Stored-file hooks, by how they ended (dropped: never run).").Register(r);
    // HookEnded uses at(), so each HookResult it may be given must be listed here.
    for (HookResult result : {HookResult::Succeeded, HookResult::Failed, HookResult::TimedOut, HookResult::Dropped})
        m_hooks[result] = &hooks.Add({{"result", HookLabel(result)}});
    m_hookQueue = &BuildGauge().Name("zelkor_hook_queue_length")
                       .Help("Stored-file events waiting for the hook.").Register(r).Add({});
    // No pointer is kept, since the value never changes after this; the information is in the
    // version label.
    BuildGauge().Name("zelkor_build_info").Help("The server's version; always 1.").Register(r)
        .Add({{"version", ZELKOR_VERSION}}).Set(1);
}

// Increment, like the other updates here, is atomic in prometheus-cpp, so threads may report
// events without a lock of their own.
void CPrometheusMetrics::ConnectionAccepted() { m_accepted->Increment(); }

void CPrometheusMetrics::ConnectionRefused(RefusalReason reason) { m_refused.at(reason)->Increment(); }

void CPrometheusMetrics::ConnectionOpened() { m_active->Increment(); }

// Call once for each ConnectionOpened; an extra call would take the gauge below the true number.
void CPrometheusMetrics::ConnectionClosed() { m_active->Decrement(); }

void CPrometheusMetrics::FileStarted() { m_inFlight->Increment(); }

// Closes what FileStarted opened, so it must run once per started file, whatever the outcome. For
// Stored, 5000 bytes and 0.3 seconds, the gauge drops by one, the stored counter rises by one, the
// byte total grows by 5000, and both histograms take a sample.
void CPrometheusMetrics::FileEnded(FileOutcome outcome, std::int64_t bytes, double seconds) {
    m_inFlight->Decrement();
    m_files.at(outcome)->Increment();
    // Other outcomes leave no file behind, so their bytes and times would distort the totals and
    // histograms.
    if (outcome != FileOutcome::Stored && outcome != FileOutcome::Copy) return;
    m_bytesStored->Increment(static_cast<double>(bytes));
    m_durations->Observe(seconds);
    m_sizes->Observe(static_cast<double>(bytes));
}

// Leaves the in-flight gauge alone, so it must not be paired with FileStarted. It does not test
// the outcome: bytes, time and size are recorded for whatever is passed, so callers should pass
// only Stored or Copy.
void CPrometheusMetrics::FileStoredOverHttp(FileOutcome outcome, std::int64_t bytes, double seconds) {
    m_files.at(outcome)->Increment();
    m_bytesStored->Increment(static_cast<double>(bytes));
    m_durations->Observe(seconds);
    m_sizes->Observe(static_cast<double>(bytes));
}

void CPrometheusMetrics::ReplyRefused(std::int32_t status) {
    // find rather than operator[], which would insert a null pointer for an unknown status.
    auto it = m_refusals.find(status);
    if (it != m_refusals.end()) it->second->Increment();  // the statuses above are all it gives
    // Access denied counts twice on purpose of the two series: once under its status and once in
    // the counter of wrong codes.
    if (status == SRVSTAT_ACCESS_DENIED) m_wrongCodes->Increment();
}

// A rule without a series is ignored here, unlike the at() lookups, which throw.
void CPrometheusMetrics::WriteRefused(WriteRule rule) {
    auto it = m_writeRefusals.find(rule);
    if (it != m_writeRefusals.end()) it->second->Increment();
}

void CPrometheusMetrics::RootUse(std::int64_t bytes, std::int64_t files) {
    // Registering on the first call keeps both series out of the output until a use is reported.
    // call_once lets one thread register while others wait, and after it returns each caller sees
    // both pointers set.
    std::call_once(m_rootUseOnce, [this] {
        m_rootBytes = &BuildGauge().Name("zelkor_root_used_bytes")
                           .Help("Bytes the root holds, as the quota counts them.").Register(*m_registry).Add({});
        m_rootFiles = &BuildGauge().Name("zelkor_root_used_files")
                           .Help("Files the root holds, as the quota counts them.").Register(*m_registry).Add({});
    });
    // The arguments are totals, not changes: each call replaces the previous values.
    m_rootBytes->Set(static_cast<double>(bytes));
    m_rootFiles->Set(static_cast<double>(files));
}

void CPrometheusMetrics::HookEnded(HookResult result) { m_hooks.at(result)->Increment(); }

void CPrometheusMetrics::HookQueueLength(std::size_t length) { m_hookQueue->Set(static_cast<double>(length)); }

// Collect returns a snapshot, so appending to it leaves the registry unchanged. Nothing merges
// families of the same name, so series registered through Registry() must not reuse the names
// ProcessFamilies gives.
std::string CPrometheusMetrics::Text() const {
    std::vector<prometheus::MetricFamily> families = m_registry->Collect();
    for (prometheus::MetricFamily& family : ProcessFamilies()) families.push_back(std::move(family));
    return prometheus::TextSerializer().Serialize(families);
}

}  // namespace zelkor
