// Texts from a station or a device file on a terminal and in a spreadsheet:
// a control character is shown as an escape, never acted on, and a text
// cell never reads as a formula.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "testbed/memory_rtdb.h"
#include "tools/channel_freshness.h"
#include "tools/channel_values.h"
#include "tools/devicefile/device_file.h"
#include "tools/devicefile/terminal_text.h"

namespace fieldlink_e2e {
namespace {

using fieldlink_tools::ChannelFreshness;

TEST(TerminalText, ControlCharactersBecomeEscapes) {
    const std::pair<std::string, std::string> cases[] = {
        {"\x1b[2J\x1b]0;pwn\x07", "\\x1b[2J\\x1b]0;pwn\\x07"},
        {"a\r\nforged line", "a\\x0d\\x0aforged line"},
        {"tab\there", "tab\\x09here"},
        {"del\x7f", "del\\x7f"},
        {"csi \xc2\x9b"
         "2J",
         "csi \\xc2\\x9b2J"}, // U+009B, a terminal's one-byte CSI
        {"泵站 A1", "泵站 A1"},
        {"\xc2\xa9 1990", "\xc2\xa9 1990"}, // U+00A9 is no control
        {"back\\slash", "back\\slash"},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(fieldlink_tools::TerminalText(text), shown) << shown;
        EXPECT_EQ(fieldlink_tools::HasControlCharacter(text), text != shown) << shown;
    }
}

TEST(TerminalText, FormulasAreQuotedWithAnApostrophe) {
    const std::pair<const char*, const char*> cases[] = {
        {"=1+1", "'=1+1"}, {"+1", "'+1"},        {"-cmd", "'-cmd"}, {"@SUM(A1)", "'@SUM(A1)"},
        {"\t=1", "'\t=1"}, {"pump 1", "pump 1"}, {"a=b", "a=b"},    {"", ""},
    };
    for (const auto& [cell, safe] : cases) {
        EXPECT_EQ(fieldlink_tools::FormulaSafe(cell), safe) << cell;
    }
}

// The table of run and read, and the CSV of --csv, for a station whose texts
// try to clear the screen, set the window title and plant a formula.
TEST(TerminalText, TablesAndCsvShowStationTextsHarmlessly) {
    const auto json = fieldlink_tools::Json::parse(R"({
        "areas": [{"name": "HR", "read_code": 3, "write_code": 16, "kind": 9}],
        "channels": [{"name": "title", "area": "HR", "address": 0, "type": "STR",
                      "string_length": 16},
                     {"name": "-x", "area": "HR", "address": 8, "type": "STR",
                      "string_length": 16},
                     {"name": "offset", "area": "HR", "address": 16, "type": "WB"}]})");
    fieldlink_tools::DeviceModel device;
    std::string error;
    ASSERT_TRUE(fieldlink_tools::ReadDeviceJson(json, device, error)) << error;
    testbed::MemoryRtdb database;
    database.ConfigureChannel(0, DT_TEXT);
    database.ConfigureChannel(1, DT_TEXT);
    database.ConfigureChannel(2, DT_INT);
    ChannelFreshness freshness(3);
    freshness.StartCycle();
    std::string title = "\x1b[2J\x1b]0;pwn\x07";
    std::string formula = "=HYPERLINK(\"x\")";
    database.SetValueByChannel(0, title);
    database.SetValueByChannel(1, formula);
    database.SetValueByChannel(2, -40);
    freshness.Observe(database, ChannelFreshness::Clock::now());

    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    fieldlink_tools::PrintChannelTable(device, database, freshness, out);
    std::rewind(out);
    std::string table;
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) {
        table += static_cast<char>(c);
    }
    std::fclose(out);
    EXPECT_NE(table.find("\"\\x1b[2J\\x1b]0;pwn\\x07\""), std::string::npos) << table;
    for (const char c : table) {
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << table;
    }

    EXPECT_EQ(fieldlink_tools::CsvHeader(device), "time,title,\"'-x\",offset");
    EXPECT_EQ(fieldlink_tools::CsvRow("t", device, database, freshness),
              "t,\\x1b[2J\\x1b]0;pwn\\x07,\"'=HYPERLINK(\"\"x\"\")\",-40");
}

} // namespace
} // namespace fieldlink_e2e
