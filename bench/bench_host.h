#pragma once

// What the benchmarks share: a driver made through the exported factory and
// configured as a host would do it, a database for its channels, and a serial
// channel decorator that counts what goes over the line.

#include <cstdint>
#include <string>
#include <vector>

#include "host/ICommunication.h"
#include "host/IDeviceCtrl.h"
#include "plugin/driver.h"
#include "testbed/blob_writer.h"
#include "testbed/memory_rtdb.h"

extern "C" IDeviceCtrl* CreateDeviceCtrl(const char* name, IHostRtdb* database);
extern "C" int DestroyDeviceCtrl(IDeviceCtrl* driver);

namespace bench {

// Index of a baud rate in the link table; -1 when it is not there.
int BaudRateIndex(int baud_rate);

// Gives each channel the database type its value is stored as.
void ConfigureChannels(testbed::MemoryRtdb& database,
                       const std::vector<OrvaDrivers::Channel>& channels);

// One driver as the host drives it: CreateDeviceCtrl, InitDevice,
// UpdataCommunication and ChannelRefChange with every channel referenced.
class HostedDriver {
public:
    HostedDriver() = default;
    ~HostedDriver();
    HostedDriver(const HostedDriver&) = delete;
    HostedDriver& operator=(const HostedDriver&) = delete;

    // False, with the step that failed, when the driver refuses the set-up.
    bool Start(const testbed::Bytes& blob, ICommunication& line, std::string& error);
    // The same through another copy of the plug-in (the shipped library,
    // loaded with dlopen): only its entry points and IDeviceCtrl are used.
    struct Factory {
        CreateDeviceCtrlFn create = nullptr;
        DestroyDeviceCtrlFn destroy = nullptr;
    };
    bool Start(const testbed::BlobDevice& device, ICommunication& line, const Factory& factory,
               std::string& error);
    // The same through the copy at `path`, loaded with dlopen and kept loaded.
    bool Start(const std::string& path, const testbed::BlobDevice& device, ICommunication& line,
               std::string& error);
    // One CollectDevData with the references of Start.
    int Collect() {
        return device_->CollectDevData(references_.data(), static_cast<int>(references_.size()));
    }

    OrvaDrivers::Driver& driver() { return *static_cast<OrvaDrivers::Driver*>(device_); }
    IDeviceCtrl& device() { return *device_; }
    testbed::MemoryRtdb& database() { return database_; }

private:
    testbed::MemoryRtdb database_;
    IDeviceCtrl* device_ = nullptr;
    DestroyDeviceCtrlFn destroy_ = nullptr;
    std::vector<int> references_;
};

// One request as the line saw it.
struct Frame {
    uint8_t function = 0;
    uint16_t start = 0;
    uint16_t quantity = 0; // of a read request; the value of a single write
    int sent = 0;          // bytes of the request
    int received = 0;      // bytes of the reply
};

// Forwards to another serial channel and counts requests and bytes; keeps the
// frames too while recording is on (room reserved up front, so counting alone
// allocates nothing).
class CountingLine : public ICommunication {
public:
    explicit CountingLine(ICommunication& inner, size_t frame_room = 4096);
    virtual ~CountingLine() = default;

    int SetCommParams(int reserved, int stop_bits, int parity, int baud_rate,
                      int data_bits) override;
    int GetCommParams(char* text, int text_size, int* stop_bits, int* parity, int* baud_rate,
                      int* data_bits) override;
    int SendData(const unsigned char* bytes, int& length, int timeout) override;
    int RecvData(unsigned char* buffer, int& count, int timeout) override;
    int RecvDataByLength(unsigned char* buffer, int& length, int timeout) override;
    int ClearBuffer() override;
    int SelectDevice(const char* device_name) override;

    void Reset();

    bool record = false;
    long requests = 0;
    long bytes_sent = 0;
    long bytes_received = 0;
    std::vector<Frame> frames;

private:
    ICommunication& inner_;
};

} // namespace bench
