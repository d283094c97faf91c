/*
 * Hands out one shared do-nothing metrics object, built on first use.
 */
#include "server/Metrics.h"

namespace zelkor {

IServerMetrics& NoMetrics() {
    static IServerMetrics s_none;
    return s_none;
}

}  // namespace zelkor
