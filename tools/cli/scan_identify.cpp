/*
 * Asks a station what it is with two kinds of Modbus request, sent as raw frames over the open
 * line, and returns the answers as lines of text. Identify runs the server ID report first and the
 * device identification after it. Both go through Exchange, which adds and checks the CRC. Both
 * also turn a failure into a line of text, so a station that refuses one request is still asked
 * the other.
 */
#include "tools/cli/scan_identify.h"

#include <cstdint>
#include <cstdio>

#include "protocol/crc16.h"

namespace fieldlink_cli {

namespace {

using Frame = std::vector<unsigned char>;

constexpr unsigned char kReportServerId = 17;
constexpr unsigned char kEncapsulated = 43;
constexpr unsigned char kDeviceIdentification = 14;
constexpr unsigned char kIllegalFunction = 1;
constexpr int kMaxFrame = 256;
// a station that keeps saying "more follows" is not asked forever
constexpr int kMaxIdentificationRequests = 8;

const char* const kObjectNames[] = {"vendor",  "product code", "revision",        "vendor URL",
                                    "product", "model",        "user application"};

std::string Hex(const unsigned char* bytes, size_t count) {
    std::string text;
    char byte[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(byte, sizeof byte, "%s%02X", text.empty() ? "" : " ", bytes[i]);
        text += byte;
    }
    return text;
}

// Printable ASCII as it is, every other byte as '.'.
std::string Printable(const unsigned char* bytes, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text.push_back(bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.');
    }
    return text;
}

// One request and its reply, CRC checked; false with what went wrong.
bool Exchange(ICommunication& line, Frame request, int timeout_ms, Frame& reply,
              std::string& problem) {
    const uint16_t crc = OrvaDrivers::ModbusCrc(request.data(), static_cast<int>(request.size()));
    // Modbus sends the CRC low byte first, unlike its other 16-bit values.
    request.push_back(static_cast<unsigned char>(crc & 0xFF));
    request.push_back(static_cast<unsigned char>(crc >> 8));
    // Bytes left from an earlier exchange would otherwise be read as part of this reply.
    line.ClearBuffer();
    int length = static_cast<int>(request.size());
    if (line.SendData(request.data(), length, timeout_ms) <= 0) {
        problem = "could not send";
        return false;
    }
    unsigned char buffer[kMaxFrame];
    int count = kMaxFrame;
    const int got = line.RecvDataByLength(buffer, count, timeout_ms);
    if (got <= 0) {
        problem = got == 0 ? "no reply" : "receive error";
        return false;
    }
    // Station, function, one more byte and the CRC make 5, the length of an exception reply.
    // Requiring them leaves at least 3 bytes once the CRC is cut, so callers can read reply[1] and
    // reply[2] without a size check. Comparing the function code is left to them.
    if (got < 5 || buffer[0] != request[0] ||
        OrvaDrivers::ModbusCrc(buffer, got - 2) !=
            static_cast<uint16_t>(buffer[got - 2] | buffer[got - 1] << 8)) {
        problem = "no valid reply (" + Hex(buffer, static_cast<size_t>(got)) + ")";
        return false;
    }
    reply.assign(buffer, buffer + got - 2);
    return true;
}

// "not supported (exception 1)" or "exception 2"; empty for a normal reply.
std::string ExceptionText(const Frame& reply, unsigned char function) {
    // An exception repeats the function with its top bit set: 17 comes back as 145, and the
    // exception code follows in the third byte.
    if (reply[1] != (function | 0x80)) {
        return std::string();
    }
    const std::string code = "exception " + std::to_string(reply[2]);
    return reply[2] == kIllegalFunction ? "not supported (" + code + ")" : code;
}

std::string ReportServerId(ICommunication& line, int station, int timeout_ms) {
    Frame reply;
    std::string problem;
    const std::string label = "report server ID (function 17): ";
    if (!Exchange(line, {static_cast<unsigned char>(station), kReportServerId}, timeout_ms, reply,
                  problem)) {
        return label + problem;
    }
    const std::string exception = ExceptionText(reply, kReportServerId);
    if (!exception.empty()) {
        return label + exception;
    }
    // The byte count comes from the station, so it is compared with what arrived before the data
    // is read: a count of 10 needs 13 bytes.
    if (reply[1] != kReportServerId || reply.size() < 3u + reply[2]) {
        return label + "a reply of another shape: " + Hex(reply.data(), reply.size());
    }
    const unsigned char* data = reply.data() + 3;
    const size_t count = reply[2];
    return label + Hex(data, count) + " (\"" + Printable(data, count) + "\")";
}

// Objects of one reply, appended as "vendor: ACME"; false when the reply is
// cut short. `next` is the object to ask for next, 0 when none follow.
bool ReadObjects(const Frame& reply, std::vector<std::string>& lines, int& next) {
    // station, 43, 14, read code, conformity, more follows, next id, count
    if (reply.size() < 8) {
        return false;
    }
    // The next id counts only when the more-follows byte is 0xFF; otherwise 0 ends the caller's
    // loop.
    next = reply[5] == 0xFF ? reply[6] : 0;
    size_t at = 8;
    for (int object = 0; object < reply[7]; ++object) {
        // The id and length bytes must be there first, then the text they announce. An object at 8
        // with length 4 ends at 14, where the next one begins. Objects read before a cut stay in
        // lines.
        if (at + 2 > reply.size() || at + 2 + reply[at + 1] > reply.size()) {
            return false;
        }
        const int id = reply[at];
        const size_t length = reply[at + 1];
        // Ids from 7 up have no name in the table and are shown by number.
        const std::string name = id < 7 ? kObjectNames[id] : "object " + std::to_string(id);
        lines.push_back("  " + name + ": " + Printable(reply.data() + at + 2, length));
        at += 2 + length;
    }
    return true;
}

std::vector<std::string> DeviceIdentification(ICommunication& line, int station, int timeout_ms) {
    const std::string label = "device identification (function 43/14): ";
    std::vector<std::string> lines;
    // The first request starts at object 0; each reply sets the id for the one after it.
    int next = 0;
    for (int request = 0; request < kMaxIdentificationRequests; ++request) {
        Frame reply;
        std::string problem;
        // read code 1: the basic objects, vendor, product code and revision
        if (!Exchange(line,
                      {static_cast<unsigned char>(station), kEncapsulated, kDeviceIdentification, 1,
                       static_cast<unsigned char>(next)},
                      timeout_ms, reply, problem)) {
            // Inserted in front because objects of earlier replies may already be in lines; they
            // are kept below the problem.
            lines.insert(lines.begin(), label + problem);
            return lines;
        }
        const std::string exception = ExceptionText(reply, kEncapsulated);
        if (!exception.empty()) {
            lines.insert(lines.begin(), label + exception);
            return lines;
        }
        if (reply[1] != kEncapsulated || reply[2] != kDeviceIdentification ||
            !ReadObjects(reply, lines, next)) {
            lines.insert(lines.begin(),
                         label + "a reply of another shape: " + Hex(reply.data(), reply.size()));
            return lines;
        }
        if (next == 0) {
            break;
        }
    }
    // Added last, once no problem line is needed in its place; the objects stand on their own
    // lines, so the label drops its trailing space.
    lines.insert(lines.begin(), label.substr(0, label.size() - 1));
    return lines;
}

} // namespace

std::vector<std::string> Identify(ICommunication& line, int station, int timeout_ms) {
    std::vector<std::string> lines{ReportServerId(line, station, timeout_ms)};
    for (auto& text : DeviceIdentification(line, station, timeout_ms)) {
        lines.push_back(std::move(text));
    }
    return lines;
}

} // namespace fieldlink_cli
