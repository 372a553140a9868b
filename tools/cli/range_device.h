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
    std::string table;          // holding, input, coils, discrete; empty: by --ref, or holding
    std::string ref_text = "0"; // --ref as given: an address, or 40001 as manuals write it
    bool one_based = false;     // --ref counts from 1
    int ref = 0;                // first register or bit on the wire (by ResolveRef)
    int shown_offset = 0;       // a reference as printed: its address plus this
    int shown_width = 0;        // digits of a printed reference (00001 for coil 0)
    int count = 1;              // values (a text: its registers)
    std::string type;           // empty: u16 for registers, bit for coils and inputs
    std::string order = "1234"; // byte order of 32-bit values; 2143/4321 swap 16-bit ones
    int station = 1;
    int timeout_ms = 1000;
};

// The options of a range: --table, --ref, --one-based, --count, --type, --order.
void AddRangeOptions(CLI::App& command, RangeRequest& request);

// Reads --ref: an address on the wire (from 1 under --one-based), or, with no
// --table, a reference as manuals write it (40001 is holding register 0;
// 3xxxx input, 1xxxx discrete, 0xxxx coils; five or six digits), which gives
// the table. False with the reason; `warning` says when a --table with a
// --ref of 30001 or more looks like the notation was meant.
bool ResolveRef(RangeRequest& request, std::string& error, std::string& warning);

// "[40001] (HR 0)" for a reference that is not its wire address, "[0]" for
// one that is.
std::string RangeRefText(const RangeRequest& request, int address, const std::string& area);

// The device file for the request, with the link it was read over; false with
// the option at fault and the reason.
bool RangeDeviceJson(const RangeRequest& request, const fieldlink_tools::LinkSettings& link,
                     fieldlink_tools::Json& file, std::string& error);

// Whether values of the request are shown in hexadecimal (--type hex).
bool ShowsHex(const RangeRequest& request);
// A value as read and printed: "1200", "0x04B0", "\"text\"", "-" never read.
std::string RangeValueText(const testbed::MemoryRtdb::Slot* slot, bool hex);

} // namespace fieldlink_cli
