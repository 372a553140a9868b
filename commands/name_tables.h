#pragma once

#include <cstddef>

namespace OrvaDrivers {

// Command words, by command_t.
extern const char* const commands[8];

// Numeric data type names: the code of a name is 80 plus its position.
extern const char* const g_data_type_for_cmd[10];
// Display names of the codes 80 to 90, position for position.
extern const char* const g_data_type_for_orva[11];

// Bit names BT00..BT31: the code of a bit name is its position.
extern const char* const g_bit_data_type_for_cmd[32];
extern const char* const g_bitdata_type_for_orva[32];

struct BracketPair {
    char open;
    char close;
};

// Bracket pairs that keep a group together while cutting.
extern const BracketPair binaryDelims[4];

constexpr int kFirstNumericCode = 80;

template <typename T, size_t N> constexpr size_t TableSize(const T (&)[N]) {
    return N;
}

} // namespace OrvaDrivers
