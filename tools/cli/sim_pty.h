#pragma once

// The simulator's own virtual line (sim --pty) and its start in the
// background (sim --background), so that a recipe pasted into a shell never
// races the line: the command returns only once the station answers.

#include <memory>
#include <string>
#include <thread>

#include "tools/serial/pty_pair.h"

namespace fieldlink_cli {

// A pty pair carried by its own thread; the simulator opens far_end().
class SimPty {
public:
    ~SimPty();
    // plugged_ms and gone_ms above 0: the line comes and goes (see
    // PtyPair::SetUnplugging), each change noted on stderr.
    bool Start(const std::string& link, std::string& error, int plugged_ms = 0, int gone_ms = 0);
    const std::string& user_end() const { return pair_.user_end(); }
    const std::string& far_end() const { return pair_.far_end(); }

private:
    fieldlink_tools::PtyPair pair_;
    std::thread relay_;
};

// Forks. The parent waits for the child's ReportReady, prints the child's pid
// on stdout and exits 0 (1 when the child ended first); only the child returns.
void Detach();
// In the child: the station answers; lets the parent go and drops the
// terminal (stderr too, unless keep_stderr).
void ReportReady(bool keep_stderr);

} // namespace fieldlink_cli
