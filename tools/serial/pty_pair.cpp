/*
 * Joins two pseudo terminals into a cable by copying bytes between their masters. Open makes both
 * terminals and the optional link; Run then polls the masters on the caller's thread and hands
 * each chunk to Carry, which drops it when the framing of the two ends differs. With unplugging
 * set, Run also closes and remakes the user's terminal on a timer. The descriptors are plain
 * members that Run uses without a lock, so its thread must be joined before the pair is destroyed.
 * Stop is final: nothing clears its flag.
 */
#include "tools/serial/pty_pair.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/serial/serial_termios.h"

namespace fieldlink_tools {

namespace {

// Reads errno, so it has to be called before anything else can change it.
std::string Reason(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// A new terminal: master and slave, both open, the slave raw (a fresh
// terminal echoes, which would send every byte straight back).
bool MakeTerminal(int& master, int& slave, std::string& path, std::string& error) {
    // A failure at a later step leaves the descriptors opened so far in master and slave; both
    // callers close them.
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        error = Reason("pseudo terminal");
        return false;
    }
    const char* name = ptsname(master);
    if (name == nullptr) {
        error = Reason("pseudo terminal");
        return false;
    }
    path = name;
    slave = open(name, O_RDWR | O_NOCTTY);
    if (slave < 0) {
        error = Reason(path);
        return false;
    }
    if (ApplyTtySettings(slave, TtySettings{}) != 0) {
        error = Reason(path);
        return false;
    }
    return true;
}

// A short write moves on to the remaining bytes. A full terminal is waited for in steps of 100 ms,
// with no limit on the total.
bool WriteAll(int fd, const unsigned char* bytes, size_t count) {
    while (count > 0) {
        const ssize_t written = write(fd, bytes, count);
        if (written < 0 && (errno == EINTR || errno == EAGAIN)) {
            struct pollfd entry {
                fd, POLLOUT, 0
            };
            poll(&entry, 1, 100);
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

PtyPair::~PtyPair() {
    Close();
}

bool PtyPair::Open(const std::string& link, std::string& error) {
    Close();
    if (!MakeTerminal(user_master_, user_slave_, user_tty_, error) ||
        !MakeTerminal(far_master_, far_slave_, far_tty_, error)) {
        Close();
        return false;
    }
    if (!link.empty()) {
        struct stat info {};
        // lstat looks at the link itself, so a stale one whose terminal no longer exists is still
        // found and replaced.
        if (lstat(link.c_str(), &info) == 0) {
            if (!S_ISLNK(info.st_mode)) {
                error = link + " exists and is not a symbolic link";
                Close();
                return false;
            }
            unlink(link.c_str());
        }
        if (symlink(user_tty_.c_str(), link.c_str()) != 0) {
            error = Reason(link);
            Close();
            return false;
        }
        // Remembered only once the link exists, so that Close after a failure above has no link to
        // remove.
        link_ = link;
    }
    return true;
}

// Settings belong to the terminal, not to the descriptor, so the slaves held open here show what
// the programs at either end have set. An unreadable end counts as different.
bool PtyPair::SameFraming() const {
    TtySettings user;
    TtySettings far;
    if (ReadTtySettings(user_slave_, user) != 0 || ReadTtySettings(far_slave_, far) != 0) {
        return false;
    }
    return user.baud == far.baud && user.stop_bits == far.stop_bits &&
           user.data_bits == far.data_bits && user.parity == far.parity;
}

void PtyPair::Carry(int from, int to) {
    unsigned char bytes[512];
    const ssize_t count = read(from, bytes, sizeof bytes);
    if (count <= 0) {
        return;
    }
    if (!SameFraming() || !WriteAll(to, bytes, static_cast<size_t>(count))) {
        // The chunk has already been taken from the sender, so it is counted whole.
        dropped_ += count;
    }
}

void PtyPair::SetUnplugging(int plugged_ms, int gone_ms, void (*note)(const char*)) {
    plugged_ms_ = plugged_ms;
    gone_ms_ = gone_ms;
    note_ = note;
}

void PtyPair::RemoveLink() {
    char target[256] = {};
    // The link goes only while it still points at our terminal; one that has since been redirected
    // is left alone. Reading one byte less than the array holds keeps the target terminated.
    if (!link_.empty() && readlink(link_.c_str(), target, sizeof target - 1) > 0 &&
        user_tty_ == target) {
        unlink(link_.c_str());
    }
}

void PtyPair::Unplug() {
    // The link goes first, so its name never leads to a closed terminal. Closing the master is
    // what hangs up a program that has the user's end open.
    RemoveLink();
    for (int* fd : {&user_master_, &user_slave_}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
    ++unplugs_;
    if (note_ != nullptr) {
        note_("line removed");
    }
}

bool PtyPair::Replug() {
    std::string error;
    // The new terminal may get another number; the link hides that from the user. On failure both
    // descriptors return to -1, which Run takes as still unplugged.
    if (!MakeTerminal(user_master_, user_slave_, user_tty_, error) ||
        symlink(user_tty_.c_str(), link_.c_str()) != 0) {
        for (int* fd : {&user_master_, &user_slave_}) {
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
        }
        return false;
    }
    if (note_ != nullptr) {
        note_("line back");
    }
    return true;
}

void PtyPair::Run() {
    using Clock = std::chrono::steady_clock;
    const bool unplugging = plugged_ms_ > 0 && gone_ms_ > 0 && !link_.empty();
    // With 5000 and 2000 ms the line goes at 5 s, returns at 7 s and goes again at 12 s. A failed
    // Replug leaves the time in the past, so the next turn tries again.
    auto next_change = Clock::now() + std::chrono::milliseconds(plugged_ms_);
    while (!stop_) {
        if (unplugging && Clock::now() >= next_change) {
            const bool plugged = user_master_ >= 0;
            if (plugged) {
                Unplug();
            }
            if (plugged || Replug()) {
                next_change =
                    Clock::now() + std::chrono::milliseconds(plugged ? gone_ms_ : plugged_ms_);
            }
        }
        // Built anew each turn because the user's master changes. poll ignores an entry whose
        // descriptor is -1, and the 20 ms limit lets Stop and the timer be noticed on a quiet
        // line.
        struct pollfd entries[2] = {{user_master_, POLLIN, 0}, {far_master_, POLLIN, 0}};
        if (poll(entries, 2, 20) <= 0) {
            continue;
        }
        if (user_master_ >= 0 && (entries[0].revents & POLLIN) != 0) {
            Carry(user_master_, far_master_);
        }
        if ((entries[1].revents & POLLIN) != 0) {
            if (user_master_ >= 0) {
                Carry(far_master_, user_master_);
            } else {
                // Bytes sent while the line is gone are read and thrown away; left waiting, they
                // would reach the user after the replug.
                unsigned char lost[512];
                [[maybe_unused]] const ssize_t n = read(far_master_, lost, sizeof lost);
            }
        }
    }
}

void PtyPair::Close() {
    RemoveLink();
    link_.clear();
    for (int* fd : {&user_master_, &user_slave_, &far_master_, &far_slave_}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

} // namespace fieldlink_tools
