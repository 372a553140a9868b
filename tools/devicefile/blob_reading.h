#pragma once

// A blob through the driver's own reader: what it holds, where the reader
// found the parts the driver does not keep, and the driver's reason when it
// refuses the blob.

#include <string>
#include <vector>

#include "plugin/blob_reader.h"
#include "tools/devicefile/device_model.h"

namespace fieldlink_tools {

struct DriverReading {
    OrvaDrivers::Property property{};
    std::vector<OrvaDrivers::Channel> channels; // as written
    OrvaDrivers::PlcConfig map;
    OrvaDrivers::BlobLayout layout;
    std::string refusal; // empty when the driver accepts the blob
};

DriverReading ReadAsDriver(const Bytes& blob);

// The values of a field that goes up to max, in words: "0 or 1", "0 to 3".
std::string ValuesUpTo(unsigned max);

} // namespace fieldlink_tools
