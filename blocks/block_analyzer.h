#pragma once

#include <cstdint>
#include <vector>

#include "blocks/dyn_block.h"
#include "records/channel.h"

namespace OrvaDrivers {

struct PlcConfig;

// Plans the referenced channels into collection blocks in four passes: cut,
// grade, merge, size. The passes call every step through the virtual table.
class BlockAnalyzer {
public:
    BlockAnalyzer() = default;
    BlockAnalyzer(int32_t gap, float byte_time) : gap_threshold(gap), one_byte_time(byte_time) {}
    virtual ~BlockAnalyzer() = default;

    virtual void SetOneByteTime(float time);
    virtual void SetMaxBlock(const std::vector<int32_t>& first, const std::vector<int32_t>& second);
    virtual void MakeBlock(const std::vector<Channel>& channels,
                           std::vector<CollectDynBlock>& blocks, grade_t threshold);
    virtual void SetPlcConf(PlcConfig* conf) = 0;
    virtual void BuildDynBlock(const std::vector<Channel>& channels,
                               std::vector<CollectDynBlock>& blocks);
    virtual void SetGrade(std::vector<CollectDynBlock>& blocks);
    virtual void MergeDynBlocks(std::vector<CollectDynBlock>& blocks, grade_t threshold);
    virtual void SetBlockLength(std::vector<CollectDynBlock>& blocks);
    virtual bool IsBlockBeyondMax(const DynBlock& block, const Channel& channel);
    virtual bool IsBlockBeyondMax(const DynBlock& first, const DynBlock& second);
    virtual int GetMaxBlockNum(bool read, int area) const;
    virtual float GetBestGapTime();
    virtual float GetBlockTime(const DynBlock& block);
    virtual float GetBlockTime(const DynBlock& first, const DynBlock& second);
    virtual void MergeDynBlocks(CollectDynBlock& target, const CollectDynBlock& next) = 0;
    virtual grade_t IsContinuous(const Channel& previous, const Channel& next) = 0;
    virtual int GetBlockLength(const DynBlock& block) = 0;
    virtual int GetBlockLength(const DynBlock& block, const Channel& channel) = 0;
    virtual int GetBlockLength(const DynBlock& first, const DynBlock& second) = 0;
    virtual int GetGapAndBlockLength(const DynBlock& first, const DynBlock& second) = 0;
    virtual int GetGapLength(const DynBlock& first, const DynBlock& second) = 0;
    virtual void AddChannelToBlock(const Channel& channel, CollectDynBlock& block) = 0;
    virtual void ClearBlock(CollectDynBlock& block) = 0;
    virtual int GetMajorCode(int code);
    virtual int GetMinorCode(int code);
    virtual int GetFirstIndex(const std::vector<Channel>& channels);

    // Read-only view for the driver's tests.
    float GetOneByteTime() const { return one_byte_time; }

protected:
    // Whether requests can be built for the area at all (it exists in the map
    // and has a read function code). Only the subclass knows the map.
    virtual bool IsReadableArea(int area) const = 0;

    // The one rule for which channels enter collection blocks.
    bool IsEligible(const Channel& channel) const;

    int32_t kind = 0;
    int32_t gap_threshold = 8;
    float one_byte_time = 1.0f;
    std::vector<int32_t> read_limits;
    std::vector<int32_t> write_limits;
};

} // namespace OrvaDrivers
