#pragma once

#include "host/IDevRtdbCtrl.h"

namespace OrvaDrivers {

// A decoded number into a channel in the form the channel's type asks for: the
// integer form into an int channel, the double form into a double channel,
// nothing into any other or when the type cannot be asked. Over the adapter's
// own type the calls bind without a virtual call.
template <typename Database>
inline void StoreNumber(Database& database, int channel, double value, int integer) {
    DATATYPE type = DT_UNKNOWN;
    database.GetValueTypeByChannel(channel, type);
    if (type == DT_INT) {
        database.SetValueByChannel(channel, integer);
    } else if (type == DT_DOUBLE) {
        database.SetValueByChannel(channel, value);
    }
}

} // namespace OrvaDrivers
