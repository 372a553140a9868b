#pragma once

// The driver's work on the mixed workload done by hand, as the peers of the
// instruction counts do it: every channel of bench::MixedBlockDevice decoded
// from the block's registers (as numbers, high byte first) and stored into the
// database, with a type query per channel.

#include <cstdint>
#include <string>

#include "testbed/blob_writer.h"
#include "testbed/memory_rtdb.h"

namespace bench {

void StoreMixedChannels(const uint16_t* registers, const testbed::BlobDevice& device,
                        testbed::MemoryRtdb& database, std::string& text);

// The integer or the double form, as the channel's type asks after one type
// query (inline: a double is made only for a double channel).
inline void StoreAsTyped(testbed::MemoryRtdb& database, int channel, int integer, double number) {
    DATATYPE type = DT_UNKNOWN;
    database.GetValueTypeByChannel(channel, type);
    if (type == DT_INT) {
        database.SetValueByChannel(channel, integer);
    } else if (type == DT_DOUBLE) {
        database.SetValueByChannel(channel, number);
    }
}

inline void StoreAsTyped(testbed::MemoryRtdb& database, int channel, int integer) {
    StoreAsTyped(database, channel, integer, integer);
}

} // namespace bench
