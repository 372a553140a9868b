#pragma once

// Everything a probe found, and the report printed from it. The report
// leaves out nothing the outputs are made from, so that a probe of the clone
// can be compared with the probe of the device line by line (the timing
// lines aside).

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/probe/probe_types.h"
#include "tools/probe/timing.h"
#include "tools/probe/value_look.h"

namespace fieldlink_probe {

struct WriteTest {
    int table = kHolding;
    int address = 0;
    uint16_t value = 0;
    std::string single;   // function 6: "taken" or why not
    std::string multiple; // function 16, one register
    bool tried = false;   // false when the register could not be read first
    bool single_taken = false;
    bool multiple_taken = false;
};

struct WriteAdvice {
    int write_code = 16; // 255: the station took neither; 16 when not tried
    int register_multi_write = 1;
};
WriteAdvice AdviseWrites(const WriteTest& test);

struct ProbeReport {
    int station = 1;
    std::string link; // "9600 8N1"
    int turnaround_table = kHolding;
    int turnaround_address = 0;
    Turnaround turnaround;
    Gap gap;
    std::vector<TableMap> maps;
    std::optional<WriteTest> write;
    std::map<int, ValueLook> looks; // by table
    long requests = 0;
    double seconds = 0;
};

// The pause a request should keep after a reply, from the gap found.
double WorkingPauseMs(const Gap& gap);
// The order of most float guesses that stand alone, or -1.
int LikelyFloatOrder(const ProbeReport& report);

std::string ReportText(const ProbeReport& report);
// "0-99, 200-299"; "none"
std::string SpanList(const std::vector<Span>& spans);

} // namespace fieldlink_probe
