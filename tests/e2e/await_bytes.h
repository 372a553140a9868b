#pragma once

#include <chrono>
#include <sys/ioctl.h>
#include <thread>

// Polls until at least count bytes wait on fd (up to 5 s): the other end of a
// virtual line hands them over in its own time.
inline bool AwaitBytes(int fd, int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int waiting = 0;
    while (ioctl(fd, FIONREAD, &waiting) == 0 && waiting < count &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return waiting >= count;
}
