#pragma once

// The simulated station as its own process (fieldlink sim in proof mode with
// random faults), so that the driver's process holds nothing of it.

#include <string>
#include <sys/types.h>
#include <vector>

namespace fieldlink_soak {

class StationProcess {
public:
    StationProcess() = default;
    ~StationProcess();
    StationProcess(const StationProcess&) = delete;
    StationProcess& operator=(const StationProcess&) = delete;

    // Runs the program with the arguments, its stderr to the file, and waits
    // until it says it answers. False with the reason otherwise.
    bool Start(const std::vector<std::string>& command, const std::string& stderr_path,
               std::string& error);
    // Asks it to end (as Ctrl-C would) and waits; its exit status.
    int Stop();

private:
    pid_t pid_ = -1;
};

} // namespace fieldlink_soak
