/*
 * Finds the cheapest set of read requests for a list of channels and prices plans by one cost
 * model. OptimalPlan splits the items by area, sorts them by address and lets PlanArea choose
 * where to cut; PerChannelPlan gives the unmerged plan to compare with. PlanCost and PlanBytes add
 * up either plan with the same formulas the optimizer uses, so the figures are comparable.
 */
#include "bench/plan_optimizer.h"

#include <algorithm>
#include <limits>

namespace bench {

int32_t DataBytes(bool bits, int32_t length) {
    // Bits are rounded up to whole bytes, so 9 bits take 2; a register takes 2 bytes.
    return bits ? (length + 7) / 8 : 2 * length;
}

double FrameBytes(bool bits, int32_t length) {
    return kRequestBytes + kReplyOverheadBytes + DataBytes(bits, length);
}

double RequestCost(bool bits, int32_t length) {
    // Ten registers cost 8 + 5 + 20 + 7 = 40 character times.
    return FrameBytes(bits, length) + kGapCharacters;
}

namespace {

// best[i]: cheapest plan for the first i items of one area (sorted); from[i]:
// where the last request of that plan starts.
void PlanArea(const std::vector<WireItem>& sorted, const WireArea& area,
              const SameRange& same_range, std::vector<PlannedRequest>& plan) {
    const size_t n = sorted.size();
    std::vector<double> best(n + 1, std::numeric_limits<double>::infinity());
    std::vector<size_t> from(n + 1, 0);
    best[0] = 0;
    for (size_t i = 0; i < n; ++i) {
        int32_t end = sorted[i].start + sorted[i].span;
        // Tries each start j for a request that ends with item i, from i itself down to 0.
        // Registers 0 and 5, one each, cost 32 as one request of 6 and 44 as two, so they are
        // joined.
        for (size_t j = i + 1; j-- > 0;) {
            end = std::max(end, sorted[j].start + sorted[j].span);
            const int32_t length = end - sorted[j].start;
            // going back only lengthens the request and leaves the range sooner
            if (j != i && (length > area.max_block ||
                           !same_range(sorted[i].area, sorted[j].start, sorted[i].start))) {
                break;
            }
            const double cost = best[j] + RequestCost(area.bits, length);
            // on a tie the longer request wins: fewer requests, same wire time
            if (cost <= best[i + 1]) {
                best[i + 1] = cost;
                from[i + 1] = j;
            }
        }
    }
    std::vector<PlannedRequest> reversed;
    // Follows the cuts from the last item to the first, so the requests come out backwards and are
    // reversed on insertion.
    for (size_t i = n; i > 0; i = from[i]) {
        const size_t j = from[i];
        int32_t end = 0;
        for (size_t k = j; k < i; ++k) {
            // The last item need not reach furthest: one at 0 spanning 10 outlasts one at 4
            // spanning 2.
            end = std::max(end, sorted[k].start + sorted[k].span);
        }
        reversed.push_back(PlannedRequest{sorted[j].area, sorted[j].start, end - sorted[j].start});
    }
    plan.insert(plan.end(), reversed.rbegin(), reversed.rend());
}

} // namespace

std::vector<PlannedRequest> OptimalPlan(const std::vector<WireItem>& items,
                                        const std::vector<WireArea>& areas,
                                        const SameRange& same_range) {
    std::vector<PlannedRequest> plan;
    for (size_t a = 0; a < areas.size(); ++a) {
        std::vector<WireItem> sorted;
        for (const WireItem& item : items) {
            if (item.area == static_cast<int32_t>(a)) {
                sorted.push_back(item);
            }
        }
        // PlanArea needs ascending starts, since it takes the first item of a group as the start
        // of the request.
        std::sort(sorted.begin(), sorted.end(), [](const WireItem& x, const WireItem& y) {
            return x.start != y.start ? x.start < y.start : x.span < y.span;
        });
        PlanArea(sorted, areas[a], same_range, plan);
    }
    return plan;
}

std::vector<PlannedRequest> PerChannelPlan(const std::vector<WireItem>& items) {
    std::vector<PlannedRequest> plan;
    plan.reserve(items.size());
    for (const WireItem& item : items) {
        plan.push_back(PlannedRequest{item.area, item.start, item.span});
    }
    return plan;
}

double PlanCost(const std::vector<PlannedRequest>& plan, const std::vector<WireArea>& areas) {
    double cost = 0;
    for (const PlannedRequest& request : plan) {
        // The area serves as an index, so each request's area must exist in areas.
        cost += RequestCost(areas[static_cast<size_t>(request.area)].bits, request.length);
    }
    return cost;
}

double PlanBytes(const std::vector<PlannedRequest>& plan, const std::vector<WireArea>& areas) {
    double bytes = 0;
    for (const PlannedRequest& request : plan) {
        bytes += FrameBytes(areas[static_cast<size_t>(request.area)].bits, request.length);
    }
    return bytes;
}

} // namespace bench
