#include "coder/datacoder.h"
#include "protocol/protocol_builder.h"
#include "protocol/protocol_util.h"
#include "records/property.h"
#include "regmap/data_type_codes.h"

namespace OrvaDrivers {

namespace {

constexpr int kWriteReplySize = 8;

} // namespace

// The body is written first and the header prepended in front of it, in the
// room ReadyEncode leaves before the data.
int ProtocolBuilder::BuildWriteProtocol(const ScriptDynBlock& block, const Property& property,
                                        DataCoder& request, unsigned char* image, int image_size) {
    request.ReadyEncode();
    if (block.write_code == kNoFunctionCode) {
        return 0;
    }
    if (block.addresses.empty()) {
        return -1;
    }
    switch (block.write_code) {
    case 5:
        WriteMultiCoils(request, property, block.values);
        break;
    case 6: {
        const int registers = WriteRegister(request, block, property, image, image_size);
        if (registers < 0) {
            return registers;
        }
        break;
    }
    case 15: {
        int coils = 0;
        const int data_bytes = WriteMultiCoils(request, block, property, image, image_size, coils);
        if (data_bytes < 0 || coils > kMaxWriteCoils) {
            return -1;
        }
        request << backward << static_cast<unsigned char>(data_bytes);
        request << backward << format12 << static_cast<unsigned short>(coils);
        break;
    }
    case 16: {
        const int registers = WriteRegister(request, block, property, image, image_size);
        if (registers < 0) {
            return registers;
        }
        if (registers > kMaxWriteRegisters) {
            return -1; // the byte count could not say how much follows
        }
        request << backward << static_cast<unsigned char>((2 * registers) & 0xFF);
        request << backward << format12 << static_cast<unsigned short>(registers);
        break;
    }
    default:
        break;
    }
    request << backward << format12 << static_cast<unsigned short>(block.addresses[0]);
    request << backward << static_cast<unsigned char>(block.write_code & 0xFF);
    request << backward << property.station;
    request.SeekToBegin();
    const int crc = CalculateCrc(request);
    request << CrcFormat(property) << static_cast<unsigned short>(crc);
    return kWriteReplySize;
}

} // namespace OrvaDrivers
