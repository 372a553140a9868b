// How well the driver uses the line: for each device, the requests and bytes
// of one full collection round as the driver plans it, the same for one
// request per channel, and the round's wire time against the physical limit of
// the driver's plan and against the cheapest plan under the same cost model.
//
//   bench_line [DEVICE.json ...]
//
// Besides the device files given, it runs devices built here (see
// bench_devices.h). Cost model: every byte 11 bits, a 3.5-character gap before
// each frame.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_devices.h"
#include "bench/bench_host.h"
#include "bench/plan_optimizer.h"
#include "bench/summary.h"
#include "regmap/data_type_codes.h"
#include "testbed/memory_station.h"
#ifdef FIELDLINK_BENCH_DEVICE_FILES
#include "tools/devicefile/device_file.h"
#endif

namespace {

using bench::Format;
using OrvaDrivers::CollectDynBlock;

// The same bound decides two things in RunDevice: whether the two plans are printed and whether
// the summary row says met. A device that misses the aim therefore comes with its explanation.
constexpr double kWorthShowing = 1.10; // driver plan this much slower than the optimum
// The timing loop checks this only after a round has ended, so at least one round is timed however
// long it takes.
constexpr double kMeasureSeconds = 0.2;
constexpr int kScatteredChannels = 500;
constexpr uint32_t kScatteredSeed = 20240601;

struct LineDevice {
    std::string name;
    testbed::Bytes blob;
    int baud_rate = 9600;
};

// The character count is a double because gaps are fractions of a character, which also keeps the
// division out of integer arithmetic. With 11 bits a character, 100 characters at 9600 baud give
// 100 * 11 / 9600 * 1000 = 114.6 ms. The rate must not be zero; RunDevice turns away rates that
// are not in the link table before it gets here.
double Milliseconds(double characters, int baud_rate) {
    return characters * bench::kBitsPerCharacter / baud_rate * 1000.0;
}

// The pointer leads into the map's own string, so it holds only while the map lives unchanged. An
// area that is unknown or has no name shows as a question mark.
const char* AreaName(const OrvaDrivers::PlcConfig& map, int32_t area) {
    const OrvaDrivers::RegisterMapInfo* info = map.find_area(area);
    return info != nullptr && !info->area_name.empty() ? info->area_name.c_str() : "?";
}

// Requests of both plans, a few to a line.
void ShowPlan(const char* title, const std::vector<bench::PlannedRequest>& plan,
              const OrvaDrivers::PlcConfig& map) {
    std::printf("    %s (%zu requests; area start+length):", title, plan.size());
    for (size_t i = 0; i < plan.size(); ++i) {
        // Indexes 0, 8, 16 and so on open a new line, so eight requests share one.
        std::printf("%s%s %d+%d", i % 8 == 0 ? "\n      " : "  ", AreaName(map, plan[i].area),
                    plan[i].start, plan[i].length);
    }
    std::printf("\n");
}

// Requests and character times per area, driver against optimum.
void ShowAreas(const std::vector<bench::PlannedRequest>& driver_plan,
               const std::vector<bench::PlannedRequest>& optimum,
               const std::vector<bench::WireArea>& areas, const OrvaDrivers::PlcConfig& map) {
    std::printf("    per area, requests and character times, driver vs optimum:");
    for (size_t a = 0; a < areas.size(); ++a) {
        // Slot 0 is the driver and slot 1 the optimum in all three arrays. An area's number is its
        // index in the areas vector, which is why a is compared with request.area directly.
        double cost[2] = {0, 0};
        int count[2] = {0, 0};
        const std::vector<bench::PlannedRequest>* plans[2] = {&driver_plan, &optimum};
        for (int k = 0; k < 2; ++k) {
            for (const bench::PlannedRequest& request : *plans[k]) {
                if (request.area == static_cast<int32_t>(a)) {
                    ++count[k];
                    cost[k] += bench::RequestCost(areas[a].bits, request.length);
                }
            }
        }
        std::printf("%s%s %d/%.0f vs %d/%.0f", a == 0 ? " " : ", ",
                    AreaName(map, static_cast<int32_t>(a)), count[0], cost[0], count[1], cost[1]);
    }
    std::printf("\n");
}

// The range is half open: end is the first address after it. A request 10+5 covers 12 to 15 but
// not 12 to 16, since it stops before 15.
bool Covers(const bench::PlannedRequest& request, int32_t area, int32_t first, int32_t end) {
    return request.area == area && request.start <= first && end <= request.start + request.length;
}

// Why the two plans part: every boundary between driver blocks that one
// optimal request spans, and every gap a driver block reads that the optimum
// leaves out.
void ExplainDifference(const std::vector<CollectDynBlock>& blocks,
                       const std::vector<bench::PlannedRequest>& optimum,
                       const std::vector<bench::WireArea>& areas, int merge_threshold,
                       const OrvaDrivers::PlcConfig& map) {
    int out_of_order = 0;
    int wide_gaps = 0;
    int full_blocks = 0;
    int shown = 0;
    constexpr int kShowAtMost = 6;
    // Writing b + 1 < size() instead of b < size() - 1 matters for an empty list, where the
    // unsigned subtraction would wrap round. Neighbours are taken in the driver's list order, not
    // in address order.
    for (size_t b = 0; b + 1 < blocks.size(); ++b) {
        const CollectDynBlock& p = blocks[b];
        const CollectDynBlock& q = blocks[b + 1];
        if (p.area != q.area || p.addresses.empty() || q.addresses.empty()) {
            continue;
        }
        // The later block may start at the lower address, so both ends come from both blocks. For
        // 100+10 followed by 50+5 the span is 50 to 110.
        const int32_t first = std::min(p.addresses.front(), q.addresses.front());
        const int32_t end =
            std::max(p.addresses.front() + p.length, q.addresses.front() + q.length);
        // Only a boundary that lies wholly inside one optimal request is a difference to explain;
        // where the optimum also splits, the pair is passed over.
        bool joined = false;
        for (const bench::PlannedRequest& request : optimum) {
            joined = joined || Covers(request, p.area, first, end);
        }
        if (!joined) {
            continue;
        }
        const bool bits = areas[static_cast<size_t>(p.area)].bits;
        // The gap is negative when q starts before p ends: 100+10 followed by 105 gives -5. That
        // is why the printout clamps it to zero before turning it into data bytes.
        const int32_t gap = q.addresses.front() - (p.addresses.front() + p.length);
        const char* why = nullptr;
        // The first cause that fits wins, so a boundary is counted once. A step back in address is
        // tested first, against the last address p lists rather than the end of p.
        if (q.addresses.front() < p.addresses.back()) {
            ++out_of_order;
            why = "the channel list goes back in address here, so the analyzer starts a new block";
        } else if (end - first > areas[static_cast<size_t>(p.area)].max_block) {
            ++full_blocks;
            why = "the block reached the area's maximum";
        } else {
            ++wide_gaps;
            // The three explanations in this branch share the counter wide_gaps; they differ only
            // in the text. A threshold of zero has to be asked first, because then the merge rules
            // named in the other two play no part.
            if (merge_threshold == 0) {
                why = "merging is switched off (merge_mode): every first-pass block is read alone";
            } else if (bits) {
                why = "the analyzer weighs a coil like a byte and merges only gaps of up to 14 "
                      "units, but on the wire eight coils share one data byte";
            } else {
                why = "the analyzer's merge rules stop here, yet the gap costs less than a request";
            }
        }
        // shown goes up for each explained boundary, printed or not, so only the first six appear
        // while the totals at the end still cover them all.
        if (shown++ < kShowAtMost) {
            std::printf("    driver splits %s %d+%d | %d+%d (gap %d units = %d data bytes, a "
                        "request costs %.0f): %s\n",
                        AreaName(map, p.area), p.addresses.front(), p.length, q.addresses.front(),
                        q.length, gap, bench::DataBytes(bits, std::max(gap, 0)),
                        bench::RequestCost(bits, 0), why);
        }
    }
    // Now the other direction: two optimal requests that start inside one driver block mean the
    // driver reads across something the optimum leaves out. For a block 0+50 and requests 0+10 and
    // 30+20 the gap is 30 - 10 = 20 units, printed as 10..29. This needs the optimum to list an
    // area's requests in rising address order.
    int wasteful = 0;
    for (const CollectDynBlock& block : blocks) {
        if (block.addresses.empty()) {
            continue;
        }
        const int32_t begin = block.addresses.front();
        const bench::PlannedRequest* previous = nullptr;
        for (const bench::PlannedRequest& request : optimum) {
            if (request.area != block.area || request.start < begin ||
                request.start >= begin + block.length) {
                continue;
            }
            // The first request found inside the block has nothing before it to measure a gap
            // from.
            if (previous != nullptr) {
                const bool bits = areas[static_cast<size_t>(block.area)].bits;
                const int32_t gap = request.start - (previous->start + previous->length);
                // This limit is counted apart from the one for split boundaries, so a long list of
                // one kind does not crowd out the other.
                if (wasteful++ < kShowAtMost) {
                    std::printf("    driver block %s %d+%d reads the gap %d..%d (%d data bytes, "
                                "more than a request's %.0f)%s\n",
                                AreaName(map, block.area), begin, block.length,
                                previous->start + previous->length, request.start - 1,
                                bench::DataBytes(bits, gap), bench::RequestCost(bits, 0),
                                bits ? ""
                                     : ": the analyzer's estimate counts a register as one byte "
                                       "and merges gaps of up to 14 registers, where two bytes "
                                       "each make a gap of 11 or more cost more than a request");
                }
            }
            previous = &request;
        }
    }
    std::printf("    boundaries the optimum joins: %d where the gap is not worth a request, "
                "%d out of address order, %d at a full block; gaps inside driver blocks "
                "that the optimum skips: %d\n",
                wide_gaps, out_of_order, full_blocks, wasteful);
}

// Runs one device in three stages: a round that is thrown away, one whose frames are recorded for
// the wire cost, and as many as fit the measuring time for the driver's own cost. The optimum and
// the single requests are then worked out from the driver's own channels and map, so all three
// plans answer the same need.
void RunDevice(const LineDevice& entry) {
    testbed::MemoryStation station(1); // takes the device's address once it is read
    station.baud_rate_index = bench::BaudRateIndex(entry.baud_rate);
    // Station, line and host are declared in this order so that they are destroyed in reverse, and
    // the driver goes before the line and station it talks through.
    bench::CountingLine line(station);
    bench::HostedDriver host;
    std::string error;
    // The baud rate is tested first, so a rate missing from the table never starts the driver.
    // error is still empty then, hence the separate message below.
    if (station.baud_rate_index < 0 || !host.Start(entry.blob, line, error)) {
        std::printf("%-28s skipped: %s\n", entry.name.c_str(),
                    station.baud_rate_index < 0 ? "baud rate not in the link table"
                                                : error.c_str());
        return;
    }
    station.station_id = host.driver().GetProperty().station;
    OrvaDrivers::Driver& driver = host.driver();
    const OrvaDrivers::PlcConfig& map = *driver.GetPlcConf();
    const std::vector<CollectDynBlock>& blocks = driver.GetBlocks();

    // One round: from block 0 until the driver is back at block 0.
    auto round = [&]() {
        int failures = 0;
        int calls = 0;
        // The driver stands at block 0 both before and after a round, so the test has to follow
        // the call. The bound ends the round even if the driver does not return to block 0: with 5
        // blocks it stops after 20 calls. With no blocks it makes one call.
        do {
            failures += host.Collect() != 0 ? 1 : 0;
            ++calls;
        } while (driver.GetNextBlock() != 0 && calls < 4 * static_cast<int>(blocks.size()));
        return failures;
    };
    // This first round's result is dropped and the counters are reset after it, so that whatever
    // happens only on first reads stays out of the figures.
    round();
    line.Reset();
    line.record = true;
    const int failures = round();
    line.record = false;
    // The totals are taken before the timing loop, which sends further rounds over the same line.
    const long requests = line.requests;
    const double bytes = static_cast<double>(line.bytes_sent + line.bytes_received);
    // The driver's cost comes from the frames it really exchanged, one character a byte in both
    // directions plus the gap, not from its block list.
    double driver_cost = 0;
    for (const bench::Frame& frame : line.frames) {
        driver_cost += frame.sent + frame.received + bench::kGapCharacters;
    }

    // The driver's own time for a round against an instant station (its CPU
    // and any reply delay it waits out).
    int rounds = 0;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::duration<double> elapsed{};
    do {
        round();
        ++rounds;
        elapsed = std::chrono::steady_clock::now() - start;
    } while (elapsed.count() < kMeasureSeconds);
    // The mean over all rounds run: 50 rounds in 0.2 s make 4 ms each.
    const double own_ms = elapsed.count() * 1000.0 / rounds;

    // Kept in the order of the map's areas and without leaving one out, because plans use the area
    // number as an index into this vector.
    std::vector<bench::WireArea> areas;
    for (const OrvaDrivers::RegisterMapInfo& area : map.areas) {
        areas.push_back(bench::WireArea{area.is_bit_area(), static_cast<int32_t>(area.max_block)});
    }
    std::vector<bench::WireItem> items;
    const std::vector<OrvaDrivers::Channel>& channels = driver.GetChannels();
    for (size_t i = 0; i < channels.size(); ++i) {
        const OrvaDrivers::Channel& c = channels[i];
        const OrvaDrivers::RegisterMapInfo* area = map.find_area(c.area);
        // Channels that are write-only, unreferenced or in an area without a read function need no
        // request. Counting them would make the optimum dearer than the work asked of the driver.
        // The null test must stand before read_code is looked at.
        if (c.access == OrvaDrivers::kAccessWriteOnly || c.referenced == 0 || area == nullptr ||
            area->read_code == OrvaDrivers::kNoFunctionCode) {
            continue;
        }
        items.push_back(bench::WireItem{c.area, c.physical_address, c.span, static_cast<int>(i)});
    }
    // Hands the map's own continuity check to the optimizer, so that the optimum is held to the
    // address ranges of the device.
    const auto same_range = [&map](int32_t area, int32_t a, int32_t b) {
        return map.check_continuity(static_cast<uint32_t>(area), static_cast<uint32_t>(a),
                                    static_cast<uint32_t>(b));
    };
    const std::vector<bench::PlannedRequest> optimum = bench::OptimalPlan(items, areas, same_range);
    const std::vector<bench::PlannedRequest> single = bench::PerChannelPlan(items);
    const double optimum_cost = bench::PlanCost(optimum, areas);
    const double single_cost = bench::PlanCost(single, areas);

    const double wire_ms = Milliseconds(driver_cost, entry.baud_rate);
    // A cost of zero means there was nothing to read; the ratio is then set to 1 instead of
    // dividing by zero.
    const double over_optimum = optimum_cost > 0 ? driver_cost / optimum_cost : 1.0;
    // The last two columns are ratios. A round of 100 ms on the wire with 5 ms of the driver's own
    // time shows 1.05 in the first; the second compares wire costs alone.
    std::printf("%-28s %6d %5zu | %5ld %7.0f %9.1f | %5zu %7.0f %9.1f | %5zu %7.0f %9.1f | "
                "%8.4f %8.3f\n",
                entry.name.c_str(), entry.baud_rate, channels.size(), requests, bytes, wire_ms,
                single.size(), bench::PlanBytes(single, areas),
                Milliseconds(single_cost, entry.baud_rate), optimum.size(),
                bench::PlanBytes(optimum, areas), Milliseconds(optimum_cost, entry.baud_rate),
                (wire_ms + own_ms) / wire_ms, over_optimum);
    if (failures > 0) {
        std::printf("    %d of the round's reads failed (the station refuses what it cannot "
                    "answer, e.g. more than 125 registers)\n",
                    failures);
    }
    if (over_optimum > kWorthShowing) {
        // The blocks are put in the optimizer's request form so that both plans go through the
        // same printing and costing. A block without addresses has no start and is left out.
        std::vector<bench::PlannedRequest> driver_plan;
        for (const CollectDynBlock& block : blocks) {
            if (!block.addresses.empty()) {
                driver_plan.push_back(
                    bench::PlannedRequest{block.area, block.addresses.front(), block.length});
            }
        }
        ShowPlan("driver", driver_plan, map);
        ShowPlan("optimum", optimum, map);
        ShowAreas(driver_plan, optimum, areas, map);
        ExplainDifference(blocks, optimum, areas, driver.GetProperty().merge_threshold, map);
    }
    bench::SummaryRow("driver/optimum wire time, " + entry.name,
                      Format("%.3f (%ld vs %zu requests)", over_optimum, requests, optimum.size()),
                      "aim <= 1.10",
                      over_optimum <= kWorthShowing ? bench::Aim::kMet : bench::Aim::kMissed);
}

// The two rates weigh the driver's own time differently. A character takes about 1.146 ms at 9600
// baud but 0.043 ms at 256000, so on the fast line the same delay is a far larger share of the
// round.
std::vector<LineDevice> BuiltInDevices() {
    std::vector<LineDevice> devices;
    devices.push_back(LineDevice{"built-in: one full block",
                                 testbed::WriteBlob(bench::OneFullBlockDevice()), 256000});
    devices.push_back(LineDevice{
        "built-in: scattered 500",
        testbed::WriteBlob(bench::ScatteredDevice(kScatteredChannels, kScatteredSeed)), 9600});
    return devices;
}

// A device file through the tools' own compiler; false when the file is not a
// device (a station file, for one) or does not compile.
bool LoadDevice(const std::string& path, LineDevice& device, std::string& error) {
#ifdef FIELDLINK_BENCH_DEVICE_FILES
    fieldlink_tools::DeviceModel model;
    if (!fieldlink_tools::LoadDeviceFile(path, model, error)) {
        return false;
    }
    // Without a slash find_last_of returns npos, and npos + 1 wraps to 0, which keeps the whole
    // path as the name.
    device.name = path.substr(path.find_last_of('/') + 1);
    device.blob = fieldlink_tools::WriteDeviceBlob(model);
    // A device file that has no link settings is costed at 9600 baud.
    device.baud_rate = model.link ? fieldlink_tools::BaudRateAt(model.link->baud_index) : 9600;
    return true;
#else
    (void)path;
    (void)device;
    error = "built without the tools (device files need them)";
    return false;
#endif
}

} // namespace

// A file that cannot be used is reported and passed over; the others and the built-in devices
// still run.
int main(int argc, char** argv) {
    std::vector<LineDevice> devices;
    for (int i = 1; i < argc; ++i) {
        LineDevice device;
        std::string error;
        if (LoadDevice(argv[i], device, error)) {
            devices.push_back(device);
        } else {
            std::printf("%s: not used (%s)\n", argv[i], error.c_str());
        }
    }
    for (LineDevice& device : BuiltInDevices()) {
        devices.push_back(device);
    }

    std::printf("\nPer full collection round (one CollectDevData per block). Wire time: every "
                "byte 11 bits, 3.5 characters of silence before each frame.\n"
                "round/wire: the driver's round on a real line (wire time plus its own time "
                "against an instant station) over the wire time of its plan.\n\n");
    // Each group heading is 23 wide to match its three columns below: 5 + 7 + 9 and two spaces.
    // The row in RunDevice uses the same widths, so change all three together.
    std::printf("%-28s %6s %5s | %-23s | %-23s | %-23s | %8s %8s\n", "device", "baud", "chan",
                "driver plan", "one request per channel", "optimum", "round/", "driver/");
    std::printf("%-28s %6s %5s | %5s %7s %9s | %5s %7s %9s | %5s %7s %9s | %8s %8s\n", "", "", "",
                "req", "bytes", "wire ms", "req", "bytes", "wire ms", "req", "bytes", "wire ms",
                "wire", "optimum");
    for (const LineDevice& device : devices) {
        RunDevice(device);
    }
    return 0;
}
