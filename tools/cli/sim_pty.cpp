/*
 * Runs a pty pair on its own thread and moves the process into the background. Detach forks and
 * keeps the parent waiting on a pipe until the child calls ReportReady or ends. Detach has to come
 * before SimPty::Start, because a forked child keeps only the thread that called fork.
 */
#include "tools/cli/sim_pty.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace fieldlink_cli {

namespace {

int g_ready_pipe = -1; // the child's end, until it is ready

} // namespace

SimPty::~SimPty() {
    // Stop comes before join, which would otherwise wait on a relay still running. After a failed
    // Start there is no thread to join.
    if (relay_.joinable()) {
        pair_.Stop();
        relay_.join();
    }
}

bool SimPty::Start(const std::string& link, std::string& error, int plugged_ms, int gone_ms) {
    if (!pair_.Open(link, error)) {
        return false;
    }
    // Set before the thread starts, so that Run begins with the unplugging times in place.
    pair_.SetUnplugging(plugged_ms, gone_ms, [](const char* what) {
        std::fprintf(stderr, "%s\n", what);
        std::fflush(stderr);
    });
    relay_ = std::thread([this] { pair_.Run(); });
    return true;
}

void Detach() {
    int ready[2];
    if (pipe(ready) != 0) {
        std::perror("fieldlink: pipe");
        std::exit(1);
    }
    // Output still buffered at the fork would be written by both processes.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fieldlink: fork");
        std::exit(1);
    }
    if (child == 0) {
        close(ready[0]);
        g_ready_pipe = ready[1];
        setsid(); // Ctrl-C in the terminal is no longer ours
        return;
    }
    // With its own write end closed, the parent's read returns 0 when the child ends early,
    // instead of blocking forever.
    close(ready[1]);
    char byte = 0;
    const bool started = read(ready[0], &byte, 1) == 1;
    if (started) {
        std::printf("%d\n", static_cast<int>(child));
    }
    std::exit(started ? 0 : 1);
}

void ReportReady(bool keep_stderr) {
    // Without Detach the pipe is still -1, so a foreground run keeps its terminal.
    if (g_ready_pipe < 0) {
        return;
    }
    // The streams are redirected before the byte is sent, so a shell capturing the pid is not kept
    // waiting by a child that still holds stdout.
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        if (!keep_stderr) {
            dup2(null, STDERR_FILENO);
        }
        close(null);
    }
    const char byte = 1;
    if (write(g_ready_pipe, &byte, 1) != 1) {
        std::exit(1);
    }
    close(g_ready_pipe);
    g_ready_pipe = -1;
}

} // namespace fieldlink_cli
