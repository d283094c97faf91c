/*
 * Registers the upload counters with a Prometheus registry and increments them as uploads
 * progress. The constructor creates one labelled series per event and per refusal reason and keeps
 * pointers to them, so a later count is a map lookup and an increment. The counters belong to the
 * registry, which must therefore outlive this object.
 */
#include "server/tus/TusMetrics.h"

#include <prometheus/counter.h>
#include <prometheus/registry.h>

namespace zelkor {
namespace {

const char* EventLabel(TusEvent event) {
    switch (event) {
    case TusEvent::Created:
        return "created";
    case TusEvent::Resumed:
        return "resumed";
    case TusEvent::Finished:
        return "finished";
    case TusEvent::Expired:
        return "expired";
    case TusEvent::Terminated:
        return "terminated";
    case TusEvent::Failed:
        return "failed";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new event lacks a label.
    return "unknown";
}

}  // namespace

const char* TusRefusalLabel(TusRefusal reason) {
    switch (reason) {
    case TusRefusal::GrantMissing:
        return "grant_missing";
    case TusRefusal::GrantForged:
        return "grant_forged";
    case TusRefusal::GrantExpired:
        return "grant_expired";
    case TusRefusal::GrantScope:
        return "grant_scope";
    case TusRefusal::ByteLimit:
        return "byte_limit";
    case TusRefusal::Name:
        return "name";
    case TusRefusal::Conflict:
        return "conflict";
    case TusRefusal::WriteRule:
        return "write_rule";
    case TusRefusal::Offset:
        return "offset";
    case TusRefusal::Locked:
        return "locked";
    case TusRefusal::Checksum:
        return "checksum";
    case TusRefusal::Request:
        return "request";
    case TusRefusal::Origin:
        return "origin";
    }
    return "unknown";
}

CTusPrometheusMetrics::CTusPrometheusMetrics(prometheus::Registry& registry) {
    auto& uploads = prometheus::BuildCounter()
                        .Name("zelkor_http_uploads_total")
                        .Help("HTTP (tus) uploads, by what happened to them.")
                        .Register(registry);
    // Creating the series up front lets them show as 0 before anything has happened. A new
    // TusEvent must be added to this list too, or at() in Upload throws std::out_of_range for it.
    for (TusEvent event : {TusEvent::Created, TusEvent::Resumed, TusEvent::Finished, TusEvent::Expired,
                           TusEvent::Terminated, TusEvent::Failed})
        m_uploads[event] = &uploads.Add({{"event", EventLabel(event)}});
    auto& refusals = prometheus::BuildCounter()
                         .Name("zelkor_http_refusals_total")
                         .Help("HTTP upload requests refused, by reason.")
                         .Register(registry);
    // Counts from 0 to Origin, 13 reasons now, which holds only while the enumerators are
    // consecutive and Origin stays last. A reason added after it would get no series, and at() in
    // Refused would throw.
    for (int r = 0; r <= static_cast<int>(TusRefusal::Origin); ++r)
        m_refusals[static_cast<TusRefusal>(r)] =
            &refusals.Add({{"reason", TusRefusalLabel(static_cast<TusRefusal>(r))}});
    m_bytes = &prometheus::BuildCounter()
                   .Name("zelkor_http_received_bytes_total")
                   .Help("Bytes received in HTTP upload bodies and kept.")
                   .Register(registry)
                   .Add({});
}

void CTusPrometheusMetrics::Upload(TusEvent event) { m_uploads.at(event)->Increment(); }
void CTusPrometheusMetrics::Refused(TusRefusal reason) { m_refusals.at(reason)->Increment(); }
// Prometheus counters hold a double, so the total is exact up to 2^53 bytes.
void CTusPrometheusMetrics::BytesReceived(std::int64_t bytes) { m_bytes->Increment(static_cast<double>(bytes)); }

}  // namespace zelkor
