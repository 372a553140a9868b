#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/commands/command_rig.h"

using namespace OrvaDrivers;
using namespace commands_test;

namespace {

// HR words (kind 9); K5..K8 byte-pair registers; C coils written with 15, C5
// coils written with 5, DI inputs (kind 0); K3 coils of kind 3, sixteen to a
// configured address.
testbed::BlobDevice BitAndByteDevice() {
    testbed::BlobDevice device;
    device.areas = {testbed::SimpleArea("HR", 3, 16, 9), testbed::SimpleArea("K5", 3, 16, 5),
                    testbed::SimpleArea("K6", 3, 16, 6), testbed::SimpleArea("K7", 3, 16, 7),
                    testbed::SimpleArea("K8", 3, 16, 8), testbed::SimpleArea("C", 1, 15, 0),
                    testbed::SimpleArea("C5", 1, 5, 0),  testbed::SimpleArea("DI", 2, 255, 0)};
    testbed::BlobArea k3 = testbed::SimpleArea("K3", 1, 15, 3);
    k3.rules = {testbed::MakeRule(0, 4095, 16.0, 0, 2, 3)};
    device.areas.push_back(k3);
    return device;
}

Bytes Frame(std::initializer_list<unsigned char> bytes) {
    return WithCrc(Bytes(bytes));
}

// The reply of station 1 to a coil or input read: function, then the bytes.
Bytes BitReply(unsigned char function, std::initializer_list<unsigned char> data) {
    Bytes reply{0x01, function, static_cast<unsigned char>(data.size())};
    reply.insert(reply.end(), data);
    return WithCrc(reply);
}

Bytes Echo(const Bytes& request) {
    return WithCrc(Bytes(request.begin(), request.begin() + 6));
}

} // namespace

// A byte written into a byte-pair register reads that register, changes its
// own byte and writes the register back.
TEST(BitByteCommands, ByteWritesChangeTheirOwnByte) {
    struct Case {
        const char* command;
        Bytes write;
    };
    const Case cases[] = {
        {"write(K5,1,BUB=171)", Frame({0x01, 0x10, 0x00, 0x01, 0x00, 0x01, 0x02, 0x12, 0xab})},
        {"write(K5,0,BUB=171)", Frame({0x01, 0x10, 0x00, 0x00, 0x00, 0x01, 0x02, 0xab, 0x34})},
        {"write(K6,1,BB=-2)", Frame({0x01, 0x10, 0x00, 0x01, 0x00, 0x01, 0x02, 0x12, 0xfe})},
        {"write(K7,3,BD=59)", Frame({0x01, 0x10, 0x00, 0x03, 0x00, 0x01, 0x02, 0x12, 0x59})},
        {"write(K8,1,BUB=171)", Frame({0x01, 0x10, 0x00, 0x01, 0x00, 0x01, 0x02, 0x12, 0xab})},
        {"write(K8,2,BUB=171)", Frame({0x01, 0x10, 0x00, 0x02, 0x00, 0x01, 0x02, 0xab, 0x34})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        DispatchRig rig(BitAndByteDevice());
        rig.QueueWords({0x1234});
        rig.line.QueueReply(Echo(c.write));
        EXPECT_EQ(rig.Run(c.command), 0);
        ASSERT_EQ(rig.line.Sent().size(), 2u);
        EXPECT_EQ(rig.line.Sent()[0],
                  Frame({0x01, 0x03, 0x00, c.write[3], 0x00, 0x01})); // the one register
        EXPECT_EQ(rig.line.Sent()[1], c.write);
    }
}

// A word at an odd address of kind 8 covers two registers: both are read and
// keep their other bytes.
TEST(BitByteCommands, OddWordOfBytePairsReadsBothRegisters) {
    DispatchRig rig(BitAndByteDevice());
    rig.QueueWords({0x1122, 0x3344});
    const Bytes write = Frame({0x01, 0x10, 0x00, 0x01, 0x00, 0x02, 0x04, 0x11, 0xab, 0xcd, 0x44});
    rig.line.QueueReply(Echo(write));
    EXPECT_EQ(rig.Run("write(K8,1,WUB=43981)"), 0);
    EXPECT_EQ(rig.line.Sent(),
              (std::vector<Bytes>{Frame({0x01, 0x03, 0x00, 0x01, 0x00, 0x02}), write}));
}

// Every item of a bit list reads its own bit of its own unit.
TEST(BitByteCommands, BitListsReadEveryItemsOwnBit) {
    struct Case {
        const char* command;
        Bytes request;
        Bytes reply;
        std::vector<int> values; // of a, b, c, d
    };
    const Case cases[] = {
        // bits 14 and 15 of register 0, then bits 0 and 1 of register 1
        {"readp(HR,0,BT14,4,a,b,c,d)",
         Frame({0x01, 0x03, 0x00, 0x00, 0x00, 0x02}),
         Frame({0x01, 0x03, 0x04, 0x40, 0x00, 0x00, 0x02}),
         {1, 0, 0, 1}},
        {"readpv(HR,0,BT15,2,v1)",
         Frame({0x01, 0x03, 0x00, 0x00, 0x00, 0x02}),
         Frame({0x01, 0x03, 0x04, 0x80, 0x00, 0x00, 0x00}),
         {1, 0, -1, -1}},
        {"readp(K5,0,BT07,2,a,b)",
         Frame({0x01, 0x03, 0x00, 0x00, 0x00, 0x01}),
         Frame({0x01, 0x03, 0x02, 0x00, 0x80}),
         {1, 0, -1, -1}},
        // coils 14 to 17: bits 14 and 15 of unit 0, bits 0 and 1 of unit 1
        {"readp(K3,0,BT14,4,a,b,c,d)",
         Frame({0x01, 0x01, 0x00, 0x0e, 0x00, 0x04}),
         BitReply(0x01, {0x0a}),
         {0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        DispatchRig rig(BitAndByteDevice());
        for (const char* name : {"a", "b", "c", "d", "v1", "v2"}) {
            rig.db.CreateInt(name, -1);
        }
        rig.line.QueueReply(c.reply);
        EXPECT_EQ(rig.Run(c.command), 0);
        ASSERT_EQ(rig.line.Sent().size(), 1u);
        EXPECT_EQ(rig.line.Sent()[0], c.request);
        const bool pv = std::string(c.command).find("readpv") == 0;
        const std::vector<std::string> names = pv ? std::vector<std::string>{"v1", "v2"}
                                                  : std::vector<std::string>{"a", "b", "c", "d"};
        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(IntOf(rig.db, names[i]), c.values[i]) << names[i];
        }
    }
}

// Every item of a bit write list writes its own bit of its own register.
TEST(BitByteCommands, BitListsWriteEveryItemsOwnBit) {
    DispatchRig rig(BitAndByteDevice());
    rig.QueueWords({0x0000, 0x0000});
    const Bytes write = Frame({0x01, 0x10, 0x00, 0x00, 0x00, 0x02, 0x04, 0x80, 0x00, 0x00, 0x01});
    rig.line.QueueReply(Echo(write));
    EXPECT_EQ(rig.Run("writep(HR,0,BT15,2,1,1)"), 0);
    EXPECT_EQ(rig.line.Sent(),
              (std::vector<Bytes>{Frame({0x01, 0x03, 0x00, 0x00, 0x00, 0x02}), write}));
}

// A single bit command on a coil or input area reads or writes that coil or
// input.
TEST(BitByteCommands, SingleBitsOfCoilsAndInputs) {
    struct Case {
        const char* command;
        Bytes request;
        Bytes reply;
        int stored; // into e; -1 for writes
    };
    const Case cases[] = {
        {"read(C,3,BT00=e)", Frame({0x01, 0x01, 0x00, 0x03, 0x00, 0x01}), BitReply(0x01, {0x01}),
         1},
        {"read(C,3,BT05=e)", Frame({0x01, 0x01, 0x00, 0x03, 0x00, 0x01}), BitReply(0x01, {0x00}),
         0},
        {"read(DI,9,BT00=e)", Frame({0x01, 0x02, 0x00, 0x09, 0x00, 0x01}), BitReply(0x02, {0x01}),
         1},
        {"write(C,3,BT00=1)", Frame({0x01, 0x0f, 0x00, 0x03, 0x00, 0x01, 0x01, 0x01}),
         Frame({0x01, 0x0f, 0x00, 0x03, 0x00, 0x01}), -1},
        {"write(C5,3,BT00=1)", Frame({0x01, 0x05, 0x00, 0x03, 0xff, 0x00}),
         Frame({0x01, 0x05, 0x00, 0x03, 0xff, 0x00}), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        DispatchRig rig(BitAndByteDevice());
        rig.db.CreateInt("e", -1);
        rig.line.QueueReply(c.reply);
        EXPECT_EQ(rig.Run(c.command), 0);
        EXPECT_EQ(rig.line.Sent(), std::vector<Bytes>{c.request});
        EXPECT_EQ(IntOf(rig.db, "e"), c.stored);
    }
}
