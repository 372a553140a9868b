// fieldlink-soak: hours of polling through a line that fails at random, with
// every stored value proved to be the right register's.
//
//   fieldlink-soak --minutes 30 --fault-rate 0.3 [--seed N] [--stations K]
//   fieldlink-soak --check DIR        (the verdict again, from a run's logs)

#include <cstdio>
#include <cstdlib>
#include <random>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "tools/devicefile/device_file.h"
#include "tools/soak/soak_check.h"
#include "tools/soak/soak_line.h"
#include "tools/soak/station_devices.h"
#include "tools/soak/station_process.h"

namespace {

// An empty string is a choice of its own here: an empty out makes a new directory in /tmp, an
// empty classes leaves that flag off the simulator's command, and an empty check means a real run.
struct Options {
    double minutes = 10.0;
    double fault_rate = 0.3;
    unsigned long long seed = 0;
    int stations = 1;
    double line_loss_every = 60.0;
    int pause_ms = 2500;
    std::string classes;
    std::string out;
    std::string check;
    std::string device = FIELDLINK_SOAK_DIR "/soak-device.json";
    std::string station = FIELDLINK_SOAK_DIR "/soak-station.json";
    std::string sim = FIELDLINK_CLI_PATH;
};

using fieldlink_soak::SoakRun;

// Keeps the settings and counts beside the logs so that LoadRun can rebuild the run later. The
// directory is left out because LoadRun takes it from its argument, so a log directory that was
// moved can still be checked.
void SaveRun(const SoakRun& run) {
    nlohmann::ordered_json json;
    json["minutes"] = run.minutes;
    json["fault_rate"] = run.fault_rate;
    json["seed"] = run.seed;
    json["stations"] = run.stations;
    json["calls"] = run.loop.calls;
    json["line_losses"] = run.loop.line_losses;
    // Each pair is start, then end. LoadRun reads them back by index 0 and 1, so the order must
    // not change.
    json["rss_kb"] = {run.loop.start.rss_kb, run.loop.end.rss_kb};
    json["fds"] = {run.loop.start.fds, run.loop.end.fds};
    if (std::FILE* file = std::fopen((run.dir + "/run.json").c_str(), "w")) {
        std::fprintf(file, "%s\n", json.dump().c_str());
        std::fclose(file);
    }
}

// The reverse of SaveRun: a key added there must be read here too, or --check would judge by other
// numbers than the run itself did. An absent plain key takes its fallback, so a file without
// stations counts as one station.
bool LoadRun(const std::string& dir, SoakRun& run, std::string& error) {
    fieldlink_tools::Json json;
    if (!fieldlink_tools::ReadJsonFile(dir + "/run.json", json, error)) {
        return false;
    }
    run.dir = dir;
    run.minutes = json.value("minutes", 0.0);
    run.fault_rate = json.value("fault_rate", 0.0);
    run.seed = json.value("seed", 0ULL);
    run.stations = json.value("stations", 1);
    run.loop.calls = json.value("calls", 0L);
    run.loop.line_losses = json.value("line_losses", 0L);
    run.loop.start.rss_kb = json["rss_kb"][0].get<long>();
    run.loop.end.rss_kb = json["rss_kb"][1].get<long>();
    run.loop.start.fds = json["fds"][0].get<long>();
    run.loop.end.fds = json["fds"][1].get<long>();
    return true;
}

// The station file, or one per station with its address for several.
bool StationFiles(const Options& options, const std::vector<fieldlink_tools::DeviceModel>& devices,
                  const std::string& dir, std::vector<std::string>& command, std::string& error) {
    // A single station uses the file from --station-file. With several that option is not read:
    // each file is made from the device's address, so address 2 gives station-2.json with 2 as its
    // station.
    if (devices.size() == 1) {
        command.push_back(options.station);
        return true;
    }
    for (const auto& device : devices) {
        const std::string path =
            dir + "/station-" + std::to_string(device.property.station) + ".json";
        std::FILE* file = std::fopen(path.c_str(), "w");
        if (file == nullptr) {
            error = path + " cannot be written";
            return false;
        }
        std::fprintf(file, "{\"station\": %d}\n", device.property.station);
        std::fclose(file);
        command.push_back(path);
    }
    return true;
}

// Goes through a fixed order: log directory, line, station files, simulator, driver loop, then the
// saved counts and the verdict. Returns 2 when a step before the verdict reports failure,
// otherwise whatever CheckSoak returns.
int Soak(const Options& options, const fieldlink_tools::DeviceModel& device) {
    SoakRun run;
    run.minutes = options.minutes;
    run.fault_rate = options.fault_rate;
    run.seed = options.seed;
    run.stations = options.stations;
    run.dir = options.out;
    if (run.dir.empty()) {
        // mkdtemp fills in the X's in place, so the template must be a writable array; run.dir
        // takes a copy that outlives this block.
        char dir[] = "/tmp/fieldlink-soak-XXXXXX";
        if (mkdtemp(dir) == nullptr) {
            std::fprintf(stderr, "fieldlink-soak: mkdtemp failed\n");
            return 2;
        }
        run.dir = dir;
    }
    std::printf("soak: %.1f min at fault rate %.2f, seed %llu, %d station%s; logs in %s\n",
                run.minutes, run.fault_rate, run.seed, run.stations, run.stations == 1 ? "" : "s",
                run.dir.c_str());
    // Without the flush, a piped stdout could hold this line, and the seed in it, back until the
    // run is over.
    std::fflush(stdout);
    std::string error;
    // value_or returns a temporary, and binding it to a const reference keeps it alive to the end
    // of the function. A device file without link settings gets the default ones.
    const auto& link = device.link.value_or(fieldlink_tools::LinkSettings{});
    fieldlink_soak::SoakLine line;
    if (!line.Open(link, error)) {
        std::fprintf(stderr, "fieldlink-soak: %s\n", error.c_str());
        return 2;
    }
    // Declared after line, so on every return from here on the simulator is stopped before the
    // line is destroyed.
    fieldlink_soak::StationProcess station;
    const auto devices = fieldlink_soak::StationDevices(device, run.stations);
    // The station files come right after sim as plain arguments, and the options are appended
    // behind them.
    std::vector<std::string> command = {options.sim, "sim"};
    if (!StationFiles(options, devices, run.dir, command, error)) {
        std::fprintf(stderr, "fieldlink-soak: %s\n", error.c_str());
        return 2;
    }
    if (run.stations > 1) {
        // the second station goes away for a fifth of the run, from 40 % on
        const int run_ms = static_cast<int>(options.minutes * 60000.0);
        // For 10 minutes run_ms is 600000, so the silence starts at 240000 ms and lasts 120000 ms.
        // That leaves the last 40 % of the run for the station to be back.
        command.push_back("--station-fault");
        command.push_back(std::to_string(devices[1].property.station) +
                          ":silent-from=" + std::to_string(run_ms * 2 / 5) +
                          ",silent-for=" + std::to_string(run_ms / 5));
    }
    // Baud rate and timeout come from the same device data that the line and the driver loop are
    // given, so the two ends agree.
    const std::vector<std::string> line_options = {
        "--port",
        line.station_end(),
        "--baud",
        std::to_string(fieldlink_tools::BaudRateAt(link.baud_index)),
        "--proof",
        "--fault-rate",
        std::to_string(options.fault_rate),
        "--seed",
        std::to_string(options.seed),
        "--master-timeout",
        std::to_string(device.property.timeout),
        "--pause",
        std::to_string(options.pause_ms),
        "--reply-log",
        run.dir + "/replies.jsonl"};
    command.insert(command.end(), line_options.begin(), line_options.end());
    if (!options.classes.empty()) {
        command.push_back("--classes");
        command.push_back(options.classes);
    }
    // Returns true only once the simulator has said it is ready, so the timed loop does not begin
    // while nobody answers.
    if (!station.Start(command, run.dir + "/sim.err", error)) {
        std::fprintf(stderr, "fieldlink-soak: %s\n", error.c_str());
        return 2;
    }
    std::FILE* calls = std::fopen((run.dir + "/calls.jsonl").c_str(), "w");
    if (calls == nullptr) {
        std::fprintf(stderr, "fieldlink-soak: %s/calls.jsonl cannot be written\n", run.dir.c_str());
        return 2;
    }
    fieldlink_soak::LoopSettings settings;
    settings.seconds = options.minutes * 60.0;
    settings.line_loss_every_s = options.line_loss_every;
    settings.seed = options.seed;
    // Fills run.loop, which SaveRun and CheckSoak read afterwards.
    const bool ran = fieldlink_soak::RunDriverLoop(devices, settings, line, calls, run.loop, error);
    // Closing flushes the last calls, and stopping the simulator ends the writer of replies.jsonl,
    // so neither log is still growing when the check begins. Both come before the result is
    // tested, so a failed loop is cleaned up too.
    std::fclose(calls);
    station.Stop();
    if (!ran) {
        std::fprintf(stderr, "fieldlink-soak: %s\n", error.c_str());
        return 2;
    }
    SaveRun(run);
    return fieldlink_soak::CheckSoak(device, run, stdout);
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"fieldlink-soak: poll a station in proof mode through random line faults and "
                 "prove every stored value."};
    Options options;
    app.add_option("--minutes", options.minutes, "length of the run")->capture_default_str();
    app.add_option("--fault-rate", options.fault_rate, "share of replies that go wrong")
        ->capture_default_str();
    auto* seed = app.add_option("--seed", options.seed, "seed of the fault draw (default: fresh)");
    // The range refuses 0, which would leave no device to poll.
    app.add_option("--stations", options.stations,
                   "proof stations on the line, one driver each; with two or more the second "
                   "goes silent for a fifth of the run")
        ->check(CLI::Range(1, 8))
        ->capture_default_str();
    app.add_option("--line-loss-every", options.line_loss_every,
                   "seconds between line losses, on average (0: never); each lasts 0.5 to 2 s")
        ->capture_default_str();
    app.add_option("--pause", options.pause_ms, "length of a station pause in ms")
        ->capture_default_str();
    app.add_option("--classes", options.classes, "fault classes drawn (default: all)");
    app.add_option("--out", options.out, "directory for the logs (default: a new one in /tmp)");
    app.add_option("--check", options.check, "only check the logs of an earlier run");
    app.add_option("--device", options.device, "device file")->capture_default_str();
    app.add_option("--station-file", options.station, "station file")->capture_default_str();
    app.add_option("--sim", options.sim, "the fieldlink tool that simulates the station")
        ->capture_default_str();
    CLI11_PARSE(app, argc, argv);
    // Counts uses of the option and not its value, so an explicit --seed 0 is kept.
    if (seed->count() == 0) {
        options.seed = std::random_device{}();
    }
    fieldlink_tools::DeviceModel device;
    std::string error;
    if (!fieldlink_tools::LoadDeviceFile(options.device, device, error)) {
        std::fprintf(stderr, "fieldlink-soak: %s\n", error.c_str());
        return 2;
    }
    // CheckSoak judges by the device loaded in this call, so the logs of a run made with another
    // --device need that same file again.
    if (!options.check.empty()) {
        SoakRun run;
        if (!LoadRun(options.check, run, error)) {
            std::fprintf(stderr, "fieldlink-soak: %s\n", error.c_str());
            return 2;
        }
        return fieldlink_soak::CheckSoak(device, run, stdout);
    }
    return Soak(options, device);
}
