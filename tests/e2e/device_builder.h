#pragma once

// Device files for the end-to-end tests, built in code: the demo's register
// map (coils, inputs, holding and input registers, holding registers by byte)
// with the property record and channels a test asks for, and the time-out
// kDeviceTimeoutMs.

#include <ostream>
#include <string>

#include "tools/devicefile/device_file.h"

namespace fieldlink_e2e {

using fieldlink_tools::Json;

// The devices' reply time-out: long enough that a station on a loaded machine,
// where the simulator and the virtual line may wait their turn for the CPU,
// still answers within it. Tests about late replies set their own.
constexpr int kDeviceTimeoutMs = 1000;

struct Orders {
    int word = 0;  // word_format
    int dword = 0; // dword_format
    int flt = 0;   // float_format
    int encoding = 0;
    int string_order = 1;
};

inline void PrintTo(const Orders& o, std::ostream* out) {
    *out << "word " << o.word << " dword " << o.dword << " float " << o.flt << " encoding "
         << o.encoding << " string_order " << o.string_order;
}

class DeviceBuilder {
public:
    explicit DeviceBuilder(const Orders& orders = Orders{});

    // A property field other than the orders.
    DeviceBuilder& Set(const char* field, int value);
    // Adds a channel; returns its number.
    int Add(const std::string& area, int address, const std::string& type, int string_length = 0,
            const std::string& access = "rw");

    const Json& json() const { return json_; }

private:
    Json json_;
};

} // namespace fieldlink_e2e
