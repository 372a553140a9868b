/*
 * Dates each channel's last good read by watching the store count of its database slot. Each pass
 * needs StartCycle, then the reads, then Observe; the queries compare what Observe noted with the
 * current cycle. A store seen in cycle 0 would be taken in yet still look never read, as cycle 0
 * marks an unread entry.
 */
#include "tools/channel_freshness.h"

#include <cstdio>
#include <ctime>

namespace fieldlink_tools {

void ChannelFreshness::Reset(size_t channels) {
    entries_.assign(channels, Entry{});
    cycle_ = 0;
}

void ChannelFreshness::Observe(const testbed::MemoryRtdb& database, Clock::time_point now) {
    for (size_t i = 0; i < entries_.size(); ++i) {
        const testbed::MemoryRtdb::Slot* slot = database.Channel(static_cast<int>(i));
        Entry& entry = entries_[i];
        // Several stores since the last look count as one read, dated `now`. A channel without a
        // slot keeps its entry.
        if (slot != nullptr && slot->stores != entry.stores) {
            entry.stores = slot->stores;
            entry.cycle = cycle_;
            entry.time = now;
        }
    }
}

const ChannelFreshness::Entry* ChannelFreshness::Find(int channel) const {
    if (channel < 0 || static_cast<size_t>(channel) >= entries_.size()) {
        return nullptr;
    }
    const Entry& entry = entries_[static_cast<size_t>(channel)];
    // Out of range and never read both give null, so the callers need a single check.
    return entry.cycle == 0 ? nullptr : &entry;
}

bool ChannelFreshness::EverRead(int channel) const {
    return Find(channel) != nullptr;
}

bool ChannelFreshness::ReadThisCycle(int channel) const {
    const Entry* entry = Find(channel);
    return entry != nullptr && entry->cycle == cycle_;
}

std::optional<long> ChannelFreshness::AgeCycles(int channel) const {
    const Entry* entry = Find(channel);
    if (entry == nullptr) {
        return std::nullopt;
    }
    // Last read in cycle 3 and asked in cycle 5 gives 2; within the same cycle it is 0.
    return cycle_ - entry->cycle;
}

std::optional<double> ChannelFreshness::AgeMs(int channel, Clock::time_point now) const {
    const Entry* entry = Find(channel);
    if (entry == nullptr) {
        return std::nullopt;
    }
    return std::chrono::duration<double, std::milli>(now - entry->time).count();
}

std::string ChannelFreshness::AgeText(int channel, Clock::time_point now) const {
    const std::optional<long> cycles = AgeCycles(channel);
    if (!cycles) {
        return "-";
    }
    // Cycles decide, not milliseconds: a value read in this cycle is fresh however long ago that
    // was.
    if (*cycles == 0) {
        return "fresh";
    }
    char text[64];
    std::snprintf(text, sizeof text, "stale %ld cycle%s, %.0f ms", *cycles, *cycles == 1 ? "" : "s",
                  AgeMs(channel, now).value_or(0.0));
    return text;
}

std::string IsoTimeNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Taken from the same instant as the seconds, so both parts agree; 1234567 ms since the epoch
    // leaves 567.
    const long millis = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    char out[48];
    std::snprintf(out, sizeof out, "%s.%03ldZ", text, millis);
    return out;
}

} // namespace fieldlink_tools
