#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "blocks/entry_list.h"
#include "records/modbus.h"

namespace OrvaDrivers {

// How a collection block relates to the block after it.
typedef int32_t grade_t;

constexpr grade_t kGradeContinuous = 0;  // continues, but the block was full
constexpr grade_t kGradeSmallGap = 1;    // gap or overlap; after grading: gap below threshold
constexpr grade_t kGradeSavesLittle = 2; // merged not slower, saves at most one best-gap time
constexpr grade_t kGradeSavesMuch = 3;   // merged saves more than one best-gap time
constexpr grade_t kGradeCostsLittle = 4; // merged slower by at most one best-gap time
constexpr grade_t kGradeCostsMuch = 5;   // merged slower by more
constexpr grade_t kGradeUnmergeable = 6; // different area/range, out of order or too long

class DataCoder;

// A block's read request as made ahead, with what it was made from: it goes
// out as it stands while all of these are unchanged.
struct ReadFrame {
    unsigned char bytes[modbus::kReadRequestBytes] = {};
    int32_t address = -1;
    int32_t length = -1;
    uint32_t read_code = 0;
    unsigned char station = 0;
    void (*crc_order)(DataCoder&) = nullptr;
};

// The unit of one Modbus request.
struct DynBlock {
    EntryList addresses;      // physical address per entry
    EntryList user_addresses; // configured address per entry (script blocks)
    EntryList lengths;        // physical units per entry
    int32_t length = 0;       // units the request covers from addresses[0]
    int32_t area = 0;         // -1: merged away, about to be removed
    uint32_t read_code = 0;
    uint32_t write_code = 0;
    bool is_read = true;
    // filled by the first build of the read request; a copy only saves work
    mutable ReadFrame read_frame;
};

// A block that cyclic collection reads; lists its first and last channel only.
struct CollectDynBlock : DynBlock {
    EntryList channels;
    grade_t grade = 0;
    int32_t kind = 0;
};

// A block built by a script command or a channel write.
struct ScriptDynBlock : DynBlock {
    int32_t pattern_size = 0;
    std::vector<double> values;
    std::vector<std::string> names;
    std::vector<int32_t> data_types;
};

} // namespace OrvaDrivers
