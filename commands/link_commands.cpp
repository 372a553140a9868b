/*
 * Changes and reports the serial link settings of a channel. The channel speaks in indexes into
 * the link tables while commands and callers use real values, so each path translates between the
 * two. Setting goes from text through numbers to indexes, and keeps the old settings to put back
 * on refusal. Getting reads the indexes, checks them against the tables and only then looks up the
 * values.
 */
#include <cstdint>

#include "commands/command_cutter.h"
#include "commands/command_parser.h"
#include "commands/link_tables.h"
#include "host/ICommunication.h"
#include "host/datatype.h"
#include "records/result_codes.h"

namespace OrvaDrivers {

namespace {

// Gives the first matching position, or -1. Exact comparison works for the stop bits too, because
// 1, 1.5 and 2 have exact float forms.
template <typename T, size_t N> int IndexOf(const T (&table)[N], T value) {
    for (size_t i = 0; i < N; ++i) {
        if (table[i] == value) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The settings as the channel counts them: three table positions, and parity as a plain code.
struct LinkIndexes {
    int stop_bits = 0;
    int parity = 0;
    int baud_rate = 0;
    int data_bits = 0;
};

bool ReadLink(ICommunication* channel, LinkIndexes& link) {
    // The call fills a text buffer as well; only the four numbers are used here.
    char text[128] = {};
    return channel->GetCommParams(text, sizeof(text), &link.stop_bits, &link.parity,
                                  &link.baud_rate, &link.data_bits) == 0;
}

// The casts turn a negative index into a huge unsigned number, so one comparison covers both ends:
// -1 becomes 4294967295 and fails. This must pass before an index from the channel is used on a
// table.
bool InTables(const LinkIndexes& link) {
    return static_cast<uint32_t>(link.baud_rate) < kBaudRateCount &&
           static_cast<uint32_t>(link.data_bits) < kDataBitCount &&
           static_cast<uint32_t>(link.stop_bits) < kStopBitCount &&
           static_cast<uint32_t>(link.parity) <= kMaxParity;
}

} // namespace

// Appends to items and then checks the total, so the caller must pass an empty list. A command
// with "()" yields no group, and one with two filled groups yields two; both are refused.
int CommandParser::CutLinkArguments(const std::string& command, size_t count,
                                    std::vector<std::string>& items) {
    BinaryCutter parentheses('(', ')', 2);
    std::vector<std::string> groups;
    std::vector<int32_t> levels;
    SplitText(parentheses, command, groups, levels);
    if (groups.size() != 1) {
        return kParseItemCount;
    }
    UnaryCutter commas(',', 1);
    levels.clear();
    SplitText(commas, groups[0], items, levels);
    return items.size() == count ? kParseDone : kParseItemCount;
}

int CommandParser::ExecuteSetComm(const std::string& command, ICommunication* channel) {
    std::vector<std::string> items;
    if (CutLinkArguments(command, 4, items) != kParseDone) {
        return kParseItemCount;
    }
    double baud = 0.0;
    double data = 0.0;
    double stop = 0.0;
    double parity = 0.0;
    if (!ReadNumber(items[0], baud) || !ReadNumber(items[1], data) || !ReadNumber(items[2], stop) ||
        !ReadNumber(items[3], parity)) {
        return kParseBadArgument;
    }
    LinkIndexes wanted;
    // For "(9600,8,1,0)" this gives baud index 6, data index 1, stop index 0 and parity 0. A value
    // missing from its table gives -1 and is refused below, before the channel is touched.
    wanted.baud_rate = IndexOf(baudrate_table, ToInt(baud));
    wanted.data_bits = IndexOf(databit_table, ToInt(data));
    wanted.stop_bits = IndexOf(stopbit_table, static_cast<float>(stop));
    wanted.parity = ToInt(parity);
    if (wanted.baud_rate < 0 || wanted.data_bits < 0 || wanted.stop_bits < 0 ||
        static_cast<uint32_t>(wanted.parity) > kMaxParity) {
        return kParseBadArgument;
    }
    LinkIndexes old;
    // The current settings must be read before the change, or there would be nothing to put back;
    // if they can't be read, no change is tried.
    if (channel == nullptr || !ReadLink(channel, old)) {
        return kLinkRefused;
    }
    if (channel->SetCommParams(-1, wanted.stop_bits, wanted.parity, wanted.baud_rate,
                               wanted.data_bits) >= 0) {
        return kParseDone;
    }
    // Put the line back the way it was.
    channel->SetCommParams(-1, old.stop_bits, old.parity, old.baud_rate, old.data_bits);
    return kLinkRefused;
}

int CommandParser::ExecuteGetComm(const std::string& command, ICommunication* channel) {
    std::vector<std::string> items;
    if (CutLinkArguments(command, 4, items) != kParseDone) {
        return kParseItemCount;
    }
    LinkIndexes link;
    // The checks run left to right: the null test guards the read, and the read fills what
    // InTables examines.
    if (channel == nullptr || !ReadLink(channel, link) || !InTables(link)) {
        return kLinkRefused;
    }
    // The items are used as variable names here. Baud, data and stop bits are translated back from
    // indexes, while parity goes out as its code.
    SetValue(items[0], baudrate_table[link.baud_rate], std::string());
    SetValue(items[1], databit_table[link.data_bits], std::string());
    SetValue(items[2], stopbit_table[link.stop_bits], std::string());
    SetValue(items[3], link.parity, std::string());
    return kParseDone;
}

int CommandParser::GetComPara(ICommunication* channel, int& baud_rate, int& stop_bits,
                              int& data_bits) {
    LinkIndexes link;
    if (channel == nullptr || !ReadLink(channel, link) || !InTables(link)) {
        return kLinkRefused;
    }
    baud_rate = baudrate_table[link.baud_rate];
    // The conversion to int drops the fraction, so 1.5 stop bits are reported as 1.
    stop_bits = static_cast<int>(stopbit_table[link.stop_bits]);
    data_bits = databit_table[link.data_bits];
    return kParseDone;
}

} // namespace OrvaDrivers
