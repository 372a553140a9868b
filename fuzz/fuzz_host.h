#pragma once

// What every fuzz target shares: a device with an area of each kind the driver
// reads and writes, a driver made through the exported factory, and a serial
// line that answers with the fuzzer's bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/ICommunication.h"
#include "host/IDeviceCtrl.h"
#include "testbed/blob_writer.h"
#include "testbed/memory_rtdb.h"

extern "C" IDeviceCtrl* CreateDeviceCtrl(const char* name, IHostRtdb* database);
extern "C" int DestroyDeviceCtrl(IDeviceCtrl* driver);

namespace fuzzhost {

// Coils, discrete inputs, holding registers (16-bit units), input registers,
// and a register area that packs bytes; channels of every data type code.
testbed::BlobDevice FuzzDevice();

// Variables the fuzzed commands may name.
void CreateVariables(testbed::MemoryRtdb& database);

// Every channel referenced.
std::vector<int> AllReferenced(const testbed::BlobDevice& device);

// A line whose replies are the fuzzer's bytes: each receive takes one byte n
// of the input, then answers n bytes (0: silence; 255: a line error).
class FuzzLine : public ICommunication {
public:
    FuzzLine(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    virtual ~FuzzLine() = default;

    int SetCommParams(int, int, int, int, int) override { return 0; }
    int GetCommParams(char*, int, int* stop, int* parity, int* baud, int* data) override;
    int SendData(const unsigned char*, int& length, int) override { return length; }
    int RecvData(unsigned char* buffer, int& count, int timeout) override;
    int RecvDataByLength(unsigned char* buffer, int& length, int timeout) override;
    int ClearBuffer() override { return 0; }
    int SelectDevice(const char*) override { return 0; }

private:
    const uint8_t* data_;
    size_t size_;
};

} // namespace fuzzhost
