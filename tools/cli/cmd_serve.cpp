#include <unistd.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <sys/stat.h>

#include "tools/cli/cli_common.h"
#include "tools/cli/cli_session.h"
#include "tools/collection_plan.h"
#include "tools/serve/access_guard.h"
#include "tools/serve/page_server.h"
#include "tools/serve/poll_loop.h"
#include "tools/serve/serve_json.h"

namespace fieldlink_cli {

namespace {

struct ServeOptions {
    std::string device;
    SessionOptions session;
    int interval_ms = 500;
    std::string http = "127.0.0.1:8080";
    std::string token;
    std::string web_dir;
};

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The page's files: installed beside the tool, or in the build tree.
std::string DefaultWebDir() {
    char exe[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length > 0) {
        std::string dir(exe, static_cast<size_t>(length));
        dir = dir.substr(0, dir.rfind('/'));
        if (IsDirectory(dir + "/../share/fieldlink/web")) {
            return dir + "/../share/fieldlink/web";
        }
    }
    return FIELDLINK_WEB_DIR;
}

// "HOST:PORT", "[::1]:PORT" or ":PORT" (loopback).
bool ReadHttpAddress(const std::string& text, std::string& host, int& port) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        return false;
    }
    host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    if (host.empty()) {
        host = "127.0.0.1";
    }
    const std::string digits = text.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    port = std::stoi(digits);
    return port <= 65535;
}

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
    // beyond loopback a write needs a token: the one given, or a new one
    settings.token = options.token;
    if (settings.token.empty() && !fieldlink_serve::IsLoopbackHost(settings.host)) {
        settings.token = fieldlink_serve::NewToken();
    }
    DeviceSession device;
    int status = device.Load(options.device, options.session);
    if (status == kExitDone) {
        status = device.Connect("serve");
    }
    if (status != kExitDone) {
        return status;
    }
    fieldlink_tools::CollectionPlan plan;
    std::string error;
    if (!fieldlink_tools::PlanCollection(device.plugin, device.device, device.line.link, plan,
                                         error)) {
        Complain(error);
        return kExitDriverFailed;
    }
    settings.device_name = options.device.substr(options.device.rfind('/') + 1);
    fieldlink_serve::FrameLog frames;
    device.line.monitor->SetFrameSink(&frames);
    fieldlink_serve::LiveState state(
        fieldlink_serve::ChannelCatalog(device.device),
        fieldlink_serve::PlanJson(device.device, plan, device.line.link));
    fieldlink_serve::WriteQueue writes(16);
    fieldlink_serve::PageServer server(settings, device.device, state, frames, writes);
    if (!server.Bind(error)) {
        Complain(error);
        return kExitUsage;
    }
    std::string host =
        settings.host.find(':') != std::string::npos ? "[" + settings.host + "]" : settings.host;
    const std::string url = "http://" + host + ":" + std::to_string(server.port()) + "/";
    if (settings.token.empty()) {
        std::printf("fieldlink serve: %s (writes open to this machine only); Ctrl-C ends\n",
                    url.c_str());
    } else {
        std::printf("fieldlink serve: %s (writes need the token: open %s#token=%s); Ctrl-C "
                    "ends\n",
                    url.c_str(), url.c_str(), settings.token.c_str());
    }
    std::fflush(stdout);
    CatchInterrupts();
    server.Start();
    fieldlink_serve::PollLoop poll(
        {device.session, *device.line.monitor, plan, frames, state, writes}, options.interval_ms);
    poll.Run([] { return Interrupted(); });
    writes.Close();
    state.Close();
    server.Stop();
    device.line.monitor->SetFrameSink(nullptr);
    return kExitDone;
}

} // namespace

void AddServeCommand(CLI::App& app, int& exit_code) {
    auto options = std::make_shared<ServeOptions>();
    CLI::App* command =
        app.add_subcommand("serve", "Poll the station and show it live on a page in the browser.");
    const std::string command_about =
        "Poll the station as 'fieldlink run' does and serve a page with the channel table "
        "(value, age, fresh/stale/failed with the result code), a trend chart of the ticked "
        "channels, a write field on each writable channel, the line statistics, a frame "
        "monitor that can be paused and the planned blocks over each area's addresses. The "
        "same data is JSON under /api/channels, /api/stats, /api/frames and /api/plan; "
        "POST /api/write {\"channel\": NAME, \"value\": V} writes a channel with the checks "
        "of 'fieldlink write' and answers the driver's result code. It listens on 127.0.0.1 "
        "unless --http names another address; there every write needs the token (--token, "
        "or one made at start and printed once). Reading stays open.";
    command->add_option("device", options->device, "device file (JSON)")
        ->required()
        ->check(CLI::ExistingFile);
    AddSessionOptions(*command, options->session);
    command
        ->add_option("--interval", options->interval_ms,
                     "a cycle starts every MS ms (or when the last one ends, if later)")
        ->capture_default_str();
    command->add_option("--http", options->http, "address and port to listen on (port 0: any)")
        ->capture_default_str();
    command->add_option("--token", options->token, "the token every write must carry");
    command->add_option("--web", options->web_dir, "the page's files (default: installed ones)");
    command->footer(command_about + "\n\n" +
                    "Example:\n  fieldlink serve pump.json --port /dev/ttyUSB0 --http "
                    "127.0.0.1:8080\n  then open http://127.0.0.1:8080/");
    command->callback([options, &exit_code] { exit_code = Serve(*options); });
}

} // namespace fieldlink_cli
