#pragma once

// The soak's line: one pseudo terminal, the driver on its master side and the
// station on the terminal. Nothing relays the bytes, so a request is at the
// station the moment the driver has sent it and a reply at the driver the
// moment the station has written it: the log's times are the line's. (A relay
// process on a busy machine holds frames for tens of milliseconds, and the
// checker could not tell its delay from the driver's.)

#include <string>

#include "tools/serial/link_settings.h"
#include "tools/serial/serial_line.h"

namespace fieldlink_soak {

class SoakLine {
public:
    SoakLine() = default;
    ~SoakLine();
    SoakLine(const SoakLine&) = delete;
    SoakLine& operator=(const SoakLine&) = delete;

    // False with the reason when no pseudo terminal can be made.
    bool Open(const fieldlink_tools::LinkSettings& link, std::string& error);
    fieldlink_tools::SerialLine& master() { return master_; }

    // The line goes away as an unplugged adapter's does: the driver's side is
    // closed and every call fails until Restore. The terminal itself stays,
    // so that the station keeps its end.
    void Lose();
    // The line back, as a host opens it again; false with the reason.
    bool Restore(std::string& error);
    // The path the station opens.
    const std::string& station_end() const { return station_end_; }

private:
    fieldlink_tools::SerialLine master_;
    std::string station_end_;
    int held_ = -1;  // the terminal held open, so the master never sees a hang-up
    int spare_ = -1; // the master side kept while the line is away
    fieldlink_tools::LinkSettings link_;
};

} // namespace fieldlink_soak
