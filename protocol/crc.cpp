#include "coder/datacoder.h"
#include "protocol/protocol_builder.h"

namespace OrvaDrivers {

// Modbus RTU CRC-16 of the unread bytes, bit by bit; the cursors are kept so
// that it can run over a frame being built or checked.
int ProtocolBuilder::CalculateCrc(DataCoder& coder) {
    coder.ClearError();
    coder.BackupData();
    unsigned int crc = 0xFFFF;
    const int count = coder.GetDataSize();
    for (int i = 0; i < count; ++i) {
        unsigned char byte = 0;
        coder >> byte;
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            const bool low = (crc & 1U) != 0;
            crc >>= 1;
            if (low) {
                crc ^= 0xA001U;
            }
        }
    }
    coder.RecoverData();
    return static_cast<int>(crc);
}

} // namespace OrvaDrivers
