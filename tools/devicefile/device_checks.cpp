/*
 * Collects doubts about areas that a Modbus station may not serve although the driver takes them.
 * DeviceDoubts goes through the areas and compares the read code, the write code and the request
 * size with what the protocol allows, using ReadLimit for the size. Nothing is refused or changed
 * here; the caller gets one sentence per doubt, or an empty list.
 */
#include "tools/devicefile/device_checks.h"

#include "records/modbus.h"
#include "regmap/data_type_codes.h"
#include "tools/devicefile/json_fields.h"

namespace fieldlink_tools {

namespace {

constexpr int kMostBits = OrvaDrivers::modbus::kMaxReadBits;
constexpr int kMostRegisters = OrvaDrivers::modbus::kMaxReadRegisters;

// The four codes write a single coil, a single register, several coils and several registers. An
// area with no write function is fine too.
bool IsWriteFunction(uint32_t code) {
    return code == 5 || code == 6 || code == 15 || code == 16 ||
           code == OrvaDrivers::kNoFunctionCode;
}

} // namespace

int ReadLimit(uint32_t read_code) {
    switch (read_code) {
    case 1:
    case 2:
        return kMostBits;
    case 3:
    case 4:
        return kMostRegisters;
    default:
        return 0;
    }
}

std::vector<std::string> DeviceDoubts(const DeviceModel& device) {
    std::vector<std::string> doubts;
    for (size_t i = 0; i < device.areas.size(); ++i) {
        const testbed::BlobArea& area = device.areas[i];
        const std::string path = Indexed("areas", i) + ".";
        const int limit = ReadLimit(area.read_code);
        // A limit of 0 covers both an unknown code and "none", so "none" is let through
        // separately.
        if (limit == 0 && area.read_code != OrvaDrivers::kNoFunctionCode) {
            doubts.push_back(path + "read_code: " + std::to_string(area.read_code) +
                             " is not a read function (1 coils, 2 discrete inputs, 3 holding, 4 "
                             "input registers, 255 none); the driver sends it as it stands");
        }
        if (!IsWriteFunction(area.write_code)) {
            doubts.push_back(path + "write_code: " + std::to_string(area.write_code) +
                             " is not a write function (5, 6, 15, 16, 255 none)");
        }
        if (area.max_block == 0) {
            // The size is compared just when the code has a limit. Function 3 with max_block 200
            // is above its 125 registers and gives a doubt; the same 200 under function 1 is well
            // below 2000 coils.
            doubts.push_back(path + "max_block: 0 puts every channel in a request of its own");
        } else if (limit > 0 && area.max_block > static_cast<uint32_t>(limit)) {
            doubts.push_back(path + "max_block: " + std::to_string(area.max_block) +
                             " is above the " + std::to_string(limit) + " " +
                             (limit == kMostBits ? "coils" : "registers") +
                             " one request of function " + std::to_string(area.read_code) +
                             " may ask for; a station refuses such requests");
        }
    }
    return doubts;
}

} // namespace fieldlink_tools
