/*
 * Provides the common ground of the fuzz targets: a device description, a set of database
 * variables and a serial line fed from a byte array. A target turns the description into a blob
 * for the driver and marks its channels as referenced. The line consumes its input as the driver
 * receives, so the order of receives decides which bytes answer which request.
 */
#include "fuzz/fuzz_host.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "regmap/data_type_codes.h"

// The driver paces commands and waits out reply delays with usleep; a fuzz run
// wants no wall-clock waits, so the executable's own definition takes over.
extern "C" int usleep(useconds_t) {
    return 0;
}

namespace fuzzhost {

using namespace OrvaDrivers;

testbed::BlobDevice FuzzDevice() {
    testbed::BlobDevice device;
    device.property.timeout = 10;
    device.property.reply_delay = 2;
    device.areas.push_back(testbed::SimpleArea("CO", 1, 15, 0, 64));
    device.areas.push_back(testbed::SimpleArea("DI", 2, 255, 0, 64));
    device.areas.push_back(testbed::SimpleArea("HR", 3, 16, 9, 60));
    device.areas.push_back(testbed::SimpleArea("IR", 4, 255, 9, 60));
    device.areas.push_back(testbed::SimpleArea("HB", 3, 6, 5, 30));
    // The area argument is the position in the list pushed above, so 2 means "HR"; reordering the
    // areas would move the channels.
    auto add = [&device](int32_t area, int32_t address, int32_t code, int32_t length = 0) {
        device.channels.push_back(testbed::MakeChannel(area, address, code, length));
    };
    for (int32_t coil = 0; coil < 4; ++coil) {
        add(0, coil, kCodeBitOfBitArea);
    }
    add(1, 0, kCodeBitOfBitArea);
    add(2, 0, kCodeU16);
    add(2, 1, kCodeS16);
    add(2, 2, kCodeBcd16);
    add(2, 4, kCodeU32);
    add(2, 6, kCodeS32);
    add(2, 8, kCodeBcd32);
    add(2, 10, kCodeFloat);
    // A text channel needs a positive length, otherwise ReadConfigBlob refuses the whole blob.
    add(2, 12, kCodeText, 8);
    add(2, 20, 3);
    add(2, 21, kCodeU64);
    add(3, 0, kCodeU16);
    add(4, 0, kCodeU8);
    add(4, 1, kCodeS8);
    add(4, 2, kCodeBcd8);
    add(4, 3, 5);
    add(4, 4, 70);
    return device;
}

void CreateVariables(testbed::MemoryRtdb& database) {
    for (const char* name : {"a", "b", "c", "rc", "n1", "n2", "n3"}) {
        database.CreateInt(name);
    }
    for (const char* name : {"d", "x1", "x2"}) {
        database.CreateDouble(name);
    }
    // With "HR" as its text, a variable can stand for an area name, as in the seed command
    // "read(area,0,WD=a)".
    for (const char* name : {"s", "t1", "area"}) {
        database.CreateText(name, "HR");
    }
}

std::vector<int> AllReferenced(const testbed::BlobDevice& device) {
    return std::vector<int>(device.channels.size(), 1);
}

int FuzzLine::GetCommParams(char*, int, int* stop, int* parity, int* baud, int* data) {
    *stop = 0;
    *parity = 0;
    *baud = 6;
    *data = 1;
    return 0;
}

int FuzzLine::RecvData(unsigned char* buffer, int& count, int timeout) {
    const int got = RecvDataByLength(buffer, count, timeout);
    // On entry count is the room in the buffer, so it may be cleared only after the receive. The
    // number of bytes is reported by the return value alone.
    count = 0;
    return got;
}

// Input 03 AA BB CC with a length of 2 copies AA and BB; CC stays and becomes the count byte of
// the next receive. Once the input is used up, each receive is silence.
int FuzzLine::RecvDataByLength(unsigned char* buffer, int& length, int) {
    if (size_ == 0) {
        return 0;
    }
    const uint8_t want = *data_++;
    --size_;
    if (want == 255) {
        return -1;
    }
    // A negative length is raised to 0 first, since as a size_t it would become a huge limit.
    const size_t n = std::min<size_t>({want, size_, static_cast<size_t>(std::max(length, 0))});
    std::memcpy(buffer, data_, n);
    data_ += n;
    size_ -= n;
    return static_cast<int>(n);
}

} // namespace fuzzhost
