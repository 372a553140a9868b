// The echo of an adapter that hands back every byte sent: read back after
// each send and compared before the driver sees the reply.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "tools/serial/serial_line.h"

namespace fieldlink_tools {

namespace {

// Pieces of a station's answer dropped after a collision, at most.
constexpr int kMostDroppedPieces = 8;
constexpr int kDropPiece = 256;

} // namespace

bool SerialLine::TakeEchoFaultNews() {
    const bool news = echo_fault_news_;
    echo_fault_news_ = false;
    return news;
}

int SerialLine::TakeEcho(const unsigned char* sent, int length, int timeout) {
    std::vector<unsigned char> echo(static_cast<size_t>(length));
    const auto deadline = clock_->Now() + std::chrono::milliseconds(timeout > 0 ? timeout : 0);
    int got = 0;
    bool same = true;
    // a USB adapter may hand the echo over in pieces, each ended by a gap
    while (got < length && same) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_->Now());
        if (got > 0 && left.count() <= 0) {
            break;
        }
        const int piece = ReceiveFrame(echo.data() + got, length - got,
                                       got == 0 ? timeout : static_cast<int>(left.count()));
        if (piece < 0) {
            return piece;
        }
        if (piece == 0) {
            break;
        }
        same = std::equal(echo.begin() + got, echo.begin() + got + piece, sent + got);
        got += piece;
    }
    const auto differs = std::mismatch(echo.begin(), echo.begin() + got, sent).first;
    if (got == length && differs == echo.begin() + got) {
        ++echoes_;
        return length;
    }
    ++echo_faults_;
    echo_fault_news_ = true;
    if (got == 0) {
        echo_fault_ = "no echo within " + std::to_string(timeout) + " ms";
        return -ENODATA;
    }
    const long at = differs - echo.begin();
    echo_fault_ = differs != echo.begin() + got
                      ? "the echo differs from what was sent at byte " + std::to_string(at + 1) +
                            " of " + std::to_string(length)
                      : "the echo broke off after " + std::to_string(got) + " of " +
                            std::to_string(length) + " bytes";
    DropUntilQuiet(timeout);
    return -ECOMM;
}

// Whatever the line still carries after a collision (the rest of the echo,
// an answer to what a station made of the request) is not a reply.
void SerialLine::DropUntilQuiet(int timeout) {
    unsigned char scrap[kDropPiece];
    for (int piece = 0; piece < kMostDroppedPieces && fd_ >= 0; ++piece) {
        if (ReceiveFrame(scrap, kDropPiece, timeout) <= 0) {
            return;
        }
    }
}

} // namespace fieldlink_tools
