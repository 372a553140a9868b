// The soak's checker against the log of a real run, altered as a faulty master
// would have stored its values: every alteration must fail the check, and the
// run as it was must pass.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/devicefile/device_file.h"
#include "tools/soak/soak_check.h"

namespace {

using Json = nlohmann::json;
using Calls = std::vector<Json>;

// Proves that the checker notices wrong values, by feeding it logs known to be wrong. Recorded
// loads a run's device and calls, an Alteration rewrites stored values in a copy of those calls,
// and Check writes the copy to a temporary directory beside the untouched replies, runs CheckSoak
// there and hands back its status and printed table. The alterations find channels by name in the
// run's own device and change the JSON in place. The unaltered runs go through the same path and
// must pass, so a failure can be put down to the alteration.
const std::string kCases = FIELDLINK_SOURCE_DIR "/tests/e2e/soak_cases/";

// The number of the channel with that name in the run's device.
int ChannelNamed(const fieldlink_tools::DeviceModel& device, const std::string& name) {
    for (size_t i = 0; i < device.notes.size(); ++i) {
        if (device.notes[i].name == name) {
            return static_cast<int>(i);
        }
    }
    // The test is marked failed but goes on, with -1 as the channel.
    ADD_FAILURE() << name << " is not a channel of the run's device";
    return -1;
}

// The stored pair of a channel in a call, or null.
Json* StoredOf(Json& call, int channel) {
    for (const char* list : {"stored", "texts"}) {
        // Asking first matters: operator[] on a call that isn't const would add a missing list as
        // null and so change the log.
        if (call.contains(list)) {
            for (auto& pair : call[list]) {
                if (pair[0].get<int>() == channel) {
                    // Points into the call itself, so writing through it alters the log; it holds
                    // only as long as the list isn't resized.
                    return &pair;
                }
            }
        }
    }
    return nullptr;
}

// Every call that stores both: the second stores what the first did.
void StoresOther(Calls& calls, int from, int to) {
    for (auto& call : calls) {
        Json* source = StoredOf(call, from);
        Json* target = StoredOf(call, to);
        // Calls that store just one of the two channels stay as they were.
        if (source != nullptr && target != nullptr) {
            (*target)[1] = (*source)[1];
        }
    }
}

// A device of the second station stores the value the first station's
// device stored last for the same channel.
void StoresOtherStation(Calls& calls, int channel) {
    Json first;
    for (auto& call : calls) {
        Json* pair = StoredOf(call, channel);
        if (pair == nullptr) {
            continue;
        }
        // A call that names no device counts as device 0. Until device 0 has stored the channel,
        // first is null and the other device's values are left alone.
        if (call.value("device", 0) == 0) {
            first = (*pair)[1];
        } else if (!first.is_null()) {
            (*pair)[1] = first;
        }
    }
}

// Each channel stores what the call before that stored it did.
void StoresPollBefore(Calls& calls, const std::vector<int>& channels) {
    std::map<int, Json> before;
    for (auto& call : calls) {
        for (int channel : channels) {
            Json* pair = StoredOf(call, channel);
            if (pair == nullptr) {
                continue;
            }
            // The true value is copied before it is overwritten, so the shift stays at one poll:
            // 5, 6, 7 becomes 5, 5, 6. Remembering the altered value instead would give 5, 5, 5.
            const Json now = (*pair)[1];
            if (before.count(channel) != 0) {
                (*pair)[1] = before[channel];
            }
            before[channel] = now;
        }
    }
}

struct Alteration {
    const char* what;
    const char* run; // under tests/e2e/soak_cases
    // Gets the device because channel numbers can be looked up only once the test has loaded the
    // run.
    std::function<void(const fieldlink_tools::DeviceModel&, Calls&)> alter;
};

// GoogleTest finds this through the argument's namespace and prints the text instead of the
// struct's raw bytes.
void PrintTo(const Alteration& a, std::ostream* out) {
    *out << a.what;
}

// The check's exit status and table for the run's logs with the calls given.
int Check(const std::string& logs, const fieldlink_tools::DeviceModel& device, const Calls& calls,
          std::string& table) {
    // A writable array, since mkdtemp puts the real name in place of the X's.
    char dir[] = "/tmp/fieldlink-soak-altered-XXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    {
        // The inner block closes the streams, so both files are fully written before the checker
        // opens them.
        std::ifstream replies(logs + "/replies.jsonl");
        std::ofstream(std::string(dir) + "/replies.jsonl") << replies.rdbuf();
        std::ofstream out(std::string(dir) + "/calls.jsonl");
        for (const auto& call : calls) {
            out << call.dump() << "\n";
        }
    }
    fieldlink_soak::SoakRun run;
    run.dir = dir;
    std::ifstream settings(logs + "/run.json");
    // A run that doesn't give its number of stations had one.
    run.stations = Json::parse(settings).value("stations", 1);
    std::FILE* out = std::tmpfile();
    const int status = fieldlink_soak::CheckSoak(device, run, out);
    // The stream was just written to and must be repositioned before it may be read.
    std::rewind(out);
    table.clear();
    char chunk[512];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, out)) > 0;) {
        table.append(chunk, n);
    }
    std::fclose(out);
    // rmdir removes only an empty directory, so the files go first.
    std::remove((std::string(dir) + "/replies.jsonl").c_str());
    std::remove((std::string(dir) + "/calls.jsonl").c_str());
    rmdir(dir);
    return status;
}

// A recorded run: its device and its calls.
struct Recorded {
    explicit Recorded(const std::string& name) : dir(kCases + name) {
        std::string error;
        // EXPECT rather than ASSERT, which returns from the function and can't be used in a
        // constructor.
        EXPECT_TRUE(fieldlink_tools::LoadDeviceFile(dir + "/device.json", device, error)) << error;
        std::ifstream in(dir + "/calls.jsonl");
        for (std::string line; std::getline(in, line);) {
            calls.push_back(Json::parse(line));
        }
        // A log without calls would give the checker nothing to find wrong.
        EXPECT_FALSE(calls.empty());
    }
    std::string dir;
    fieldlink_tools::DeviceModel device;
    Calls calls;
};

class AlteredLog : public ::testing::TestWithParam<Alteration> {};

TEST(RecordedLog, RunsAsTheyWerePass) {
    for (const char* name : {"proof-run", "proof-run-two-stations"}) {
        const Recorded run(name);
        std::string table;
        EXPECT_EQ(Check(run.dir, run.device, run.calls, table), 0) << name << "\n" << table;
    }
}

TEST_P(AlteredLog, FailsTheCheck) {
    const Recorded run(GetParam().run);
    Calls altered = run.calls;
    GetParam().alter(run.device, altered);
    // Two channels may hold equal values throughout a run; swapping them would then prove nothing.
    ASSERT_NE(altered, run.calls) << "the alteration changed nothing";
    std::string table;
    EXPECT_EQ(Check(run.dir, run.device, altered, table), 1) << table;
    EXPECT_NE(table.find("wrong values stored (must be 0)"), std::string::npos);
    // The status alone could come from another finding, so the row itself must not show 0. The
    // spaces repeat the checker's column layout and have to follow it when it changes.
    EXPECT_EQ(table.find("wrong values stored (must be 0)                      0\n"),
              std::string::npos)
        << table;
}

using Device = fieldlink_tools::DeviceModel;

// In the StoresOther cases the first channel named is the source and the second is the one
// falsified.
INSTANTIATE_TEST_SUITE_P(
    FaultyMasters, AlteredLog,
    ::testing::Values(
        Alteration{"coil 7 stores coil 1's bit", "proof-run",
                   [](const Device& d, Calls& c) {
                       StoresOther(c, ChannelNamed(d, "c1"), ChannelNamed(d, "c7"));
                   }},
        Alteration{"input 5 stores input 0's", "proof-run",
                   [](const Device& d, Calls& c) {
                       StoresOther(c, ChannelNamed(d, "d0"), ChannelNamed(d, "d5"));
                   }},
        Alteration{"coils store the reply from one poll earlier", "proof-run",
                   [](const Device& d, Calls& c) {
                       StoresPollBefore(c, {ChannelNamed(d, "c0"), ChannelNamed(d, "c1"),
                                            ChannelNamed(d, "c7"), ChannelNamed(d, "c20"),
                                            ChannelNamed(d, "c21")});
                   }},
        Alteration{
            "a bit of a register from one poll earlier", "proof-run",
            [](const Device& d, Calls& c) { StoresPollBefore(c, {ChannelNamed(d, "h9b")}); }},
        Alteration{"a float stores its neighbour's value", "proof-run",
                   [](const Device& d, Calls& c) {
                       StoresOther(c, ChannelNamed(d, "f320"), ChannelNamed(d, "f322"));
                   }},
        Alteration{
            "a text from one poll earlier", "proof-run",
            [](const Device& d, Calls& c) { StoresPollBefore(c, {ChannelNamed(d, "t200")}); }},
        Alteration{"a byte of a byte-addressed area stores the other byte", "proof-run",
                   [](const Device& d, Calls& c) {
                       StoresOther(c, ChannelNamed(d, "hb240"), ChannelNamed(d, "hb241"));
                   }},
        Alteration{
            "a value of one station stored in another's device", "proof-run-two-stations",
            [](const Device& d, Calls& c) { StoresOtherStation(c, ChannelNamed(d, "h0")); }}));

} // namespace
