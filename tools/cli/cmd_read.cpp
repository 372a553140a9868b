/*
 * Reads a range of registers or bits given on the command line, with no device file, by turning
 * the range into a device model and polling that through the driver. Read() handles the station
 * list and hands each station to ReadOne(), which resolves the reference, builds the device,
 * connects, plans the cycle and then polls. After each cycle PrintCycle() writes text, JSON or CSV
 * to stdout and reports the failed calls. While polling runs, a frame sink collects the registers
 * as sent, so that a doubtful decode can be shown beside its raw words.
 */
#include "tools/channel_values.h"
#include "tools/cli/cli_session.h"
#include "tools/cli/range_device.h"
#include "tools/cli/raw_registers.h"
#include "tools/host_session.h"
#include "tools/result_descriptions.h"

namespace fieldlink_cli {

namespace {

using fieldlink_tools::ChannelFreshness;

// Filled by the option parser and then copied: Read() makes one copy per station and ReadOne()
// another, so changes made for one station do not reach the next.
struct ReadOptions {
    RangeRequest range;
    SessionOptions session;
    int cycles = 1;
    // Wins over cycles: ReadOne() passes 0 to PollCycles() when this is set.
    bool forever = false;
    int interval_ms = 1000;
    bool json = false;
    bool csv = false;
    std::string save;
    bool force = false;
    int station = 0; // of several read in turn, named on every line; 0: one
};

// An aggregate with a base, so CycleResult{stats, number} copies the cycle's statistics and adds
// the number they are printed under.
struct CycleResult : fieldlink_tools::HostSession::Cycle {
    int number = 0;
};

// How the values of this read are shown: hex or not, and the raw registers
// beside a decode that looks wrong.
struct ValueView {
    // Both references point at objects of the caller; PrintCycle() builds the view anew for each
    // cycle and drops it on return.
    const RangeRequest& range;
    const RawRegisters& raw;
    bool hex = false;
    int station = 0; // named on every line when several are read

    // "station 5 " before a line, when several are read.
    std::string Lead() const {
        return station > 0 ? "station " + std::to_string(station) + " " : "";
    }

    // Registers behind one value; 0 for bits.
    int Registers() const {
        // A register holds 16 bits, so the 32-bit types need two and the remaining types one. A
        // text takes the whole range: with count 8, one value covers 8 registers.
        const std::string& type = range.type;
        if (range.table == "coils" || range.table == "discrete") {
            return 0;
        }
        if (type == "text") {
            return range.count;
        }
        return type == "u32" || type == "i32" || type == "float" || type == "bcd32" ? 2 : 1;
    }
    // "not BCD" and the words, or nothing to say.
    bool Doubt(const testbed::MemoryRtdb::Slot* slot, int address, std::string& why,
               std::string& words) const {
        // True only when there are raw words to compare and DecodeDoubt() objects to them. A slot
        // never stored to, a bit table, or registers the sink does not hold all give false, and
        // then why and words stay as the caller passed them.
        std::vector<uint16_t> read;
        if (slot == nullptr || slot->stores == 0 || Registers() == 0 ||
            !raw.Words(address, Registers(), read)) {
            return false;
        }
        why = DecodeDoubt(range.type, *slot, read);
        // Set even when no doubt follows, so callers must go by the return value and not by
        // whether words is empty.
        words = HexWords(read);
        return !why.empty();
    }
};

void PrintLines(const CycleResult& cycle, const DeviceSession& started,
                const ChannelFreshness& freshness, const ValueView& view, bool heading) {
    if (heading) {
        std::printf("-- %scycle %d\n", view.Lead().c_str(), cycle.number);
    }
    // Taken once, so that the ages on all lines of this cycle are measured to the same instant.
    const auto now = ChannelFreshness::Clock::now();
    const auto& channels = started.device.channels;
    for (size_t i = 0; i < channels.size(); ++i) {
        const int channel = static_cast<int>(i);
        // An age is shown only for a value read earlier but missed in this cycle. A channel never
        // read has no age to give.
        const bool stale = freshness.EverRead(channel) && !freshness.ReadThisCycle(channel);
        const auto* slot = started.session.database().Channel(channel);
        std::string why;
        std::string words;
        // The test for this cycle comes first: an old value must not be judged against raw
        // registers. When it fails, why and words stay empty and nothing is appended.
        const bool doubt =
            freshness.ReadThisCycle(channel) && view.Doubt(slot, channels[i].address, why, words);
        const std::string ref = RangeRefText(view.range, channels[i].address,
                                             fieldlink_tools::AreaLabel(started.device, channel));
        // The temporary strings behind the c_str() calls live until the end of this full
        // expression, so they must stay inside the call. A fresh value prints like '[40001] (HR
        // 0): 1200', with the station in front when several are read.
        std::printf("%s%s: %s%s%s\n", view.Lead().c_str(), ref.c_str(),
                    RangeValueText(slot, view.hex).c_str(),
                    stale ? (" (" + freshness.AgeText(channel, now) + ")").c_str() : "",
                    doubt ? ("  (raw " + words + ": " + why + ")").c_str() : "");
    }
}

void PrintJson(const CycleResult& cycle, const DeviceSession& started,
               const ChannelFreshness& freshness, const ValueView& view) {
    fieldlink_tools::Json line;
    line["time"] = fieldlink_tools::IsoTimeNow();
    line["cycle"] = cycle.number;
    if (view.station > 0) {
        line["station"] = view.station;
    }
    // Made an object explicitly, so a cycle without failures still carries an errors object. The
    // codes become strings because JSON keys must be text.
    fieldlink_tools::Json errors = fieldlink_tools::Json::object();
    for (const auto& [code, count] : cycle.errors) {
        errors[std::to_string(code)] = count;
    }
    line["errors"] = errors;
    const auto& database = started.session.database();
    fieldlink_tools::Json values =
        fieldlink_tools::ChannelValuesJson(started.device, database, freshness);
    // Relies on ChannelValuesJson() giving one entry per channel in the order of device.channels,
    // since one index serves both.
    for (size_t i = 0; i < values.size(); ++i) {
        const int channel = static_cast<int>(i);
        const int address = started.device.channels[i].address;
        // The reference as the user counts it: address 3 with an offset of 40001 gives ref 40004.
        // The wire address is added only when the two differ.
        values[i]["ref"] = address + view.range.shown_offset;
        if (view.range.shown_offset != 0) {
            values[i]["address"] = address;
        }
        // Replaces the decoded value by its hex text. A channel never read is left alone, so its
        // value keeps meaning "no reading".
        if (view.hex && freshness.EverRead(channel)) {
            values[i]["value"] = RangeValueText(database.Channel(channel), true);
        }
        std::string why;
        std::string words;
        // Same rule as in PrintLines(): only a value from this cycle is checked, and the two keys
        // are absent when there is no doubt.
        if (freshness.ReadThisCycle(channel) &&
            view.Doubt(database.Channel(channel), address, why, words)) {
            values[i]["raw"] = words;
            values[i]["doubt"] = why;
        }
    }
    line["values"] = values;
    std::printf("%s\n", line.dump().c_str());
}

// Called for each output format, so the failures are reported even when stdout carries only JSON
// or CSV.
void ComplainErrors(const CycleResult& cycle, const DeviceSession& started, const ValueView& view) {
    for (const auto& [code, count] : cycle.errors) {
        Complain(view.Lead() + "cycle " + std::to_string(cycle.number) + ": " +
                 std::to_string(count) + " x " + fieldlink_tools::DescribeResult(code));
    }
    // Adds the hint about a silent line after the counts, once per cycle in which the cycle's
    // statistics say that nothing answered.
    if (cycle.AllSilent()) {
        Complain(started.SilenceHint());
    }
}

void PrintCycle(const CycleResult& cycle, const ReadOptions& options, const DeviceSession& started,
                const ChannelFreshness& freshness, const RawRegisters& raw) {
    const ValueView view{options.range, raw, ShowsHex(options.range), options.station};
    if (options.json) {
        PrintJson(cycle, started, freshness, view);
    } else if (options.csv) {
        // The station becomes a first column, matching the "station," that ReadOne() puts before
        // the header. Both depend on the station number being above 0, so they must change
        // together.
        std::printf("%s%s\n", view.station > 0 ? (std::to_string(view.station) + ",").c_str() : "",
                    fieldlink_tools::CsvRow(fieldlink_tools::IsoTimeNow(), started.device,
                                            started.session.database(), freshness)
                        .c_str());
    } else {
        // The heading with the cycle number appears only when more than one cycle was asked for.
        PrintLines(cycle, started, freshness, view, options.forever || options.cycles > 1);
    }
    // Flushed each cycle, because stdout into a pipe or file is buffered and a reader would
    // otherwise see the values late. Doing it before ComplainErrors() also puts the values out
    // ahead of the complaints about them.
    std::fflush(stdout);
    ComplainErrors(cycle, started, view);
}

// The device for the range, written to --save when asked.
int MakeDevice(const ReadOptions& options, fieldlink_tools::DeviceModel& device) {
    // A copy, so that the station and time-out given as session overrides can replace those of the
    // range without touching the options.
    RangeRequest range = options.range;
    range.station = options.session.overrides.station.value_or(range.station);
    range.timeout_ms = options.session.overrides.timeout_ms.value_or(range.timeout_ms);
    fieldlink_tools::LinkSettings link;
    fieldlink_tools::Json file;
    std::string error;
    // Each step fills what the next one needs: the link goes into the JSON, and the JSON into the
    // device. The || stops at the first failure, so error holds that step's message.
    if (!ResolveLink(options.session.line, std::nullopt, link, error) ||
        !RangeDeviceJson(range, link, file, error) ||
        !fieldlink_tools::ReadDeviceJson(file, device, error)) {
        Complain(error);
        return kExitUsage;
    }
    // Written before any connection is tried, so the file exists even when the station does not
    // answer. It holds the same JSON the device was just read from.
    if (!options.save.empty()) {
        const std::string text = file.dump(2) + "\n";
        if (!fieldlink_tools::WriteFileBytes(options.save,
                                             fieldlink_tools::Bytes(text.begin(), text.end()),
                                             options.force, error)) {
            Complain(error);
            return kExitUsage;
        }
    }
    return kExitDone;
}

int ReadOne(const ReadOptions& given, bool csv_header);

// --station 5,6,9-12: each station read in turn, the same range of each.
int Read(const ReadOptions& given) {
    const std::vector<int>& stations = given.session.overrides.stations;
    // With one station or none, options.station stays 0 and no output line names a station.
    if (stations.size() <= 1) {
        return ReadOne(given, true);
    }
    int worst = kExitDone;
    // Each station gets all its cycles before the next one starts; an interrupt ends the list as
    // well as the current polling.
    for (size_t i = 0; i < stations.size() && !Interrupted(); ++i) {
        ReadOptions one = given;
        one.session.overrides.station = stations[i];
        one.station = stations[i];
        one.save = i == 0 ? given.save : std::string(); // the first station's device
        const int status = ReadOne(one, i == 0);
        // A usage error ends the list at once. Other failures are remembered and the next station
        // is still tried.
        if (status == kExitUsage) {
            return status;
        }
        // Works because the exit codes grow with severity: results 0, 1, 0 give 1.
        worst = std::max(worst, status);
    }
    return worst;
}

int ReadOne(const ReadOptions& given, bool csv_header) {
    // A copy, since ResolveRef() changes the range in place.
    ReadOptions options = given;
    std::string ref_error;
    std::string warning;
    if (!ResolveRef(options.range, ref_error, warning)) {
        Complain(ref_error);
        return kExitUsage;
    }
    if (!warning.empty()) {
        Complain("warning: " + warning);
    }
    fieldlink_tools::DeviceModel device;
    DeviceSession started;
    int status = MakeDevice(options, device);
    // Each step runs only if the one before it succeeded. Adopt() takes the device by move, so
    // from here on started.device is the one to use, not device.
    if (status == kExitDone) {
        status = started.Adopt(std::move(device), options.session);
    }
    if (status == kExitDone) {
        status = started.Connect("read");
    }
    if (status != kExitDone) {
        return status;
    }
    // a count above one request's limit makes several blocks: one call each
    std::string error;
    if (!started.session.PlanCycle(started.line.link, error)) {
        Complain(error);
        return kExitDriverFailed;
    }
    // Sized by the adopted device, so it can only be made after Adopt() has succeeded.
    ChannelFreshness freshness(started.device.channels.size());
    if (options.csv && csv_header) {
        std::printf("%s%s\n", options.station > 0 ? "station," : "",
                    fieldlink_tools::CsvHeader(started.device).c_str());
    }
    // Declared after started, hence destroyed before it. That is why the sink is detached again
    // below: the monitor would otherwise keep a pointer to an object that is gone.
    RawRegisters raw;
    // Attached before the first poll, so the frames of the first cycle are already collected.
    started.line.monitor->SetFrameSink(&raw);
    // PollCycles() takes 0 as "until interrupted". The --cycles option starts at 1, so only
    // --forever leads here to 0.
    const int cycles = options.forever ? 0 : options.cycles;
    status =
        PollCycles(started, freshness, cycles, options.interval_ms,
                   [&](int number, const fieldlink_tools::HostSession::Cycle& stats) {
                       PrintCycle(CycleResult{stats, number}, options, started, freshness, raw);
                   });
    started.line.monitor->SetFrameSink(nullptr);
    return status;
}

} // namespace

void AddReadCommand(CLI::App& app, int& exit_code) {
    // Shared with the callback at the end, because the parser writes into these fields long after
    // this function has returned. exit_code is captured by reference and must outlive the app's
    // parsing.
    auto options = std::make_shared<ReadOptions>();
    options->session.station_list = true;
    CLI::App* command = app.add_subcommand(
        "read", "Read a range of registers or bits without a device file, as mbpoll does.");
    AddSessionOptions(*command, options->session);
    AddRangeOptions(*command, options->range);
    auto* cycles = command->add_option("--cycles", options->cycles, "read N times")
                       ->check(InRange(1, 1000000000, "a number of cycles"))
                       ->capture_default_str();
    command->add_flag("--forever", options->forever, "read until Ctrl-C")->excludes(cycles);
    // From no pause at all up to one hour (3600000 ms).
    command->add_option("--interval", options->interval_ms, "pause between cycles in ms")
        ->check(InRange(0, 3600000, "a pause in ms"))
        ->capture_default_str();
    auto* json =
        command->add_flag("--json", options->json, "one JSON object per cycle: values by ref");
    command->add_flag("--csv", options->csv, "one CSV row per cycle, a column per ref")
        ->excludes(json);
    command->add_option("--save", options->save,
                        "write the device this read made as a device file: a start for 'run'; "
                        "an existing file is kept unless --force, a symbolic link is never "
                        "written through");
    command->add_flag("--force", options->force, "replace the --save file when it exists");
    command->footer(
        "The range becomes a device made on the fly: one area, one channel per value, encoded "
        "to a configuration blob and run through the plug-in, so the requests, their splitting "
        "and the decoding are the driver's own. Each line is '[ref]: value', with the table "
        "and the wire address beside a reference that is not one ('[40001] (HR 0): 1200'); "
        "a value that was "
        "not read in this cycle says so, one never read shows '-'. A value whose decode "
        "failed (a BCD digit above 9, a text that did not convert, a NaN or infinite float) "
        "shows the registers as read, in hex, beside it; in --json as \"raw\" and "
        "\"doubt\", with NaN and the infinities as the texts \"nan\", \"inf\", \"-inf\" "
        "(null is for never read).\n\n"
        "Examples:\n"
        "  fieldlink read --port /dev/ttyUSB0 --baud 19200 --parity even --ref 0 --count 10\n"
        "  fieldlink read --port /dev/ttyUSB0 --ref 8 --count 2 --type float --order 3412 "
        "--save pump.json\n"
        "  fieldlink read --port /dev/ttyUSB0 --ref 40001 --count 10   (holding 0..9, as a "
        "manual numbers them)\n\n"
        "Exit status: 0 when every call succeeded, 1 when a driver call failed, 2 for bad "
        "options.");
    // Runs once the options are parsed and checked, so Read() can rely on the ranges and
    // exclusions declared above.
    command->callback([options, &exit_code] { exit_code = Read(*options); });
}

} // namespace fieldlink_cli
