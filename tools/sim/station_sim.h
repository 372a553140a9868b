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
// libmodbus computes every reply; the simulator takes the reply bytes from it
// and sends them itself, so that it can hold them back, delay or damage them.
// It also frames the requests itself: libmodbus's receiver expects another
// station's reply after every request addressed elsewhere, and on a line with
// one station it would take the next request for that reply.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "tools/serial/link_settings.h"
#include "tools/sim/faults.h"
#include "tools/sim/register_values.h"
#include "tools/sim/station_file.h"

struct _modbus;
struct _modbus_mapping_t;

namespace fieldlink_sim {

class StationSimulator {
public:
    using Log = std::function<void(const std::string&)>;

    explicit StationSimulator(int station);
    ~StationSimulator();
    StationSimulator(const StationSimulator&) = delete;
    StationSimulator& operator=(const StationSimulator&) = delete;

    bool Open(const std::string& port, const fieldlink_tools::LinkSettings& link,
              std::string& error);

    // Thread-safe while Run is going on.
    void Load(const StationTables& tables);
    StationTables Snapshot() const;
    void SetFaults(const Faults& faults);
    void SetLog(Log log);
    long requests() const { return requests_.load(); }

    // Answers requests until Stop.
    void Run();
    void Stop();

private:
    // One request on its way to an answer.
    struct Exchange {
        Bytes request;
        Bytes reply; // as libmodbus made it, then as it goes out
        Faults faults;
        long count = 0; // requests since the faults were set
        Log log;
        void Note(const std::string& what) const;
    };

    bool ReadRequest(Bytes& request);
    void Handle(const unsigned char* request, int length);
    void Deliver(Exchange& exchange);
    std::string Damage(Exchange& exchange);
    bool Capture(const unsigned char* request, int length, int exception, Bytes& reply);
    void Send(const Bytes& bytes);
    bool Pause(int ms); // false when stopped meanwhile

    int station_;
    _modbus* ctx_ = nullptr;
    _modbus_mapping_t* mapping_ = nullptr;
    int tty_fd_ = -1;
    int wake_[2] = {-1, -1};
    int capture_[2] = {-1, -1};
    mutable std::mutex mutex_;
    Faults faults_;
    long fault_count_ = 0; // requests since the faults were set
    Log log_;
    std::atomic<long> requests_{0};
    std::atomic<bool> stop_{false};
    unsigned noise_seed_ = 12345;
};

} // namespace fieldlink_sim
