/*
 * Claims a serial port for one process and explains why a port cannot be had. TakePort tries the
 * lock without waiting; when it is held, InUse asks PortHolder, which looks first in the kernel's
 * lock table and then through the open descriptors of other processes. OpenFailure turns an errno
 * from open into advice and uses the same search when the port is busy. The lock belongs to the
 * open descriptor, so it lasts until ReleasePort or the last close.
 */
#include "tools/serial/port_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <glob.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace fieldlink_tools {

namespace {

// /proc/locks: "1: FLOCK  ADVISORY  WRITE 812 00:19:7 0 EOF"
pid_t LockHolder(const struct stat& node) {
    std::FILE* locks = std::fopen("/proc/locks", "r");
    if (locks == nullptr) {
        return 0;
    }
    char line[256];
    pid_t found = 0;
    while (found == 0 && std::fgets(line, sizeof line, locks) != nullptr) {
        char kind[16] = {};
        long pid = 0;
        unsigned major_number = 0;
        unsigned minor_number = 0;
        unsigned long inode = 0;
        // Device numbers are hexadecimal: 00:19:7 is major 0, minor 25, inode 7. A line for a
        // waiting request has an arrow before the kind, so its fields shift, the pid does not
        // parse and the entry is skipped.
        if (std::sscanf(line, "%*[^:]: %15s %*s %*s %ld %x:%x:%lu", kind, &pid, &major_number,
                        &minor_number, &inode) == 5 &&
            std::strcmp(kind, "FLOCK") == 0 && inode == node.st_ino &&
            makedev(major_number, minor_number) == node.st_dev) {
            found = static_cast<pid_t>(pid);
        }
    }
    std::fclose(locks);
    return found;
}

// A process other than us with the device open (one that does not flock).
pid_t OpenedBy(const struct stat& node) {
    DIR* processes = opendir("/proc");
    if (processes == nullptr) {
        return 0;
    }
    pid_t found = 0;
    while (found == 0) {
        const dirent* entry = readdir(processes);
        if (entry == nullptr) {
            break;
        }
        // Entries of /proc that are not processes do not start with a digit and convert to 0,
        // which the next test skips.
        const long pid = std::strtol(entry->d_name, nullptr, 10);
        if (pid <= 0 || pid == getpid()) {
            continue;
        }
        const std::string fds = std::string("/proc/") + entry->d_name + "/fd";
        DIR* listing = opendir(fds.c_str());
        // Descriptors of another user's process are usually unreadable; such a process is passed
        // over, so a result of 0 does not prove that nobody has the port.
        if (listing == nullptr) {
            continue;
        }
        while (const dirent* fd = readdir(listing)) {
            struct stat target {};
            // stat follows the descriptor to the file behind it, and st_rdev identifies the device
            // itself, so a port opened under another name is found too.
            if (fd->d_name[0] != '.' && stat((fds + "/" + fd->d_name).c_str(), &target) == 0 &&
                S_ISCHR(target.st_mode) && target.st_rdev == node.st_rdev) {
                found = static_cast<pid_t>(pid);
                break;
            }
        }
        closedir(listing);
    }
    closedir(processes);
    return found;
}

} // namespace

// The descriptor search runs only when no lock is found, and only for a character device, because
// st_rdev means nothing for an ordinary file.
pid_t PortHolder(const std::string& path) {
    struct stat node {};
    if (stat(path.c_str(), &node) != 0) {
        return 0;
    }
    const pid_t locker = LockHolder(node);
    return locker != 0 || !S_ISCHR(node.st_mode) ? locker : OpenedBy(node);
}

std::string InUse(const std::string& path) {
    const pid_t holder = PortHolder(path);
    return path + " is in use" +
           (holder > 0 ? " (by pid " + std::to_string(holder) + ")" : std::string());
}

bool TakePort(int fd, const std::string& path, std::string& error) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? InUse(path) : path + ": lock: " + std::strerror(errno);
        return false;
    }
    // refused by some drivers; the lock above is what our tools go by
    ioctl(fd, TIOCEXCL);
    return true;
}

void ReleasePort(int fd) {
    ioctl(fd, TIOCNXCL);
    flock(fd, LOCK_UN);
}

// "the serial ports here are /dev/ttyUSB0, /dev/ttyACM0 (...)", or that there are none.
static std::string SerialPortsHere() {
    glob_t found{};
    std::string ports;
    for (const char* pattern : {"/dev/ttyUSB*", "/dev/ttyACM*", "/dev/ttyAMA*", "/dev/ttymxc*"}) {
        if (glob(pattern, 0, nullptr, &found) == 0) {
            for (size_t i = 0; i < found.gl_pathc; ++i) {
                ports += (ports.empty() ? "" : ", ") + std::string(found.gl_pathv[i]);
            }
        }
        // Without GLOB_APPEND the next glob starts a fresh list, so this one has to be released
        // inside the loop.
        globfree(&found);
    }
    return ports.empty() ? "no USB or on-board serial port is here (is the adapter plugged in? "
                           "dmesg tells what it was named)"
                         : "the serial ports here are " + ports +
                               " (ls -l /dev/serial/by-id names the adapters)";
}

std::string OpenFailure(const std::string& path, int error_number) {
    // open answers EBUSY when another program has set TIOCEXCL on the port, so the holder says
    // more than the error text.
    if (error_number == EBUSY) {
        return InUse(path);
    }
    std::string text = path + ": " + std::strerror(error_number);
    if (error_number == ENOENT) {
        text += ": " + SerialPortsHere();
    }
    if (error_number == EACCES) {
        struct stat node {};
        // stat needs no read permission on the node, so the group can be named even though open
        // was refused. A group id without an entry falls back to dialout.
        const group* owner = stat(path.c_str(), &node) == 0 ? getgrgid(node.st_gid) : nullptr;
        const std::string name = owner != nullptr ? owner->gr_name : "dialout";
        text += ": the user must be in the port's group '" + name +
                "' (dialout on Debian): " + "sudo usermod -aG " + name +
                " $USER, then log in again";
    }
    return text;
}

} // namespace fieldlink_tools
