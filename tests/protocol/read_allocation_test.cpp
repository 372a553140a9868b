#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tests/protocol/protocol_fixture.h"

// Counts heap allocations while a test asks for it.
namespace {
std::atomic<bool> g_counting{false};
std::atomic<int> g_allocations{0};
} // namespace

void* operator new(std::size_t size) {
    if (g_counting) {
        ++g_allocations;
    }
    if (void* p = std::malloc(size != 0 ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
// GCC takes the replacement operators for a mismatched pair
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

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
        const int n = length < kReplySize ? length : kReplySize;
        std::memcpy(buffer, reply, static_cast<size_t>(n));
        return n;
    }
    int ClearBuffer() override { return 0; }
    int SelectDevice(const char*) override { return 0; }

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

    g_allocations = 0;
    g_counting = true;
    int results = 0;
    for (int i = 0; i < 10; ++i) {
        results += builder.ExecuteProtocol(block, request, reply, property, 1);
    }
    g_counting = false;
    EXPECT_EQ(results, 250);
    EXPECT_EQ(g_allocations, 0);
}

} // namespace
} // namespace fieldlink_test
