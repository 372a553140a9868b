#pragma once

// One owner of a serial port. Two programs on one line corrupt each other's
// frames, so every tool takes the port for itself: an advisory lock (flock)
// on the device node, which other tools of ours and most serial programs
// honour, and TIOCEXCL, which makes the kernel refuse a further open to
// anyone but root.
//
//   std::string error;
//   if (!fieldlink_tools::TakePort(fd, path, error)) ...  // "P is in use (by pid 812)"
//   fieldlink_tools::ReleasePort(fd);                       // before close

#include <string>
#include <sys/types.h>

namespace fieldlink_tools {

// Locks the open port; false with "PATH is in use (by pid N)" when another
// process holds it.
bool TakePort(int fd, const std::string& path, std::string& error);
// Lets the next open through (a pseudo terminal kept open by its maker keeps
// TIOCEXCL past our close otherwise).
void ReleasePort(int fd);

// The process that holds the lock on the node behind path, or another that
// has it open; 0 when none is found.
pid_t PortHolder(const std::string& path);

// "PATH: Permission denied" with what to do about it, or "PATH: reason".
std::string OpenFailure(const std::string& path, int error_number);
// "PATH is in use", with the holder's pid when it can be found.
std::string InUse(const std::string& path);

} // namespace fieldlink_tools
