/*
 * The abstract interface through which the driver sets block limits, turns command texts into
 * script blocks and runs link and station-address commands, without depending on the concrete
 * parser.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "blocks/dyn_block.h"

class ICommunication;

namespace OrvaDrivers {

struct Property;

// The face of the command parser that the driver holds.
class ICommandParser {
public:
    // Virtual so that a parser can be deleted through this interface.
    virtual ~ICommandParser() = default;
    // CommandParser takes first as the write limits and second as the read limits; the names don't
    // show it.
    virtual int SetMaxBlock(const std::vector<int32_t>& first,
                            const std::vector<int32_t>& second) = 0;
    virtual int Execute(const char* command, std::vector<ScriptDynBlock>& blocks,
                        std::string& result_name) = 0;
    // The channel is passed with each call; CommandParser answers a null one with kLinkRefused.
    virtual int ExecuteSetComm(const std::string& command, ICommunication* channel) = 0;
    virtual int ExecuteGetComm(const std::string& command, ICommunication* channel) = 0;
    virtual int ExecuteSetId(const std::string& command, Property& property) = 0;
    virtual int ExecuteGetId(const std::string& command, const Property& property) = 0;
    virtual int GetComPara(ICommunication* channel, int& baud_rate, int& stop_bits,
                           int& data_bits) = 0;
};

} // namespace OrvaDrivers
