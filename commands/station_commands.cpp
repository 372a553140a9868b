/*
 * Sets and reads the station number held in the link's properties. Each command takes one
 * argument: a number to store, or the destination that SetValue is given. A failed set leaves the
 * old station in place.
 */
#include "commands/command_parser.h"
#include "records/property.h"

namespace OrvaDrivers {

namespace {

constexpr uint32_t kMaxStation = 255;

} // namespace

int CommandParser::ExecuteSetId(const std::string& command, Property& property) {
    std::vector<std::string> items;
    if (CutLinkArguments(command, 1, items) != kParseDone) {
        return kParseItemCount;
    }
    double value = 0.0;
    if (!ReadNumber(items[0], value)) {
        return kParseBadArgument;
    }
    // The unsigned cast lets one test cover both ends: -1 becomes 4294967295 and is refused like
    // 256.
    const auto station = static_cast<uint32_t>(ToInt(value));
    if (station > kMaxStation) {
        return kParseBadArgument;
    }
    property.station = static_cast<unsigned char>(station);
    return kParseDone;
}

int CommandParser::ExecuteGetId(const std::string& command, const Property& property) {
    std::vector<std::string> items;
    if (CutLinkArguments(command, 1, items) != kParseDone) {
        return kParseItemCount;
    }
    SetValue(items[0], property.station, std::string());
    return kParseDone;
}

} // namespace OrvaDrivers
