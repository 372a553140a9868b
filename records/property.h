#pragma once

#include "coder/datafmt.h"

namespace OrvaDrivers {

// Device properties: the first fourteen bytes are the configured record exactly
// as the blob carries it, the rest is derived when the blob is read.
struct Property {
    unsigned char station;
    unsigned char unused;
    unsigned short timeout;
    unsigned char word_format;
    unsigned char dword_format;
    unsigned char float_format;
    unsigned char string_order;
    unsigned char string_encoding;
    unsigned char crc_order;
    unsigned char merge_mode;
    unsigned char coil_multi_write;
    unsigned char register_multi_write;
    unsigned char reply_delay;

    int merge_threshold;
    bool string_in_order;
    float reply_delay_us;
    Manipulator crc_format;
};

// Bytes of the configured part of the record.
constexpr int kPropertyRecordSize = 14;

} // namespace OrvaDrivers
