#pragma once

// A virtual serial line: a socat pty pair, one end for the master and one for
// the station. Killed and removed by the destructor; socat also dies with the
// process that started it.

#include <string>
#include <sys/types.h>

namespace fieldlink_tools {

// A socat pty pair; killed and removed by the destructor.
class VirtualLine {
public:
    VirtualLine() = default;
    ~VirtualLine();
    VirtualLine(const VirtualLine&) = delete;
    VirtualLine& operator=(const VirtualLine&) = delete;

    bool Start(std::string& error);
    const std::string& master_end() const { return master_end_; }
    const std::string& station_end() const { return station_end_; }

private:
    pid_t pid_ = -1;
    std::string dir_;
    std::string master_end_;
    std::string station_end_;
};

} // namespace fieldlink_tools
