/*
 * Makes a pseudo terminal and hands its master side to a serial line that can be taken away and
 * given back. Open must succeed before Restore, which reuses the spare descriptor, the path and
 * the link settings that Open kept.
 */
#include "tools/soak/soak_line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace fieldlink_soak {

// Both descriptors start at -1, so a line that was never opened, or only part way, closes just
// what it holds.
SoakLine::~SoakLine() {
    master_.Close();
    for (int fd : {held_, spare_}) {
        if (fd >= 0) {
            close(fd);
        }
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
    spare_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (spare_ < 0) {
        error = std::string("pseudo terminal: ") + std::strerror(errno);
        close(fd);
        return false;
    }
    link_ = link;
    return master_.Adopt(fd, "soak line (" + station_end_ + ")", link, error);
}

void SoakLine::Lose() {
    master_.Lose("taken away by the soak");
}

bool SoakLine::Restore(std::string& error) {
    // Duplicating spare_ instead of handing it over keeps one for the next loss, so the line can
    // be lost and restored repeatedly.
    const int fd = fcntl(spare_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("pseudo terminal: ") + std::strerror(errno);
        return false;
    }
    return master_.Adopt(fd, "soak line (" + station_end_ + ")", link_, error);
}

} // namespace fieldlink_soak
