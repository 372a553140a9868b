#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "coder/datacoder.h"
#include "regmap/area_kind.h"
#include "regmap/data_type_codes.h"
#include "tests/plugin/driver_rig.h"

namespace plugin_test {
namespace {

using namespace OrvaDrivers;

// Every channel operation the driver calls, in order, with what it stores.
class RecordingRtdb : public MemoryRtdb {
public:
    int GetValueTypeByChannel(int channel, DATATYPE& type) override {
        // The base call comes first because it fills in the type; logging the result code as well
        // makes a failed lookup part of the comparison.
        const int result = MemoryRtdb::GetValueTypeByChannel(channel, type);
        Note("type", channel, std::to_string(type) + " " + std::to_string(result));
        return result;
    }
    int SetValueByChannel(int channel, int value) override {
        Note("int", channel, std::to_string(value));
        return MemoryRtdb::SetValueByChannel(channel, value);
    }
    int SetValueByChannel(int channel, double value) override {
        char exact[64];
        // Hexadecimal floating point keeps every bit, so two doubles that differ only in the last
        // place give different log lines. std::to_string would print 0.0000001 and 0.0000002 both
        // as 0.000000.
        std::snprintf(exact, sizeof exact, "%a", value);
        Note("double", channel, exact);
        return MemoryRtdb::SetValueByChannel(channel, value);
    }
    int SetValueByChannel(int channel, std::string& value) override {
        // Noted before the base call, which takes the text by non-const reference and so may
        // change it.
        Note("text", channel, value);
        return MemoryRtdb::SetValueByChannel(channel, value);
    }

    std::vector<std::string> Take() {
        std::vector<std::string> taken;
        // Swapping leaves log_ empty, so the next decode starts a fresh list and nothing from one
        // path leaks into the other's.
        taken.swap(log_);
        return taken;
    }

private:
    void Note(const char* what, int channel, const std::string& detail) {
        log_.push_back(std::string(what) + " " + std::to_string(channel) + " " + detail);
    }
    std::vector<std::string> log_;
};

// One area read with `read_code`, rules of kind `kind` over 0..199 and of
// another kind over 200..379, nothing above; every code at an even and an odd
// address, a second area's channel among them.
BlobDevice EveryCodeDevice(uint32_t kind, uint32_t read_code, int order, std::mt19937& random) {
    BlobDevice device;
    // The dword and float orders run in opposite directions (0 with 3, 1 with 2), so they are
    // never equal and a mix-up of the two can show. The two string settings take all four
    // combinations: order 2 gives encoding 0 and string order 1.
    device.property.word_format = static_cast<uint8_t>(order % 2);
    device.property.dword_format = static_cast<uint8_t>(order);
    device.property.float_format = static_cast<uint8_t>(3 - order);
    device.property.string_encoding = static_cast<uint8_t>(order % 2);
    device.property.string_order = static_cast<uint8_t>(order / 2);
    testbed::BlobArea area = SimpleArea("A", read_code, 16, kind, 4000);
    // Adding 5 modulo 13 can never give the same kind back, so the two rules always differ: kind 9
    // is followed by (9 + 5) % 13 = 1.
    area.rules = {testbed::MakeRule(0, 199, 1.0, 0, 0, kind),
                  testbed::MakeRule(200, 379, 1.0, 0, 0, (kind + 5) % 13)};
    device.areas.push_back(area);
    device.areas.push_back(SimpleArea("B", 3, 16, kKindWords));
    int32_t address = 0;
    // Starts one below code 0 and ends one past kCodeDouble, so codes outside that span must also
    // be treated alike by both paths.
    for (int code = -1; code <= kCodeDouble + 1; ++code) {
        for (int i = 0; i < 2; ++i) {
            device.channels.push_back(MakeChannel(0, address, code, 5 + i));
            // A step of 1 or 3 flips the parity of the address and 2 keeps it. Values wider than
            // the step overlap their neighbour, so channels cannot be assumed to lie end to end.
            address += 1 + static_cast<int32_t>(random() % 3);
        }
        if (code == kCodeU8) {
            // The address is not advanced, so the next channel of area 0 gets the same one. This
            // channel sits in the middle of the list, which means an index range over area 0 can
            // contain a channel of another area.
            device.channels.push_back(MakeChannel(1, address, kCodeU16)); // another area
        }
    }
    device.channels.push_back(MakeChannel(0, 400, 3)); // no rule covers it
    return device;
}

// A checked reply as the response check leaves it: the cursor on the data.
void LoadReply(DataCoder& reply, const Bytes& data) {
    // Runs at each load because the tests reuse one coder for many replies.
    reply.ReadyEncode();
    // Laid out like the start of a Modbus RTU reply: station, function, byte count. The three
    // bytes are read back and dropped below, so function 3 serves for coil data too.
    const unsigned char head[3] = {1, 3, static_cast<unsigned char>(data.size())};
    reply.Write(head, 3);
    reply.Write(data.data(), static_cast<int>(data.size()));
    unsigned char skipped[3];
    reply.Read(skipped, 3);
}

// The stores of block b decoded from data, loaded into reply, by the coder
// path and by the plan; both are taken from db, the coder path's first.
std::pair<std::vector<std::string>, std::vector<std::string>>
BothPaths(Driver& driver, RecordingRtdb& db, size_t b, CollectDynBlock& block, DataCoder& reply,
          const Bytes& data, int* now) {
    // Channels and settings are copies because ExplainCollectData takes them by non-const
    // reference; a change made there cannot reach the driver state that the plan uses afterwards.
    std::vector<Channel> channels = driver.GetChannels();
    Property settings = driver.GetProperty();
    LoadReply(reply, data);
    driver.ExplainCollectData(channels, now, settings, block, reply);
    std::vector<std::string> cursor = db.Take();
    // The first decode has moved the cursor, so the same bytes are loaded again. The plan is
    // chosen by index, so b must be the position of this very block in GetBlocks().
    LoadReply(reply, data);
    driver.ExplainPlannedData(b, now, reply);
    return {cursor, db.Take()};
}

// Every text under the first rule of a register kind lies whole inside the
// reply of its block: the byte an odd address skips and an odd last byte
// included.
void ExpectTextsInsideTheirBlocks(const Driver& driver, uint32_t kind) {
    if (LayoutOf(kind).text_units != TextUnits::Registers) {
        return;
    }
    for (const CollectDynBlock& block : driver.GetBlocks()) {
        int32_t first = 0;
        int32_t last = 0;
        // Yields the first and last channel index of the block, both inclusive; a block without
        // such a range has nothing to check.
        if (!BlockChannelRange(block, driver.GetChannels().size(), first, last)) {
            continue;
        }
        for (int32_t i = first; i <= last; ++i) {
            const Channel& channel = driver.GetChannels()[static_cast<size_t>(i)];
            // The index range may hold foreign channels, so this keeps only referenced texts of
            // area 0 under the first rule (addresses up to 199) that do not start before the
            // block.
            if (channel.data_type != kCodeText || channel.area != 0 || channel.address > 199 ||
                channel.referenced != 1 || channel.physical_address < block.addresses.front()) {
                continue;
            }
            const int64_t late = StartsLate(kind, kCodeText, (channel.address & 1) != 0) ? 1 : 0;
            // Byte offset just past the text, counted from the start of the block. With a block at
            // 10 and a 5-byte text at 13 that starts one byte late, it is 2 * 3 + 1 + 5 = 12, so
            // the block needs at least 6 registers.
            const int64_t end = 2 * (int64_t{channel.physical_address} - block.addresses.front()) +
                                late + channel.string_length;
            EXPECT_LE(end, 2 * int64_t{block.length})
                << "text channel " << i << " at " << channel.address << " kind " << kind;
        }
    }
}

// The decode plan and the coder's cursor path store the same values through
// the same calls, for every code, byte order and rule kind, over random replies.
TEST(DecodePlan, AgreesWithTheCoderPath) {
    // The fixed seed repeats the same devices, flags and replies on every run, so a failure can be
    // reproduced.
    std::mt19937 random(20261218);
    int compared = 0;
    // The bound is inclusive, so kKindCount itself is tried as a kind too.
    for (uint32_t kind = 0; kind <= kKindCount; ++kind) {
        for (uint32_t read_code : {1u, 3u}) {
            for (int order = 0; order < 4; ++order) {
                SCOPED_TRACE(testing::Message()
                             << "kind " << kind << " read " << read_code << " order " << order);
                const BlobDevice device = EveryCodeDevice(kind, read_code, order, random);
                RecordingRtdb db;
                Driver driver("dev");
                // The adapter must be in place before InitDevice, which answers kResultNoDatabase
                // without one. It points at db, which is declared before the driver and therefore
                // destroyed after it.
                driver.SetRtdb(new CDevRtdb(&db));
                const Bytes blob = testbed::WriteBlob(device);
                ASSERT_EQ(driver.InitDevice(blob.data(), static_cast<int>(blob.size())),
                          kResultDone);
                for (size_t i = 0; i < device.channels.size(); ++i) {
                    // The database types rotate by channel index while codes come mostly in pairs,
                    // so the two channels of a pair get different types.
                    db.ConfigureChannel(static_cast<int>(i), i % 3 == 0   ? DT_INT
                                                             : i % 3 == 1 ? DT_DOUBLE
                                                                          : DT_TEXT);
                }
                FakeSerial line;
                ASSERT_EQ(driver.UpdataCommunication(&line), kResultDone);
                std::vector<int> planned(device.channels.size());
                for (int& flag : planned) {
                    // About one channel in five is left out when the blocks are planned.
                    flag = random() % 5 == 0 ? 0 : 1;
                }
                ASSERT_EQ(driver.ChannelRefChange(planned.data(), static_cast<int>(planned.size())),
                          kResultDone);
                const Property property = driver.GetProperty();
                // The stored dword and float orders count from 0, while formats 0 and 1 are the
                // 16-bit ones, hence the added 2. For order 1 the coder gets word format 1, dword
                // format 1 + 2 = 3 and float format 2 + 2 = 4.
                DataCoder reply(nullptr, static_cast<datafmt>(property.word_format),
                                static_cast<datafmt>(property.dword_format + 2),
                                static_cast<datafmt>(property.float_format + 2));
                for (size_t b = 0; b < driver.GetBlocks().size(); ++b) {
                    CollectDynBlock block = driver.GetBlocks()[b];
                    const bool bits = read_code == 1;
                    // Bits are rounded up to whole bytes, so 17 of them take (17 + 7) / 8 = 3; a
                    // register takes two.
                    const size_t bytes =
                        static_cast<size_t>(bits ? (block.length + 7) / 8 : 2 * block.length);
                    for (int round = 0; round < 8; ++round) {
                        Bytes data(bytes);
                        for (unsigned char& byte : data) {
                            // About a third of the bytes are forced to ASCII digits, 0x30 to 0x39.
                            // Both halves of such a byte are also valid BCD digits, so numeric
                            // text and valid BCD turn up more often than in purely random data.
                            byte = static_cast<unsigned char>(
                                random() % 3 == 0 ? 0x30 + random() % 10 : random());
                        }
                        std::vector<int> now(planned.size());
                        for (int& flag : now) {
                            // Drawn separately from the planning flags, so a channel that was
                            // planned may be off now and one left out of the plan may be on.
                            flag = random() % 6 == 0 ? 0 : 1;
                        }
                        const auto [cursor, plan] =
                            BothPaths(driver, db, b, block, reply, data, now.data());
                        ASSERT_EQ(plan, cursor) << "block " << b << " round " << round;
                        // An empty log on both sides is equal as well, so only rounds that
                        // recorded a call are counted; the check after the loops fails if there
                        // were none.
                        compared += cursor.empty() ? 0 : 1;
                    }
                }
                if (read_code == 3) {
                    ExpectTextsInsideTheirBlocks(driver, kind);
                }
            }
        }
    }
    EXPECT_GT(compared, 0);
}

// Long runs of one kind of value (coils, then registers of one code) store
// as the coder's cursor does, references switched off inside a run, a run
// cut by a short reply included. A coil left out after `gap_after` channels
// makes the run behind it start inside a byte; 400 coils unpack in more than
// one piece.
TEST(DecodePlan, RunsOfOneReadAgreeWithTheCoderPath) {
    std::mt19937 random(20261220);
    struct RunCase {
        uint32_t read_code;
        uint32_t kind;
        int code;
        int channels;
        int gap_after;
    };
    const RunCase cases[] = {{1, kKindCoils, kCodeBitOfBitArea, 77, 0},
                             {1, kKindCoils, kCodeBitOfBitArea, 400, 10},
                             {3, kKindWords, kCodeS16, 60, 0},
                             {3, kKindWords, kCodeBcd32, 30, 0}};
    int compared = 0;
    for (const RunCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "read " << c.read_code << " code " << c.code);
        BlobDevice device;
        device.areas.push_back(SimpleArea("A", c.read_code, 16, c.kind, 2000));
        const int step = c.code == kCodeBcd32 ? 2 : 1;
        for (int i = 0; i < c.channels; ++i) {
            const int gap = c.gap_after > 0 && i >= c.gap_after ? 1 : 0;
            device.channels.push_back(MakeChannel(0, i * step + gap, c.code));
        }
        RecordingRtdb db;
        Driver driver("dev");
        driver.SetRtdb(new CDevRtdb(&db));
        const Bytes blob = testbed::WriteBlob(device);
        ASSERT_EQ(driver.InitDevice(blob.data(), static_cast<int>(blob.size())), kResultDone);
        for (int i = 0; i < c.channels; ++i) {
            db.ConfigureChannel(i, i % 7 == 3 ? DT_DOUBLE : DT_INT);
        }
        FakeSerial line;
        ASSERT_EQ(driver.UpdataCommunication(&line), kResultDone);
        std::vector<int> all(static_cast<size_t>(c.channels), 1);
        ASSERT_EQ(driver.ChannelRefChange(all.data(), c.channels), kResultDone);
        ASSERT_EQ(driver.GetBlocks().size(), 1u);
        CollectDynBlock block = driver.GetBlocks()[0];
        const size_t bytes =
            static_cast<size_t>(c.read_code == 1 ? (block.length + 7) / 8 : 2 * block.length);
        DataCoder reply;
        for (size_t held : {bytes, bytes / 2}) {
            Bytes data(held);
            for (unsigned char& byte : data) {
                byte = static_cast<unsigned char>(random());
            }
            std::vector<int> now(all.size());
            for (int& flag : now) {
                flag = random() % 4 == 0 ? 0 : 1;
            }
            const auto [cursor, plan] = BothPaths(driver, db, 0, block, reply, data, now.data());
            ASSERT_EQ(plan, cursor) << held << " bytes held";
            compared += cursor.empty() ? 0 : 1;
        }
    }
    EXPECT_EQ(compared, 8);
}

// Values of many reads interleaved channel by channel (a block read a run of
// one read at a time, then stored) store as the coder's cursor does, in
// channel order: a whole and a cut reply, the wire's byte orders and others,
// every read in both forms. Reply bytes near a float's exponent of 1 to 100
// make a float's integer form round.
TEST(DecodePlan, InterleavedReadsAgreeWithTheCoderPath) {
    std::mt19937 random(20270104);
    constexpr int kCodes[] = {kCodeU16, 3,        11,         kCodeS16,   kCodeBcd16, kCodeU32,
                              0,        kCodeS32, kCodeFloat, kCodeBcd32, kCodeText,  15};
    constexpr unsigned char kNearOne[] = {0x3F, 0x40, 0x41, 0x42, 0x80, 0xC0, 0x00, 0x99};
    int compared = 0;
    for (const int order : {0, 3}) {
        SCOPED_TRACE(testing::Message() << "order " << order);
        BlobDevice device;
        device.property.word_format = static_cast<uint8_t>(order % 2);
        device.property.dword_format = static_cast<uint8_t>(order);
        device.property.float_format = static_cast<uint8_t>(order == 0 ? 0 : 2);
        device.areas.push_back(SimpleArea("HR", 3, 16, kKindWords, 2000));
        int32_t address = 0;
        for (int i = 0; i < 72; ++i) {
            const int code = kCodes[i % 12];
            device.channels.push_back(MakeChannel(0, address, code, 4));
            const bool wide = code == kCodeU32 || code == kCodeS32 || code == kCodeFloat ||
                              code == kCodeBcd32 || code == kCodeText;
            address += wide ? 2 : 1;
        }
        RecordingRtdb db;
        Driver driver("dev");
        driver.SetRtdb(new CDevRtdb(&db));
        const Bytes blob = testbed::WriteBlob(device);
        ASSERT_EQ(driver.InitDevice(blob.data(), static_cast<int>(blob.size())), kResultDone);
        for (size_t i = 0; i < device.channels.size(); ++i) {
            db.ConfigureChannel(static_cast<int>(i), random() % 2 == 0 ? DT_INT : DT_DOUBLE);
        }
        FakeSerial line;
        ASSERT_EQ(driver.UpdataCommunication(&line), kResultDone);
        std::vector<int> all(device.channels.size(), 1);
        ASSERT_EQ(driver.ChannelRefChange(all.data(), static_cast<int>(all.size())), kResultDone);
        ASSERT_EQ(driver.GetBlocks().size(), 1u);
        CollectDynBlock block = driver.GetBlocks()[0];
        const Property property = driver.GetProperty();
        DataCoder reply(nullptr, static_cast<datafmt>(property.word_format),
                        static_cast<datafmt>(property.dword_format + 2),
                        static_cast<datafmt>(property.float_format + 2));
        const auto bytes = static_cast<size_t>(2 * block.length);
        for (int round = 0; round < 6; ++round) {
            for (size_t held : {bytes, bytes / 3}) {
                Bytes data(held);
                for (unsigned char& byte : data) {
                    byte = random() % 2 == 0 ? kNearOne[random() % 8]
                                             : static_cast<unsigned char>(random());
                }
                std::vector<int> now(all.size());
                for (int& flag : now) {
                    flag = random() % 5 == 0 ? 0 : 1;
                }
                const auto [cursor, plan] =
                    BothPaths(driver, db, 0, block, reply, data, now.data());
                ASSERT_EQ(plan, cursor) << held << " bytes held, round " << round;
                compared += cursor.empty() ? 0 : 1;
            }
        }
    }
    EXPECT_EQ(compared, 24);
}

// A command item and a channel of the same code at the same address read the
// same value, in every register kind, byte order and address parity.
TEST(DecodePlan, CommandItemsAgreeWithCollection) {
    // Indexed by code - kCodeU8, so the order must follow the numeric order of the codes up to
    // kCodeFloat.
    const char* const names[] = {"BUB", "BB", "BD", "WUB", "WB", "WD", "DUB", "DB", "DD", "DF"};
    std::mt19937 random(20261219);
    int compared = 0;
    for (uint32_t kind = kKindBytePairs; kind <= kKindDwords; ++kind) {
        for (int code = kCodeU8; code <= kCodeFloat; ++code) {
            if (code <= kCodeBcd8 && !LayoutOf(kind).has_bytes) {
                continue; // no byte layout: collection stores nothing
            }
            for (int address : {40, 41}) {
                // each order in turn; every code meets all four over the kinds
                const int order = (code + address + static_cast<int>(kind)) % 4;
                SCOPED_TRACE(testing::Message() << "kind " << kind << " order " << order << " "
                                                << names[code - kCodeU8] << " at " << address);
                BlobDevice device;
                device.property.word_format = static_cast<uint8_t>(order % 2);
                device.property.dword_format = static_cast<uint8_t>(order);
                device.property.float_format = static_cast<uint8_t>(3 - order);
                device.areas.push_back(SimpleArea("A", 3, 16, kind));
                device.channels.push_back(MakeChannel(0, address, code));
                StationLine wire;
                // Fills registers 38 to 45, on both sides of the value, so a decode that is off by
                // a register meets other random data.
                for (int r = 38; r < 46; ++r) {
                    wire.station.holding[static_cast<size_t>(r)] = static_cast<uint16_t>(random());
                }
                Rig rig;
                rig.Start(device, wire.line, DT_DOUBLE);
                ASSERT_EQ(rig.Collect(rig.References()), kResultDone);
                // Proves that collection really stored a value; otherwise the comparison below
                // could pass or fail on an untouched channel.
                ASSERT_EQ(rig.db.Channel(0)->stores, 1);
                rig.db.CreateDouble("v", -1.0);
                // For the first code at address 40 this gives "read(A,40,BUB=v)", which puts the
                // decoded value into the variable v.
                const std::string command = std::string("read(A,") + std::to_string(address) + "," +
                                            names[code - kCodeU8] + "=v)";
                ASSERT_EQ(rig.driver->DevIOCtrl(command.c_str()), kResultDone);
                EXPECT_EQ(rig.db.Variable("v")->number, rig.db.Channel(0)->number);
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 0);
}

// A value written into a channel's registers is the value collection reads
// back from them, in every register kind, byte order and address parity: the
// write image and the read plan place each code's bytes alike. The registers
// around start random, so that a write landing in the wrong byte shows.
TEST(DecodePlan, WriteImagesAgreeWithCollection) {
    struct Case {
        int code;
        double value;
    };
    const Case cases[] = {
        {3, 1.0},
        {12, 1.0},
        {kCodeU8, 200.0},
        {kCodeS8, -5.0},
        {kCodeBcd8, 42.0},
        {kCodeU16, 51234.0},
        {kCodeS16, -1234.0},
        {kCodeBcd16, 1234.0},
        {kCodeU32, 3000000000.0},
        {kCodeS32, -123456789.0},
        {kCodeBcd32, 12345678.0},
        {kCodeFloat, 2.5},
    };
    std::mt19937 random(20270104);
    int compared = 0;
    for (uint32_t kind = kKindBytePairs; kind <= kKindDwords; ++kind) {
        for (const Case& c : cases) {
            if (c.code >= kCodeU8 && c.code <= kCodeBcd8 && !LayoutOf(kind).has_bytes) {
                continue; // no byte layout: nothing is written or read
            }
            if (c.code <= kCodeLastBit && c.code >= 8 * LayoutOf(kind).collect_bit.bytes) {
                continue; // a bit beyond its unit: nothing is written, 0 is read
            }
            for (int address : {40, 41}) {
                for (const double value : {c.value, c.code <= kCodeLastBit ? 0.0 : c.value}) {
                    const int order = (c.code + address + static_cast<int>(kind)) % 4;
                    SCOPED_TRACE(testing::Message()
                                 << "kind " << kind << " order " << order << " code " << c.code
                                 << " at " << address << " value " << value);
                    BlobDevice device;
                    device.property.word_format = static_cast<uint8_t>(order % 2);
                    device.property.dword_format = static_cast<uint8_t>(order);
                    device.property.float_format = static_cast<uint8_t>(3 - order);
                    device.areas.push_back(SimpleArea("A", 3, 16, kind));
                    device.channels.push_back(MakeChannel(0, address, c.code));
                    StationLine wire;
                    for (int r = 36; r < 48; ++r) {
                        wire.station.holding[static_cast<size_t>(r)] =
                            static_cast<uint16_t>(random());
                    }
                    Rig rig;
                    rig.Start(device, wire.line, DT_DOUBLE);
                    double written = value;
                    ASSERT_EQ(rig.driver->WriteChannel(0, DT_DOUBLE, &written), kResultDone);
                    ASSERT_EQ(rig.Collect(rig.References()), kResultDone);
                    ASSERT_EQ(rig.db.Channel(0)->stores, 1);
                    EXPECT_EQ(rig.db.Channel(0)->number, value);
                    ++compared;
                }
            }
        }
    }
    EXPECT_GT(compared, 0);
}

// The same in areas of coils: a coil written with function 15 or 5, and
// values over coils in the kinds that pack them by byte, word or double word,
// read back as written, whatever the coils around them held. (A value in a
// kind-0 area is written at the byte its address counts, and bytes are not
// collected from coils: neither is a round trip.)
TEST(DecodePlan, CoilImagesAgreeWithCollection) {
    struct Case {
        uint32_t kind;
        uint32_t write_code;
        int code;
        double value;
    };
    const Case cases[] = {
        {0, 15, kCodeBitOfBitArea, 1.0}, {0, 15, kCodeBitOfBitArea, 0.0},
        {0, 5, kCodeBitOfBitArea, 1.0},  {0, 5, kCodeBitOfBitArea, 0.0},
        {2, 15, kCodeS16, -1234.0},      {3, 15, kCodeS16, -1234.0},
        {4, 15, kCodeS16, -1234.0},      {2, 15, kCodeU32, 3000000000.0},
        {3, 15, kCodeU32, 3000000000.0}, {4, 15, kCodeU32, 3000000000.0},
        {4, 15, kCodeFloat, -2.5},
    };
    std::mt19937 random(20270105);
    for (const Case& c : cases) {
        for (int order = 0; order < 4; ++order) {
            for (int address : {40, 43}) {
                SCOPED_TRACE(testing::Message()
                             << "function " << c.write_code << " code " << c.code << " order "
                             << order << " at " << address << " value " << c.value);
                BlobDevice device;
                device.property.word_format = static_cast<uint8_t>(order % 2);
                device.property.dword_format = static_cast<uint8_t>(order);
                device.property.float_format = static_cast<uint8_t>(3 - order);
                device.areas.push_back(SimpleArea("C", 1, c.write_code, c.kind, 2000));
                device.channels.push_back(MakeChannel(0, address, c.code));
                StationLine wire;
                for (int coil = 32; coil < 96; ++coil) {
                    wire.station.coils[static_cast<size_t>(coil)] =
                        static_cast<uint8_t>(random() & 1);
                }
                Rig rig;
                rig.Start(device, wire.line, DT_DOUBLE);
                double written = c.value;
                ASSERT_EQ(rig.driver->WriteChannel(0, DT_DOUBLE, &written), kResultDone);
                ASSERT_EQ(rig.Collect(rig.References()), kResultDone);
                ASSERT_EQ(rig.db.Channel(0)->stores, 1);
                EXPECT_EQ(rig.db.Channel(0)->number, c.value);
            }
        }
    }
}

// Collection decodes through the virtual slot: a derived driver sees every
// reply it decodes, and the default it calls stores the planned values.
TEST(DecodePlan, CollectionDecodesThroughTheVirtualSlot) {
    class SeeingDriver : public Driver {
    public:
        SeeingDriver() : Driver("dev") {}
        int ExplainCollectData(std::vector<Channel>& channels, const int* references,
                               Property& settings, CollectDynBlock& block,
                               DataCoder& reply) override {
            // The first address identifies the block, and passing the call on to the base keeps
            // the stores working.
            seen.push_back(block.addresses.front());
            return Driver::ExplainCollectData(channels, references, settings, block, reply);
        }
        std::vector<int32_t> seen;
    };
    BlobDevice device;
    device.areas.push_back(SimpleArea("HR", 3, 16, kKindWords));
    device.channels = {MakeChannel(0, 10, kCodeU16), MakeChannel(0, 300, kCodeS16)};
    StationLine wire;
    wire.station.holding[10] = 0x0102;
    wire.station.holding[300] = 0xFFFE;
    MemoryRtdb db;
    // Rig creates a plain Driver, so the set-up is spelled out here for the derived one.
    SeeingDriver driver;
    driver.SetRtdb(new CDevRtdb(&db));
    const Bytes blob = testbed::WriteBlob(device);
    ASSERT_EQ(driver.InitDevice(blob.data(), static_cast<int>(blob.size())), kResultDone);
    db.ConfigureChannel(0, DT_INT);
    db.ConfigureChannel(1, DT_INT);
    ASSERT_EQ(driver.UpdataCommunication(&wire.line), kResultDone);
    const std::vector<int> references = {1, 1};
    ASSERT_EQ(driver.ChannelRefChange(references.data(), 2), kResultDone);
    ASSERT_EQ(driver.GetBlocks().size(), 2u);
    // The two calls together must decode each block exactly once, the one at 10 before the one at
    // 300.
    for (int call = 0; call < 2; ++call) {
        ASSERT_EQ(driver.CollectDevData(references.data(), 2), kResultDone);
    }
    EXPECT_EQ(driver.seen, (std::vector<int32_t>{10, 300}));
    EXPECT_EQ(db.Channel(0)->integer, 0x0102);
    // 0xFFFE read as a signed 16-bit value is -2.
    EXPECT_EQ(db.Channel(1)->integer, -2);
}

} // namespace
} // namespace plugin_test
