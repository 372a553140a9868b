// Answering one request: the reply libmodbus makes, the faults that befall
// it, and the record of what went out.

#include "tools/sim/station_sim.h"

#include <chrono>
#include <cstdio>
#include <modbus/modbus.h>

#include <nlohmann/json.hpp>

#include "tools/sim/proof_values.h"

namespace fieldlink_sim {

namespace {

// A late reply later than this share of the time-out is not sent at all.
constexpr double kMostLateShare = 1.9;

// Zero or less turns the fault off, and testing that first also keeps the modulo from dividing by
// zero.
bool Every(int every, long count) {
    return every > 0 && count % every == 0;
}

// Address and quantity a request touches, for the exception rules.
bool RequestRange(const unsigned char* request, int length, int& first, int& last) {
    // Station, function, address and the two bytes after it must be there.
    if (length < 6) {
        return false;
    }
    const int function = request[1];
    first = request[2] << 8 | request[3];
    int quantity = 1;
    // These functions carry a quantity in bytes 4 and 5. Any other is taken to touch one address,
    // as in functions 5 and 6 those bytes are the value to write.
    if (function == 1 || function == 2 || function == 3 || function == 4 || function == 15 ||
        function == 16) {
        quantity = request[4] << 8 | request[5];
    }
    // Address 10 with quantity 3 gives 10..12; a quantity of 0 counts as one address.
    last = first + (quantity > 0 ? quantity - 1 : 0);
    return true;
}

std::string Hex(const Bytes& bytes) {
    std::string out;
    // Two digits, a space and the terminating zero.
    char byte[4];
    for (unsigned char b : bytes) {
        std::snprintf(byte, sizeof byte, "%02X ", b);
        out += byte;
    }
    if (!out.empty()) {
        out.pop_back();
    }
    return out;
}

} // namespace

double MonotonicMs() {
    // The steady clock does not jump when the system time is set. Its zero point is arbitrary, so
    // only differences between these figures mean anything.
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

// The exception a rule asks for this request, or 0.
int ExceptionFor(const Faults& faults, const unsigned char* request, int length) {
    int first = 0;
    int last = 0;
    if (!RequestRange(request, length, first, last)) {
        return 0;
    }
    for (const auto& rule : faults.exceptions) {
        // True when the two ranges overlap at all: a request for 18..25 meets a rule for 10..20.
        // The first matching rule in the list wins.
        if ((rule.function == 0 || rule.function == request[1]) && first <= rule.last &&
            last >= rule.first) {
            return rule.code;
        }
    }
    return 0;
}

} // namespace

// Takes one request from arrival to log entry. Prepare decides everything under the mutex and
// leaves it in the exchange; Deliver, which may wait for seconds, works from that without taking
// the mutex itself.
void StationSimulator::Handle(Station* station, long index, const Bytes& request) {
    Exchange exchange;
    exchange.station = station;
    exchange.index = index;
    exchange.request = request;
    exchange.got_ms = MonotonicMs();
    // An unheard request never reaches Prepare, so it moves neither the generation, the fault
    // count nor the random draw.
    if (TooSoon(*station, exchange.got_ms, request)) {
        RecordIgnored(index, request);
        return;
    }
    Prepare(exchange);
    ++requests_;
    Deliver(exchange);
    exchange.done_ms = MonotonicMs();
    // Deliver empties sent when it withholds a reply, so only a reply that went out restarts the
    // station's rest.
    if (!exchange.sent.empty()) {
        std::lock_guard<std::mutex> lock(mutex_);
        station->last_reply_ms = exchange.done_ms;
    }
    Record(exchange);
}

// A station still resting after its last reply does not hear the request.
bool StationSimulator::TooSoon(const Station& station, double got_ms, const Bytes& request) {
    Log log;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // With a gap of 50 ms and a last reply at 1000, a request at 1030 goes unheard and one at
        // 1050 is answered. A last_reply_ms of zero or less skips the check.
        if (station.rules.request_gap_ms <= 0 || station.last_reply_ms <= 0.0 ||
            got_ms - station.last_reply_ms >= station.rules.request_gap_ms) {
            return false;
        }
        // Copied under the lock and called after it is released, so a slow log function does not
        // hold up others waiting for the mutex.
        log = log_;
    }
    if (log) {
        char note[64];
        std::snprintf(note, sizeof note, "  (unheard: %.1f ms after the last reply)",
                      got_ms - station.last_reply_ms);
        log("< " + Hex(request) + note);
    }
    return true;
}

// The reply libmodbus makes, and what the drawn fault makes of it.
void StationSimulator::Prepare(Exchange& exchange) {
    // Held to the end, as the counters, the tables and the generators all change here. Delays are
    // only noted, not waited for.
    std::lock_guard<std::mutex> lock(mutex_);
    Station& station = *exchange.station;
    ++station.requests;
    // Incremented before use, so the count starts at 1 and "every 3" first hits the third request.
    exchange.count = ++station.fault_count;
    // A copy: faults set anew while this reply waits do not change it.
    exchange.faults = station.faults;
    exchange.log = log_;
    // The exchange keeps the value from before the increment, and the next request heard gets a
    // new one even if this reply is never sent.
    exchange.generation = station.generation++;
    const auto now = std::chrono::steady_clock::now();
    exchange.paused = now < station.paused_until;
    if (station.faults.silent_from_ms >= 0) {
        const auto from =
            station.faults_set + std::chrono::milliseconds(station.faults.silent_from_ms);
        // The start belongs to the window and the end does not: from 2000 for 500 covers 2000 up
        // to just below 2500 ms.
        exchange.silent =
            now >= from && now < from + std::chrono::milliseconds(station.faults.silent_for_ms);
    }
    FaultDraw& draw = station.draw;
    const StationRules& rules = station.rules;
    // Nothing is drawn during a pause, so the number of requests that fall into it does not shift
    // the later faults.
    exchange.fault = exchange.paused ? FaultClass::kNone : draw.Next();
    if (proof_) {
        // Must come before Capture, so that the reply is made from this generation's values.
        FillProof(station, exchange.request, exchange.generation);
    }
    const unsigned char* request = exchange.request.data();
    const int length = static_cast<int>(exchange.request.size());
    // Only sent is filled here, so the log shows an empty reply beside the exception that went
    // out. The configured rules and the rule delay are skipped too.
    if (exchange.fault == FaultClass::kException) {
        // refused: a write does not happen either
        Capture(station, request, length, draw.ExceptionCode(), exchange.sent);
        return;
    }
    int exception = ExceptionFor(station.faults, request, length);
    // A configured exception takes precedence, and the station's own rules are then not asked.
    const int verdict = exception != 0 ? 0 : RuleVerdict(rules, request, length);
    // Both reply and sent stay empty. A fault drawn for this request has no effect then, though
    // the log still names it.
    if (verdict == kRuleSilence) {
        return; // too large a request, and this station says nothing then
    }
    exception = exception != 0 ? exception : verdict;
    Capture(station, request, length, exception, exchange.reply);
    if (rules.reply_delay_ms > 0 || rules.reply_jitter_ms > 0) {
        // A delay of 20 with a jitter of 10 gives 20..30 ms. The jitter has its own generator, so
        // switching it on leaves the drawn faults as they were.
        const auto spread = static_cast<unsigned>(rules.reply_jitter_ms) + 1u;
        exchange.rule_delay_ms =
            rules.reply_delay_ms + static_cast<int>(static_cast<unsigned>(jitter_()) % spread);
    }
    // Damage is done to this copy; reply keeps the undamaged bytes for the log.
    exchange.sent = exchange.reply;
    if (exchange.fault == FaultClass::kLateBeyond || exchange.fault == FaultClass::kLateWithin) {
        exchange.late_ms = draw.LateMs(exchange.fault);
    } else if (exchange.fault == FaultClass::kPause) {
        // paused was worked out before this, so it is still false for the request that starts the
        // pause; Deliver withholds that reply by its fault class instead.
        station.paused_until = now + std::chrono::milliseconds(draw.settings().pause_ms);
    } else {
        draw.Garble(exchange.fault, exchange.sent, station.id);
    }
}

// Registers and bits a read request touches, set to this generation's values.
void StationSimulator::FillProof(Station& station, const Bytes& request, uint32_t generation) {
    _modbus_mapping_t* mapping = station.mapping;
    int first = 0;
    int last = 0;
    const int function = request[1];
    if (function < 1 || function > 4 ||
        !RequestRange(request.data(), static_cast<int>(request.size()), first, last)) {
        return;
    }
    // Keeps the loop inside the tables. A request that starts beyond them leaves first above last,
    // and nothing is filled.
    last = last < kTableSize ? last : kTableSize - 1;
    for (int a = first; a <= last; ++a) {
        const auto at = static_cast<size_t>(a);
        // A read of 995..1004 renews only 995..999; from kProofWritable up, whatever was written
        // stays. Holding registers below follow the same rule.
        if (function == 1 && a < kProofWritable) {
            mapping->tab_bits[at] = ProofCoil(a, generation, station.id);
        } else if (function == 2) {
            mapping->tab_input_bits[at] = ProofDiscrete(a, generation, station.id);
        } else if (function == 3 && a < kProofWritable) {
            mapping->tab_registers[at] = ProofHolding(a, generation, station.id);
        } else if (function == 4) {
            mapping->tab_input_registers[at] = ProofInputRegister(a, generation, station.id);
        }
    }
}

void StationSimulator::Deliver(Exchange& exchange) {
    const Faults& faults = exchange.faults;
    // Checked first, as without a reply there is nothing to delay or damage.
    if (exchange.sent.empty()) {
        exchange.Note("(no reply: broadcast or refused)");
        return;
    }
    if (exchange.silent) {
        exchange.sent.clear();
        exchange.Note("silent");
        return;
    }
    if (exchange.paused || exchange.fault == FaultClass::kNoReply ||
        exchange.fault == FaultClass::kPause || Every(faults.drop_every, exchange.count)) {
        exchange.sent.clear();
        exchange.Note(exchange.paused ? "paused" : "dropped");
        return;
    }
    // The delays add up: 100 from the faults, 1200 drawn and 20 from the station's rules make 1320
    // ms.
    const int delay = faults.delay_ms + exchange.late_ms + exchange.rule_delay_ms;
    // When Pause returns false the reply is given up without a note.
    if (delay > 0 && !Pause(delay)) {
        exchange.sent.clear();
        return;
    }
    // a machine too busy to wake in time would make a late reply later than
    // its class allows: it goes unsent instead
    if (exchange.fault == FaultClass::kLateBeyond &&
        MonotonicMs() - exchange.got_ms > kMostLateShare * faults.random.timeout_ms) {
        // For a time-out of 1000 ms the limit is 1900 after got_ms. LateMs draws at most 1500 for
        // that time-out, which leaves 400 for the other delays and for waking late.
        exchange.sent.clear();
        exchange.Note("dropped (late past its class)");
        return;
    }
    // A master sends again only once the line has been quiet for two of its
    // time-outs after its request, so a waiting request shows that this
    // reply would come later than that. Timed from when the station framed
    // the request, as above, it can: a busy machine wakes the station long
    // after the request came.
    if (exchange.fault == FaultClass::kLateBeyond && RequestWaiting()) {
        exchange.sent.clear();
        exchange.Note("dropped (late past its class: the master has sent again)");
        return;
    }
    // Counted faults come on top of whatever Garble has already done to the bytes.
    std::string what = Damage(exchange);
    if (exchange.fault != FaultClass::kNone) {
        what += std::string(" (") + FaultClassName(exchange.fault) + ")";
    }
    // Taken before the first byte leaves; done_ms follows after the last, so with a byte gap the
    // two lie apart.
    exchange.out_ms = MonotonicMs();
    SendSpaced(exchange.sent, faults.byte_gap_ms);
    exchange.Note("> " + Hex(exchange.sent) + what);
}

// The counted faults that change the bytes of a reply; says which it applied.
std::string StationSimulator::Damage(Exchange& exchange) {
    const Faults& faults = exchange.faults;
    Bytes& reply = exchange.sent;
    // Noise replaces the whole reply, so the two faults below are passed over for this request.
    if (Every(faults.noise_every, exchange.count)) {
        reply.assign(static_cast<size_t>(faults.noise_bytes > 0 ? faults.noise_bytes : 1), 0);
        for (auto& byte : reply) {
            noise_seed_ = noise_seed_ * 1103515245u + 12345u;
            // The low bits of such a generator repeat after a few steps, so the byte is taken from
            // bit 16 up.
            byte = static_cast<unsigned char>(noise_seed_ >> 16);
        }
        return " (noise)";
    }
    std::string what;
    if (Every(faults.foreign_every, exchange.count)) {
        reply[0] = static_cast<unsigned char>(
            faults.foreign_station >= 0 ? faults.foreign_station : exchange.station->id + 1);
        // With the CRC made right again, the station number is all this fault changes.
        SetModbusCrc(reply);
        what = " (from another station)";
    }
    // Has to follow the foreign reply, whose new CRC would undo the damage. With 2 and 3 as the
    // intervals, request 6 gets both.
    if (Every(faults.corrupt_every, exchange.count)) {
        reply.back() ^= 0xFF;
        what += " (bad CRC)";
    }
    return what;
}

void StationSimulator::SendSpaced(const Bytes& bytes, int gap_ms) {
    if (gap_ms <= 0) {
        Send(bytes);
        return;
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
        Send(Bytes{bytes[i]});
        // Waits between bytes but not after the last: 8 bytes at 5 ms take seven gaps, 35 ms. If
        // Pause returns false, the rest is not sent.
        if (i + 1 < bytes.size() && !Pause(gap_ms)) {
            return;
        }
    }
}

// Sends the request's own bytes back and returns false if they were altered on the way. On a
// collision the middle byte changes, byte 4 of 8.
bool StationSimulator::Echo(long index, const Bytes& request) {
    Bytes echo = request;
    const bool collided = collide_every_ > 0 && index % collide_every_ == 0 && !echo.empty();
    if (collided) {
        echo[echo.size() / 2] ^= 0x5A;
    }
    Send(echo);
    Log log;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        log = log_;
    }
    if (collided && log) {
        log("< " + Hex(request) + "  (collided: echoed as " + Hex(echo) + ")");
    }
    return !collided;
}

void StationSimulator::Record(const Exchange& exchange) {
    Log log;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        log = reply_log_;
    }
    if (!log) {
        return;
    }
    // The ordered type keeps the keys in the order they are set here.
    nlohmann::ordered_json line;
    line["n"] = exchange.index;
    line["station"] = exchange.station->id;
    line["gen"] = exchange.generation;
    // The fault is kNone during a pause, so the pause needs its own word.
    line["fault"] = exchange.paused ? "paused" : FaultClassName(exchange.fault);
    if (exchange.silent) {
        line["silent"] = true;
    }
    line["request"] = Hex(exchange.request);
    line["reply"] = Hex(exchange.reply);
    line["sent"] = Hex(exchange.sent);
    line["got_ms"] = exchange.got_ms;
    // out_ms is set only just before sending, so without a sent reply there is no time to give.
    if (!exchange.sent.empty()) {
        line["out_ms"] = exchange.out_ms;
    }
    line["at_ms"] = exchange.done_ms;
    log(line.dump());
}

// Carries no station, generation or times, but keeps the index, so the request can still be placed
// among the others.
void StationSimulator::RecordIgnored(long index, const Bytes& request) {
    Log log;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        log = reply_log_;
    }
    if (log) {
        nlohmann::ordered_json line;
        line["n"] = index;
        line["request"] = Hex(request);
        line["ignored"] = true;
        log(line.dump());
    }
}

void StationSimulator::Exchange::Note(const std::string& what) const {
    // Uses the log function Prepare copied into the exchange, so no lock is needed here.
    if (log) {
        log("< " + Hex(request) + "  " + what);
    }
}

} // namespace fieldlink_sim
