#pragma once

// A dead station must not starve its neighbours on a shared line: after so
// many calls in a row without a reply its device is set aside and tried with
// one call every so many cycles; its first reply brings it back.
//
//   fieldlink_tools::OfflineState standing;
//   if (standing.TakesTurn(rule))
//       for (size_t call = 0; call < standing.CallsThisCycle(planned); ++call)
//           if (standing.Called(session.Collect(), rule) == OfflineState::Change::kWentOffline)
//               break;

#include <cstddef>
#include <string>

namespace fieldlink_tools {

struct OfflineRule {
    int after_calls = 3;  // calls in a row without a reply
    int retry_every = 10; // cycles
};

// "offline, retrying every 10 cycles"
std::string OfflineText(const OfflineRule& rule);

struct OfflineState {
    enum class Change { kNone, kWentOffline, kCameBack };

    int silent_calls = 0; // in a row
    bool offline = false;
    long offline_cycles = 0; // cycles since it went offline

    // At a cycle's start: false when an offline device sits this cycle out.
    bool TakesTurn(const OfflineRule& rule);
    // An offline device gets one call.
    size_t CallsThisCycle(size_t planned) const { return offline ? 1 : planned; }
    // After every call, with what it answered.
    Change Called(int rc, const OfflineRule& rule);
};

} // namespace fieldlink_tools
