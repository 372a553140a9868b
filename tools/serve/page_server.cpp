/*
 * Answers HTTP requests for the page's files, the JSON API and the event stream, and hands writes
 * to a queue. Check decides on a request's headers first; Handle then sends /api/ paths to the API
 * and the rest to the page's folder. After Bind and Start a pump thread waits on the bell that the
 * devices share and broadcasts their events. The pump and a newly opened stream take turns under
 * publish_mutex_, so a page's full events come before the changes that build on them. A device is
 * known throughout by its index in devices_.
 */
#include "tools/serve/page_server.h"

#include "tools/channel_freshness.h"
#include "tools/devicefile/terminal_text.h"
#include "tools/serve/page_render.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <utility>

#include "tools/result_descriptions.h"
#include "tools/serve/write_request.h"

namespace fieldlink_serve {

namespace {

// Also the longest the pump takes to notice stopping_, since Stop doesn't ring the bell.
constexpr auto kPumpWait = std::chrono::milliseconds(250);
constexpr auto kKeepAliveEvery = std::chrono::seconds(2);
const std::string kWritesPath = "/api/writes/";
const std::string kDevicesPath = "/api/devices/";

void Answer(HttpReply& reply, int status, const Json& body) {
    reply.status = status;
    reply.content_type = "application/json";
    // Live values are out of date at once, so no cache may keep an answer.
    reply.headers.emplace_back("Cache-Control", "no-store");
    reply.body = body.dump();
}

void Refuse(HttpReply& reply, int status, const std::string& reason) {
    Answer(reply, status, {{"error", reason}});
}

// The cast matters: tolower is undefined for a negative char, which bytes above 127 can be.
std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

bool IsApi(const std::string& path) {
    return path.rfind("/api/", 0) == 0;
}

// The calls that change the station; every other call only reads.
bool IsWriteCall(const HttpRequest& request) {
    // Check asks for the write token by this answer, so a new call that changes the station must
    // be added here too. In "/api/devices/pump/write" the last 6 characters are compared, from
    // position 17; the size test keeps that position from wrapping below zero.
    const std::string& path = request.path;
    const std::string device_write = "/write";
    const bool of_device =
        path.rfind(kDevicesPath, 0) == 0 && path.size() > device_write.size() &&
        path.compare(path.size() - device_write.size(), device_write.size(), device_write) == 0;
    return (request.method == "POST" && (path == "/api/write" || of_device)) ||
           (request.method == "DELETE" && path.rfind(kWritesPath, 0) == 0);
}

// A page of another site may not post to this one: browsers send Origin
// with such a request, and it must name this server (directly, or through
// a TLS proxy in front of it).
bool SameOrigin(const HttpRequest& request) {
    const std::string origin = request.Header("origin");
    const std::string host = request.Header("host");
    return origin.empty() || origin == "http://" + host || origin == "https://" + host;
}

// The token of "Authorization: Bearer T", or for a read of "?token=T" (an
// event stream cannot send headers).
std::string GivenToken(const HttpRequest& request, bool read) {
    // A token in the header wins over one in the query. For a write the query isn't looked at.
    const std::string bearer = BearerToken(request.Header("authorization"));
    return bearer.empty() && read ? request.Query("token") : bearer;
}

// With "nosniff" set on the replies, a browser refuses a script or style sheet of the wrong type,
// so a new kind of page file needs its line here. A name without a dot is compared whole, because
// npos + 1 wraps to 0.
const char* ContentType(const std::string& name) {
    const std::string extension = name.substr(name.rfind('.') + 1);
    if (extension == "html") {
        return "text/html; charset=utf-8";
    }
    if (extension == "js") {
        return "text/javascript; charset=utf-8";
    }
    if (extension == "css") {
        return "text/css; charset=utf-8";
    }
    if (extension == "svg") {
        return "image/svg+xml";
    }
    if (extension == "png") {
        return "image/png";
    }
    if (extension == "ico") {
        return "image/x-icon";
    }
    return "application/octet-stream";
}

// A file name of the page's own folder: letters, digits, '.', '_' and '-',
// not hidden; anything else (a '/', a '%', a control byte) names no file.
bool IsPageFileName(const std::string& name) {
    // File joins the name to web_dir as it is, so this test is what keeps a request inside that
    // folder: ".." fails on its first character.
    if (name.empty() || name.front() == '.' || name.size() > 64) {
        return false;
    }
    for (const char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') {
            return false;
        }
    }
    return true;
}

} // namespace

// The initializers read settings_, since the parameter has been moved from by then; settings_ must
// therefore be declared before the members built from it.
PageServer::PageServer(PageSettings settings, std::vector<ServedDevice> devices, FrameLog& frames,
                       WriteQueue& writes)
    : settings_(std::move(settings)), devices_(std::move(devices)), frames_(frames),
      writes_(writes), requests_(settings_.requests_per_second, settings_.request_burst),
      write_limit_(settings_.writes_per_second, settings_.write_burst),
      streams_(settings_.max_event_clients, settings_.max_event_clients_per_address),
      server_(settings_.limits) {
    server_.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                                 {"X-Frame-Options", "DENY"},
                                 {"Referrer-Policy", "no-referrer"}});
    server_.set_check(
        [this](const HttpRequest& request, HttpReply& reply) { return Check(request, reply); });
    server_.set_handler(
        [this](const HttpRequest& request, HttpReply& reply) { Handle(request, reply); });
    // Write news goes to all streams as an event named "write", apart from the unnamed cycle
    // events. The callback holds `this`, so Stop takes it off before the object goes.
    writes_.set_listener([this](const WriteStatus& status) {
        streams_.Broadcast("event: write\ndata: " + WriteJson(status).dump() + "\n\n");
    });
    // One bell for all devices lets a single pump thread wait for whichever publishes next.
    for (const auto& served : devices_) {
        served.state.set_bell(&bell_);
    }
}

PageServer::~PageServer() {
    Stop();
}

bool PageServer::Bind(std::string& error) {
    return server_.Bind(settings_.host, settings_.port, error);
}

// The pump starts only once the server runs, so a failed start leaves no thread behind.
bool PageServer::Start(std::string& error) {
    if (!server_.Start(error)) {
        return false;
    }
    pump_ = std::thread([this] { Pump(); });
    return true;
}

// The sources of events go first, the pump and then the write listener; after them the streams and
// the server. May be called twice, as the destructor does after an explicit Stop: the pump is no
// longer joinable then.
void PageServer::Stop() {
    if (pump_.joinable()) {
        stopping_ = true;
        pump_.join();
    }
    writes_.set_listener(nullptr);
    streams_.EndAll();
    server_.Stop();
}

// Every stream gets each device's event of each cycle, and a comment when
// the line is quiet for a while, so that a stream whose page is gone ends.
void PageServer::Pump() {
    // Starts at the current cycles: what came before reaches a page through the full events that
    // Events pushes.
    std::vector<int64_t> seen;
    for (const auto& served : devices_) {
        seen.push_back(served.state.cycle());
    }
    uint64_t rung = bell_.rung();
    auto last = std::chrono::steady_clock::now();
    std::vector<LiveState::Event> events;
    const auto closed = [this] {
        return std::all_of(devices_.begin(), devices_.end(),
                           [](const ServedDevice& served) { return served.state.closed(); });
    };
    while (!stopping_ && !closed()) {
        bool sent = false;
        // The bell doesn't tell which device rang, so each one is polled with no wait; those
        // without a new cycle return false.
        if (bell_.Wait(rung, kPumpWait)) {
            // Held from taking the events to sending them. Otherwise a stream opened in between
            // could get a full event first and then changes older than it.
            std::lock_guard<std::mutex> lock(publish_mutex_);
            for (size_t i = 0; i < devices_.size(); ++i) {
                if (devices_[i].state.WaitForEvents(seen[i], std::chrono::milliseconds(0),
                                                    events)) {
                    for (const auto& event : events) {
                        streams_.Broadcast(*event);
                    }
                    sent = true;
                }
            }
        }
        if (sent) {
            last = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - last >= kKeepAliveEvery) {
            // In an event stream a line that starts with ':' is a comment, so the page's script
            // gets no event from it.
            streams_.Broadcast(": waiting\n\n");
            last = std::chrono::steady_clock::now();
        }
    }
    // Reached as well when every device has closed without a Stop, so that no page is left on a
    // silent stream.
    streams_.EndAll();
}

// Every stream carries every device, so each state gets the same count. At 0 the polling thread
// stops writing events and ringing the bell.
void PageServer::SetListeners() {
    for (const auto& served : devices_) {
        served.state.set_listeners(streams_.open());
    }
}

// Decided on the headers alone, before any body is read.
bool PageServer::Check(const HttpRequest& request, HttpReply& reply) {
    // Comes first, so that requests refused further down count against the client's rate too.
    if (!requests_.Allow(request.client)) {
        Refuse(reply, 429, "too many requests");
        return false;
    }
    // another site's page may come through a name of its own that resolves
    // to this address (DNS rebinding): answer only to our own names
    if (request.headers.count("host") != 1) {
        Refuse(reply, 400, "a request names its host once (Host: NAME)");
        return false;
    }
    // Host names don't depend on case, so the name is lowered before the lookup; the entries of
    // allowed_hosts must be in lower case to match.
    const std::string host = Lower(HostOfHeader(request.Header("host")));
    if (settings_.allowed_hosts.count(host) == 0) {
        Refuse(reply, 403,
               "this server does not answer to the name \"" + host +
                   "\" (--allow-host NAME adds one)");
        return false;
    }
    if (IsWriteCall(request)) {
        if (!SameOrigin(request)) {
            Refuse(reply, 403, "writes come from this server's own page");
            return false;
        }
        // A prefix test, so "application/json; charset=utf-8" passes. An HTML form can't send this
        // type, and a script of another origin needs the browser's preflight before it may.
        if (request.method == "POST" &&
            request.Header("content-type").rfind("application/json", 0) != 0) {
            Refuse(reply, 415, "the body is JSON (Content-Type: application/json)");
            return false;
        }
        const std::string token = GivenToken(request, false);
        if (!settings_.token.empty() && !SameToken(token, settings_.token)) {
            Refuse(reply, 401,
                   token.empty() ? "a write needs the token (Authorization: Bearer TOKEN)"
                                 : "wrong token");
            return false;
        }
        return true;
    }
    // /api/info stays open so that a page can learn from it whether a token is needed. The page's
    // files pass as well, which is why File leaves the values out when a read token is set.
    if (IsApi(request.path) && request.path != "/api/info" && !settings_.read_token.empty()) {
        const std::string token = GivenToken(request, true);
        // The write token also reads. It is compared only when one is set, or else a request
        // without a token could match the empty setting.
        if (!SameToken(token, settings_.read_token) &&
            !(!settings_.token.empty() && SameToken(token, settings_.token))) {
            Refuse(reply, 401,
                   token.empty() ? "reading needs the token (Authorization: Bearer TOKEN)"
                                 : "wrong token");
            return false;
        }
    }
    return true;
}

void PageServer::Handle(const HttpRequest& request, HttpReply& reply) {
    // HEAD is answered for the page's files only; the API's reading calls take nothing but GET.
    if (IsApi(request.path)) {
        Api(request, reply);
    } else if (request.method == "GET" || request.method == "HEAD") {
        File(request, reply);
    } else {
        Refuse(reply, 405, request.method + " is not answered here");
    }
}

void PageServer::Api(const HttpRequest& request, HttpReply& reply) {
    const std::string& path = request.path;
    if (path.rfind(kWritesPath, 0) == 0) {
        WriteById(request, reply);
        return;
    }
    if (path.rfind(kDevicesPath, 0) == 0) {
        DeviceApi(request, reply);
        return;
    }
    // the first device's calls, as a page of one device makes them
    if (path == "/api/write" || path == "/api/channels" || path == "/api/stats" ||
        path == "/api/plan") {
        // Dropping the 5 characters of "/api/" leaves the call's name: "/api/stats" becomes
        // "stats", asked of device 0.
        DeviceCall(0, path.substr(5), request, reply);
        return;
    }
    if (request.method != "GET") {
        Refuse(reply, 405, "only GET here");
        return;
    }
    if (path == "/api/info") {
        Json names = Json::array();
        for (const auto& served : devices_) {
            names.push_back(served.state.label().name);
        }
        // Tells only whether tokens are set, not what they are. The channel count is the first
        // device's, so devices_ must not be empty.
        Answer(reply, 200,
               {{"device", settings_.device_name},
                {"devices", names},
                {"channels", devices_.front().device.channels.size()},
                {"write_token", !settings_.token.empty()},
                {"read_token", !settings_.read_token.empty()}});
    } else if (path == "/api/devices") {
        Json list = Json::array();
        for (const auto& served : devices_) {
            list.push_back(served.state.Summary());
        }
        Answer(reply, 200, list);
    } else if (path == "/api/frames") {
        Answer(reply, 200, frames_.Since(0));
    } else if (path == "/api/events") {
        Events(request, reply);
    } else {
        Refuse(reply, 404, "no such call");
    }
}

void PageServer::DeviceApi(const HttpRequest& request, HttpReply& reply) {
    // NAME/CALL: a name may hold a '/' (two folders with a pump.json each)
    const std::string rest = request.path.substr(kDevicesPath.size());
    // Split at the last slash: "north/pump/stats" is the call "stats" of the device "north/pump".
    const size_t slash = rest.rfind('/');
    if (slash == std::string::npos) {
        Refuse(reply, 404, "no such call (/api/devices/NAME/channels, stats, plan or write)");
        return;
    }
    const std::string name = rest.substr(0, slash);
    for (size_t i = 0; i < devices_.size(); ++i) {
        if (devices_[i].state.label().name == name) {
            DeviceCall(i, rest.substr(slash + 1), request, reply);
            return;
        }
    }
    Refuse(reply, 404, "no such device (/api/devices lists them)");
}

void PageServer::DeviceCall(size_t device, const std::string& call, const HttpRequest& request,
                            HttpReply& reply) {
    if (call == "write") {
        // Must agree with IsWriteCall: a request of another method on this path passed Check as a
        // read, without the write token, so it may not get as far as Write.
        if (request.method != "POST") {
            Refuse(reply, 405, "a write is a POST");
            return;
        }
        Write(device, request, reply);
        return;
    }
    if (request.method != "GET") {
        Refuse(reply, 405, "only GET here");
        return;
    }
    const LiveState& state = devices_[device].state;
    // Each answer is made from the state at the time of the call, so ages go on rising between two
    // cycles.
    if (call == "channels") {
        Answer(reply, 200, state.Channels());
    } else if (call == "stats") {
        Answer(reply, 200, state.Stats());
    } else if (call == "plan") {
        Answer(reply, 200, state.plan());
    } else {
        Refuse(reply, 404, "no such call");
    }
}

void PageServer::Events(const HttpRequest& request, HttpReply& reply) {
    // under the pump's lock: the stream starts from every channel as of the
    // last cycle, and the pump's next changes come after that
    std::lock_guard<std::mutex> lock(publish_mutex_);
    // Null when too many streams are open, in all or from this client's address.
    std::shared_ptr<HttpStream> stream = streams_.Open(request.client);
    if (!stream) {
        Refuse(reply, 503, "too many pages open");
        return;
    }
    // Done before the full events are taken, so that a cycle published from here on rings the bell
    // for the pump.
    SetListeners();
    reply.status = 200;
    reply.content_type = "text/event-stream";
    reply.headers.emplace_back("Cache-Control", "no-store");
    reply.stream = stream;
    // Runs when the connection ends. The raw pointer only tells streams_ which stream it was and
    // doesn't keep it alive; the new count may put the devices back to writing no events.
    reply.on_stream_end = [this, raw = stream.get()] {
        streams_.Closed(raw);
        SetListeners();
    };
    // Has the browser wait 2 seconds before it connects again after a break.
    stream->Push(std::make_shared<const std::string>("retry: 2000\n\n"));
    for (const auto& served : devices_) {
        // A device that has not published yet has nothing to show; its first cycle comes through
        // the pump.
        if (served.state.cycle() > 0) {
            stream->Push(std::make_shared<const std::string>(served.state.FullEvent()));
        }
    }
}

// The status's device and channel are used as indexes unchecked, so they must come from a write
// that was accepted. Only the label and the catalog are read, both const, so no lock of the state
// is needed.
Json PageServer::WriteJson(const WriteStatus& status) const {
    const LiveState& state = devices_[static_cast<size_t>(status.device)].state;
    Json out{{"id", status.id},
             {"device", state.label().name},
             {"channel", status.channel},
             {"name", state.catalog()[static_cast<size_t>(status.channel)]["name"]},
             {"state", StateName(status.state)}};
    // Before the write is done there is no result, so rc is left out rather than shown as 0.
    if (status.state == WriteStatus::State::kDone) {
        out["rc"] = status.rc;
        out["result"] = fieldlink_tools::DescribeResult(status.rc);
    }
    return out;
}

void PageServer::Write(size_t device, const HttpRequest& request, HttpReply& reply) {
    // The fixed key makes this one limit for all clients together, unlike the request limit, which
    // goes by client.
    if (!write_limit_.Allow("writes")) {
        Refuse(reply, 429, "too many writes");
        return;
    }
    WriteRequest write;
    std::string error;
    const int refused = ReadWriteRequest(request.body, devices_[device].device, write, error);
    // The number is the HTTP status to refuse with; 0 means the body was read into `write`.
    if (refused != 0) {
        // The printed copy goes through TerminalText, while the reply carries the text as it is.
        // The flush brings the line out at once when the output goes to a pipe or file.
        std::printf("%s write refused from %s (%d): %s\n", fieldlink_tools::IsoTimeNow().c_str(),
                    request.client.c_str(), refused, fieldlink_tools::TerminalText(error).c_str());
        std::fflush(stdout);
        Refuse(reply, refused, error);
        return;
    }
    WriteStatus status;
    switch (writes_.Submit(request.client, write.channel, write.value, status,
                           static_cast<int>(device))) {
    // 202, because the write is only waiting so far. The client follows it at href,
    // "/api/writes/12" for id 12, or through the stream's "write" events.
    case WriteQueue::Queued::kQueued: {
        Json body = WriteJson(status);
        body["href"] = kWritesPath + std::to_string(status.id);
        Answer(reply, 202, body);
        reply.headers.emplace_back("Location", body["href"].get<std::string>());
        return;
    }
    case WriteQueue::Queued::kClientFull:
        Refuse(reply, 429, "too many of your writes are waiting");
        return;
    case WriteQueue::Queued::kFull:
        Refuse(reply, 503, "too many writes waiting");
        return;
    case WriteQueue::Queued::kClosed:
        Refuse(reply, 503, "the server is stopping");
        return;
    }
}

void PageServer::WriteById(const HttpRequest& request, HttpReply& reply) {
    const std::string digits = request.path.substr(kWritesPath.size());
    // At most 15 digits always fit an int64_t, so stoll can't throw; a sign or a space is refused
    // as well.
    if (digits.empty() || digits.size() > 15 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        Refuse(reply, 404, "no such write");
        return;
    }
    const int64_t id = std::stoll(digits);
    WriteStatus status;
    if (request.method == "GET") {
        if (!writes_.Find(id, status)) {
            Refuse(reply, 404, "no such write");
            return;
        }
        Answer(reply, 200, WriteJson(status));
        return;
    }
    if (request.method != "DELETE") {
        Refuse(reply, 405, "GET or DELETE a write");
        return;
    }
    // A DELETE was checked as a write before it came here. One that comes too late gets 409
    // together with the write's present state, so the client can see how far it got.
    switch (writes_.Cancel(id, status)) {
    case WriteQueue::Cancelled::kCancelled:
        Answer(reply, 200, WriteJson(status));
        return;
    case WriteQueue::Cancelled::kTooLate: {
        Json body = WriteJson(status);
        body["error"] = "the write was already taken to be sent";
        Answer(reply, 409, body);
        return;
    }
    case WriteQueue::Cancelled::kUnknown:
        Refuse(reply, 404, "no such write");
        return;
    }
}

void PageServer::File(const HttpRequest& request, HttpReply& reply) const {
    const std::string name = request.path == "/" ? "index.html" : request.path.substr(1);
    if (!IsPageFileName(name)) {
        Refuse(reply, 404, "no such file");
        return;
    }
    std::ifstream file(settings_.web_dir + "/" + name, std::ios::binary);
    if (!file) {
        Refuse(reply, 404, "no such file");
        return;
    }
    reply.status = 200;
    reply.content_type = ContentType(name);
    // "no-cache" lets the browser keep the file but ask again before it uses it. This must stay
    // the last header added, as the rendered page changes it through back() below.
    reply.headers.emplace_back("Cache-Control", "no-cache");
    reply.body.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // the page comes with today's values, unless reading them needs a token
    if (name == "index.html" && settings_.read_token.empty()) {
        if (devices_.size() == 1) {
            reply.body = RenderPage(reply.body, devices_.front().state.Channels(),
                                    devices_.front().state.Stats());
        } else {
            std::vector<RenderedDevice> rendered;
            // Each call takes the state's lock for itself, so a device's summary, channels and
            // stats may come from neighbouring cycles.
            for (const auto& served : devices_) {
                rendered.push_back(
                    {served.state.Summary(), served.state.Channels(), served.state.Stats()});
            }
            reply.body = RenderPage(reply.body, rendered);
        }
        reply.headers.back().second = "no-store";
    }
}

} // namespace fieldlink_serve
