// IServerMetrics kept in a prometheus-cpp registry and written in the Prometheus text format.
#pragma once

#include "server/Metrics.h"

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>

#include <map>
#include <mutex>
#include <memory>
#include <string>

namespace zelkor {

class CPrometheusMetrics : public IServerMetrics {
public:
    CPrometheusMetrics();

    void ConnectionAccepted() override;
    void ConnectionRefused(RefusalReason reason) override;
    void ConnectionOpened() override;
    void ConnectionClosed() override;
    void FileStarted() override;
    void FileEnded(FileOutcome outcome, std::int64_t bytes, double seconds) override;
    void FileStoredOverHttp(FileOutcome outcome, std::int64_t bytes, double seconds) override;
    void ReplyRefused(std::int32_t status) override;
    void WriteRefused(WriteRule rule) override;
    void RootUse(std::int64_t bytes, std::int64_t files) override;
    void HookEnded(HookResult result) override;
    void HookQueueLength(std::size_t length) override;

    // Where other parts of the server (the HTTP upload door) register their own series.
    prometheus::Registry& Registry() { return *m_registry; }

    // The whole exposition, as served on /metrics: these series, the build's and the
    // process's figures.
    std::string Text() const;

private:
    std::shared_ptr<prometheus::Registry> m_registry;
    prometheus::Counter* m_accepted;
    std::map<RefusalReason, prometheus::Counter*> m_refused;
    prometheus::Gauge* m_active;
    prometheus::Gauge* m_inFlight;
    std::map<FileOutcome, prometheus::Counter*> m_files;
    prometheus::Counter* m_bytesStored;
    std::map<std::int32_t, prometheus::Counter*> m_refusals;  // every status the server gives
    prometheus::Counter* m_wrongCodes;
    prometheus::Histogram* m_durations;
    prometheus::Histogram* m_sizes;
    std::map<WriteRule, prometheus::Counter*> m_writeRefusals;
    std::once_flag m_rootUseOnce;  // the root's use is shown only with a quota
    prometheus::Gauge* m_rootBytes = nullptr;
    prometheus::Gauge* m_rootFiles = nullptr;
    std::map<HookResult, prometheus::Counter*> m_hooks;
    prometheus::Gauge* m_hookQueue;
};

}  // namespace zelkor
