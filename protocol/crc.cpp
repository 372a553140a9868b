#include "coder/datacoder.h"
#include "protocol/protocol_builder.h"

namespace OrvaDrivers {

// Modbus RTU CRC-16 of the unread bytes, bit by bit; the cursors are kept so
// that it can run over a frame being built or checked. The bytes are taken in
// one forward read rather than one call per byte: this runs twice per frame.
int ProtocolBuilder::CalculateCrc(DataCoder& coder) {
    coder.ClearError();
    coder.BackupData();
    unsigned int crc = 0xFFFF;
    const int count = coder.GetDataSize();
    const unsigned char* bytes =
        count > 0 ? coder.AdjustPosition(direction_forward, count, true) : nullptr;
    for (int i = 0; bytes != nullptr && i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            // without a branch: the polynomial goes in exactly when the low bit is set
            crc = (crc >> 1) ^ (0xA001U & (0U - (crc & 1U)));
        }
    }
    coder.RecoverData();
    return static_cast<int>(crc);
}

} // namespace OrvaDrivers
