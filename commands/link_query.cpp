/*
 * Asks the channel for its link settings, which arrive as table indexes, and hands back the real
 * baud rate, stop bits and data bits.
 */
#include "commands/command_parser.h"
#include "commands/link_tables.h"
#include "host/ICommunication.h"

namespace OrvaDrivers {

// The outputs are written only after all checks pass, so on kParseBadKind they keep their earlier
// values.
int CommandParser::GetComPara(ICommunication* channel, int& baud_rate, int& stop_bits,
                              int& data_bits) {
    if (channel == nullptr) {
        return kParseBadKind;
    }
    char text[128] = {};
    int stop_index = 0;
    int parity = 0;
    int baud_index = 0;
    int data_index = 0;
    if (channel->GetCommParams(text, sizeof(text), &stop_index, &parity, &baud_index,
                               &data_index) != 0) {
        return kParseBadKind;
    }
    // As unsigned numbers, negative indexes become huge and fail the same test. Parity is checked
    // although it isn't returned.
    if (static_cast<uint32_t>(baud_index) >= kBaudRateCount ||
        static_cast<uint32_t>(data_index) >= kDataBitCount ||
        static_cast<uint32_t>(stop_index) >= kStopBitCount ||
        static_cast<uint32_t>(parity) > kMaxParity) {
        return kParseBadKind;
    }
    baud_rate = baudrate_table[baud_index];
    stop_bits = static_cast<int>(stopbit_table[stop_index]);
    data_bits = databit_table[data_index];
    return kParseDone;
}

} // namespace OrvaDrivers
