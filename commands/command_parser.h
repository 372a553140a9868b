/*
 * Declares the parser that turns one command text into script blocks and also serves the link and
 * station-address commands. Execute cuts the text, looks up the command word and passes the
 * argument text to the matching Execute method, which receives the same block list and result
 * name. The link commands bypass the blocks and talk to the channel directly. Lookups and variable
 * access come from CommandParserBase, while ICommandParser is the side the driver sees. The two
 * limit lists are the state this class adds, indexed alike by area.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "blocks/dyn_block.h"
#include "commands/command_parser_base.h"
#include "commands/command_types.h"
#include "commands/icommand_parser.h"

// Declared outside OrvaDrivers on purpose: inside the namespace these names would declare
// different types.
class ICommunication;
class IDevRtdbCtrl;

namespace OrvaDrivers {

// Unlike the host types above, this one belongs to the namespace.
struct Property;

// Turns command texts into script blocks within the per-area block limits, and
// runs the link and station-address commands.
class CommandParser : public CommandParserBase, public ICommandParser {
public:
    // Copies the block limits from the map at once, so the map should be available by then. The
    // parser keeps the maps pointer without owning it, so maps must outlive the parser.
    CommandParser(IDevRtdbCtrl* database, IRegisterMapSource* maps);
    ~CommandParser() override = default;

    // Empties blocks and result_name before parsing, so results of an earlier command don't
    // survive. A null command returns kParseBadArgument before that and leaves both as they were.
    int Execute(const char* command, std::vector<ScriptDynBlock>& blocks,
                std::string& result_name) override;
    // Execute calls this and the seven methods after it with only the text between the
    // parentheses: for "name(1,2)" args is "1,2". Being virtual, each can be replaced without
    // changing the dispatch.
    virtual int ExecuteWrite(const std::string& args, std::vector<ScriptDynBlock>& blocks,
                             std::string& result_name);
    virtual int ExecuteRead(const std::string& args, std::vector<ScriptDynBlock>& blocks,
                            std::string& result_name);
    virtual int ExecuteWriteP(const std::string& args, std::vector<ScriptDynBlock>& blocks,
                              std::string& result_name);
    virtual int ExecuteReadP(const std::string& args, std::vector<ScriptDynBlock>& blocks,
                             std::string& result_name);
    virtual int ExecuteWritePV(const std::string& args, std::vector<ScriptDynBlock>& blocks,
                               std::string& result_name);
    virtual int ExecuteReadPV(const std::string& args, std::vector<ScriptDynBlock>& blocks,
                              std::string& result_name);
    virtual int ExecuteWriteBlock(const std::string& args, std::vector<ScriptDynBlock>& blocks,
                                  std::string& result_name);
    virtual int ExecuteReadBlock(const std::string& args, std::vector<ScriptDynBlock>& blocks,
                                 std::string& result_name);
    // Expects baud rate, data bits, stop bits and parity, in that order, as numbers or variables
    // holding numbers. If the channel refuses the new settings, the old ones are sent again.
    int ExecuteSetComm(const std::string& command, ICommunication* channel) override;
    // Takes four names in the same order as ExecuteSetComm, but they are the targets that receive
    // the values.
    int ExecuteGetComm(const std::string& command, ICommunication* channel) override;
    int ExecuteSetId(const std::string& command, Property& property) override;
    int ExecuteGetId(const std::string& command, const Property& property) override;
    // Gives real values, not table indexes, and writes the outputs only on success. Mind the
    // argument order: stop bits come before data bits here, unlike in the link command texts.
    int GetComPara(ICommunication* channel, int& baud_rate, int& stop_bits,
                   int& data_bits) override;
    // first becomes the write limits and second the read limits. Both need as many entries as the
    // present lists: with three areas, lists of two or four return kParseLimitSize and change
    // nothing.
    int SetMaxBlock(const std::vector<int32_t>& first, const std::vector<int32_t>& second) override;
    virtual int Write(const std::string& args, parameter_t& parameter, std::string& result_name);
    virtual int Read(const std::string& args, parameter_t& parameter, std::string& result_name);
    virtual int WriteP(const std::string& args, parameter_t& parameter, std::string& result_name);
    virtual int ReadP(const std::string& args, parameter_t& parameter, std::string& result_name);
    virtual int WritePV(const std::string& args, parameter_t& parameter, std::string& result_name);
    virtual int ReadPV(const std::string& args, parameter_t& parameter, std::string& result_name);
    virtual int WriteBlock(const std::string& args, parameter_t& parameter,
                           std::string& result_name);
    virtual int ReadBlock(const std::string& args, parameter_t& parameter,
                          std::string& result_name);

    // Block builders of the list commands.
    int MakeReadPScriptBlock(const parameter_t& parameter, std::vector<ScriptDynBlock>& blocks);
    int MakeWritePScriptBlock(const parameter_t& parameter, std::vector<ScriptDynBlock>& blocks);

    // Read-only views for tests.
    const std::vector<int32_t>& GetReadLimits() const { return read_limits; }
    const std::vector<int32_t>& GetWriteLimits() const { return write_limits; }

private:
    int MakeSingleBlock(const parameter_t& parameter, bool is_read,
                        std::vector<ScriptDynBlock>& blocks);
    // area, address, type and count of a list command; fills nothing else.
    int ParseListHead(const std::vector<std::string>& items, parameter_t& parameter, int32_t& code,
                      int64_t& wrap);
    // Static because it works on its arguments alone, without the limits or the register map.
    static void FillListTypes(parameter_t& parameter, int32_t code, int64_t wrap);
    // What list and pattern blocks check first: the area, its limit and the
    // number of items (0: nothing to build).
    struct BlockFrame {
        const RegisterMapInfo* area = nullptr;
        // Wider than the int32_t entries of the limit lists, so each of them fits unchanged.
        int64_t limit = 0;
        size_t items = 0;
    };
    int PrepareBlocks(const parameter_t& parameter, bool is_read,
                      std::vector<ScriptDynBlock>& blocks, BlockFrame& frame);
    int MakeListBlocks(const parameter_t& parameter, bool is_read,
                       std::vector<ScriptDynBlock>& blocks);
    int MakeWriteListBlocks(const parameter_t& parameter, std::vector<ScriptDynBlock>& blocks);
    int MakePatternBlocks(const parameter_t& parameter, bool is_read,
                          std::vector<ScriptDynBlock>& blocks);
    // The comma-separated items inside the one parenthesised group of a link
    // or station-address command; -6 unless there are exactly count of them.
    int CutLinkArguments(const std::string& command, size_t count, std::vector<std::string>& items);
    // Closes a block: sets its length and hands a copy to the list.
    void CloseBlock(ScriptDynBlock& block, int32_t last_length, const parameter_t& parameter,
                    bool is_read, std::vector<ScriptDynBlock>& blocks);

    // One entry per area, in the order of the map's areas. Both lists must keep the same size,
    // since SetMaxBlock compares new lists with this one only.
    std::vector<int32_t> read_limits;
    std::vector<int32_t> write_limits;
};

} // namespace OrvaDrivers
