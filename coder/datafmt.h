#pragma once

namespace OrvaDrivers {

class DataCoder;

// Byte order of one coded value: bytes of a 32-bit value are numbered 1 (most
// significant) to 4, listed in the order they stand in memory.
enum datafmt : int {
    fmt12 = 0, // 16-bit, high byte first
    fmt21 = 1, // 16-bit, low byte first
    fmt1234 = 2,
    fmt2143 = 3,
    fmt3412 = 4,
    fmt4321 = 5,
};

enum direction : int {
    direction_backward = 0, // prepend before the held data / take off its end
    direction_forward = 1,  // append after the held data / read from the cursor
};

// Sets one per-value setting of a coder for the next coded value only.
typedef void (*Manipulator)(DataCoder& coder);

void format12(DataCoder& coder);
void format21(DataCoder& coder);
void format1234(DataCoder& coder);
void format2143(DataCoder& coder);
void format3412(DataCoder& coder);
void format4321(DataCoder& coder);
void format1234f(DataCoder& coder);
void format2143f(DataCoder& coder);
void format3412f(DataCoder& coder);
void format4321f(DataCoder& coder);
void forward(DataCoder& coder);
void backward(DataCoder& coder);

} // namespace OrvaDrivers
