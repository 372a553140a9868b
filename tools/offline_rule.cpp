#include "tools/offline_rule.h"

#include "tools/host_session.h"

namespace fieldlink_tools {

std::string OfflineText(const OfflineRule& rule) {
    return "offline, retrying every " + std::to_string(rule.retry_every) + " cycles";
}

bool OfflineState::TakesTurn(const OfflineRule& rule) {
    return !offline || ++offline_cycles % rule.retry_every == 0;
}

OfflineState::Change OfflineState::Called(int rc, const OfflineRule& rule) {
    if (rc != HostSession::kNoReply) {
        const bool was_offline = offline;
        offline = false;
        silent_calls = 0;
        return was_offline ? Change::kCameBack : Change::kNone;
    }
    if (!offline && ++silent_calls >= rule.after_calls) {
        offline = true;
        offline_cycles = 0;
        return Change::kWentOffline;
    }
    return Change::kNone;
}

} // namespace fieldlink_tools
