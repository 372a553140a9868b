#pragma once

// A Modbus RTU station on a tty, answered by libmodbus (an implementation of
// the protocol independent of the driver's): coils, discrete inputs, holding
// and input registers, with faults injected on request.
//
//   fieldlink_sim::StationSimulator sim(1);
//   sim.Load(description.tables);
//   if (!sim.Open("/tmp/line-b", link, error)) ...
//   std::thread runner([&] { sim.Run(); });
//   ...
//   sim.Stop();
//   runner.join();
//
// More stations on the same line (a multi-drop bus) are added before Open;
// each has its own tables, rules, faults and generation:
//
//   const int meter = sim.AddStation(6);
//   sim.Load(meter, meter_tables);
//   sim.SetFaults(meter, silent);
//
// libmodbus computes every reply; the simulator takes the reply bytes from it
// and sends them itself, so that it can hold them back, delay or damage them.
// It also frames the requests itself: libmodbus's receiver expects another
// station's reply after every request addressed elsewhere, and on a line with
// one station it would take the next request for that reply.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "tools/serial/link_settings.h"
#include "tools/sim/faults.h"
#include "tools/sim/register_values.h"
#include "tools/sim/station_file.h"
#include "tools/sim/station_rules.h"

struct _modbus;
struct _modbus_mapping_t;

namespace fieldlink_sim {

// The monotonic clock in ms, the same in every process of the machine.
double MonotonicMs();

class StationSimulator {
public:
    using Log = std::function<void(const std::string&)>;

    explicit StationSimulator(int station);
    ~StationSimulator();
    // Another station on the line; its index for the calls below (the first
    // station is 0). -1 when the address is taken or not 1..247.
    int AddStation(int station);
    int station_count() const { return static_cast<int>(stations_.size()); }
    StationSimulator(const StationSimulator&) = delete;
    StationSimulator& operator=(const StationSimulator&) = delete;

    bool Open(const std::string& port, const fieldlink_tools::LinkSettings& link,
              std::string& error);

    // Thread-safe while Run is going on; without an index, the first station.
    void Load(const StationTables& tables) { Load(0, tables); }
    void Load(int index, const StationTables& tables);
    StationTables Snapshot(int index = 0) const;
    void SetFaults(const Faults& faults) { SetFaults(0, faults); }
    void SetFaults(int index, const Faults& faults);
    // Holes, largest request, write functions, reply delay and rest.
    void SetRules(const StationRules& rules) { SetRules(0, rules); }
    void SetRules(int index, const StationRules& rules);
    void SetLog(Log log);
    // Proof mode: see proof_values.h.
    void SetProof(bool proof);
    // Before Run: the line's adapter hands every request back to the master
    // before any answer (a half-duplex adapter without echo suppression).
    // With collide_every N, every Nth echo comes back garbled, as when two
    // senders talk at once; the station hears that request garbled too and
    // does not answer it.
    void SetEcho(bool echo, int collide_every = 0);
    // One JSON object per request framed, in the order they came:
    // {"n":7,"station":1,"gen":6,"fault":"bad_crc","request":"01 03
    // ...","reply":"...","sent":"...",
    //  "got_ms":2.5,"at_ms":12.5}
    // "reply" is the sound reply, "sent" what went out ("" for none), got_ms
    // when the request was framed, at_ms when the reply had gone out
    // (MonotonicMs); a request that was not ours or
    // broken has "ignored":true instead.
    void SetReplyLog(Log log);
    // Requests answered or refused, by all stations or by one.
    long requests() const { return requests_.load(); }
    long requests(int index) const;
    // The generation the next reply of a station will carry.
    uint32_t generation(int index = 0) const;

    // Answers requests until Stop.
    void Run();
    void Stop();

private:
    // What each station on the line keeps for itself.
    struct Station {
        int id = 1;
        _modbus_mapping_t* mapping = nullptr;
        Faults faults;
        StationRules rules;
        double last_reply_ms = 0.0; // when its last reply had gone out; 0 before
        long fault_count = 0;       // requests since the faults were set
        uint32_t generation = 0;
        FaultDraw draw;
        std::chrono::steady_clock::time_point paused_until{};
        std::chrono::steady_clock::time_point faults_set{};
        long requests = 0;
    };

    // One request on its way to an answer.
    struct Exchange {
        Station* station = nullptr;
        long index = 0; // requests framed so far, this one included
        Bytes request;
        Bytes reply; // as libmodbus made it
        Bytes sent;  // as it goes out
        Faults faults;
        long count = 0; // requests since the faults were set
        uint32_t generation = 0;
        FaultClass fault = FaultClass::kNone;
        bool paused = false;
        bool silent = false; // in the station's silent time
        int late_ms = 0;
        int rule_delay_ms = 0; // the station's own reply delay, jitter drawn
        double got_ms = 0.0;   // when the request was framed
        double out_ms = 0.0;   // when the reply began to go out
        double done_ms = 0.0;  // when the reply had gone out (or was dropped)
        Log log;
        void Note(const std::string& what) const;
    };

    bool ReadRequest(Bytes& request);
    bool TooSoon(const Station& station, double got_ms, const Bytes& request);
    // A further request has come, or begun to come, while this one waited.
    bool RequestWaiting() const;
    void Handle(Station* station, long index, const Bytes& request);
    void Prepare(Exchange& exchange);
    void FillProof(Station& station, const Bytes& request, uint32_t generation);
    void Deliver(Exchange& exchange);
    std::string Damage(Exchange& exchange);
    void Record(const Exchange& exchange);
    void RecordIgnored(long index, const Bytes& request);
    Station* StationFor(int address);
    bool Capture(const Station& station, const unsigned char* request, int length, int exception,
                 Bytes& reply);
    void Send(const Bytes& bytes);
    // The bytes with a pause of gap_ms after each but the last.
    void SendSpaced(const Bytes& bytes, int gap_ms);
    // Hands the request back; false when it collided.
    bool Echo(long index, const Bytes& request);
    bool Pause(int ms); // false when stopped meanwhile

    std::vector<std::unique_ptr<Station>> stations_;
    _modbus* ctx_ = nullptr;
    int tty_fd_ = -1;
    int wake_[2] = {-1, -1};
    int capture_[2] = {-1, -1};
    mutable std::mutex mutex_;
    std::minstd_rand jitter_{20261218};
    Log log_;
    Log reply_log_;
    bool proof_ = false;
    bool echo_ = false;
    int collide_every_ = 0;
    Bytes pending_; // bytes read past the last request
    std::atomic<long> requests_{0};
    std::atomic<bool> stop_{false};
    unsigned noise_seed_ = 12345;
};

} // namespace fieldlink_sim
