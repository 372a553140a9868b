/*
 * Runs socat as a child that makes two linked ptys, and waits until both of their links can be
 * reached. Start may fail halfway; what it has made by then stays in the members, and the
 * destructor kills the child and removes the links and the directory.
 */
#include "tools/serial/virtual_line.h"

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fieldlink_tools {

namespace {

// stat follows the link, so a link whose pty is not there counts as missing.
bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

} // namespace

VirtualLine::~VirtualLine() {
    // The test matters: kill with -1 would signal every process this one may signal.
    if (pid_ > 0) {
        // socat may put off an exit on SIGTERM until the line next stirs, and
        // the wait would then never end; its links are removed below.
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (!dir_.empty()) {
        unlink(master_end_.c_str());
        unlink(station_end_.c_str());
        rmdir(dir_.c_str());
    }
}

bool VirtualLine::Start(std::string& error) {
    char dir[] = "/tmp/fieldlink-line-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        error = "mkdtemp failed";
        return false;
    }
    dir_ = dir;
    master_end_ = dir_ + "/master";
    station_end_ = dir_ + "/station";
    const std::string a = "pty,raw,echo=0,link=" + master_end_;
    const std::string b = "pty,raw,echo=0,link=" + station_end_;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // socat must not outlive a test run that dies
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal will come; a changed parent
        // pid shows that.
        if (getppid() != parent) {
            _exit(1);
        }
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDERR_FILENO);
            dup2(null, STDOUT_FILENO);
        }
        execlp("socat", "socat", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid_ < 0) {
        error = "fork failed";
        return false;
    }
    // 300 rounds of 10 ms make the 3 s of the message below.
    for (int i = 0; i < 300; ++i) {
        if (Exists(master_end_) && Exists(station_end_)) {
            return true;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child has been reaped, so its pid may be given to another process; the
            // destructor must not signal it.
            pid_ = -1;
            error = "socat ended at once (is it installed?)";
            return false;
        }
        usleep(10000);
    }
    error = "socat made no ptys within 3 s";
    return false;
}

} // namespace fieldlink_tools
