/*
 * Builds the list of simulated stations and the link they share from a request. LoadBus runs the
 * steps in a fixed order: read the files, compare their links, add the per-station faults, then
 * let the line options settle the link. Each step returns false with a message in error, and the
 * first failure stops the rest.
 */
#include "tools/cli/sim_bus.h"

#include <optional>

namespace fieldlink_cli {

namespace {

// Faults build up in layers: the request's common ones are copied first, then the file's own are
// applied on top. On failure, stations keeps the entries read before the bad file.
bool ReadStations(const BusRequest& request, std::vector<BusStation>& stations,
                  std::string& error) {
    for (const auto& file : request.files) {
        BusStation station;
        station.file = file;
        if (!fieldlink_sim::LoadStationFile(file, station.description, error)) {
            return false;
        }
        // The override comes before the duplicate check, so that the check sees the address the
        // station will really use.
        if (request.station >= 0) {
            station.description.station = request.station;
        }
        station.faults = request.faults;
        if (!station.description.fault.empty() &&
            !fieldlink_sim::ApplyStationFault(station.description.fault, station.faults, error)) {
            error = file + ": fault: " + error;
            return false;
        }
        for (const auto& other : stations) {
            if (other.description.station == station.description.station) {
                error = other.file + " and " + file + " are both station " +
                        std::to_string(station.description.station);
                return false;
            }
        }
        stations.push_back(std::move(station));
    }
    return true;
}

// Each link is compared with the first one found; files that name no link are passed over, and
// link stays empty when none does. The pointer into stations holds because the vector does not
// change here.
bool AgreedLink(const std::vector<BusStation>& stations,
                std::optional<fieldlink_tools::LinkSettings>& link, std::string& error) {
    const BusStation* first = nullptr;
    for (const auto& station : stations) {
        if (!station.description.link) {
            continue;
        }
        if (first == nullptr) {
            first = &station;
            link = station.description.link;
            continue;
        }
        const std::string difference =
            fieldlink_tools::LinkDifference(*first->description.link, *station.description.link);
        if (!difference.empty()) {
            error = first->file + " and " + station.file + " disagree on " + difference;
            return false;
        }
    }
    return true;
}

bool ApplyStationFaults(const BusRequest& request, std::vector<BusStation>& stations,
                        std::string& error) {
    // "6:silent" splits into address 6 and the fault text "silent". This runs after the file
    // faults, so the command line has the last word on a station.
    for (const auto& text : request.station_faults) {
        int address = 0;
        std::string faults;
        if (!fieldlink_sim::SplitStationFault(text, address, faults, error)) {
            error = "--station-fault " + error;
            return false;
        }
        BusStation* target = nullptr;
        for (auto& station : stations) {
            // ReadStations has refused duplicate addresses, so at most one station matches and the
            // loop needs no early exit.
            target = station.description.station == address ? &station : target;
        }
        if (target == nullptr) {
            error = "--station-fault " + text + ": no station " + std::to_string(address) +
                    " on this line";
            return false;
        }
        if (!fieldlink_sim::ApplyStationFault(faults, target->faults, error)) {
            error = "--station-fault " + error;
            return false;
        }
    }
    return true;
}

} // namespace

bool LoadBus(const BusRequest& request, const LineOptions& line, std::vector<BusStation>& stations,
             fieldlink_tools::LinkSettings& link, std::string& error) {
    stations.clear();
    // One address for several files would make them all collide, so this is refused before any
    // file is read.
    if (request.station >= 0 && request.files.size() > 1) {
        error = "--station names the address of a lone station; each file names its own";
        return false;
    }
    std::optional<fieldlink_tools::LinkSettings> agreed;
    // The && chain fixes the order: links and faults can only be looked up once the stations are
    // loaded. After a failure stations may be partly filled, so callers should use it only on
    // true.
    return ReadStations(request, stations, error) && AgreedLink(stations, agreed, error) &&
           ApplyStationFaults(request, stations, error) && ResolveLink(line, agreed, link, error);
}

std::string StationList(const std::vector<BusStation>& stations) {
    std::string text = stations.size() == 1 ? "station " : "stations ";
    for (size_t i = 0; i < stations.size(); ++i) {
        if (i > 0) {
            // For three stations the second gets ", " and the last " and "; for two there is only
            // " and ".
            text += i + 1 == stations.size() ? " and " : ", ";
        }
        text += std::to_string(stations[i].description.station);
    }
    return text;
}

} // namespace fieldlink_cli
