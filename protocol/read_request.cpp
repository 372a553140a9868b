/*
 * Builds Modbus read requests from blocks and runs the exchange for them. The execute overloads
 * first encode the frame into the request coder, then pass it on with the reply length to expect.
 * The finished frame is kept in the block, so polling an unchanged block again loads the stored
 * bytes without a new CRC run.
 */
#include <cstring>

#include "coder/datacoder.h"
#include "protocol/protocol_builder.h"
#include "protocol/protocol_util.h"
#include "records/property.h"
#include "regmap/data_type_codes.h"

namespace OrvaDrivers {

int ProtocolBuilder::BuildReadProtocol(const DynBlock& block, const Property& property,
                                       DataCoder& request) {
    // an area that cannot be read, or a block without an address, yields no request
    if (block.read_code == kNoFunctionCode || block.addresses.empty()) {
        return 0;
    }
    const unsigned short quantity = static_cast<unsigned short>(block.length);
    const bool bits = modbus::ReadsBits(block.read_code);
    // Bits are packed eight to a byte, rounded up: 10 bits give 2 data bytes and a 7-byte reply,
    // 10 registers give 20 and 25. The 5 are station, function code, byte count and CRC.
    const int data_bytes = bits ? (quantity + 7) / 8 : 2 * quantity;

    const Manipulator crc_order = CrcFormat(property);
    ReadFrame& frame = block.read_frame;
    // Every input that shapes the frame is compared; a new one must join this key, or stale bytes
    // would be sent.
    const bool made = frame.crc_order == crc_order && frame.station == property.station &&
                      frame.read_code == block.read_code && frame.address == block.addresses[0] &&
                      frame.length == block.length;
    if (made) {
        request.LoadFrame(frame.bytes, sizeof frame.bytes);
        return data_bytes + 5;
    }
    request.ReadyEncode();
    request << property.station << static_cast<unsigned char>(block.read_code & 0xFF);
    request << format12 << static_cast<unsigned short>(block.addresses[0]);
    request << format12 << quantity;
    // Taken before its own two bytes are appended, since it covers all unread bytes.
    const int crc = CalculateCrc(request);
    request << crc_order << static_cast<unsigned short>(crc);
    unsigned char* bytes = nullptr;
    // A frame of another size or with a coder error is sent on but not stored.
    if (request.GetOutputBuffer(bytes) == static_cast<int>(sizeof frame.bytes) &&
        bytes != nullptr && request.Good()) {
        std::memcpy(frame.bytes, bytes, sizeof frame.bytes);
        frame.crc_order = crc_order;
        frame.station = property.station;
        frame.read_code = block.read_code;
        frame.address = block.addresses[0];
        frame.length = block.length;
    }
    return data_bytes + 5;
}

int ProtocolBuilder::BuildReadProtocol(const std::vector<DynBlock*>& blocks,
                                       const Property& property, DataCoder& request) {
    if (blocks.empty() || blocks[0] == nullptr) {
        return 0;
    }
    // Only the first block decides the request; later entries are not looked at.
    return BuildReadProtocol(*blocks[0], property, request);
}

int ProtocolBuilder::ExecuteProtocol(const DynBlock& block, DataCoder& request, DataCoder& reply,
                                     const Property& property, int attempts) {
    const int expected = BuildReadProtocol(block, property, request);
    return SendAndRecvProtocol(request, reply, property, expected, attempts);
}

int ProtocolBuilder::ExecuteProtocol(const std::vector<DynBlock*>& blocks, DataCoder& request,
                                     DataCoder& reply, const Property& property, int attempts) {
    const int expected = BuildReadProtocol(blocks, property, request);
    return SendAndRecvProtocol(request, reply, property, expected, attempts);
}

} // namespace OrvaDrivers
