/*
 * Polls the stations on one line and serves their values on a web page until Ctrl-C. Serve first
 * settles everything that needs no line (address, web files, tokens), then starts the bus, plans
 * each device and builds one LiveState per device. The page server and the poll loop share those
 * states, the frame log and the write queue: the loop drives the line, and the server answers
 * browsers. Both are stopped before the objects they share go out of scope, so the order of the
 * last calls in Serve has to be kept.
 */
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <vector>

#include "tools/cli/bus_session.h"
#include "tools/cli/cli_common.h"
#include "tools/cli/cli_session.h"
#include "tools/cli/line_hints.h"
#include "tools/collection_plan.h"
#include "tools/serve/access_guard.h"
#include "tools/serve/listen_address.h"
#include "tools/serve/page_server.h"
#include "tools/serve/poll_loop.h"
#include "tools/serve/serve_json.h"

namespace fieldlink_cli {

namespace {

// Most fields reach Serve as typed: the address, the interval and the web directory are checked
// there, not by the parser.
struct ServeOptions {
    std::vector<std::string> devices;
    OfflineRule offline;
    SessionOptions session;
    int interval_ms = 500;
    std::string http = "127.0.0.1:8080";
    std::string token;
    std::string token_file;
    std::string read_token;
    std::vector<std::string> allow_hosts;
    std::string web_dir;
};

// stat follows symbolic links, so a link to a directory counts; a path that is missing or cannot
// be looked up gives false.
bool IsDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The page's files: installed beside the tool, or in the build tree.
std::string DefaultWebDir() {
    // readlink adds no terminating zero, so the string is built from the returned length. On
    // failure the length is -1 and the build's directory is used.
    char exe[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length > 0) {
        std::string dir(exe, static_cast<size_t>(length));
        // Cuts off the program's name: /usr/local/bin/fieldlink leads to
        // /usr/local/bin/../share/fieldlink/web.
        dir = dir.substr(0, dir.rfind('/'));
        if (IsDirectory(dir + "/../share/fieldlink/web")) {
            return dir + "/../share/fieldlink/web";
        }
    }
    // Returned without a look at whether it exists; Serve tests the directory it ends up with.
    return FIELDLINK_WEB_DIR;
}

// "HOST:PORT", "[::1]:PORT" or ":PORT" (loopback).
bool ReadHttpAddress(const std::string& text, std::string& host, int& port) {
    // The last colon, because an IPv6 host has colons of its own: "[::1]:8080" splits into "[::1]"
    // and "8080", and the brackets are dropped below.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        return false;
    }
    host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    // Leaving out the host must not open the page to the network, so ":8080" means loopback.
    if (host.empty()) {
        host = "127.0.0.1";
    }
    const std::string digits = text.substr(colon + 1);
    // Digits alone are taken, so a sign or a space is refused. The limit of five keeps stoi within
    // int: 99999 is still parsed and then fails the range test, while 0 passes and lets the system
    // pick a port.
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    port = std::stoi(digits);
    return port <= 65535;
}

// Returns an exit code: usage for options and for an address that cannot be bound, driver failed
// for a plan or a server that does not start, and done after Ctrl-C, the normal way to end.
int Serve(const ServeOptions& options) {
    fieldlink_serve::PageSettings settings;
    if (!ReadHttpAddress(options.http, settings.host, settings.port)) {
        Complain("--http " + options.http + " is not HOST:PORT");
        return kExitUsage;
    }
    if (options.interval_ms < 0) {
        Complain("--interval must not be negative");
        return kExitUsage;
    }
    settings.web_dir = options.web_dir.empty() ? DefaultWebDir() : options.web_dir;
    if (!IsDirectory(settings.web_dir)) {
        Complain("the page's files are not in " + settings.web_dir + " (--web DIR)");
        return kExitUsage;
    }
    std::string error;
    // The host goes in with the token sources because the need for a token depends on whether the
    // page is reachable beyond loopback. getenv gives null when the variable is not set, and that
    // is passed on as it is.
    if (!fieldlink_serve::ReadTokens(
            {options.token, options.token_file, options.read_token, std::getenv("FIELDLINK_TOKEN")},
            settings.host, settings.token, settings.read_token, error)) {
        Complain(error);
        return kExitUsage;
    }
    settings.allowed_hosts = fieldlink_serve::AllowedHosts(settings.host, options.allow_hosts);
    BusSession bus;
    int status = bus.Start(options.devices, options.session, "serve");
    if (status != kExitDone) {
        return status;
    }
    // Every device is planned before the port is bound, so one bad device file ends the command
    // before a page is up.
    std::vector<fieldlink_tools::CollectionPlan> plans(bus.devices.size());
    for (size_t i = 0; i < bus.devices.size(); ++i) {
        if (!fieldlink_tools::PlanCollection(bus.plugin, bus.devices[i]->device, bus.line.link,
                                             plans[i], error)) {
            Complain(bus.devices[i]->file + ": " + error);
            return kExitDriverFailed;
        }
    }
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name:
    // "conf/pump.json" and "pump.json" both give "pump.json".
    const std::string& first = options.devices.front();
    settings.device_name = first.substr(first.rfind('/') + 1);
    fieldlink_serve::FrameLog frames;
    bus.line.monitor->SetFrameSink(&frames);
    // Held by pointer so that a state stays at its address while the vector grows; the server's
    // and the loop's entries are both made from the same object.
    std::vector<std::unique_ptr<fieldlink_serve::LiveState>> states;
    std::vector<fieldlink_serve::ServedDevice> served;
    std::vector<fieldlink_serve::PolledDevice> polled;
    // With a single device its name is left empty for the loop and no offline rule is passed, so
    // --retry-every has no effect then.
    const bool several = bus.devices.size() > 1;
    for (size_t i = 0; i < bus.devices.size(); ++i) {
        BusDevice& device = *bus.devices[i];
        states.push_back(std::make_unique<fieldlink_serve::LiveState>(
            fieldlink_serve::ChannelCatalog(device.device),
            fieldlink_serve::PlanJson(device.device, plans[i], bus.line.link),
            fieldlink_serve::DeviceLabel{device.name, device.file, device.station()}));
        served.push_back({device.device, *states.back()});
        polled.push_back({device.session, plans[i], *states.back(), several ? device.name : ""});
    }
    fieldlink_serve::WriteQueue writes(16, 4);
    fieldlink_serve::PageServer server(settings, served, frames, writes);
    // Bind comes before Start and has its own exit code, since a port in use is a matter of the
    // --http option.
    if (!server.Bind(error)) {
        Complain(error);
        return kExitUsage;
    }
    if (!server.Start(error)) {
        Complain(error);
        return kExitDriverFailed;
    }
    // The port is asked of the server, as --http may have given 0.
    const std::vector<std::string> urls = fieldlink_serve::PageUrls(settings.host, server.port());
    // one link per address the page can be opened by; 0.0.0.0 is none of them
    const std::string fragment = settings.token.empty() ? "" : "#token=" + settings.token;
    // The token travels in the links after "#", a part the browser does not send with its request
    // for the page.
    if (settings.token.empty()) {
        std::printf("fieldlink serve: %s (writes open to this machine only); Ctrl-C ends\n",
                    urls[0].c_str());
    } else {
        std::printf("fieldlink serve: %s (%s need the token: open %s%s); Ctrl-C ends\n",
                    urls[0].c_str(), settings.read_token.empty() ? "writes" : "reads and writes",
                    urls[0].c_str(), fragment.c_str());
    }
    // Starts at 1 because the first address is in the line above.
    for (size_t i = 1; i < urls.size(); ++i) {
        std::printf("fieldlink serve: also %s%s\n", urls[i].c_str(), fragment.c_str());
    }
    // The loop below runs until Ctrl-C; without the flush, a reader behind a pipe might not see
    // the links until then.
    std::fflush(stdout);
    CatchInterrupts();
    LineHints hints;
    fieldlink_serve::PollLoop poll(
        {polled, *bus.line.monitor, frames, writes, &bus.line.serial,
         several ? std::optional<OfflineRule>(options.offline) : std::nullopt,
         fieldlink_tools::Describe(bus.line.link),
         [&](const std::map<int, int>& failed) { hints.Tell(bus.line, failed); }},
        options.interval_ms);
    // Blocks here until Interrupted() is true; what follows is the shutdown.
    poll.Run([] { return Interrupted(); });
    // The queue and the states are closed while the server still runs, and the server is stopped
    // after them.
    writes.Close();
    for (auto& state : states) {
        state->Close();
    }
    server.Stop();
    // frames is declared after bus and so destroyed before it; the monitor must not keep a pointer
    // to it.
    bus.line.monitor->SetFrameSink(nullptr);
    return kExitDone;
}

} // namespace

// As the parser writes into the options after this function returns, the callback shares ownership
// of them. Serve runs inside the parse and leaves its result in exit_code, which must still exist
// then.
void AddServeCommand(CLI::App& app, int& exit_code) {
    auto options = std::make_shared<ServeOptions>();
    CLI::App* command = app.add_subcommand(
        "serve", "Poll the stations and show them live on a page in the browser.");
    const std::string command_about =
        "Poll the station as 'fieldlink run' does and serve a page with the channel table "
        "(value, age, fresh/stale/failed with the result code), a trend chart of the ticked "
        "channels, a write field on each writable channel, the line statistics, a frame "
        "monitor that can be paused and the planned blocks over each area's addresses. The "
        "same data is JSON under /api/channels, /api/stats, /api/frames and /api/plan; "
        "POST /api/write {\"channel\": NAME, \"value\": V} checks a write as 'fieldlink "
        "write' does and queues it: the answer is 202 with the write's id at once, its result "
        "comes on the event stream and at /api/writes/ID, and DELETE /api/writes/ID calls it "
        "back while it still waits. Several device files share one line as with 'fieldlink "
        "run': one driver each, called in turn, a silent one tried only every --retry-every "
        "cycles. The page then has a section per device (station, state, freshness counts, "
        "statistics, channels); /api/devices lists the devices (name: the file's name without "
        "\".json\"), /api/devices/NAME/channels, .../stats, .../plan and POST "
        ".../write are one device's, the calls above the first device's, and every event "
        "names its device. It listens on 127.0.0.1 "
        "unless --http names another address; there every write and every read of the API "
        "needs the token (--token-file, FIELDLINK_TOKEN, --token, or one made at start "
        "and printed in the links; --read-token gives reading a token of its own). The "
        "page speaks plain HTTP: beyond one machine put a TLS proxy in front of it.";
    command
        ->add_option("device", options->devices,
                     "device file (JSON); several are polled in turn on one line, one driver "
                     "each, with a section each on the page")
        ->required()
        ->check(CLI::ExistingFile);
    AddSessionOptions(*command, options->session);
    AddOfflineOptions(*command, options->offline);
    // No range is checked here; Serve refuses a negative value, and 0 starts each cycle as the
    // last one ends.
    command
        ->add_option("--interval", options->interval_ms,
                     "a cycle starts every MS ms (or when the last one ends, if later)")
        ->capture_default_str();
    command->add_option("--http", options->http, "address and port to listen on (port 0: any)")
        ->capture_default_str();
    command->add_option("--token", options->token,
                        "the token every write must carry (seen by every user in ps: prefer "
                        "--token-file or FIELDLINK_TOKEN)");
    command->add_option("--token-file", options->token_file,
                        "read the write token from this file's first line");
    command->add_option("--read-token", options->read_token,
                        "the token reading needs beyond loopback (default: the write token)");
    command->add_option("--allow-host", options->allow_hosts,
                        "a name the page may be opened by besides the addresses bound (a "
                        "request naming another Host is refused); repeatable");
    // Left empty by default, which makes Serve look for the directory itself.
    command->add_option("--web", options->web_dir, "the page's files (default: installed ones)");
    command->footer(command_about + "\n\n" +
                    "Examples:\n  fieldlink serve pump.json --port /dev/ttyUSB0 --http "
                    "127.0.0.1:8080\n  then open http://127.0.0.1:8080/\n"
                    "  fieldlink serve pump.json meter.json drive.json --port /dev/ttyUSB0");
    command->callback([options, &exit_code] { exit_code = Serve(*options); });
}

} // namespace fieldlink_cli
