#pragma once

// A device made on the fly for a range of registers or bits, so that `read`
// and `scan` go through the driver's own planning, framing and decoding: one
// area for the table, one channel per value, as a device file would say it.
//
//   RangeRequest request;               // holding 0.., 10 values of u16
//   request.count = 10;
//   fieldlink_tools::Json file;
//   if (!RangeDeviceJson(request, link, file, error)) ...   // "--count 0: ..."
//   fieldlink_tools::ReadDeviceJson(file, device, error);

#include <string>

#include <CLI/CLI.hpp>

#include "testbed/memory_rtdb.h"
#include "tools/devicefile/device_file.h"
#include "tools/serial/link_settings.h"

namespace fieldlink_cli {

struct RangeRequest {
    std::string table = "holding"; // holding, input, coils, discrete
    int ref = 0;                   // first register or bit on the wire
    int count = 1;                 // values (a text: its registers)
    std::string type;              // empty: u16 for registers, bit for coils and inputs
    std::string order = "1234";    // byte order of 32-bit values; 2143/4321 swap 16-bit ones
    int station = 1;
    int timeout_ms = 1000;
};

// The options of a range: --table, --ref, --count, --type, --order.
void AddRangeOptions(CLI::App& command, RangeRequest& request);

// The device file for the request, with the link it was read over; false with
// the option at fault and the reason.
bool RangeDeviceJson(const RangeRequest& request, const fieldlink_tools::LinkSettings& link,
                     fieldlink_tools::Json& file, std::string& error);

// Whether values of the request are shown in hexadecimal (--type hex).
bool ShowsHex(const RangeRequest& request);
// A value as read and printed: "1200", "0x04B0", "\"text\"", "-" never read.
std::string RangeValueText(const testbed::MemoryRtdb::Slot* slot, bool hex);

} // namespace fieldlink_cli
