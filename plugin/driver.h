#pragma once

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "blocks/dyn_block.h"
#include "coder/datafmt.h"
#include "commands/register_map_source.h"
#include "host/IDevRtdbCtrl.h"
#include "host/IDeviceCtrl.h"
#include "plugin/decode_plan.h"
#include "plugin/dev_rtdb.h"
#include "plugin/pacing_clock.h"
#include "protocol/iprotocol.h"
#include "records/channel.h"
#include "records/property.h"
#include "records/result_codes.h"
#include "regmap/plc_config.h"

class ICommunication;

namespace OrvaDrivers {

class BlockAnalyzer;
class DataCoder;
class ICommandParser;

// One configured Modbus device, driven by the host through IDeviceCtrl.
// The order of the virtual slots below is part of the binary interface: hosts
// call them by position, so never insert, remove or reorder one.
class Driver : public IDeviceCtrl {
public:
    explicit Driver(const char* name);
    ~Driver() override;
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    int InitDevice(const unsigned char* blob, int length) override;
    int CleanupDevice() override;
    int CollectDevData(const int* references, int count) override;
    int DevIOCtrl(const char* command) override;
    int WriteChannel(int channel, DATATYPE type, void* value) override;
    int UpdataCommunication(ICommunication* channel) override;
    int ChannelRefChange(const int* references, int count) override;
    int SetChannelAddress(int channel, int offset) override;

    virtual int InitIDevRtdbCtrlversion(int version);
    virtual PlcConfig* GetPlcConf();
    virtual int ExplainCollectData(std::vector<Channel>& channels, const int* references,
                                   Property& property, CollectDynBlock& block, DataCoder& reply);
    virtual int ExplainCollectStringData(IDevRtdbCtrl* database, DataCoder& reply,
                                         const Channel& channel, int index,
                                         const Property& property);
    virtual int ExplainCommandData(ScriptDynBlock& block, Property& property, DataCoder& reply,
                                   std::vector<std::string>& texts, std::vector<double>& numbers,
                                   int first);
    virtual int ExplainCommandStringData(DataCoder& reply, const ScriptDynBlock& block,
                                         const Property& property, std::vector<std::string>& texts,
                                         int item);
    virtual int GetDataLen(int area, int from, int to);
    virtual int GetData(int code, Property& property, DataCoder& reply, double& value,
                        int& integer);
    virtual int GetData(int code, Channel& channel, Property& property, DataCoder& reply,
                        double& value, int& integer);
    virtual int GetData(int bit, DataCoder& reply, double& value, int& integer);
    virtual int GetData64(int code, Property& property, DataCoder& reply, long long& value);
    virtual int GetData64(int code, Property& property, DataCoder& reply, double& value);
    virtual int SetValue(IDevRtdbCtrl* database, std::string& name, std::string& text,
                         double& value);
    virtual int SetValue(IDevRtdbCtrl* database, int channel, std::string& text, double& value,
                         int integer);
    virtual int SetCommandDataValueToDataBase(std::vector<ScriptDynBlock>& blocks,
                                              std::vector<double>& numbers,
                                              std::vector<std::string>& texts);

    // Helpers of set-up, not operations of the virtual table.
    int SetMaxBlock(const Property& property, BlockAnalyzer& analyzer, ICommandParser& parser);
    static Manipulator GetFunByFormat(int format);

    // Decodes a checked reply of block `block` by the decode plan; the same
    // values and stores as ExplainCollectData, read straight from the bytes.
    void ExplainPlannedData(size_t block, const int* references, DataCoder& reply);

    // Read-only views for tests and tools.
    const Property& GetProperty() const { return property; }
    const std::vector<Channel>& GetChannels() const { return channel_list; }
    const std::vector<CollectDynBlock>& GetBlocks() const { return block_list; }
    const std::set<int32_t>& GetInvalidChannels() const { return invalid_channels; }
    int32_t GetNextBlock() const { return next_block; }
    IDevRtdbCtrl* GetRtdb() const { return rtdb; }
    const BlockAnalyzer* GetAnalyzer() const { return analyzer; }
    // Lets the exported factory hand over the adapter it made.
    void SetRtdb(CDevRtdb* adapter) { rtdb = adapter; }
    // The clock DevIOCtrl paces its calls by (the host's unless set); it
    // must outlive the driver.
    void SetPacingClock(PacingClock& clock) { pacing_clock = &clock; }

private:
    int ReadBlob(const unsigned char* blob, int length);
    void DestroyParts();
    // The database, the line, the protocol builder and both coders are there.
    bool PartsReady() const {
        return rtdb != nullptr && communication != nullptr && protocol != nullptr &&
               send_coder != nullptr && recv_coder != nullptr;
    }
    // Script commands of DevIOCtrl: one read or write command is parsed into
    // blocks, exchanged, and its values and result code stored.
    struct ScriptScratch;
    int RunScriptCommand(const std::string& statement, ScriptScratch& scratch);
    int ExchangeScriptBlocks(ScriptScratch& scratch);
    // Into the command's result variable, if it names one.
    void StoreCommandResult(ScriptScratch& scratch, int code);
    void PlanBlocks();
    void PlanBlocksWhenReady();
    void NoteFailedRead(int32_t block);
    void DecodeChannel(const Channel& channel, int index, const Channel& first, Property& settings,
                       DataCoder& reply);
    void DecodeBitChannel(const Channel& channel, const Channel& first, DataCoder& reply, int& bit);
    bool DecodeByteChannel(const Channel& channel, DataCoder& reply, int& value);
    bool SkipsLeadingByte(const Channel& channel) const;
    // Decode plan: made with the blocks, read by every polling call.
    bool CarriedByReply(const CollectDynBlock& block, const Channel& channel) const;
    bool PlanValue(const Channel& channel, int32_t index, const Channel& first,
                   PlannedValue& planned);
    void PlanDecoding();
    bool GroupsByRead(const PlannedBlock& span) const;
    static bool RunsOn(const PlannedValue& before, const PlannedValue& after, bool grouped);
    void GroupByRead(PlannedBlock& span);
    void MarkRuns(const PlannedBlock& span);
    static int TextBytes(const Channel& channel);
    void ReadChannelText(DataCoder& reply, int bytes, const Property& settings);
    // A value of a reply too short for its block: 0 if its bytes are missing.
    void StoreFromCutReply(IHostRtdb& host, const PlannedValue& planned, const int* references,
                           const unsigned char* data, int size, DataCoder& reply);
    // A grouped block's values as read, stored in channel order.
    void StoreGrouped(IHostRtdb& host, const PlannedBlock& span, const int* references,
                      DataCoder& reply);
    // A grouped block's float, from its kept bits, or its text.
    void StoreGroupedFloatOrText(IHostRtdb& host, const PlannedValue& planned, int kept,
                                 const int* references, DataCoder& reply);
    // A planned text, when referenced, read and stored (with no host, only read).
    void StorePlannedText(IHostRtdb* host, const PlannedValue& planned, const int* references,
                          DataCoder& reply);

    CDevRtdb* rtdb = nullptr;
    PacingClock* pacing_clock = &PacingClock::Host();
    ICommunication* communication = nullptr;
    ICommandParser* parser = nullptr;
    DataCoder* send_coder = nullptr;
    DataCoder* recv_coder = nullptr;
    IProtocol* protocol = nullptr;
    BlockAnalyzer* analyzer = nullptr;
    Property property{};
    std::vector<Channel> channel_list;
    std::vector<CollectDynBlock> block_list;
    // Values of every block, block k's as planned_blocks[k] says.
    std::vector<PlannedValue> decode_plan;
    std::vector<PlannedBlock> planned_blocks;
    // Grouped blocks' values in channel order, each block's from its `stores`.
    std::vector<PlannedStore> store_order;
    // A grouped block's values as read, before they are stored: room for
    // the largest such block.
    std::vector<int> read_values;
    // Where the reply coder finds the bytes of a wide value, noted with the plan.
    ValueLayout reply_layout;
    // reply_layout.MostSignificantFirst(), worked out once with the layout
    bool reply_in_order = true;
    int32_t next_block = 0;
    std::stringstream format_stream;
    std::string device_name;
    std::vector<int32_t> base_addresses;
    std::set<int32_t> invalid_channels;
    PlcConfig plc_conf;
    // Outlives the protocol builders of every configuration: a reply that was
    // late for one configuration's request is still on the same line.
    LineState line_state;

    // The analyzer can plan only once it holds the map (UpdataCommunication);
    // references stored before then are planned when it arrives.
    bool analyzer_has_map = false;
    bool plan_pending = false;
    // ChannelRefChange has given references since set-up: a move replans.
    bool references_given = false;
    // A block that keeps failing gets one retry, then the others get a turn.
    int32_t failed_block = -1;
    int32_t block_failures = 0;
    // Reused by every polling call so that collection allocates nothing.
    std::vector<DynBlock*> collect_request;
    std::string text_value;
    ScriptDynBlock write_block;

    // The command parser reaches the register map through GetPlcConf, and
    // through this alone.
    class ParserMap final : public IRegisterMapSource {
    public:
        explicit ParserMap(Driver& driver) : owner(driver) {}
        PlcConfig* GetPlcConf() override { return owner.GetPlcConf(); }

    private:
        Driver& owner;
    };
    ParserMap parser_map{*this};
};

} // namespace OrvaDrivers
