#pragma once

// The pages' event streams: each gets every event pushed to all. Streams
// are capped in all and per client address. A client at its cap, a page
// reloaded for one, gets its new stream and its oldest stream ends; a new
// client finds the cap full and is refused, so pages that are open keep
// theirs.

#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "tools/serve/http_server.h"

namespace fieldlink_serve {

class EventStreams {
public:
    EventStreams(size_t most, size_t most_per_client)
        : most_(most), most_per_client_(most_per_client) {}

    // A stream for the client, or null when all are taken by others.
    std::shared_ptr<HttpStream> Open(const std::string& client);
    void Closed(const HttpStream* stream);
    // Every open stream gets the text.
    void Broadcast(const std::string& text);
    void EndAll();
    size_t open() const;

private:
    struct Entry {
        std::string client;
        std::shared_ptr<HttpStream> stream;
    };
    const size_t most_;
    const size_t most_per_client_;
    mutable std::mutex mutex_;
    std::list<Entry> entries_; // oldest first
};

} // namespace fieldlink_serve
