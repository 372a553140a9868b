#pragma once

#include <vector>

#include "blocks/dyn_block.h"

namespace OrvaDrivers {

class DataCoder;
struct Property;
struct PlcConfig;

// What the master knows of the line beyond one exchange: whether a reply of
// an exchange that failed may still be on its way. It belongs to the line, not
// to whichever builder sent the request, so it outlives a re-configuration.
struct LineState {
    bool reply_may_be_late = false;
};

// Builds, sends and checks Modbus RTU frames. Results are signed: the expected
// reply length on success, 0 when nothing was tried, negative on failure.
class IProtocol {
public:
    virtual ~IProtocol() = default;
    virtual int ExecuteProtocol(const DynBlock& block, DataCoder& request, DataCoder& reply,
                                const Property& property, int attempts) = 0;
    virtual int ExecuteProtocol(const std::vector<DynBlock*>& blocks, DataCoder& request,
                                DataCoder& reply, const Property& property, int attempts) = 0;
    virtual int ExecuteProtocol(const ScriptDynBlock& block, DataCoder& request, DataCoder& reply,
                                const Property& property, int attempts) = 0;
    virtual int BuildReadProtocol(const DynBlock& block, const Property& property,
                                  DataCoder& request) = 0;
    virtual int BuildReadProtocol(const std::vector<DynBlock*>& blocks, const Property& property,
                                  DataCoder& request) = 0;
    virtual int BuildWriteProtocol(const ScriptDynBlock& block, const Property& property,
                                   DataCoder& request, unsigned char* image, int image_size) = 0;
    virtual int SendProtocol(DataCoder& request, const Property& property) = 0;
    virtual int RecvProtocol(DataCoder& reply, const Property& property, int expected) = 0;
    virtual int SetPlcConf(PlcConfig* conf) = 0;
    virtual int SendAndRecvProtocol(DataCoder& request, DataCoder& reply, const Property& property,
                                    int expected, int attempts) = 0;
    virtual int WriteMultiCoils(DataCoder& request, const ScriptDynBlock& block,
                                const Property& property, unsigned char* image, int image_size,
                                int& quantity) = 0;
    virtual int WriteMultiCoils(DataCoder& request, const Property& property,
                                const std::vector<double>& values) = 0;
    virtual int WriteRegister(DataCoder& request, const ScriptDynBlock& block,
                              const Property& property, unsigned char* image, int image_size) = 0;
    virtual int WriteString(DataCoder& coder, const ScriptDynBlock& block, const Property& property,
                            int item) = 0;
    virtual int CheckProtocol(DataCoder& request, DataCoder& reply, const Property& property) = 0;
    virtual int CalculateCrc(DataCoder& coder) = 0;
    virtual int SplitBlock(const Property& property, ScriptDynBlock block,
                           std::vector<ScriptDynBlock>& parts) = 0;
    virtual int SplitData(const Property& property, ScriptDynBlock& block, unsigned short& first,
                          unsigned short& second) = 0;
    virtual int SplitStringData(const Property& property, ScriptDynBlock& block,
                                std::vector<unsigned short>& words) = 0;
};

} // namespace OrvaDrivers
