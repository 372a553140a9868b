// The soak's checker, given hand-written logs: it passes sound runs and
// counts each kind of finding it exists for.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "tools/devicefile/device_file.h"
#include "tools/soak/soak_check.h"

namespace {

// Holding registers 0..9 at one generation: register a holds a << 8 | 7.
constexpr const char* kBlockRequest = "01 03 00 00 00 0A C5 CD";
constexpr const char* kBlockReply =
    "01 03 14 00 07 01 07 02 07 03 07 04 07 05 07 06 07 07 07 08 07 09 07 00 00";
// The same registers one generation on.
constexpr const char* kNextBlockReply =
    "01 03 14 00 08 01 08 02 08 03 08 04 08 05 08 06 08 07 08 08 08 09 08 00 00";
// Channels 8..13 of the soak device (h0 WUB, h1 WB, h2 DUB, h4 DB, h9 BT03,
// h9b BT12) as that reply gives them.
constexpr const char* kBlockStored = "[[8,7],[9,263],[10,34013959],[11,67568903],[12,0],[13,0]]";

// A request the station answered at_ms after the call began.
std::string Reply(long n, const std::string& fault, const std::string& request,
                  const std::string& reply, int at_ms = 10) {
    return "{\"n\":" + std::to_string(n) + ",\"gen\":7,\"fault\":\"" + fault + "\",\"request\":\"" +
           request + "\",\"reply\":\"" + reply + "\",\"sent\":\"" + reply +
           "\",\"at_ms\":" + std::to_string(at_ms) + "}\n";
}

// The same with the times both ends log: the reply began to go out at
// out_ms, in ms from the call's start.
std::string TimedReply(long n, const std::string& fault, const std::string& request,
                       const std::string& reply, double out_ms) {
    std::string line = Reply(n, fault, request, reply, static_cast<int>(out_ms) + 1);
    line.insert(line.size() - 2, ",\"got_ms\":0,\"out_ms\":" + std::to_string(out_ms));
    return line;
}

// A collection call whose requests left the master at the times given.
std::string TimedCollect(const std::string& stored, const std::string& sent_ms) {
    return "{\"call\":1,\"kind\":\"collect\",\"rc\":0,\"first\":0,\"last\":2,\"start_ms\":0,"
           "\"sent_ms\":" +
           sent_ms + ",\"stored\":" + stored + "}\n";
}

std::string Collect(int rc, const std::string& stored, long last = 1) {
    return "{\"call\":1,\"kind\":\"collect\",\"rc\":" + std::to_string(rc) +
           ",\"first\":0,\"last\":" + std::to_string(last) + ",\"stored\":" + stored + "}\n";
}

// A collection call made while the line was away: it sent nothing.
std::string OnLostLine(int rc, const std::string& stored) {
    return "{\"call\":2,\"kind\":\"collect\",\"rc\":" + std::to_string(rc) +
           ",\"line_lost\":true,\"first\":1,\"last\":1,\"stored\":" + stored + "}\n";
}

std::string WriteWord(int value) {
    return "{\"call\":1,\"kind\":\"write\",\"rc\":0,\"first\":0,\"last\":1,\"channel\":21,"
           "\"value\":" +
           std::to_string(value) + "}\n";
}

struct CheckCase {
    const char* what;
    std::string replies;
    std::string calls;
    const char* row; // the figure the case is about
    long figure;
    int exit_status;
};

void PrintTo(const CheckCase& c, std::ostream* out) {
    *out << c.what;
}

// The number at the end of the table row that starts with the label.
long Figure(const std::string& table, const std::string& label) {
    const size_t at = table.find("  " + label);
    if (at == std::string::npos) {
        return -1;
    }
    const size_t end = table.find('\n', at);
    const std::string row = table.substr(at, end - at);
    return std::stol(row.substr(row.find_last_of(' ') + 1));
}

// What the checker printed to the file, which is closed.
std::string ReadAll(std::FILE* out) {
    std::rewind(out);
    std::string table;
    char chunk[512];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, out)) > 0;) {
        table.append(chunk, n);
    }
    std::fclose(out);
    return table;
}

class SoakCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(SoakCheck, CountsWhatTheLogsShow) {
    const CheckCase& c = GetParam();
    char dir[] = "/tmp/fieldlink-soak-check-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::ofstream(std::string(dir) + "/replies.jsonl") << c.replies;
    std::ofstream(std::string(dir) + "/calls.jsonl") << c.calls;
    fieldlink_tools::DeviceModel device;
    std::string error;
    ASSERT_TRUE(fieldlink_tools::LoadDeviceFile(
        FIELDLINK_SOURCE_DIR "/tests/e2e/soak_cases/hand-written-device.json", device, error))
        << error;
    fieldlink_soak::SoakRun run;
    run.dir = dir;
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    const int status = fieldlink_soak::CheckSoak(device, run, out);
    const std::string table = ReadAll(out);
    std::remove((std::string(dir) + "/replies.jsonl").c_str());
    std::remove((std::string(dir) + "/calls.jsonl").c_str());
    rmdir(dir);
    EXPECT_EQ(Figure(table, c.row), c.figure) << table;
    EXPECT_EQ(status, c.exit_status) << table;
}

INSTANTIATE_TEST_SUITE_P(
    Findings, SoakCheck,
    ::testing::Values(
        CheckCase{"sound", Reply(1, "none", kBlockRequest, kBlockReply), Collect(0, kBlockStored),
                  "wrong values stored (must be 0)", 0, 0},
        CheckCase{"noise after a sound frame may be taken",
                  Reply(1, "noise_after", kBlockRequest, kBlockReply), Collect(0, kBlockStored),
                  "wrong values stored (must be 0)", 0, 0},
        CheckCase{"a value another reply held", Reply(1, "none", kBlockRequest, kBlockReply),
                  Collect(0, "[[8,6],[9,263],[10,34013959],[11,67568903],[12,0],[13,0]]"),
                  "wrong values stored (must be 0)", 1, 1},
        CheckCase{"values from a reply with a bad CRC",
                  Reply(1, "bad_crc", kBlockRequest, kBlockReply), Collect(0, kBlockStored),
                  "wrong values stored (must be 0)", 6, 1},
        CheckCase{"a late reply taken for its own request",
                  Reply(1, "late_beyond", kBlockRequest, kBlockReply, 130),
                  Collect(0, kBlockStored), "wrong values stored (must be 0)", 0, 0},
        CheckCase{"a late reply taken by the retry after it",
                  Reply(1, "late_beyond", kBlockRequest, kBlockReply, 130) +
                      Reply(2, "none", kBlockRequest, kNextBlockReply, 135),
                  // h9b (bit 12) is 0 in both
                  Collect(0, kBlockStored, 2), "wrong values stored (must be 0)", 5, 1},
        // the master's guard waits two time-outs (200 ms) after a failed
        // request before it sends again
        CheckCase{"a retry takes a late reply that came within two time-outs",
                  TimedReply(1, "late_beyond", kBlockRequest, kBlockReply, 190) +
                      TimedReply(2, "none", kBlockRequest, kNextBlockReply, 215),
                  TimedCollect(kBlockStored, "[0,200]"), "wrong values stored (must be 0)", 5, 1},
        CheckCase{"a retry takes a late reply that came past two time-outs",
                  TimedReply(1, "late_beyond", kBlockRequest, kBlockReply, 201) +
                      TimedReply(2, "none", kBlockRequest, kNextBlockReply, 215),
                  TimedCollect(kBlockStored, "[0,200]"),
                  "late replies past two time-outs taken by a retry (no master can tell)", 5, 0},
        CheckCase{"a call on a lost line that fails", Reply(1, "none", kBlockRequest, kBlockReply),
                  Collect(0, kBlockStored) + OnLostLine(1006, "[]"),
                  "calls done although the line was away (must be 0)", 0, 0},
        CheckCase{"a call on a lost line that reports done",
                  Reply(1, "none", kBlockRequest, kBlockReply),
                  Collect(0, kBlockStored) + OnLostLine(0, "[]"),
                  "calls done although the line was away (must be 0)", 1, 1},
        CheckCase{"a call on a lost line that stores a value",
                  Reply(1, "none", kBlockRequest, kBlockReply),
                  Collect(0, kBlockStored) + OnLostLine(1006, "[[8,7]]"),
                  "wrong values stored (must be 0)", 1, 1},
        CheckCase{"a good reply with one value not stored",
                  Reply(1, "none", kBlockRequest, kBlockReply),
                  Collect(0, "[[8,7],[9,263],[10,34013959],[11,67568903],[12,0]]"),
                  "values lost (must be 0)", 1, 1},
        CheckCase{"a good reply that came after the time-out (100 ms)",
                  Reply(1, "none", kBlockRequest, kBlockReply, 150), Collect(1004, "[]"),
                  "values lost (must be 0)", 0, 0},
        CheckCase{"a write where it was meant",
                  Reply(1, "none", "01 06 03 E8 00 05 00 00", "01 06 03 E8 00 05 00 00"),
                  WriteWord(5), "writes off target (must be 0)", 0, 0},
        CheckCase{"a write one register off",
                  Reply(1, "none", "01 06 03 E9 00 05 00 00", "01 06 03 E9 00 05 00 00"),
                  WriteWord(5), "writes off target (must be 0)", 2, 1},
        CheckCase{"a write during collection",
                  Reply(1, "none", "01 06 03 E8 00 05 00 00", "01 06 03 E8 00 05 00 00"),
                  Collect(1004, "[]"), "writes off target (must be 0)", 1, 1},
        CheckCase{"a request the station never logged",
                  Reply(1, "none", kBlockRequest, kBlockReply), Collect(0, kBlockStored, 2),
                  "requests missing from the station's log (must be 0)", 1, 1}));

// Logs of real runs that showed a fault, each with the device it polled.
struct LoggedCase {
    const char* dir; // under tests/e2e/soak_cases
    const char* row;
    long figure;
};

void PrintTo(const LoggedCase& c, std::ostream* out) {
    *out << c.dir;
}

class LoggedRun : public ::testing::TestWithParam<LoggedCase> {};

TEST_P(LoggedRun, FailsTheCheck) {
    const LoggedCase& c = GetParam();
    const std::string dir = std::string(FIELDLINK_SOURCE_DIR "/tests/e2e/soak_cases/") + c.dir;
    fieldlink_tools::DeviceModel device;
    std::string error;
    ASSERT_TRUE(fieldlink_tools::LoadDeviceFile(dir + "/device.json", device, error)) << error;
    fieldlink_soak::SoakRun run;
    run.dir = dir;
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    const int status = fieldlink_soak::CheckSoak(device, run, out);
    const std::string table = ReadAll(out);
    EXPECT_EQ(Figure(table, c.row), c.figure) << table;
    EXPECT_EQ(status, 1) << table;
}

INSTANTIATE_TEST_SUITE_P(Regressions, LoggedRun,
                         ::testing::Values(
                             // A loaded machine: the station read the request 68 ms after it left
                             // and timed its late reply from then; the line's relay held the reply
                             // past the guard's quiet time, and the retry took it.
                             LoggedCase{"retry-takes-late-reply", "wrong values stored (must be 0)",
                                        1}));

} // namespace
