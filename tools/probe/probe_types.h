#pragma once

// What a probe learns of a station, and the one operation every search is
// built on: a read of `count` registers or bits from `first` of a table.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fieldlink_probe {

// The tables in the order of their read functions 1..4.
enum TableIndex { kCoils = 0, kDiscrete, kHolding, kInput };
constexpr int kTableCount = 4;

struct TableInfo {
    const char* option;  // --table name
    const char* area;    // area name in a device file
    const char* station; // key of its contents in a station file
    int read_code;
    int limit; // the protocol's largest read
    bool bits;
};
const TableInfo& InfoOf(int table);
// The index of an option name, or -1.
int TableNamed(const std::string& option);

struct Answer {
    enum Kind { kValues, kException, kSilence, kFailed };
    Kind kind = kFailed;
    int exception = 0;            // for kException
    int rc = 0;                   // the driver's result
    std::vector<uint16_t> values; // registers, or bits as 0 and 1
};
using ReadFn = std::function<Answer(int table, int first, int count)>;

struct Span {
    int first = 0;
    int last = 0;
    int size() const { return last - first + 1; }
    bool operator==(const Span& other) const { return first == other.first && last == other.last; }
};

// A table between two addresses: what answers, what answers exception 2, and
// the largest request it takes.
struct TableMap {
    int table = kHolding;
    Span asked;
    std::vector<Span> ranges;
    std::vector<Span> holes;
    std::string failure;           // why the map stopped, "" when it is whole
    bool refused_function = false; // the station answered exception 1: not served
    long requests = 0;             // of the map
    // the largest quantity answered, and the smallest refused (0: none)
    int largest_taken = 0;
    int smallest_refused = 0;
    bool refused_silently = false;  // the refusal was no reply, not exception 3
    long largest_requests = 0;      // of the search for the largest request
    std::map<int, uint16_t> values; // address -> as first read
};

// Adds a range in address order, joined to those it touches.
void AddSpan(std::vector<Span>& spans, Span span);

} // namespace fieldlink_probe
