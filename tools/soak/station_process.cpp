/*
 * Forks and executes a program, then learns that it is ready by polling its stderr file for a
 * phrase; pid_ is above zero only while a child may still have to be ended and reaped, so Stop can
 * be called again, or by the destructor, without harm.
 */
#include "tools/soak/station_process.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fieldlink_soak {

namespace {

// 500 polls of 10 ms make the 5 s named in the error text.
constexpr int kStartPolls = 500;
constexpr useconds_t kPollUs = 10000;

bool Says(const std::string& path, const std::string& text) {
    std::ifstream in(path);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.find(text) != std::string::npos;
}

} // namespace

StationProcess::~StationProcess() {
    Stop();
}

bool StationProcess::Start(const std::vector<std::string>& command, const std::string& stderr_path,
                           std::string& error) {
    std::vector<char*> argv;
    for (const auto& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    // Taken before the fork: if the parent dies before prctl takes effect no signal comes, but
    // getppid() then differs and the child leaves.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL); // not to outlive a soak that dies
        if (getppid() != parent) {
            _exit(1);
        }
        const int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0) {
            dup2(err, STDERR_FILENO);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid_ < 0) {
        error = "fork failed";
        return false;
    }
    for (int i = 0; i < kStartPolls; ++i) {
        if (Says(stderr_path, "Ctrl-C ends")) {
            return true;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child is already reaped and its pid may be reused, so Stop must not signal it.
            pid_ = -1;
            error = command[0] + " ended at once; see " + stderr_path;
            return false;
        }
        usleep(kPollUs);
    }
    // pid_ stays set, so Stop or the destructor still ends the slow child.
    error = command[0] + " did not start within 5 s; see " + stderr_path;
    return false;
}

int StationProcess::Stop() {
    if (pid_ <= 0) {
        return 0;
    }
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // A death by signal 15 gives 143, as in a shell.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace fieldlink_soak
