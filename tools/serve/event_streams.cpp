/*
 * Keeps the list of open event streams and passes each event to them. The mutex covers the list
 * alone: streams are copied or moved out under it, and pushed to or ended after it is released.
 * The shared pointers keep a stream alive even if it is closed meanwhile.
 */
#include "tools/serve/event_streams.h"

#include <algorithm>
#include <vector>

namespace fieldlink_serve {

std::shared_ptr<HttpStream> EventStreams::Open(const std::string& client) {
    std::shared_ptr<HttpStream> giving_way;
    auto stream = std::make_shared<HttpStream>();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto own = std::count_if(entries_.begin(), entries_.end(),
                                       [&](const Entry& entry) { return entry.client == client; });
        // With the list full, a client that has a stream swaps its oldest for the new one, even
        // below its own cap; a client without one is refused.
        if (static_cast<size_t>(own) >= most_per_client_ || (entries_.size() >= most_ && own > 0)) {
            const auto oldest =
                std::find_if(entries_.begin(), entries_.end(),
                             [&](const Entry& entry) { return entry.client == client; });
            giving_way = oldest->stream;
            entries_.erase(oldest);
        } else if (entries_.size() >= most_) {
            return nullptr;
        }
        entries_.push_back({client, stream});
    }
    if (giving_way) {
        giving_way->End();
    }
    return stream;
}

void EventStreams::Closed(const HttpStream* stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A stream that has already left the list, through Open or EndAll, is simply not found.
    entries_.remove_if([&](const Entry& entry) { return entry.stream.get() == stream; });
}

void EventStreams::Broadcast(const std::string& text) {
    // One copy of the text serves every stream.
    const auto chunk = std::make_shared<const std::string>(text);
    std::vector<std::shared_ptr<HttpStream>> streams;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Entry& entry : entries_) {
            streams.push_back(entry.stream);
        }
    }
    for (const auto& stream : streams) {
        stream->Push(chunk);
    }
}

void EventStreams::EndAll() {
    std::list<Entry> ending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending.swap(entries_);
    }
    for (const Entry& entry : ending) {
        entry.stream->End();
    }
}

size_t EventStreams::open() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

} // namespace fieldlink_serve
