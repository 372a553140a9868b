#pragma once

// The driver's work on the mixed workload done by hand, as the peers of the
// instruction counts do it: every channel of bench::MixedBlockDevice decoded
// from the block's registers (as numbers, high byte first) and stored into the
// database, with a type query per channel. Through the host's interface, as
// the plug-in reaches it: every call a virtual one.

#include <cstdint>
#include <string>

#include "host/IDevRtdbCtrl.h"
#include "testbed/blob_writer.h"

namespace bench {

void StoreMixedChannels(const uint16_t* registers, const testbed::BlobDevice& device,
                        IHostRtdb& database, std::string& text);

// The integer or the double form, as the channel's type asks after one type
// query (inline: a double is made only for a double channel).
inline void StoreAsTyped(IHostRtdb& database, int channel, int integer, double number) {
    DATATYPE type = DT_UNKNOWN;
    database.GetValueTypeByChannel(channel, type);
    if (type == DT_INT) {
        database.SetValueByChannel(channel, integer);
    } else if (type == DT_DOUBLE) {
        database.SetValueByChannel(channel, number);
    }
}

inline void StoreAsTyped(IHostRtdb& database, int channel, int integer) {
    StoreAsTyped(database, channel, integer, integer);
}

} // namespace bench

namespace bench {

// The database as the host's interface alone: the compiler cannot see which
// object it is, so that no call into it is made a direct one.
inline IHostRtdb& Opaque(IHostRtdb& database) {
    IHostRtdb* hidden = &database;
    asm volatile("" : "+r"(hidden));
    return *hidden;
}

} // namespace bench
