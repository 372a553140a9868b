#include "tools/soak/soak_line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace fieldlink_soak {

SoakLine::~SoakLine() {
    master_.Close();
    if (held_ >= 0) {
        close(held_);
    }
}

bool SoakLine::Open(const fieldlink_tools::LinkSettings& link, std::string& error) {
    const int fd = ::open("/dev/ptmx", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("/dev/ptmx: ") + std::strerror(errno);
        return false;
    }
    char name[128];
    if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name, sizeof name) != 0) {
        error = std::string("pseudo terminal: ") + std::strerror(errno);
        close(fd);
        return false;
    }
    station_end_ = name;
    held_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (held_ < 0) {
        error = station_end_ + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    return master_.Adopt(fd, "soak line (" + station_end_ + ")", link, error);
}

} // namespace fieldlink_soak
