/*
 * Holds the word tables and bracket pairs used in parsing commands. An entry's position is its
 * meaning, so inserting or reordering entries changes the codes that commands yield.
 */
#include "commands/name_tables.h"

namespace OrvaDrivers {

const char* const commands[8] = {"read",  "readp",  "readpv",  "readblock",
                                 "write", "writep", "writepv", "writeblock"};

// WB stands at position 4 and so has code 84; its display name must stand at the same position in
// the next table.
const char* const g_data_type_for_cmd[10] = {"BUB", "BB",  "BD", "WUB", "WB",
                                             "WD",  "DUB", "DB", "DD",  "DF"};

// One entry longer than the command names: code 90, the ASCII string, can be displayed but has no
// word in g_data_type_for_cmd.
const char* const g_data_type_for_orva[11] = {
    "8位 无符号二进制",  "8位 有符号二进制", "8位 2位BCD",        "16位 无符号二进制",
    "16位 有符号二进制", "16位 4位BCD",      "32位 无符号二进制", "32位 有符号二进制",
    "32位 8位BCD",       "32位 浮点数",      "ASCII字符串"};

const char* const g_bit_data_type_for_cmd[32] = {
    "BT00", "BT01", "BT02", "BT03", "BT04", "BT05", "BT06", "BT07", "BT08", "BT09", "BT10",
    "BT11", "BT12", "BT13", "BT14", "BT15", "BT16", "BT17", "BT18", "BT19", "BT20", "BT21",
    "BT22", "BT23", "BT24", "BT25", "BT26", "BT27", "BT28", "BT29", "BT30", "BT31"};

const char* const g_bitdata_type_for_orva[32] = {
    "通道的第00位", "通道的第01位", "通道的第02位", "通道的第03位", "通道的第04位", "通道的第05位",
    "通道的第06位", "通道的第07位", "通道的第08位", "通道的第09位", "通道的第10位", "通道的第11位",
    "通道的第12位", "通道的第13位", "通道的第14位", "通道的第15位", "通道的第16位", "通道的第17位",
    "通道的第18位", "通道的第19位", "通道的第20位", "通道的第21位", "通道的第22位", "通道的第23位",
    "通道的第24位", "通道的第25位", "通道的第26位", "通道的第27位", "通道的第28位", "通道的第29位",
    "通道的第30位", "通道的第31位"};

const BracketPair binaryDelims[4] = {{'[', ']'}, {'{', '}'}, {'<', '>'}, {'(', ')'}};

} // namespace OrvaDrivers
