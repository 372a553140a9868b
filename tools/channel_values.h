#pragma once

// Channel values of the tools' database, with how fresh each is: as a table
// for people, as JSON and as CSV rows.

#include <cstdio>
#include <string>
#include <vector>

#include "testbed/memory_rtdb.h"
#include "tools/channel_freshness.h"
#include "tools/devicefile/device_file.h"

namespace fieldlink_tools {

// "-" when nothing was ever stored; texts end at their first zero byte.
std::string SlotText(const testbed::MemoryRtdb::Slot* slot);
// The value a slot holds, stored or not.
std::string ValueText(const testbed::MemoryRtdb::Slot& slot);
// Null when nothing was ever stored; whole numbers as JSON integers.
Json SlotJson(const testbed::MemoryRtdb::Slot* slot);
std::string NumberText(double value);
// A number for JSON: a widened 32-bit float as its shortest text (229.85),
// NaN and the infinities as "nan", "inf" and "-inf".
Json NumberJson(double value);

// One line per channel: number, name, area, address, type, value and age
// ("fresh", "stale 2 cycles, 2010 ms", "-" never read).
// With a device name, every row begins with it (several devices on a line);
// heading false leaves the column heads out.
void PrintChannelTable(const DeviceModel& device, const testbed::MemoryRtdb& database,
                       const ChannelFreshness& freshness, std::FILE* out,
                       const std::string& device_name = "", bool heading = true);
// [{"channel", "name", "value", "fresh", "age_cycles", "age_ms"}, ...]; the
// ages are null for a channel never read.
Json ChannelValuesJson(const DeviceModel& device, const testbed::MemoryRtdb& database,
                       const ChannelFreshness& freshness);
// The same into `values`, kept from the last call: the objects and their keys
// are made on the first call only, later calls change the values in place.
void UpdateChannelValuesJson(
    Json& values, const DeviceModel& device, const testbed::MemoryRtdb& database,
    const ChannelFreshness& freshness,
    ChannelFreshness::Clock::time_point now = ChannelFreshness::Clock::now());

// The same as text, cycle after cycle, without a document: what
// ChannelValuesJson(...).dump() gives, the values' numbers shortest. What
// stays from cycle to cycle, a channel's number and name, is laid out once,
// and the text of an age once for all the channels one call read.
class ChannelValuesWriter {
public:
    // `member`: the JSON text of a member every entry ends with
    // ("\"device\":\"pump\""), or none.
    explicit ChannelValuesWriter(const DeviceModel& device, const std::string& member = "");
    // The array, appended to `out`.
    void Append(std::string& out, const testbed::MemoryRtdb& database,
                const ChannelFreshness& freshness,
                ChannelFreshness::Clock::time_point now = ChannelFreshness::Clock::now());
    // The same as it was at the end of cycle `cycle`, with no store since.
    void Append(std::string& out, const testbed::MemoryRtdb& database,
                const ChannelFreshness& freshness, long cycle,
                ChannelFreshness::Clock::time_point now);

private:
    // ,"fresh":..,"age_cycles":..,"age_ms":..} of a read
    const std::string& Tail(const ChannelFreshness::Read* read, long cycle,
                            ChannelFreshness::Clock::time_point now);

    std::string heads_;             // {"channel":N,"name":..,"value": of each channel in turn
    std::vector<size_t> head_ends_; // where each channel's ends in heads_
    std::string close_;             // the member and the closing brace
    std::string never_read_;        // the tail of a channel never read
    std::string tail_;              // the tail of the read last laid out
    ChannelFreshness::Read tail_read_;
    bool tail_valid_ = false;
};
// SlotJson's value as JSON text.
void AppendSlotJson(std::string& out, const testbed::MemoryRtdb::Slot* slot);

// CSV: "time" and one column per channel (its name, or "#3"); a row has the
// time stamp and the values read this cycle, empty fields for the others.
// A prefix goes before every channel's column name ("pump.").
std::string CsvHeader(const DeviceModel& device, const std::string& prefix = "");
std::string CsvRow(const std::string& time, const DeviceModel& device,
                   const testbed::MemoryRtdb& database, const ChannelFreshness& freshness);
// The row appended to `out`, numbers as their shortest text.
void AppendCsvRow(std::string& out, const std::string& time, const DeviceModel& device,
                  const testbed::MemoryRtdb& database, const ChannelFreshness& freshness);
// The same as it was at the end of cycle `cycle`, with no store since.
void AppendCsvRow(std::string& out, const std::string& time, const DeviceModel& device,
                  const testbed::MemoryRtdb& database, const ChannelFreshness& freshness,
                  long cycle);

// A label for a channel: its name, or "#3".
std::string ChannelLabel(const DeviceModel& device, int channel);
// The area's name for a channel, or its number.
std::string AreaLabel(const DeviceModel& device, int channel);

} // namespace fieldlink_tools
