#pragma once

// Modbus frames as the soak's checker reads them out of the station's log,
// written apart from the driver: the values of a read reply, the registers and
// coils a write request sets, and a channel's value in a reply.

#include <string>
#include <vector>

#include "tools/sim/register_values.h"

namespace fieldlink_soak {

using fieldlink_sim::Bytes;

// "01 03 00 0A" -> bytes; stops at the first pair that is not hex.
Bytes ParseHex(const std::string& text);

struct ReadValues {
    int function = 0;
    int first = 0;
    std::vector<uint16_t> registers; // high byte first, as on the wire
    std::vector<uint8_t> bytes;      // the data bytes of a register read
    std::vector<uint8_t> bits;
};

// False unless the reply is a whole read reply (functions 1 to 4) to the request.
bool DecodeRead(const Bytes& request, const Bytes& reply, ReadValues& out);

// A register or coil a write request sets.
struct Landing {
    bool coil = false;
    int address = 0;
    long value = 0;
    bool operator==(const Landing& o) const;
    bool operator<(const Landing& o) const;
};

// Functions 5, 6, 15 and 16; nothing for other requests.
std::vector<Landing> LandingsOf(const Bytes& request);

// The byte orders and the text encoding of a device, as its property record
// gives them.
struct Orders {
    int word = 0;  // 0 high byte first, 1 low byte first
    int dword = 0; // 0 1234, 1 2143, 2 3412, 3 4321
    int real = 0;  // floats, the same four
    bool text_in_order = true;
    bool utf16 = false;
};

// A channel as the checker reads it out of a reply.
struct Probe {
    std::string name;
    int function = 3;
    int address = 0;    // physical: the register or coil
    int configured = 0; // where a byte-addressed area tells its bytes apart
    int kind = 9;       // the area's kind
    std::string type;   // BIT, BTnn, BUB, BB, BD, WUB, WB, WD, DUB, DB, DD, DF, STR
    int text_length = 0;
    bool collected = true;
};

bool Decodable(const std::string& type, int kind);
// False when the reply does not hold the channel; texts are in text.
bool ValueIn(const Probe& probe, const Orders& orders, const ReadValues& r, double& value,
             std::string* text = nullptr);
// The registers (high byte first) that a write of value puts at the probe's
// address, in address order: one for 16-bit types, two for 32-bit ones.
std::vector<uint16_t> RegistersOf(const Probe& probe, const Orders& orders, uint32_t value);

} // namespace fieldlink_soak
