/*
 * Registers the sim command and plays one or more Modbus RTU stations on a serial port or on one
 * end of a virtual line. The callback makes sure a line was named, then Simulate turns the options
 * into stations and a link, loads them into one simulator, opens the port and answers until
 * interrupted. Settings are checked before the port is opened, so a refused value never disturbs
 * the line. While it runs, the simulator answers on a thread of its own, and the calling thread
 * waits for the interrupt and, under --watch, looks for changed station files.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include "tools/cli/cli_common.h"
#include "tools/cli/sim_bus.h"
#include "tools/cli/sim_pty.h"
#include "tools/sim/station_sim.h"

namespace fieldlink_cli {

namespace {

// Ceiling for the options that count requests, such as --drop-every and --collide-every. It fits a
// 32-bit long as well as a 64-bit one.
constexpr long kMostRequests = 1000000000;

// Parsing fills these fields, but PrepareStations still adds to them: exception rules and fault
// classes arrive as text and end up parsed inside faults. That is why Simulate takes the options
// by non-const reference.
struct SimOptions {
    std::vector<std::string> station_files;
    std::vector<std::string> station_faults;
    LineOptions line;
    // A negative number means the option was not given; CheckSettings then skips the range check.
    int station = -1;
    fieldlink_sim::Faults faults;
    std::vector<std::string> exceptions;
    bool proof = false;
    std::string classes;
    std::string reply_log;
    bool verbose = false;
    // Kept as the option itself, not as a value, because --pty may come without a LINK: an empty
    // pty_link cannot tell "absent" from "given bare". It is null until AddStationLineOptions sets
    // it.
    CLI::Option* pty = nullptr; // --pty [LINK]
    std::string pty_link;
    bool background = false;
    bool watch = false;
    int unplug_after_ms = 0;
    int unplug_for_ms = 2000;
    int collide_every = 0;
};

// The station file's modification time; zero when it cannot be read.
std::pair<long, long> ModifiedAt(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return {0, 0};
    }
    // The nanoseconds are kept beside the seconds so that two saves within one second can still be
    // told apart.
    return {static_cast<long>(info.st_mtim.tv_sec), info.st_mtim.tv_nsec};
}

// --watch: the station's tables follow its file, for values that move.
void ReloadWhenChanged(const std::string& path, std::pair<long, long>& seen,
                       fieldlink_sim::StationSimulator& sim, int index) {
    // Times are compared for being different, not newer, so restoring an older copy of the file
    // also triggers a reload. A file that disappears reads as {0, 0}, which counts as a change
    // too.
    const auto now = ModifiedAt(path);
    if (now == seen) {
        return;
    }
    // Noted before loading, so a file that does not parse is complained about once and not on each
    // 50 ms pass; the next change gets another try.
    seen = now;
    fieldlink_sim::StationDescription station;
    std::string error;
    if (fieldlink_sim::LoadStationFile(path, station, error)) {
        // Only the tables and the rules are replaced. The station address, the faults and the link
        // stay as they were at the start, even if the file now says otherwise.
        sim.Load(index, station.tables);
        sim.SetRules(index, station.rules);
        std::fprintf(stderr, "reloaded %s\n", path.c_str());
    } else {
        Complain(error + " (the station keeps its tables)");
    }
    std::fflush(stderr);
}

// "--station 300: a station address is 1..247"
bool InRange(const char* option, long value, long low, long high, const char* what,
             std::string& error) {
    // Both ends are allowed. The error is written only on failure, which lets these checks be
    // chained with && in CheckSettings.
    if (value >= low && value <= high) {
        return true;
    }
    error = std::string(option) + " " + std::to_string(value) + ": " + what + " is " +
            std::to_string(low) + ".." + std::to_string(high);
    return false;
}

bool InShare(const char* option, double value, std::string& error) {
    // Written as a test for the accepted range, so NaN, for which both comparisons are false, is
    // refused as well.
    if (value >= 0.0 && value <= 1.0) {
        return true;
    }
    char text[32];
    // %g keeps the message short: 1.5 prints as "1.5", where std::to_string would give "1.500000".
    std::snprintf(text, sizeof text, "%g", value);
    error = std::string(option) + " " + text + ": a share is 0..1";
    return false;
}

// Settings the options cannot hold, named before anything opens.
bool CheckSettings(const SimOptions& options, std::string& error) {
    const fieldlink_sim::Faults& f = options.faults;
    // Ten minutes, the upper limit for the times given in milliseconds.
    constexpr long kMostMs = 600000;
    // The chain stops at the first check that fails, so error names exactly one setting. A
    // negative --station or --foreign-station means "not given" and skips its check; --station 0
    // and --station 248 are both refused, while --foreign-station accepts 0.
    return (options.station < 0 ||
            InRange("--station", options.station, 1, 247, "a station address", error)) &&
           InRange("--drop-every", f.drop_every, 0, kMostRequests, "a request count", error) &&
           InRange("--corrupt-every", f.corrupt_every, 0, kMostRequests, "a request count",
                   error) &&
           InRange("--foreign-every", f.foreign_every, 0, kMostRequests, "a request count",
                   error) &&
           InRange("--noise-every", f.noise_every, 0, kMostRequests, "a request count", error) &&
           (f.foreign_station < 0 ||
            InRange("--foreign-station", f.foreign_station, 0, 247, "a station address", error)) &&
           InRange("--noise-bytes", f.noise_bytes, 1, 256, "a burst of noise", error) &&
           InRange("--delay", f.delay_ms, 0, kMostMs, "a delay in ms", error) &&
           InRange("--byte-gap", f.byte_gap_ms, 0, kMostMs, "a pause in ms", error) &&
           InRange("--collide-every", options.collide_every, 0, kMostRequests, "a request count",
                   error) &&
           InRange("--master-timeout", f.random.timeout_ms, 1, kMostMs, "a time-out in ms",
                   error) &&
           InRange("--pause", f.random.pause_ms, 0, kMostMs, "a pause in ms", error) &&
           InRange("--unplug-after", options.unplug_after_ms, 0, kMostMs, "a time in ms", error) &&
           InRange("--unplug-for", options.unplug_for_ms, 1, kMostMs, "a time in ms", error) &&
           InShare("--fault-rate", f.random.rate, error) &&
           InShare("--pause-weight", f.random.pause_weight, error);
}

// The station files and the options turned into what the simulator takes;
// false with the reason for a setting it cannot use.
bool PrepareStations(SimOptions& options, std::vector<BusStation>& stations,
                     fieldlink_tools::LinkSettings& link, std::string& error) {
    // Ranges come first because they need no file; the station files are read last, by LoadBus.
    if (!CheckSettings(options, error)) {
        return false;
    }
    for (const auto& text : options.exceptions) {
        fieldlink_sim::ExceptionRule rule;
        if (!fieldlink_sim::ParseExceptionRule(text, rule, error)) {
            error = "--exception " + error;
            return false;
        }
        // Rules are appended in the order given. Running this function twice on the same options
        // would add each of them a second time.
        options.faults.exceptions.push_back(rule);
    }
    // Without --classes the set that Faults starts with is left untouched.
    if (!options.classes.empty() &&
        !fieldlink_sim::FaultClassesOf(options.classes, options.faults.random.classes, error)) {
        error = "--classes " + error;
        return false;
    }
    // Built only now because it carries options.faults, which must already hold the parsed
    // exceptions and classes.
    const BusRequest bus{options.station_files, options.station, options.faults,
                         options.station_faults};
    return LoadBus(bus, options.line, stations, link, error);
}

using LogFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// --reply-log and --verbose; false with the reason when the log cannot be made.
bool AttachLogs(const SimOptions& options, fieldlink_sim::StationSimulator& sim, LogFile& reply_log,
                std::string& error) {
    if (!options.reply_log.empty()) {
        // Mode "w" empties an existing log, so each run starts a new one.
        reply_log.reset(std::fopen(options.reply_log.c_str(), "w"));
        if (!reply_log) {
            error = options.reply_log + ": " + std::strerror(errno);
            return false;
        }
        // The lambda holds a bare pointer while reply_log keeps the ownership, so the caller must
        // keep reply_log alive until the last reply. Simulate does: the answering thread is joined
        // before its locals go away.
        sim.SetReplyLog([file = reply_log.get()](const std::string& line) {
            std::fprintf(file, "%s\n", line.c_str());
            // Flushed line by line, so a checker can follow the log while the simulator runs and a
            // killed process leaves the lines already written.
            std::fflush(file);
        });
    }
    if (options.verbose) {
        sim.SetLog([](const std::string& line) {
            std::fprintf(stderr, "%s\n", line.c_str());
            std::fflush(stderr);
        });
    }
    return true;
}

// Answers until Ctrl-C, following the station file under --watch.
void AnswerUntilInterrupted(const SimOptions& options, fieldlink_sim::StationSimulator& sim) {
    CatchInterrupts();
    // Run occupies its thread until Stop is called, which leaves this thread free to watch for the
    // interrupt and the files.
    std::thread runner([&sim] { sim.Run(); });
    std::vector<std::pair<long, long>> file_times;
    // Taken once before the loop, so the first pass does not reload files that have not changed.
    // Entry i belongs to station_files[i].
    for (const auto& file : options.station_files) {
        file_times.push_back(ModifiedAt(file));
    }
    while (!Interrupted()) {
        // Sets how quickly things are noticed: an interrupt or a saved file waits up to about 50
        // ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The watch flag sits in the loop condition, so without --watch no file is examined. The
        // same i picks the file and the simulator's station, which relies on the stations having
        // been loaded in the order of the files.
        for (size_t i = 0; options.watch && i < file_times.size(); ++i) {
            ReloadWhenChanged(options.station_files[i], file_times[i], sim, static_cast<int>(i));
        }
    }
    // Stop has to come before join, or join would wait for a Run that has no reason to return. The
    // request count is read after the join, when it can no longer change.
    sim.Stop();
    runner.join();
    std::fprintf(stderr, "%ld requests answered or refused\n", sim.requests());
}

// Returns the exit code and stays here for as long as the stations answer. Failures before that
// are reported through Complain.
int Simulate(SimOptions& options) {
    std::vector<BusStation> stations;
    fieldlink_tools::LinkSettings link;
    std::string error;
    if (!PrepareStations(options, stations, link, error)) {
        Complain(error);
        return kExitUsage;
    }
    // The constructor takes the first station, so at least one must exist; the command's required
    // file argument asks for it.
    fieldlink_sim::StationSimulator sim(stations[0].description.station);
    bool any_faults = false;
    for (size_t i = 0; i < stations.size(); ++i) {
        // Station 0 already exists from the constructor and the rest are added. With three files,
        // AddStation is called twice, and each returned index is where that file's tables, rules
        // and faults go.
        const int index = i == 0 ? 0 : sim.AddStation(stations[i].description.station);
        sim.Load(index, stations[i].description.tables);
        sim.SetRules(index, stations[i].description.rules);
        sim.SetFaults(index, stations[i].faults);
        any_faults = any_faults || stations[i].faults.Any();
    }
    sim.SetProof(options.proof);
    // Tested here and not in CheckSettings because the echo can also come from a station file, so
    // it is known only once the link has been loaded.
    if (options.collide_every > 0 && !link.echo) {
        Complain("--collide-every garbles echoes: it needs --echo");
        return kExitUsage;
    }
    sim.SetEcho(link.echo, options.collide_every);
    // Closes the log on whichever return is taken. unique_ptr does not call its deleter for a null
    // pointer, so fclose is not reached when no log was asked for.
    LogFile reply_log(nullptr, std::fclose);
    if (!AttachLogs(options, sim, reply_log, error)) {
        Complain(error);
        return kExitUsage;
    }
    // Placed after the checks above, so that their complaints come first, and before the line is
    // opened and the answering thread starts.
    if (options.background) {
        Detach();
    }
    SimPty pty;
    std::string port = options.line.port;
    // An option converts to true when it was given on the command line, so a bare --pty counts.
    // The simulator then opens the far end in place of --port.
    if (*options.pty) {
        if (!pty.Start(options.pty_link, error, options.unplug_after_ms, options.unplug_for_ms)) {
            Complain("--pty: " + error);
            return 1;
        }
        port = pty.far_end();
    }
    if (!sim.Open(port, link, error)) {
        Complain(error);
        return kExitUsage;
    }
    // The messages name the end a master should open, which under --pty is not the one the
    // simulator has opened.
    const std::string& user_port = *options.pty ? pty.user_end() : options.line.port;
    std::fprintf(stderr, "%s on %s at %s%s; %s\n", StationList(stations).c_str(), user_port.c_str(),
                 fieldlink_tools::Describe(link).c_str(), any_faults ? " with faults" : "",
                 options.background ? "runs in the background" : "Ctrl-C ends");
    // The status line goes to stderr, so stdout carries the path alone and a script can capture
    // it. With --background the path is left out, because the help promises the pid there.
    if (*options.pty && !options.background) {
        std::printf("%s\n", user_port.c_str());
        std::fflush(stdout);
    }
    // Comes after Open has succeeded, so a port that could not be opened is never reported as
    // ready.
    ReportReady(options.verbose);
    AnswerUntilInterrupted(options, sim);
    return 0;
}

// Where the station answers: --port or --pty, and the link. Returns --port.
CLI::Option* AddStationLineOptions(CLI::App& command, SimOptions& options) {
    // The option is returned so that the callback can ask whether --port was given at all,
    // whatever its text.
    CLI::Option* port =
        command.add_option("--port", options.line.port, "serial device to answer on");
    // Zero or one value makes LINK optional, and excludes makes the parser refuse --pty together
    // with --port, so the callback only has to handle the case where neither is present.
    options.pty = command
                      .add_option("--pty", options.pty_link,
                                  "make a virtual line and answer on one end; the other end "
                                  "(LINK, a symbolic link, when given) is printed")
                      ->expected(0, 1)
                      ->excludes(port);
    command
        .add_option("--unplug-after", options.unplug_after_ms,
                    "with --pty LINK: remove the line (a hang-up, LINK gone) after MS, bring "
                    "it back under LINK --unplug-for MS later, and again and again")
        ->capture_default_str();
    command.add_option("--unplug-for", options.unplug_for_ms, "how long the line stays away")
        ->capture_default_str();
    command.add_flag("--background", options.background,
                     "return once the station answers and leave it running; prints its pid "
                     "(kill PID ends it)");
    AddLinkOptions(command, options.line);
    command.add_flag("--echo", options.line.echo,
                     "play an adapter that hands every request back before the answer (a "
                     "station file's \"link\" may say \"echo\": true)");
    command.add_option("--collide-every", options.collide_every,
                       "with --echo: garble every Nth echo, as two senders at once would; that "
                       "request goes unanswered");
    command.add_option("--station", options.station,
                       "station address (default: the file's \"station\")");
    // A vector option would otherwise go on taking the words that follow it, station files
    // included. With extra arguments off, each --station-fault takes one value and is repeated for
    // more.
    command
        .add_option("--station-fault", options.station_faults,
                    "STATION:FAULTS for one station of the line: silent, delay=MS, byte-gap=MS, "
                    "drop-every=N, corrupt-every=N, fault-rate=SHARE, comma-separated "
                    "(repeatable; a station file's \"fault\" says the same)")
        ->allow_extra_args(false);
    return port;
}

// Faults every Nth request and exceptions by address.
void AddCountedFaultOptions(CLI::App& command, SimOptions& options) {
    // The options bind to the fields behind this reference, so the SimOptions object must stay in
    // place until parsing is done; the shared pointer in AddSimCommand sees to that.
    fieldlink_sim::Faults& faults = options.faults;
    command.add_option("--drop-every", faults.drop_every,
                       "leave every Nth request "
                       "unanswered");
    command.add_option("--delay", faults.delay_ms, "delay every reply by MS");
    command.add_option("--byte-gap", faults.byte_gap_ms,
                       "send the bytes of every reply MS apart (a station slower than the "
                       "master's frame gap)");
    command.add_option("--corrupt-every", faults.corrupt_every,
                       "flip the last CRC byte of every Nth reply");
    command.add_option("--foreign-every", faults.foreign_every,
                       "every Nth reply names another station");
    command.add_option("--foreign-station", faults.foreign_station,
                       "the station those replies name (default: ours + 1)");
    command.add_option("--noise-every", faults.noise_every,
                       "answer every Nth request with random bytes");
    command.add_option("--noise-bytes", faults.noise_bytes, "length of a noise burst")
        ->capture_default_str();
    // Kept as text here and parsed in PrepareStations, which can then put "--exception" in front
    // of the reason for a refusal. As with --station-fault, each use takes a single value.
    command
        .add_option("--exception", options.exceptions,
                    "CODE@FIRST-LAST[:FUNCTION]: answer exception CODE to requests touching "
                    "those addresses (repeatable)")
        ->allow_extra_args(false);
}

// Faults drawn at random, and the proof values a checker verifies them by.
void AddRandomFaultOptions(CLI::App& command, SimOptions& options) {
    fieldlink_sim::RandomFaults& random = options.faults.random;
    command.add_flag("--proof", options.proof,
                     "registers hold their address and a generation bumped after every "
                     "reply; coils and inputs a pattern per generation (holding registers "
                     "and coils from 1000 up keep what is written)");
    // A fraction, not a percentage: 0.1 asks for about one reply in ten, and InShare refuses 10.
    command.add_option("--fault-rate", random.rate,
                       "share of replies that go wrong, each in a class drawn at random");
    command.add_option("--classes", options.classes,
                       "the fault classes drawn, comma-separated (default: all)");
    command.add_option("--seed", random.seed, "seed of the fault draw")->capture_default_str();
    command
        .add_option("--master-timeout", random.timeout_ms,
                    "the master's time-out in ms, which late replies straddle")
        ->capture_default_str();
    command.add_option("--pause", random.pause_ms, "length of a pause in ms")
        ->capture_default_str();
    command
        .add_option("--pause-weight", random.pause_weight,
                    "how often a pause is drawn against each other fault class")
        ->capture_default_str();
}

} // namespace

void AddSimCommand(CLI::App& app, int& exit_code) {
    // Shared with the callback, which runs after this function has returned and reads the fields
    // that parsing has filled by then.
    auto options = std::make_shared<SimOptions>();
    CLI::App* command = app.add_subcommand(
        "sim", "Simulate Modbus RTU stations on a serial port (libmodbus), with faults.");
    const std::string command_about =
        "Answer Modbus RTU requests on a serial port (or one end of a virtual pair made with "
        "socat) from the coils, discrete inputs, holding and input registers of a station file. "
        "The replies come from libmodbus; the fault options make some of them go wrong, "
        "counting requests from the first: --drop-every 3 leaves requests 3, 6, 9, ... "
        "unanswered. --fault-rate draws faults at random instead, from every class (or those "
        "--classes names), replayable by --seed; --proof fills the registers with values that "
        "say which reply they came from, and --reply-log records every reply for a checker "
        "(see fieldlink-soak).";
    command
        ->add_option("station", options->station_files,
                     "station file (JSON); several answer as stations of one line, each at "
                     "the address its file names")
        ->required()
        ->check(CLI::ExistingFile);
    CLI::Option* port = AddStationLineOptions(*command, *options);
    AddCountedFaultOptions(*command, *options);
    AddRandomFaultOptions(*command, *options);
    command->add_option("--reply-log", options->reply_log,
                        "write every request and the reply sent, with its generation, as JSON "
                        "lines");
    command->add_flag("-v,--verbose", options->verbose, "print every request and reply");
    command->add_flag("--watch", options->watch,
                      "reload the station file whenever it changes (replacing written values)");
    command->footer(
        command_about + "\n\n" +
        "Example, a virtual line and a station that fails every fifth request with a bad CRC:\n"
        "  sim=$(fieldlink sim examples/demo-station.json --pty /tmp/ttyA --background "
        "--corrupt-every 5)\n"
        "  fieldlink run examples/demo-device.json --port /tmp/ttyA\n"
        "  kill $sim");
    // port is captured as a bare pointer because the command owns its options and outlives its own
    // callback.
    command->callback([options, port, &exit_code] {
        // Neither option is marked as required, since either one will do, so their absence has to
        // be caught here.
        if (!*port && !*options->pty) {
            Complain("sim needs --port PATH or --pty [LINK]");
            exit_code = 2;
            return;
        }
        // A bare --pty leaves pty_link empty, and so does --port; both are refused, because a line
        // that comes back needs a fixed name to be found under.
        if (options->unplug_after_ms > 0 && options->pty_link.empty()) {
            Complain("--unplug-after needs --pty LINK: the line comes back under its link");
            exit_code = 2;
            return;
        }
        exit_code = Simulate(*options);
    });
}

} // namespace fieldlink_cli
