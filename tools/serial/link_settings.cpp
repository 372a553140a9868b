/*
 * Turns serial link settings into numbers and text and back. A link holds indexes into the small
 * tables below; some functions read the entry at an index, others search for a value and answer -1
 * when it is absent. The rate 57600 has no entry of its own: it travels as index 11 plus a flag,
 * which SetBaud sets and LineRate resolves. Table reads are unchecked, so IsValid has to come
 * first, as it does in Describe.
 */
#include "tools/serial/link_settings.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace fieldlink_tools {

namespace {

// The position of an entry is the index stored in LinkSettings, so order matters: 9600 has to stay
// at 6, the default index, and 57200 at 11, which SetBaud and LineRate name by number.
constexpr int kBaudRates[kBaudRateCount] = {110,    300,    600,    1200,  2400,  4800,
                                            9600,   14400,  19200,  38400, 56000, 57200,
                                            115200, 128000, 187500, 256000};
constexpr int kDataBits[kDataBitsCount] = {7, 8};
constexpr double kStopBits[kStopBitsCount] = {1.0, 1.5, 2.0};
constexpr const char* kParityNames[kParityCount] = {"none", "odd", "even", "mark", "space"};
constexpr char kParityLetters[kParityCount] = {'N', 'O', 'E', 'M', 'S'};

std::string Lower(const std::string& text) {
    std::string out;
    for (char c : text) {
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return out;
}

} // namespace

int BaudRateAt(int index) {
    return kBaudRates[index];
}
int DataBitsAt(int index) {
    return kDataBits[index];
}
double StopBitsAt(int index) {
    return kStopBits[index];
}
const char* ParityName(int parity) {
    return kParityNames[parity];
}
char ParityLetter(int parity) {
    return kParityLetters[parity];
}

int BaudIndexOf(int baud) {
    for (int i = 0; i < kBaudRateCount; ++i) {
        if (kBaudRates[i] == baud) {
            return i;
        }
    }
    return -1;
}

// Writes the flag along with the index, so asking for 57200 after 57600 clears it. An unknown rate
// returns before either field changes.
bool SetBaud(int baud, LinkSettings& link) {
    const bool standard = baud == kStandard57600;
    const int index = BaudIndexOf(standard ? kBaudRates[11] : baud);
    if (index < 0) {
        return false;
    }
    link.baud_index = index;
    link.standard_57600 = standard;
    return true;
}

std::string BaudRateList() {
    std::string list;
    for (int rate : kBaudRates) {
        list += (list.empty() ? "" : ", ") + std::to_string(rate);
    }
    return list + "; 57600 runs entry 57200 at the standard rate";
}

// The flag counts only together with index 11: a link whose index moved to 6 while the flag stayed
// set still runs at 9600.
int LineRate(const LinkSettings& link) {
    return link.standard_57600 && link.baud_index == 11 ? kStandard57600
                                                        : BaudRateAt(link.baud_index);
}

int DataBitsIndexOf(int data_bits) {
    for (int i = 0; i < kDataBitsCount; ++i) {
        if (kDataBits[i] == data_bits) {
            return i;
        }
    }
    return -1;
}

int StopBitsIndexOf(double stop_bits) {
    for (int i = 0; i < kStopBitsCount; ++i) {
        // The tolerance lets a value that was computed as nearly 1.5 still match.
        if (std::fabs(kStopBits[i] - stop_bits) < 1e-6) {
            return i;
        }
    }
    return -1;
}

int ParityOf(const std::string& name) {
    const std::string lower = Lower(name);
    for (int i = 0; i < kParityCount; ++i) {
        if (lower == kParityNames[i] ||
            (lower.size() == 1 &&
             std::toupper(static_cast<unsigned char>(lower[0])) == kParityLetters[i])) {
            return i;
        }
    }
    return -1;
}

int NearestBaudIndex(int baud) {
    int best = -1;
    long best_distance = 0;
    for (int i = 0; i < kBaudRateCount; ++i) {
        const long distance = std::labs(static_cast<long>(baud) - kBaudRates[i]);
        if (best < 0 || distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    // The 3 % limit in whole numbers: 57600 is 400 away from 57200, and 40000 is within 171600, so
    // the answer is 11; 100000 is 15200 away from 115200, and 1520000 exceeds 345600, so it is -1.
    return best_distance * 100 <= static_cast<long>(kBaudRates[best]) * 3 ? best : -1;
}

bool IsValid(const LinkSettings& link) {
    return link.baud_index >= 0 && link.baud_index < kBaudRateCount && link.data_bits_index >= 0 &&
           link.data_bits_index < kDataBitsCount && link.stop_bits_index >= 0 &&
           link.stop_bits_index < kStopBitsCount && link.parity >= 0 && link.parity < kParityCount;
}

int BitsPerCharacter(const LinkSettings& link) {
    // 8N1 gives 1 + 8 + 0 + 1 = 10 bits, 7E1.5 gives 1 + 7 + 1 + 2 = 11.
    const int stop = link.stop_bits_index == 0 ? 1 : 2;
    return 1 + DataBitsAt(link.data_bits_index) + (link.parity == kParityNone ? 0 : 1) + stop;
}

std::string Describe(const LinkSettings& link) {
    if (!IsValid(link)) {
        return "invalid link settings";
    }
    static constexpr const char* kStopTexts[kStopBitsCount] = {"1", "1.5", "2"};
    return std::to_string(LineRate(link)) + " " + std::to_string(DataBitsAt(link.data_bits_index)) +
           ParityLetter(link.parity) + kStopTexts[link.stop_bits_index];
}

// Both links must be valid, since their indexes go straight into the tables. Rates are compared
// through LineRate, not by index, so 57200 and 57600 differ although both are index 11.
std::string LinkDifference(const LinkSettings& a, const LinkSettings& b) {
    const auto differ = [](const char* what, const std::string& x, const std::string& y) {
        return std::string("the ") + what + " (" + x + " against " + y + ")";
    };
    if (LineRate(a) != LineRate(b)) {
        return differ("baud rate", std::to_string(LineRate(a)), std::to_string(LineRate(b)));
    }
    if (a.data_bits_index != b.data_bits_index) {
        return differ("data bits", std::to_string(DataBitsAt(a.data_bits_index)),
                      std::to_string(DataBitsAt(b.data_bits_index)));
    }
    if (a.parity != b.parity) {
        return differ("parity", ParityName(a.parity), ParityName(b.parity));
    }
    if (a.stop_bits_index != b.stop_bits_index) {
        char x[24];
        char y[24];
        std::snprintf(x, sizeof x, "%g", StopBitsAt(a.stop_bits_index));
        std::snprintf(y, sizeof y, "%g", StopBitsAt(b.stop_bits_index));
        return differ("stop bits", x, y);
    }
    if (a.echo != b.echo) {
        return differ("echo", a.echo ? "on" : "off", b.echo ? "on" : "off");
    }
    return "";
}

} // namespace fieldlink_tools
