/*
 * Shows that repeating a read of the same block allocates no memory once a first exchange has been
 * made. The station here is a plain object with a fixed reply buffer, because FakeSerial keeps a
 * record of frames and would add allocations of its own. The allocation count is taken before and
 * after ten exchanges.
 */
#include <cstring>

#include "tests/protocol/protocol_fixture.h"
#include "tests/support/allocation_counter.h"

namespace fieldlink_test {
namespace {

// A station that answers every read with fixed registers, without allocating.
class FixedStation : public ICommunication {
public:
    virtual ~FixedStation() = default;
    int SetCommParams(int, int, int, int, int) override { return 0; }
    int GetCommParams(char*, int, int*, int*, int*, int*) override { return 0; }
    int SendData(const unsigned char*, int& length, int) override { return length; }
    int RecvData(unsigned char*, int& count, int) override { return count = 0; }
    int RecvDataByLength(unsigned char* buffer, int& length, int) override {
        // Caps the copy at the size of the reply, whatever length is asked for.
        const int n = length < kReplySize ? length : kReplySize;
        std::memcpy(buffer, reply, static_cast<size_t>(n));
        return n;
    }
    int ClearBuffer() override { return 0; }
    int SelectDevice(const char*) override { return 0; }

    // Ten registers: 3 header bytes, 20 data bytes and 2 CRC bytes.
    static constexpr int kReplySize = 25;
    unsigned char reply[kReplySize] = {};
};

TEST(ReadAllocationTest, SteadyStateReadAllocatesNothing) {
    FixedStation station;
    Bytes frame = {0x01, 0x03, 20};
    frame.resize(3 + 20, 0x11);
    frame = WithCrc(frame);
    std::memcpy(station.reply, frame.data(), frame.size());

    OrvaDrivers::ProtocolBuilder builder;
    OrvaDrivers::DataCoder request(&station);
    OrvaDrivers::DataCoder reply(&station);
    OrvaDrivers::Property property = DefaultProperty();
    const OrvaDrivers::DynBlock block = ReadBlock(3, 0, 10);
    // the first call may size what is reused later
    ASSERT_EQ(builder.ExecuteProtocol(block, request, reply, property, 1), 25);

    const long before = AllocationCount();
    int results = 0;
    for (int i = 0; i < 10; ++i) {
        results += builder.ExecuteProtocol(block, request, reply, property, 1);
    }
    // Ten replies of 25 bytes; without this check, exchanges that failed early could also pass as
    // free of allocations.
    EXPECT_EQ(results, 250);
    EXPECT_EQ(AllocationCount() - before, 0);
}

} // namespace
} // namespace fieldlink_test
