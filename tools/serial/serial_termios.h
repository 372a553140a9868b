#pragma once

// Line settings of a tty through Linux termios2, so that every rate of the link
// table (14400, 56000, 57200, 128000, 187500, 256000 included) can be set. Kept
// apart from <termios.h>, whose struct clashes with the kernel's.

namespace fieldlink_tools {

struct TtySettings {
    int baud = 9600;
    int data_bits = 8; // 5..8
    int stop_bits = 1; // 1 or 2
    int parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
};

// Raw mode, receiver on, modem lines ignored, the given framing. 0 or -errno.
int ApplyTtySettings(int fd, const TtySettings& settings);
// What the tty is set to now. 0 or -errno.
int ReadTtySettings(int fd, TtySettings& settings);
// Discards received bytes not yet read. 0 or -errno.
int FlushTtyInput(int fd);
// Waits until everything written has left. 0 or -errno.
int DrainTty(int fd);
// Bytes received and not yet read, or -errno.
int PendingTtyInput(int fd);
// RS-485 direction control by RTS while sending. 0 or -errno.
int EnableRs485(int fd);

} // namespace fieldlink_tools
