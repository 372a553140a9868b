#pragma once

namespace OrvaDrivers {

struct PlcConfig;

// What the command parser needs from the driver that owns it: the register
// map, which every InitDevice may replace.
class IRegisterMapSource {
public:
    virtual ~IRegisterMapSource() = default;
    // null while there is no map
    virtual PlcConfig* GetPlcConf() = 0;
};

} // namespace OrvaDrivers
