/*
 * Range checks that tell whether a word order, four-byte order or direction value is one of the
 * accepted enumerators.
 */
#pragma once

#include "coder/datafmt.h"

namespace OrvaDrivers {

inline bool IsWordOrder(datafmt order) {
    return order == fmt12 || order == fmt21;
}

// A range test, so it holds only while the enumerators from fmt1234 to fmt4321 stay consecutive.
inline bool IsFourByteOrder(datafmt order) {
    return order >= fmt1234 && order <= fmt4321;
}

inline bool IsDirection(direction side) {
    return side == direction_backward || side == direction_forward;
}

} // namespace OrvaDrivers
