/*
 * Dates each channel's value by watching the database's store counters: Observe finds the slots
 * whose counter moved since its last look and stamps them with the current cycle and time, and the
 * age questions are answered from those stamps alone. Cycle 0 marks a channel as never read, so
 * StartCycle has to run before the first Observe. Observe belongs before the next StartCycle, or
 * the reads count for the later cycle. The time stamp functions at the end share nothing with the
 * class.
 */
#include "tools/channel_freshness.h"

#include <cstdio>
#include <ctime>

namespace fieldlink_tools {

void ChannelFreshness::Reset(size_t channels) {
    entries_.assign(channels, Entry{});
    cycle_ = 0;
    seen_stores_ = 0;
    next_look_ = 0;
}

void ChannelFreshness::Observe(const testbed::MemoryRtdb& database, Clock::time_point now) {
    const long stores = database.channel_stores();
    // stores not found yet; a count that went down was reset: look at all
    long unseen = stores >= seen_stores_ ? stores - seen_stores_ : -1;
    seen_stores_ = stores;
    const size_t count = entries_.size();
    // After a find in the last slot next_look_ equals count, and the look begins at 0 again.
    const size_t start = next_look_ < count ? next_look_ : 0;
    // from where the last look ended to the end, then from the start
    const auto look = [&](size_t from, size_t to) {
        // An unseen of -1 never reaches 0, so the whole list is looked at. Otherwise each find
        // takes its stores off: with 6 unseen, a slot gone from 3 to 5 leaves 4.
        for (size_t at = from; at < to && unseen != 0; ++at) {
            const testbed::MemoryRtdb::Slot* slot = database.Channel(static_cast<int>(at));
            Entry& entry = entries_[at];
            if (slot == nullptr || slot->stores == entry.stores) {
                continue;
            }
            if (unseen > 0) {
                const long stored = slot->stores - entry.stores;
                // A slot whose own count fell is stamped as read but takes nothing off unseen.
                unseen = stored >= unseen ? 0 : unseen - (stored > 0 ? stored : 0);
            }
            entry.stores = slot->stores;
            entry.read.cycle = cycle_;
            entry.read.time = now;
            next_look_ = at + 1;
        }
    };
    look(start, count);
    look(0, start);
}

bool ChannelFreshness::EverRead(int channel) const {
    return LastRead(channel) != nullptr;
}

bool ChannelFreshness::ReadThisCycle(int channel) const {
    const Read* read = LastRead(channel);
    return read != nullptr && read->cycle == cycle_;
}

std::optional<long> ChannelFreshness::AgeCycles(int channel) const {
    const Read* read = LastRead(channel);
    if (read == nullptr) {
        return std::nullopt;
    }
    return cycle_ - read->cycle;
}

std::optional<double> ChannelFreshness::AgeMs(int channel, Clock::time_point now) const {
    const Read* read = LastRead(channel);
    if (read == nullptr) {
        return std::nullopt;
    }
    return std::chrono::duration<double, std::milli>(now - read->time).count();
}

std::string ChannelFreshness::AgeText(int channel, Clock::time_point now) const {
    const std::optional<long> cycles = AgeCycles(channel);
    if (!cycles) {
        return "-";
    }
    if (*cycles == 0) {
        return "fresh";
    }
    char text[64];
    std::snprintf(text, sizeof text, "stale %ld cycle%s, %.0f ms", *cycles, *cycles == 1 ? "" : "s",
                  AgeMs(channel, now).value_or(0.0));
    return text;
}

void AppendIsoTimeNow(std::string& out) {
    const auto now = std::chrono::system_clock::now();
    const long long millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // the date and the time of day change once a second: laid out only then
    thread_local std::time_t laid_out = -1;
    // Each thread keeps its own stamp, so no lock is needed.
    thread_local char stamp[40];
    thread_local size_t length = 0;
    if (seconds != laid_out || length == 0) {
        std::tm utc{};
        gmtime_r(&seconds, &utc);
        length = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
        laid_out = seconds;
    }
    // The digits are taken one by one to keep leading zeros: 47 ms gives .047Z.
    const auto part = static_cast<int>(millis % 1000);
    const char tail[6] = {'.',
                          static_cast<char>('0' + part / 100),
                          static_cast<char>('0' + part / 10 % 10),
                          static_cast<char>('0' + part % 10),
                          'Z',
                          '\0'};
    out.append(stamp, length);
    out.append(tail, 5);
}

std::string IsoTimeNow() {
    std::string text;
    AppendIsoTimeNow(text);
    return text;
}

} // namespace fieldlink_tools
