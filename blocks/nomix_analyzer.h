#pragma once

#include <cstdint>

#include "blocks/block_analyzer.h"

namespace OrvaDrivers {

// The driver's analyzer: a block never mixes areas or physical ranges; the
// register map decides which physical addresses share a range.
class NoMixAnalyzer : public BlockAnalyzer {
public:
    explicit NoMixAnalyzer(int32_t gap = 8, float byte_time = 1.0f)
        : BlockAnalyzer(gap, byte_time) {}

    using BlockAnalyzer::MergeDynBlocks;

    void SetPlcConf(PlcConfig* conf) override;
    void MergeDynBlocks(CollectDynBlock& target, const CollectDynBlock& next) override;
    grade_t IsContinuous(const Channel& previous, const Channel& next) override;
    int GetBlockLength(const DynBlock& block) override;
    int GetBlockLength(const DynBlock& block, const Channel& channel) override;
    int GetBlockLength(const DynBlock& first, const DynBlock& second) override;
    int GetGapAndBlockLength(const DynBlock& first, const DynBlock& second) override;
    int GetGapLength(const DynBlock& first, const DynBlock& second) override;
    void AddChannelToBlock(const Channel& channel, CollectDynBlock& block) override;
    void ClearBlock(CollectDynBlock& block) override;

protected:
    bool IsReadableArea(int area) const override;

private:
    const PlcConfig* plc_conf = nullptr; // the driver's map, not owned
};

} // namespace OrvaDrivers
