#pragma once

// How fresh each channel's value is. A value stays in the database after the
// station stops answering, so a table that shows only values shows stale ones
// as good; this keeps, per channel, the cycle and the time of its last good
// read (a store into its slot).
//
//   fieldlink_tools::ChannelFreshness freshness(channel_count);
//   freshness.StartCycle();
//   session.Collect();
//   freshness.Observe(session.database(), Clock::now());  // after every call
//   freshness.ReadThisCycle(3); freshness.AgeCycles(3); freshness.AgeMs(3, now);

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "testbed/memory_rtdb.h"

namespace fieldlink_tools {

class ChannelFreshness {
public:
    using Clock = std::chrono::steady_clock;

    explicit ChannelFreshness(size_t channels = 0) { Reset(channels); }
    void Reset(size_t channels);

    // Cycles are counted from 1; reads observed now belong to the new cycle.
    void StartCycle() { ++cycle_; }
    long cycle() const { return cycle_; }
    // Channels whose slot was stored since the last look were read at `now`.
    // The look ends once every store the database counted since the last one
    // is found, and begins where the last one ended: a call that stored one
    // block's channels costs those channels, not the whole list.
    void Observe(const testbed::MemoryRtdb& database, Clock::time_point now);

    // A channel's last good read; null when never read.
    struct Read {
        long cycle = 0;
        Clock::time_point time{};
    };
    const Read* LastRead(int channel) const {
        if (channel < 0 || static_cast<size_t>(channel) >= entries_.size()) {
            return nullptr;
        }
        const Read& read = entries_[static_cast<size_t>(channel)].read;
        return read.cycle == 0 ? nullptr : &read;
    }

    bool EverRead(int channel) const;
    bool ReadThisCycle(int channel) const;
    // Cycles and milliseconds since the last good read; empty when never read.
    std::optional<long> AgeCycles(int channel) const;
    std::optional<double> AgeMs(int channel, Clock::time_point now) const;
    // "fresh", "stale 2 cycles, 2010 ms" or "-" (never read).
    std::string AgeText(int channel, Clock::time_point now) const;

private:
    struct Entry {
        int stores = 0; // the slot's store count at the last look
        Read read;      // cycle 0: never
    };

    std::vector<Entry> entries_;
    long cycle_ = 0;
    long seen_stores_ = 0; // the database's count of channel stores at the last look
    size_t next_look_ = 0; // where the next look begins
};

// "2026-12-18T18:40:01.123Z": a wall-clock time stamp for logs and JSON lines.
std::string IsoTimeNow();
// The same appended to `out`.
void AppendIsoTimeNow(std::string& out);

} // namespace fieldlink_tools
