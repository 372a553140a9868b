#pragma once

#include "host/IDevRtdbCtrl.h"

namespace OrvaDrivers {

// A decoded number into a channel in the form the channel's type asks for: the
// integer form into an int channel, the double form into a double channel,
// nothing into any other or when the type cannot be asked. Over the adapter's
// own type the calls bind without a virtual call. The forms are made by
// `integer()` and `real()`, only the one stored: no double for an int channel.
// The channel is taken by reference, so that a caller's field is read again
// after the type query instead of held in a register across it.
template <typename Database, typename Integer, typename Real>
[[gnu::always_inline]] inline void StoreInHostForm(Database& database, const int& channel,
                                                   Integer&& integer, Real&& real) {
    DATATYPE type = DT_UNKNOWN;
    database.GetValueTypeByChannel(channel, type);
    if (__builtin_expect(type == DT_INT, 1)) {
        database.SetValueByChannel(channel, static_cast<int>(integer()));
    } else if (type == DT_DOUBLE) {
        database.SetValueByChannel(channel, static_cast<double>(real()));
    }
}

// The same with both forms made already.
template <typename Database>
inline void StoreNumber(Database& database, int channel, double value, int integer) {
    StoreInHostForm(
        database, channel, [integer] { return integer; }, [value] { return value; });
}

} // namespace OrvaDrivers
