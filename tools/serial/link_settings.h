#pragma once

#include <string>

namespace fieldlink_tools {

// Serial link parameters as the host's serial channel knows them: indexes into
// the link tables (baud rate 0..15, data bits 0..1, stop bits 0..2) and a
// parity code 0..4.
struct LinkSettings {
    int baud_index = 6; // 9600
    int data_bits_index = 1;
    int stop_bits_index = 0;
    int parity = 0;
    // Tools only: index 11 of the table is 57200; a user who asks for 57600,
    // the standard rate, gets index 11 with the tty at 57600.
    bool standard_57600 = false;
    // Tools only: the adapter hands back every byte sent (a half-duplex
    // adapter without echo suppression); the line reads it back and checks it.
    bool echo = false;
};

constexpr int kStandard57600 = 57600;

constexpr int kBaudRateCount = 16;
constexpr int kDataBitsCount = 2;
constexpr int kStopBitsCount = 3;
constexpr int kParityCount = 5;

enum Parity { kParityNone = 0, kParityOdd = 1, kParityEven = 2, kParityMark = 3, kParitySpace = 4 };

// Table entries; callers check the index first.
int BaudRateAt(int index);
int DataBitsAt(int index);
double StopBitsAt(int index);
const char* ParityName(int parity); // "none", "odd", "even", "mark", "space"
char ParityLetter(int parity);      // N O E M S

// Lookups from values; -1 when the value is not in its table.
int BaudIndexOf(int baud);
// Sets the rate of a link: a table rate, or 57600 (index 11 at the standard
// rate); false for any other rate.
bool SetBaud(int baud, LinkSettings& link);
// "110, 300, ..., 256000, and 57600 for 57200" for messages and help.
std::string BaudRateList();
// The rate the tty runs at.
int LineRate(const LinkSettings& link);
int DataBitsIndexOf(int data_bits);
int StopBitsIndexOf(double stop_bits);
int ParityOf(const std::string& name); // a name above or its letter, any case

// Table index of the entry within 3 % of a measured rate (UARTs round the
// rate they can make), or -1.
int NearestBaudIndex(int baud);

bool IsValid(const LinkSettings& link);

// Bits on the wire per character: start, data, parity, stop (1.5 counts 2).
int BitsPerCharacter(const LinkSettings& link);

// "9600 8N1", "19200 7E1.5"
std::string Describe(const LinkSettings& link);

// The first setting two links on one line disagree on, as "the baud rate
// (19200 against 9600)"; empty when they agree.
std::string LinkDifference(const LinkSettings& a, const LinkSettings& b);

} // namespace fieldlink_tools
