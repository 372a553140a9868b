#pragma once

// The stations `fieldlink sim` answers as on one line: one station file
// each, at the address it names, with faults of its own on top of the
// command's.

#include <string>
#include <vector>

#include "tools/cli/cli_common.h"
#include "tools/sim/faults.h"
#include "tools/sim/station_file.h"

namespace fieldlink_cli {

struct BusStation {
    std::string file;
    fieldlink_sim::StationDescription description;
    fieldlink_sim::Faults faults;
};

struct BusRequest {
    std::vector<std::string> files;
    int station = -1;                        // the address of a lone station, instead of its file's
    fieldlink_sim::Faults faults;            // every station's
    std::vector<std::string> station_faults; // "6:silent"
};

// Loads every file; refuses two stations at one address, station files that
// disagree on the link, and faults for a station not on the line. The link
// is the one the files agree on, overridden by the line options.
bool LoadBus(const BusRequest& request, const LineOptions& line, std::vector<BusStation>& stations,
             fieldlink_tools::LinkSettings& link, std::string& error);

// "station 1" or "stations 1, 6 and 9".
std::string StationList(const std::vector<BusStation>& stations);

} // namespace fieldlink_cli
