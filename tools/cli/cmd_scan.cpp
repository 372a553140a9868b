/*
 * Finds stations by trying one small read at each address under each link setting. Scan() first
 * has PlanScan() check and resolve everything, then opens the plug-in once and calls ScanSetting()
 * per setting, which opens the port and calls TryStation() per address. A normal reply or an
 * exception reply counts as a station, while bytes without a valid reply are only tallied as a
 * sign of a wrong setting. ScanState carries the progress bar, findings and hints across the
 * settings, and PrintFound() sums them up at the end.
 */
#include <cstdlib>
#include <set>
#include <sstream>

#include "tools/channel_values.h"
#include "tools/cli/cli_common.h"
#include "tools/cli/line_hints.h"
#include "tools/cli/progress_bar.h"
#include "tools/cli/range_device.h"
#include "tools/cli/scan_identify.h"
#include "tools/host_session.h"
#include "tools/result_descriptions.h"

namespace fieldlink_cli {

namespace {

constexpr int kFirstStation = 1;
// Modbus gives single stations the addresses 1 to 247. Address 0 is broadcast, which no station
// answers, so trying it could find nothing.
constexpr int kLastStation = 247;
// An exception reply with code e fails the call with 1007 + e.
constexpr int kFirstException =
    OrvaDrivers::kExchangeFailedBase - OrvaDrivers::ExchangeException(1);
// With code e giving 1007 + e, the two ends are 1008 and 1262. Answered() takes a result within
// them as proof that a station replied.
constexpr int kLastException =
    OrvaDrivers::kExchangeFailedBase - OrvaDrivers::ExchangeException(255);

// The four lists hold the values to combine, and an empty list means that option was not given.
// The station text stays unparsed until PlanScan().
struct ScanOptions {
    LineOptions line;
    std::vector<int> bauds;
    std::vector<std::string> parities;
    std::vector<int> data_bits;
    std::vector<double> stop_bits;
    std::string stations = "1-247";
    int timeout_ms = 100;
    bool first = false;
    bool identify = false;
    RangeRequest range;
    std::string plugin;
};

// One answer at one setting, so a station heard at two settings has two entries.
struct Found {
    int station = 0;
    std::string setting;
};

// "1-247", "1,5,10-12": addresses in the order given.
bool ParseStations(const std::string& text, std::vector<int>& stations, std::string& error) {
    // Appends to stations, which must come in empty. Repeats are kept: "5,5" tries station 5
    // twice.
    std::stringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        const size_t dash = item.find('-');
        char* end = nullptr;
        const long first = std::strtol(item.c_str(), &end, 10);
        long last = first;
        // strtol() stops at the first character that is no digit, so end shows whether the item
        // was clean. "17" must stop at its end and "10-12" at the dash. An empty item reads no
        // digits and fails, and so does "-5", where the dash is taken as a sign and end lies past
        // it.
        bool ok = end != item.c_str() && (dash == std::string::npos ? *end == '\0' : *end == '-');
        if (ok && dash != std::string::npos) {
            const char* from = item.c_str() + dash + 1;
            last = std::strtol(from, &end, 10);
            // The second number must have digits and reach the end of the item, so "10-" and
            // "1-5-7" are refused.
            ok = end != from && *end == '\0';
        }
        // Checking first from below, last from above and their order keeps both within 1..247. A
        // number too large for long is clamped by strtol() and fails here as well.
        if (!ok || first < kFirstStation || last > kLastStation || first > last) {
            error = "--stations " + text + ": give addresses or ranges within 1..247, e.g. 1-10,17";
            return false;
        }
        for (long station = first; station <= last; ++station) {
            stations.push_back(static_cast<int>(station));
        }
    }
    if (stations.empty()) {
        error = "--stations is empty";
        return false;
    }
    return true;
}

// Every combination of the listed settings, each as the options of one line.
std::vector<LineOptions> Settings(const ScanOptions& options) {
    std::vector<LineOptions> settings{options.line};
    // Replaces each setting by one copy per value, with only the given member changed. The member
    // pointer lets one lambda serve fields of different types, and an empty list leaves the
    // settings as they are.
    auto expand = [&settings](const auto& values, auto member) {
        if (values.empty()) {
            return;
        }
        std::vector<LineOptions> more;
        for (const auto& setting : settings) {
            for (const auto& value : values) {
                LineOptions one = setting;
                one.*member = value;
                more.push_back(one);
            }
        }
        settings = more;
    };
    // A single given value turns the default pair off. With only --parity even, the rate stays
    // whatever options.line resolves to.
    const bool told = !options.bauds.empty() || !options.parities.empty() ||
                      !options.data_bits.empty() || !options.stop_bits.empty() ||
                      options.line.baud || options.line.parity || options.line.data_bits ||
                      options.line.stop_bits;
    if (!told) {
        // the Modbus default, then the most common other setting
        LineOptions modbus_default = options.line;
        modbus_default.baud = 19200;
        modbus_default.parity = "even";
        LineOptions common = options.line;
        common.baud = 9600;
        common.parity = "none";
        return {modbus_default, common};
    }
    // The later a list is expanded, the faster it varies: rates 9600,19200 with parities none,even
    // give 9600 none, 9600 even, 19200 none, 19200 even.
    expand(options.bauds, &LineOptions::baud);
    expand(options.parities, &LineOptions::parity);
    expand(options.data_bits, &LineOptions::data_bits);
    expand(options.stop_bits, &LineOptions::stop_bits);
    return settings;
}

std::string Hex(const std::vector<unsigned char>& bytes) {
    std::string text;
    // Room for a space, two hex digits and the terminator. The space is left out for the first
    // byte, so 0x05 and 0x03 give "05 03".
    char byte[4];
    for (const unsigned char b : bytes) {
        std::snprintf(byte, sizeof byte, "%s%02X", text.empty() ? "" : " ", b);
        text += byte;
    }
    return text;
}

// What a station that answered sent: its values, or its exception.
std::string Answer(int rc, const fieldlink_tools::DeviceModel& device,
                   const testbed::MemoryRtdb& database, const RangeRequest& range, bool hex) {
    // The caller passes only results that Answered() accepts, so a code other than 0 is an
    // exception reply here and there are no values to show.
    if (rc != 0) {
        return fieldlink_tools::DescribeResult(rc);
    }
    std::string values;
    for (size_t i = 0; i < device.channels.size(); ++i) {
        const int channel = static_cast<int>(i);
        values += (i == 0 ? "" : " ") +
                  RangeRefText(range, device.channels[i].address,
                               fieldlink_tools::AreaLabel(device, channel)) +
                  ": " + RangeValueText(database.Channel(channel), hex);
    }
    return values;
}

// An exception reply means the station refused this read, but it is there. Time-outs and damaged
// replies fall outside the range.
bool Answered(int rc) {
    return rc == 0 || (rc >= kFirstException && rc <= kLastException);
}

// What a scan tries, every part checked before the first try.
struct ScanPlan {
    std::vector<int> stations;
    std::vector<LineOptions> settings;
    std::vector<fieldlink_tools::LinkSettings> links; // one per setting
    fieldlink_tools::DeviceModel device;              // the read of every try
    RangeRequest range;                               // --ref resolved
    bool hex = false;
    bool identify = false;
    int timeout_ms = 0;
};

bool PlanScan(const ScanOptions& options, ScanPlan& plan, std::string& error) {
    if (!ParseStations(options.stations, plan.stations, error)) {
        return false;
    }
    if (options.timeout_ms < 1) {
        error = "--timeout " + std::to_string(options.timeout_ms) + " is not 1 ms or more";
        return false;
    }
    plan.settings = Settings(options);
    plan.links.resize(plan.settings.size());
    for (size_t i = 0; i < plan.settings.size(); ++i) {
        // Each setting is resolved now, so a bad one is reported before the port is opened and not
        // halfway through a long scan.
        if (!ResolveLink(plan.settings[i], std::nullopt, plan.links[i], error)) {
            return false;
        }
    }
    // A copy, because ResolveRef() changes it and the scan's own time-out replaces the one it
    // carries.
    RangeRequest range = options.range;
    range.timeout_ms = options.timeout_ms;
    std::string warning;
    if (!ResolveRef(range, error, warning)) {
        return false;
    }
    if (!warning.empty()) {
        Complain("warning: " + warning);
    }
    plan.range = range;
    fieldlink_tools::Json file;
    // links[0] exists because Settings() returns at least one entry. The device is built once with
    // it, while ScanSetting() opens the port from each setting's own options.
    if (!RangeDeviceJson(range, plan.links[0], file, error) ||
        !fieldlink_tools::ReadDeviceJson(file, plan.device, error)) {
        return false;
    }
    plan.hex = ShowsHex(range);
    plan.identify = options.identify;
    plan.timeout_ms = options.timeout_ms;
    return true;
}

// The progress and the findings over all settings.
struct ScanState {
    // The total is the number of tries planned, addresses times settings, against which the bar
    // measures tries.
    explicit ScanState(long total) : bar(total) {}
    ProgressBar bar;
    std::vector<Found> found;
    long tries = 0;
    LineHints hints;
};

// One read of one station at one setting, the answer printed when it came.
// False when the driver did not start.
bool TryStation(ScanPlan& plan, const fieldlink_tools::PluginLibrary& plugin, OpenLine& line,
                int station, const std::string& setting, ScanState& state, int& rc) {
    // Fits the byte, since ParseStations() lets nothing above 247 through. It is set before
    // Start(), which is handed the device.
    plan.device.property.station = static_cast<uint8_t>(station);
    // A new session for each try, so the values printed come from this station and not from one
    // tried earlier.
    fieldlink_tools::HostSession session;
    std::string error;
    if (!session.Start(plugin, plan.device, line.monitor.get(), error, "scan")) {
        // The bar is cleared before anything else is printed, here and below, so that text does
        // not run into it on a terminal.
        state.bar.Clear();
        Complain(error);
        return false;
    }
    // ScanSetting() looks at the received bytes and echoes after this call, so the counters are
    // reset to cover this read alone.
    line.monitor->ResetCounters();
    rc = session.Collect();
    if (Answered(rc)) {
        state.bar.Clear();
        std::printf("station %d at %s: %s  (reply %s)\n", station, setting.c_str(),
                    Answer(rc, plan.device, session.database(), plan.range, plan.hex).c_str(),
                    Hex(line.monitor->last_reply()).c_str());
        // Comes after the reply has been printed, because Identify() sends its own requests
        // through the same monitor.
        if (plan.identify) {
            for (const auto& text : Identify(*line.monitor, station, plan.timeout_ms)) {
                std::printf("  %s\n", text.c_str());
            }
        }
        std::fflush(stdout);
        // Recorded for the summary, and also what ends the scan under --first.
        state.found.push_back({station, setting});
    }
    return true;
}

// Every station at setting s. kExitDone, or the exit status to stop with.
int ScanSetting(const ScanOptions& options, ScanPlan& plan, size_t s,
                const fieldlink_tools::PluginLibrary& plugin, ScanState& state) {
    // Used both as the label in the output and as the text by which PrintFound() tells settings
    // apart.
    const std::string setting = fieldlink_tools::Describe(plan.links[s]);
    OpenLine line;
    // Left empty: a scan has no device file to take line settings from.
    fieldlink_tools::DeviceModel no_file;
    if (!OpenSerial(plan.settings[s], no_file, line)) {
        return kExitUsage;
    }
    std::map<int, int> garbled; // result code -> tries that heard bytes but no reply
    for (const int station : plan.stations) {
        // Checked before each try. found covers all settings, so under --first an answer at one
        // setting also keeps the later ones from trying any address.
        if (Interrupted() || (options.first && !state.found.empty())) {
            break;
        }
        // Shown before the count goes up, so the bar stands at the number of tries finished.
        state.bar.Show(state.tries, setting + " station " + std::to_string(station));
        ++state.tries;
        int rc = 0;
        // A driver that does not start stops the whole scan, and PrintFound() is then not reached;
        // stations already found have been printed by TryStation().
        if (!TryStation(plan, plugin, line, station, setting, state, rc)) {
            return kExitDriverFailed;
        }
        // Told of each try, with an empty error map for an answer and one failure otherwise, so
        // the hints can be judged over a run of tries.
        for (const auto& hint : state.hints.After(
                 line, Answered(rc) ? std::map<int, int>{} : std::map<int, int>{{rc, 1}})) {
            state.bar.Clear();
            Complain(hint);
        }
        // an echo is heard at every address: no sign of a station
        if (!Answered(rc) && rc != kNoReply && line.monitor->bytes_received() > 0 &&
            line.monitor->echoes() == 0) {
            ++garbled[rc];
        }
    }
    state.bar.Clear();
    // Reported once per setting and code instead of at each address, in the order of the codes.
    for (const auto& [code, count] : garbled) {
        std::printf("at %s: %d tr%s heard bytes but no valid reply (%s): a station may be "
                    "there at another rate or parity\n",
                    setting.c_str(), count, count == 1 ? "y" : "ies",
                    fieldlink_tools::DescribeResult(code).c_str());
    }
    return kExitDone;
}

void PrintFound(ScanState& state) {
    state.bar.Clear();
    const auto& found = state.found;
    // one station heard at several settings is still one station
    std::set<int> stations;
    std::set<std::string> settings;
    for (const auto& entry : found) {
        stations.insert(entry.station);
        settings.insert(entry.setting);
    }
    // More findings than distinct stations means that one was heard more than once. Station 5 at
    // two settings gives "1 station (at 2 settings) found".
    const std::string where = found.size() > stations.size()
                                  ? " (at " + std::to_string(settings.size()) + " settings)"
                                  : std::string();
    std::printf("%zu station%s%s found in %.1f s (%ld tr%s)%s", stations.size(),
                stations.size() == 1 ? "" : "s", where.c_str(), state.bar.elapsed_seconds(),
                state.tries, state.tries == 1 ? "y" : "ies", found.empty() ? "" : ":");
    for (const auto& entry : found) {
        // entry refers to the element inside the vector, so comparing addresses picks out the last
        // one, which gets no comma after it.
        std::printf(" %d at %s%s", entry.station, entry.setting.c_str(),
                    &entry == &found.back() ? "" : ",");
    }
    std::printf("%s\n", Interrupted() ? " (interrupted)" : "");
}

int Scan(const ScanOptions& options) {
    ScanPlan plan;
    std::string error;
    // Everything the user typed is checked first, so a usage error costs no plug-in load and no
    // traffic on the line.
    if (!PlanScan(options, plan, error)) {
        Complain(error);
        return kExitUsage;
    }
    // Opened once and shared by all tries. It lives until this function returns, longer than the
    // sessions that TryStation() starts from it.
    fieldlink_tools::PluginLibrary plugin;
    if (!OpenPlugin(options.plugin, plugin)) {
        return kExitUsage;
    }
    const size_t stations = plan.stations.size();
    const size_t settings = plan.settings.size();
    std::printf("scanning %zu station address%s at %zu setting%s, %d ms per try\n", stations,
                stations == 1 ? "" : "es", settings, settings == 1 ? "" : "s", options.timeout_ms);
    std::fflush(stdout);
    // Set up before the first try, so an interrupt ends the loops through Interrupted() and the
    // summary of what was found is still printed.
    CatchInterrupts();
    // The default 247 addresses at the two default settings make 494 tries.
    ScanState state(static_cast<long>(stations * settings));
    for (size_t s = 0; s < settings && !Interrupted(); ++s) {
        const int status = ScanSetting(options, plan, s, plugin, state);
        if (status != kExitDone) {
            return status;
        }
    }
    PrintFound(state);
    // Finding nothing shares the exit status of a failed driver call, so a script can tell it from
    // success but not from that failure.
    return state.found.empty() ? kExitDriverFailed : kExitDone;
}

} // namespace

void AddScanCommand(CLI::App& app, int& exit_code) {
    // The callback holds a share of this too, because the fields are filled only when the command
    // line is parsed.
    auto options = std::make_shared<ScanOptions>();
    CLI::App* command = app.add_subcommand(
        "scan", "Find the station: try station addresses and link settings, one small read each.");
    command->add_option("--port", options->line.port, "serial device, e.g. /dev/ttyUSB0")
        ->required();
    command
        ->add_option("--stations", options->stations, "addresses to try, e.g. 1-247 or 1,5,10-12")
        ->capture_default_str();
    // The comma delimiter splits "9600,19200" into two entries. The default stays an empty list,
    // which is how Settings() knows the option was not given.
    command
        ->add_option("--baud", options->bauds,
                     "rates to try, e.g. 9600,19200 (with no --baud, --parity, --data-bits or "
                     "--stop-bits: 19200 8E1, the Modbus default, then 9600 8N1)")
        ->delimiter(',');
    command->add_option("--parity", options->parities, "parities to try, e.g. none,even")
        ->delimiter(',');
    command->add_option("--data-bits", options->data_bits, "data bits to try: 7,8")->delimiter(',');
    command->add_option("--stop-bits", options->stop_bits, "stop bits to try: 1,2")->delimiter(',');
    command->add_option("--timeout", options->timeout_ms, "time-out of each try in ms")
        ->check(InRange(1, 65535, "a time-out in ms"))
        ->capture_default_str();
    command->add_flag("--first", options->first, "stop at the first station that answers");
    command->add_flag("--identify", options->identify,
                      "ask each station found what it is: function 17 (report server ID) and "
                      "43/14 (read device identification)");
    AddRangeOptions(*command, options->range);
    AddPortOptions(*command, options->line);
    AddPluginOption(*command, options->plugin);
    command->footer(
        "Each try is one read through the plug-in (by default one holding register at 0; "
        "--table, --ref, --count and --type choose another). A station counts as present when "
        "it answers at all, an exception reply included. A progress bar on stderr (only on a "
        "terminal) shows the setting and address, the time so far and the time left. Tries that "
        "heard bytes but no valid reply are counted per setting: a station at another rate or "
        "parity looks like that. With no --baud, --parity, --data-bits or --stop-bits the scan "
        "tries 19200 8E1 (the Modbus default) and then 9600 8N1. --identify asks each station "
        "found for its server ID (function 17) and its device identification (function "
        "43/14) and prints what comes back; exception 1 reads \"not supported\".\n\n"
        "Example:\n"
        "  fieldlink scan --port /dev/ttyUSB0 --baud 9600,19200,38400,115200 --parity none,even\n\n"
        "Exit status: 0 when a station answered, 1 when none did or a driver call failed, 2 "
        "for bad options.");
    // Runs after parsing, when the required port is known to be present and the time-out to be in
    // range.
    command->callback([options, &exit_code] { exit_code = Scan(*options); });
}

} // namespace fieldlink_cli
