#include "coder/datacoder.h"
#include "protocol/crc16.h"
#include "protocol/protocol_builder.h"

namespace OrvaDrivers {

// The CRC of the unread bytes; the cursors are kept so that it can run over a
// frame being built or checked. The bytes are taken in one forward read
// rather than one call per byte: this runs twice per frame.
int ProtocolBuilder::CalculateCrc(DataCoder& coder) {
    coder.ClearError();
    coder.BackupData();
    const int count = coder.GetDataSize();
    const unsigned char* bytes =
        count > 0 ? coder.AdjustPosition(direction_forward, count, true) : nullptr;
    const uint16_t crc = ModbusCrc(bytes, bytes != nullptr ? count : 0);
    coder.RecoverData();
    return crc;
}

} // namespace OrvaDrivers
