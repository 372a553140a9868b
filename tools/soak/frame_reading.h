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
    std::vector<uint16_t> registers;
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

// A channel as the checker reads it out of a reply.
struct Probe {
    std::string name;
    int function = 3;
    int address = 0;
    std::string type; // BIT, WUB, WB, DUB, DB (order 1234) or BT00..BT15
    bool collected = true;
};

bool Decodable(const std::string& type);
// False when the reply does not hold the channel.
bool ValueIn(const Probe& probe, const ReadValues& r, double& value);

} // namespace fieldlink_soak
