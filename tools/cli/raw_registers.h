#pragma once

// The registers as they came off the line, kept beside what the driver
// decoded from them: a value that looks like any other can hide a decode
// that failed (a BCD register with a digit above 9 stores 0, a text that did
// not convert stores ""), and only the raw words tell.
//
//   RawRegisters raw;
//   line.monitor->SetFrameSink(&raw);
//   ... a polling cycle ...
//   std::vector<uint16_t> words;
//   if (raw.Words(30, 3, words)) DecodeDoubt("text", slot, words);  // "not a GB18030 text"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "testbed/memory_rtdb.h"
#include "tools/serial/line_monitor.h"

namespace fieldlink_cli {

class RawRegisters : public fieldlink_tools::LineMonitor::FrameSink {
public:
    void Frame(char direction, const unsigned char* bytes, int count, const char* note) override;

    // The words of `count` registers from `address` in the last replies; false
    // when one of them was not read.
    bool Words(int address, int count, std::vector<uint16_t>& words) const;

private:
    int function_ = 0; // of the request that was sent last
    int start_ = 0;
    int quantity_ = 0;
    std::vector<unsigned char> reply_;
    std::map<int, uint16_t> words_;
};

// Why a value decoded from these words is doubtful: "not BCD", "not a GB18030
// text", "not a number", "infinite"; empty when the value is as good as any.
// `type` is the read's --type.
std::string DecodeDoubt(const std::string& type, const testbed::MemoryRtdb::Slot& slot,
                        const std::vector<uint16_t>& words);

// "075B CD15 6643".
std::string HexWords(const std::vector<uint16_t>& words);

} // namespace fieldlink_cli
