#pragma once

// A Modbus RTU station that lives in memory and answers through the serial
// channel interface: what a request sends is answered at once, with a reply
// computed from four tables (coils, discrete inputs, holding and input
// registers). For benchmarks, fuzz targets and tests that need a station
// that always answers well, without a line or another process.
//
//   testbed::MemoryStation station(1);
//   station.holding[10] = 0x1234;
//   driver->UpdataCommunication(&station);
//
// It allocates nothing after construction.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/ICommunication.h"
#include "protocol/crc16.h"

namespace testbed {

class MemoryStation : public ICommunication {
public:
    static constexpr int kTableSize = 65536;

    explicit MemoryStation(uint8_t station_id);
    virtual ~MemoryStation() = default;
    MemoryStation(const MemoryStation&) = delete;
    MemoryStation& operator=(const MemoryStation&) = delete;

    int SetCommParams(int reserved, int stop_bits, int parity, int baud_rate,
                      int data_bits) override;
    int GetCommParams(char* text, int text_size, int* stop_bits, int* parity, int* baud_rate,
                      int* data_bits) override;
    int SendData(const unsigned char* bytes, int& length, int timeout) override;
    int RecvData(unsigned char* buffer, int& count, int timeout) override;
    int RecvDataByLength(unsigned char* buffer, int& length, int timeout) override;
    int ClearBuffer() override;
    int SelectDevice(const char* device_name) override;

    uint8_t station_id;
    std::vector<uint8_t> coils;    // one entry per coil, 0 or 1
    std::vector<uint8_t> discrete; // one entry per discrete input
    std::vector<uint16_t> holding;
    std::vector<uint16_t> input;

    // Link parameters as indexes into the link tables: 9600 8N1 by default.
    int stop_bits_index = 0;
    int parity = 0;
    int baud_rate_index = 6;
    int data_bits_index = 1;

    long requests = 0; // frames answered or refused

private:
    void Answer(const unsigned char* request, int length);
    void AnswerRead(const unsigned char* request);
    void AnswerWrite(const unsigned char* request, int length);
    void Exception(uint8_t function, uint8_t code);
    void Finish();

    std::array<unsigned char, 512> reply{};
    int reply_length = 0;
    int reply_read = 0;
};

// The station checks and signs its frames with the driver's own CRC.
using OrvaDrivers::ModbusCrc;

} // namespace testbed
