/*
 * Defines the stream manipulators: each sets one order or the direction on the coder it is given,
 * through a setter that checks the range.
 */
#include "coder/datacoder.h"
#include "coder/datafmt.h"

namespace OrvaDrivers {

void format12(DataCoder& coder) {
    coder.SetWordOrder(fmt12);
}
void format21(DataCoder& coder) {
    coder.SetWordOrder(fmt21);
}

void format1234(DataCoder& coder) {
    coder.SetDwordOrder(fmt1234);
}
void format2143(DataCoder& coder) {
    coder.SetDwordOrder(fmt2143);
}
void format3412(DataCoder& coder) {
    coder.SetDwordOrder(fmt3412);
}
void format4321(DataCoder& coder) {
    coder.SetDwordOrder(fmt4321);
}

// The forms ending in f set float_order, which governs floats, doubles and 64-bit integers; the
// plain four-byte forms reach 32-bit integers only.
void format1234f(DataCoder& coder) {
    coder.SetFloatOrder(fmt1234);
}
void format2143f(DataCoder& coder) {
    coder.SetFloatOrder(fmt2143);
}
void format3412f(DataCoder& coder) {
    coder.SetFloatOrder(fmt3412);
}
void format4321f(DataCoder& coder) {
    coder.SetFloatOrder(fmt4321);
}

void forward(DataCoder& coder) {
    coder.SetDirection(direction_forward);
}
void backward(DataCoder& coder) {
    coder.SetDirection(direction_backward);
}

} // namespace OrvaDrivers
