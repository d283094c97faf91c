// What the server tells the site about a file once it is durable under its final name:
// the record every upload path (the control's protocol, HTTP uploads) fills in, and its
// JSON form, which a stored-file hook reads on its standard input. It carries no secret:
// never the access code, never a credential of the client.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace zelkor {

struct CStoredEvent {
    std::string path;       // where the file is now, relative to the root, UTF-8 ("in/a (1).txt")
    std::string requested;  // the place it was sent for ("in/a.txt"); differs from path for a copy
    std::string outcome;    // "stored" (a free name), "replaced" (took an existing file's place), "copy"
    std::int64_t size = 0;
    std::string client;     // the client's address and port, as the log writes it
    std::string instance;   // --shared-root NAME; "" on a root of the server's own
    double seconds = 0;     // from the file's first data to its publication
    std::string protocol = "zelkor";  // which upload path stored it
    std::time_t storedAt = 0;         // when it was published, seconds since 1970 (UTC)
};

// One JSON object on one line, ended by a newline:
// {"event":"stored","path":...,"requested":...,"outcome":...,"size":...,"client":...,
//  "instance":...,"seconds":...,"protocol":...,"time":"2027-01-02T07:40:52Z"}
std::string StoredEventJson(const CStoredEvent& event);

}  // namespace zelkor
