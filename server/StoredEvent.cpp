/*
 * Turns one stored-file event into a single line of JSON, with its keys in a fixed order and the
 * storage time in UTC.
 */
#include "server/StoredEvent.h"

#include <nlohmann/json.hpp>

namespace zelkor {

std::string StoredEventJson(const CStoredEvent& event) {
    char stamp[32];
    std::tm utc{};
    gmtime_r(&event.storedAt, &utc);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    nlohmann::ordered_json object;
    object["event"] = "stored";
    object["path"] = event.path;
    object["requested"] = event.requested;
    object["outcome"] = event.outcome;
    object["size"] = event.size;
    object["client"] = event.client;
    object["instance"] = event.instance;
    object["seconds"] = event.seconds;
    object["protocol"] = event.protocol;
    object["time"] = stamp;
    // Bytes that are not valid UTF-8 are replaced; the default handler would throw. Indent -1 adds
    // no line breaks.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace zelkor
