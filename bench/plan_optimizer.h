#pragma once

// The cheapest way to read a set of channels, under the wire cost model of the
// line benchmark: every request is an 8-byte read request and a reply of 5
// bytes plus its data, with a 3.5-character gap before each frame, and every
// byte takes the same time (11 bits). A request covers a run of physical units
// of one area and one physical range, no longer than the area's maximum (a
// single channel longer than that is read alone).

#include <cstdint>
#include <functional>
#include <vector>

namespace bench {

// One channel to read, in physical units of its area.
struct WireItem {
    int32_t area = 0;
    int32_t start = 0;
    int32_t span = 1;
    int channel = 0; // index in the driver's channel list
};

struct WireArea {
    bool bits = false; // coils or discrete inputs: eight units per data byte
    int32_t max_block = 0;
};

struct PlannedRequest {
    int32_t area = 0;
    int32_t start = 0;
    int32_t length = 0;
};

// Character times on the line.
constexpr double kRequestBytes = 8;
constexpr double kReplyOverheadBytes = 5;
constexpr double kGapCharacters = 2 * 3.5;
constexpr double kBitsPerCharacter = 11;

// Data bytes of a reply covering `length` units.
int32_t DataBytes(bool bits, int32_t length);
// Bytes on the wire of one request and its reply.
double FrameBytes(bool bits, int32_t length);
// The same plus the two frame gaps: what one request costs, in character times.
double RequestCost(bool bits, int32_t length);

// Whether physical addresses a and b of an area may share a request.
using SameRange = std::function<bool(int32_t area, int32_t a, int32_t b)>;

// Dynamic programming over each area's channels sorted by address: the plan
// with the least total RequestCost. Areas come in index order.
std::vector<PlannedRequest> OptimalPlan(const std::vector<WireItem>& items,
                                        const std::vector<WireArea>& areas,
                                        const SameRange& same_range);

// One request per channel.
std::vector<PlannedRequest> PerChannelPlan(const std::vector<WireItem>& items);

double PlanCost(const std::vector<PlannedRequest>& plan, const std::vector<WireArea>& areas);
double PlanBytes(const std::vector<PlannedRequest>& plan, const std::vector<WireArea>& areas);

} // namespace bench
