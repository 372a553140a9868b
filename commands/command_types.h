#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/result_codes.h"

namespace OrvaDrivers {

// Kind of a script command, by its position in the command word table.
typedef int32_t command_t;

constexpr command_t kCommandRead = 0;
constexpr command_t kCommandReadP = 1;
constexpr command_t kCommandReadPV = 2;
constexpr command_t kCommandReadBlock = 3;
constexpr command_t kCommandWrite = 4;
constexpr command_t kCommandWriteP = 5;
constexpr command_t kCommandWritePV = 6;
constexpr command_t kCommandWriteBlock = 7;

// The parsed arguments of one command.
struct parameter_t {
    command_t command = 0;
    int32_t area = 0;
    int32_t address = 0;
    int32_t pattern_size = 0;
    int32_t count = 0;
    std::vector<int32_t> data_types;
    std::vector<std::string> names;
};

// A list command may cover at most this many registers (size estimate).
constexpr int32_t kMaxCommandSize = 1499;
// A pattern command lists at most as many items as that many registers hold bits.
constexpr int64_t kMaxPatternItems = int64_t{kMaxCommandSize} * 16;

} // namespace OrvaDrivers
