/*
 * Sets and reads a tty's line settings by raw ioctl requests, turning plain numbers into kernel
 * flags and back. Applying and reading both try termios2 first, where the rate is an ordinary
 * number, and turn to the older termios request with its fixed rate codes only when the kernel
 * answers ENOSYS. The two ways share the same flag helpers, so framing that was applied reads back
 * as the same numbers. No state is kept between calls; the caller owns the descriptor.
 */
#include "tools/serial/serial_termios.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cerrno>
#include <linux/serial.h>

// <sys/ioctl.h> would bring the C library's termios along.
extern "C" int ioctl(int fd, unsigned long request, ...);

namespace fieldlink_tools {

namespace {

// Has to run straight after the failed ioctl, before another call changes errno. The -1 keeps a
// failure from ever looking like 0.
int Fail() {
    return errno != 0 ? -errno : -1;
}

// A value outside 5..7 gets 8 bits without an error.
tcflag_t SizeFlag(int data_bits) {
    switch (data_bits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

// CSIZE is a field of two bits, so it is masked and compared whole; testing single bits would take
// CS8 for CS6 or CS7.
int DataBitsOf(tcflag_t cflag) {
    switch (cflag & CSIZE) {
    case CS5:
        return 5;
    case CS6:
        return 6;
    case CS7:
        return 7;
    default:
        return 8;
    }
}

// CMSPAR makes the parity bit a fixed one: with PARODD it is mark, without it space. So 3 sets all
// three flags and 4 leaves PARODD out.
tcflag_t ParityFlags(int parity) {
    switch (parity) {
    case 1:
        return PARENB | PARODD;
    case 2:
        return PARENB;
    case 3:
        return PARENB | PARODD | CMSPAR;
    case 4:
        return PARENB | CMSPAR;
    default:
        return 0;
    }
}

// Without PARENB the other two flags have no effect, so they are not looked at and the answer is
// 0.
int ParityOf(tcflag_t cflag) {
    if ((cflag & PARENB) == 0) {
        return 0;
    }
    const bool odd = (cflag & PARODD) != 0;
    if ((cflag & CMSPAR) != 0) {
        return odd ? 3 : 4;
    }
    return odd ? 1 : 2;
}

// The classic requests, for the standard rates only: qemu's user-mode
// emulation of 32-bit ARM answers termios2 with ENOSYS, while every kernel
// the tools run on has it.
struct StandardRate {
    int baud;
    tcflag_t flag;
};
constexpr StandardRate kStandardRates[] = {{110, B110},     {300, B300},       {600, B600},
                                           {1200, B1200},   {2400, B2400},     {4800, B4800},
                                           {9600, B9600},   {19200, B19200},   {38400, B38400},
                                           {57600, B57600}, {115200, B115200}, {230400, B230400}};

int ApplyClassic(int fd, const TtySettings& settings) {
    // 0 stands for "not in the table"; no entry has that flag. A rate such as 14400 therefore
    // fails here with ENOSYS before the tty is touched.
    tcflag_t rate = 0;
    for (const auto& standard : kStandardRates) {
        rate = standard.baud == settings.baud ? standard.flag : rate;
    }
    struct termios tio {};
    if (rate == 0 || ioctl(fd, TCGETS, &tio) != 0) {
        errno = rate == 0 ? ENOSYS : errno;
        return Fail();
    }
    tio.c_iflag = settings.parity != 0 ? INPCK : IGNPAR;
    tio.c_oflag = 0;
    tio.c_lflag = 0;
    tio.c_cflag &= ~(CBAUD | CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    tio.c_cflag |= rate | CLOCAL | CREAD | SizeFlag(settings.data_bits) |
                   (settings.stop_bits == 2 ? CSTOPB : 0) | ParityFlags(settings.parity);
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD << IBSHIFT);
    // With both at 0 a read returns at once with whatever is there, so waiting is left to the
    // caller.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    return ioctl(fd, TCSETS, &tio) == 0 ? 0 : Fail();
}

int ReadClassic(int fd, TtySettings& settings) {
    struct termios tio {};
    if (ioctl(fd, TCGETS, &tio) != 0) {
        return Fail();
    }
    // A rate code outside the table leaves baud at 0, and the call still succeeds.
    settings.baud = 0;
    for (const auto& standard : kStandardRates) {
        settings.baud = standard.flag == (tio.c_cflag & CBAUD) ? standard.baud : settings.baud;
    }
    settings.data_bits = DataBitsOf(tio.c_cflag);
    settings.stop_bits = (tio.c_cflag & CSTOPB) != 0 ? 2 : 1;
    settings.parity = ParityOf(tio.c_cflag);
    return 0;
}

} // namespace

int ApplyTtySettings(int fd, const TtySettings& settings) {
    struct termios2 tio {};
    // The present settings are read first, so control flags outside the mask below stay as they
    // were.
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        return errno == ENOSYS ? ApplyClassic(fd, settings) : Fail();
    }
    tio.c_iflag = settings.parity != 0 ? INPCK : IGNPAR;
    tio.c_oflag = 0;
    tio.c_lflag = 0;
    // BOTHER lies within the CBAUD bits, so the old rate code has to be cleared before it is set,
    // or the two would mix.
    tio.c_cflag &= ~(CBAUD | CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    tio.c_cflag |= BOTHER | CLOCAL | CREAD | SizeFlag(settings.data_bits) |
                   (settings.stop_bits == 2 ? CSTOPB : 0) | ParityFlags(settings.parity);
    // the input rate follows the output rate
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD << IBSHIFT);
    tio.c_ispeed = static_cast<speed_t>(settings.baud);
    tio.c_ospeed = static_cast<speed_t>(settings.baud);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (ioctl(fd, TCSETS2, &tio) != 0) {
        return Fail();
    }
    return 0;
}

int ReadTtySettings(int fd, TtySettings& settings) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        return errno == ENOSYS ? ReadClassic(fd, settings) : Fail();
    }
    settings.baud = static_cast<int>(tio.c_ospeed);
    settings.data_bits = DataBitsOf(tio.c_cflag);
    settings.stop_bits = (tio.c_cflag & CSTOPB) != 0 ? 2 : 1;
    settings.parity = ParityOf(tio.c_cflag);
    return 0;
}

int FlushTtyInput(int fd) {
    return ioctl(fd, TCFLSH, TCIFLUSH) == 0 ? 0 : Fail();
}

int DrainTty(int fd) {
    // The argument 1 makes this request wait for the output to drain; 0 would send a break.
    return ioctl(fd, TCSBRK, 1) == 0 ? 0 : Fail();
}

int PendingTtyInput(int fd) {
    int pending = 0;
    if (ioctl(fd, FIONREAD, &pending) != 0) {
        return Fail();
    }
    return pending;
}

int EnableRs485(int fd) {
    struct serial_rs485 rs485 {};
    // RTS is raised while sending. The flag for RTS after sending stays clear, and the zeroed
    // struct asks for no delays.
    rs485.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    return ioctl(fd, TIOCSRS485, &rs485) == 0 ? 0 : Fail();
}

} // namespace fieldlink_tools
