#pragma once

#include <cstdint>
#include <vector>

#include "protocol/image_plan.h"
#include "protocol/iprotocol.h"
#include "records/modbus.h"

namespace OrvaDrivers {

// Function codes whose replies carry a byte count after the function code.
extern const unsigned char g_readcodes[4];

// Bytes of the register image a write block is assembled in.
constexpr int kWriteImageSize = 1024;
using modbus::kMaxWriteCoils;
using modbus::kMaxWriteRegisters;

// The Modbus RTU master's frames and transactions. Holds the register map,
// which the write path needs for the area kinds, and whether a reply may
// still be on its way from an exchange that failed.
//
// The image arguments of the write operations name the image from the given
// pointer on, and image_size is the number of bytes usable from there: nothing
// is patched or copied beyond it.
class ProtocolBuilder : public IProtocol {
public:
    ProtocolBuilder() = default;
    // Keeps its line knowledge in `line`, which must outlive the builder.
    explicit ProtocolBuilder(LineState& line) : line_state(&line) {}
    ~ProtocolBuilder() override = default;
    ProtocolBuilder(const ProtocolBuilder&) = delete;
    ProtocolBuilder& operator=(const ProtocolBuilder&) = delete;

    int ExecuteProtocol(const DynBlock& block, DataCoder& request, DataCoder& reply,
                        const Property& property, int attempts) override;
    int ExecuteProtocol(const std::vector<DynBlock*>& blocks, DataCoder& request, DataCoder& reply,
                        const Property& property, int attempts) override;
    int ExecuteProtocol(const ScriptDynBlock& block, DataCoder& request, DataCoder& reply,
                        const Property& property, int attempts) override;
    int BuildReadProtocol(const DynBlock& block, const Property& property,
                          DataCoder& request) override;
    int BuildReadProtocol(const std::vector<DynBlock*>& blocks, const Property& property,
                          DataCoder& request) override;
    int BuildWriteProtocol(const ScriptDynBlock& block, const Property& property,
                           DataCoder& request, unsigned char* image, int image_size) override;
    int SendProtocol(DataCoder& request, const Property& property) override;
    int RecvProtocol(DataCoder& reply, const Property& property, int expected) override;
    int SetPlcConf(PlcConfig* conf) override;
    int SendAndRecvProtocol(DataCoder& request, DataCoder& reply, const Property& property,
                            int expected, int attempts) override;
    int WriteMultiCoils(DataCoder& request, const ScriptDynBlock& block, const Property& property,
                        unsigned char* image, int image_size, int& quantity) override;
    int WriteMultiCoils(DataCoder& request, const Property& property,
                        const std::vector<double>& values) override;
    int WriteRegister(DataCoder& request, const ScriptDynBlock& block, const Property& property,
                      unsigned char* image, int image_size) override;
    int WriteString(DataCoder& coder, const ScriptDynBlock& block, const Property& property,
                    int item) override;
    int CheckProtocol(DataCoder& request, DataCoder& reply, const Property& property) override;
    int CalculateCrc(DataCoder& coder) override;
    int SplitBlock(const Property& property, ScriptDynBlock block,
                   std::vector<ScriptDynBlock>& parts) override;
    int SplitData(const Property& property, ScriptDynBlock& block, unsigned short& first,
                  unsigned short& second) override;
    int SplitStringData(const Property& property, ScriptDynBlock& block,
                        std::vector<unsigned short>& words) override;

private:
    uint32_t AreaKind(int area) const;
    // the kind of the rule that covers item i's configured address
    uint32_t ItemKind(const ScriptDynBlock& block, size_t i) const;
    // Registers a function 6/16 block covers in an image of image_size bytes,
    // or -1 when an item lies outside it.
    int MeasureRegisters(const ScriptDynBlock& block, int image_size) const;
    // The same, with each placed item's entry in `plan` when one is given.
    int PlanRegisters(const ScriptDynBlock& block, int image_size, ImagePlan* plan) const;
    // Places the items into the image from their plan (nothing when the
    // block does not fit); registers covered, or -1.
    int PatchRegisters(DataCoder& coder, const ScriptDynBlock& block, const Property& property,
                       unsigned char* image, int image_size);
    // The same for function 15: data bytes, with the coil count in quantity.
    int MeasureCoils(const ScriptDynBlock& block, int image_size, int& quantity) const;
    int PlanCoils(const ScriptDynBlock& block, int image_size, int& quantity,
                  ImagePlan* plan) const;
    int PatchCoils(DataCoder& coder, const ScriptDynBlock& block, unsigned char* image,
                   int image_size, int& quantity);
    // The coils a function-5 block sets, one item a coil in `coils`: a bit
    // item is its coil, a value the coils of its bits; -1 when an item has
    // no coils (a text, or an area without a coil layout).
    int ExpandCoils(DataCoder& coder, const ScriptDynBlock& block, ScriptDynBlock& coils) const;
    // Prepends station, function code and address to the body in the request
    // and appends the CRC; the length of the reply.
    int FinishWriteRequest(DataCoder& request, const Property& property, uint32_t write_code,
                           int32_t address);
    // Function-6 request for the register whose two bytes are at data.
    int BuildRegisterWrite(DataCoder& request, const Property& property, int32_t address,
                           const unsigned char* data);
    // Function-5 request for one coil.
    int BuildCoilWrite(DataCoder& request, const Property& property, int32_t address, double value);
    // Sends one part of a write block: one request, except that function 6
    // sends one request per register and function 5 (coil values as FF00 or
    // 0000) one per coil, in address order, each until the first failure.
    int WritePart(const ScriptDynBlock& part, const Property& property, DataCoder& request,
                  DataCoder& reply, unsigned char* image, int image_size, int attempts);
    // -1 when a part of a write would not fit the image or one request.
    int CheckWriteParts(const ScriptDynBlock& block,
                        const std::vector<ScriptDynBlock>& parts) const;
    // Result of a 5-byte reply to a request expecting another length.
    int CheckExceptionReply(DataCoder& request, DataCoder& reply, const Property& property);
    // CheckProtocol on the bytes of a reply held from its first byte, with the
    // same result and cursors; kNotChecked when it cannot tell.
    static constexpr int kNotChecked = 1;
    int CheckWholeReply(DataCoder& request, DataCoder& reply, const Property& property);
    // Takes the CRC off the end of the held reply and compares it with the CRC
    // of the rest; the unread data is left as it was, minus the CRC.
    bool ReplyCrcMatches(DataCoder& reply, const Property& property);
    // After a failed receive the station's reply may still be on its way,
    // and Modbus RTU cannot tell it from the answer to a later request of
    // the same length: whatever arrives is thrown away until the line has
    // been quiet for one time-out.
    void DiscardLateReplies(DataCoder& reply, const Property& property);

    PlcConfig* plc_conf = nullptr;
    // the entries of the block being patched
    ImagePlan image_plan;
    // reply_may_be_late is set by a failed receive and cleared once the line
    // was found quiet; the builder's own state unless it was given the line's
    LineState own_line;
    LineState* line_state = &own_line;
};

} // namespace OrvaDrivers
