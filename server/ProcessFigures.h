// The process's own figures for /metrics, read at each scrape under the names Prometheus
// client libraries use: start time, CPU seconds, open and allowed descriptors, threads,
// resident and virtual memory. prometheus-cpp has no such collector of its own.
#pragma once

#include <prometheus/metric_family.h>

#include <vector>

namespace zelkor {

// Call once early (the server's start): process_start_time_seconds is this moment.
void NoteProcessStart();

std::vector<prometheus::MetricFamily> ProcessFamilies();

}  // namespace zelkor
