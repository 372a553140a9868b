/*
 * Builds the Modbus write frames back to front: the data goes in first, then any counts, then
 * address, function code and station are prepended, and the CRC is appended last.
 * BuildWriteProtocol chooses the body by function code, and all the builders finish through
 * FinishWriteRequest. The value returned is the reply length SendAndRecvProtocol should expect;
 * zero or less means there is no frame to send.
 */
#include "coder/datacoder.h"
#include "protocol/protocol_builder.h"
#include "protocol/protocol_util.h"
#include "records/property.h"
#include "regmap/data_type_codes.h"

namespace OrvaDrivers {

namespace {

// Station, function, address (2), value or quantity (2) and CRC (2) make 8 bytes for functions 5,
// 6, 15 and 16 alike.
constexpr int kWriteReplySize = 8;

} // namespace

// The body is written first and the header prepended in front of it, in the
// room ReadyEncode leaves before the data.
int ProtocolBuilder::FinishWriteRequest(DataCoder& request, const Property& property,
                                        uint32_t write_code, int32_t address) {
    // Prepending reverses the order, so the field nearest the data goes first and the station
    // last.
    request << backward << format12 << static_cast<unsigned short>(address);
    request << backward << static_cast<unsigned char>(write_code & 0xFF);
    request << backward << property.station;
    request.SeekToBegin();
    // Computed once the header is in place, because the CRC covers station, function and address
    // as well as the body.
    const int crc = CalculateCrc(request);
    request << CrcFormat(property) << static_cast<unsigned short>(crc);
    return kWriteReplySize;
}

// data must hold two bytes; WritePart passes image + 2 * j for register j of a part.
int ProtocolBuilder::BuildRegisterWrite(DataCoder& request, const Property& property,
                                        int32_t address, const unsigned char* data) {
    request.ReadyEncode();
    request.Write(data, 2);
    return FinishWriteRequest(request, property, modbus::kWriteSingleRegister, address);
}

int ProtocolBuilder::BuildCoilWrite(DataCoder& request, const Property& property, int32_t address,
                                    double value) {
    request.ReadyEncode();
    request << format12 << SingleCoilValue(value);
    return FinishWriteRequest(request, property, modbus::kWriteSingleCoil, address);
}

int ProtocolBuilder::BuildWriteProtocol(const ScriptDynBlock& block, const Property& property,
                                        DataCoder& request, unsigned char* image, int image_size) {
    request.ReadyEncode();
    // The 0 passes WritePart's test for negatives, but SendAndRecvProtocol still sends nothing for
    // it.
    if (block.write_code == kNoFunctionCode) {
        return 0;
    }
    // Both addresses[0] reads below depend on this test.
    if (block.addresses.empty()) {
        return -1;
    }
    switch (block.write_code) {
    case modbus::kWriteSingleCoil:
        WriteMultiCoils(request, property, block.values);
        break;
    case modbus::kWriteSingleRegister: {
        // a function-6 frame carries exactly one register: the block's first
        const int registers = WriteRegister(request, block, property, image, image_size);
        if (registers < 1) {
            return -1;
        }
        // Starts the frame afresh from the image's first two bytes; WritePart sends the remaining
        // registers from the same image.
        return BuildRegisterWrite(request, property, block.addresses[0], image);
    }
    case modbus::kWriteMultipleCoils: {
        int coils = 0;
        const int data_bytes = WriteMultiCoils(request, block, property, image, image_size, coils);
        if (data_bytes < 0 || coils > kMaxWriteCoils) {
            return -1;
        }
        // The byte count is prepended before the quantity so that it ends up next to the data: 10
        // coils in 2 bytes give 00 0A 02.
        request << backward << static_cast<unsigned char>(data_bytes);
        request << backward << format12 << static_cast<unsigned short>(coils);
        break;
    }
    case modbus::kWriteMultipleRegisters: {
        const int registers = WriteRegister(request, block, property, image, image_size);
        if (registers < 0) {
            return registers;
        }
        if (registers > kMaxWriteRegisters) {
            return -1; // the byte count could not say how much follows
        }
        // Three registers give 00 03 06 in front of the data; the limit of 123 keeps the count at
        // 246 or less, within one byte.
        request << backward << static_cast<unsigned char>((2 * registers) & 0xFF);
        request << backward << format12 << static_cast<unsigned short>(registers);
        break;
    }
    default:
        break;
    }
    return FinishWriteRequest(request, property, block.write_code, block.addresses[0]);
}

} // namespace OrvaDrivers
