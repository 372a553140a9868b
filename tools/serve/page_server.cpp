#include "tools/serve/page_server.h"

#include <httplib.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "tools/result_descriptions.h"
#include "tools/serve/write_request.h"

namespace fieldlink_serve {

namespace {

constexpr auto kWriteWait = std::chrono::seconds(10);
constexpr auto kEventWait = std::chrono::seconds(2);
constexpr int kWriteQueueFullStatus = 503;

void Answer(httplib::Response& response, int status, const Json& body) {
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(body.dump(), "application/json");
}

void Refuse(httplib::Response& response, int status, const std::string& reason) {
    Answer(response, status, {{"error", reason}});
}

// A page of another site may not post to this one: browsers send Origin
// with such a request, and it must name this server.
bool SameOrigin(const httplib::Request& request) {
    if (!request.has_header("Origin")) {
        return true;
    }
    return request.get_header_value("Origin") == "http://" + request.get_header_value("Host");
}

} // namespace

PageServer::PageServer(PageSettings settings, const fieldlink_tools::DeviceModel& device,
                       LiveState& state, FrameLog& frames, WriteQueue& writes)
    : settings_(std::move(settings)), device_(device), state_(state), frames_(frames),
      writes_(writes), requests_(settings_.requests_per_second, settings_.request_burst),
      write_limit_(settings_.writes_per_second, settings_.write_burst),
      server_(std::make_unique<httplib::Server>()) {
    const size_t threads = static_cast<size_t>(settings_.max_event_clients) + 8;
    server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server_->set_payload_max_length(settings_.max_body);
    server_->set_read_timeout(5, 0);
    server_->set_write_timeout(5, 0);
    server_->set_default_headers({{"X-Content-Type-Options", "nosniff"},
                                  {"X-Frame-Options", "DENY"},
                                  {"Referrer-Policy", "no-referrer"}});
    Routes();
}

PageServer::~PageServer() {
    Stop();
}

bool PageServer::Bind(std::string& error) {
    // the library's default adds SO_REUSEPORT, which lets a second server
    // listen on the same address and take half of the page's requests
    server_->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    errno = 0;
    if (settings_.port == 0) {
        port_ = server_->bind_to_any_port(settings_.host);
    } else if (server_->bind_to_port(settings_.host, settings_.port)) {
        port_ = settings_.port;
    }
    if (port_ <= 0) {
        const int reason = errno;
        error = "cannot listen on " + settings_.host + ":" + std::to_string(settings_.port) + ": " +
                (reason != 0 ? std::strerror(reason) : "refused");
        return false;
    }
    return true;
}

void PageServer::Start() {
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

void PageServer::Stop() {
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

void PageServer::Routes() {
    GuardRoutes();
    ReadRoutes();
    EventRoute();
    WriteRoute();
    server_->set_mount_point("/", settings_.web_dir);
}

// Before any route: the request rate, the Host names, and JSON for errors.
void PageServer::GuardRoutes() {
    httplib::Server& server = *server_;
    server.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            if (!requests_.Allow(request.remote_addr)) {
                Refuse(response, 429, "too many requests");
                return httplib::Server::HandlerResponse::Handled;
            }
            // on loopback another site's page could come through a name of its
            // own that resolves to 127.0.0.1: answer only to our names
            if (IsLoopbackHost(settings_.host) &&
                !IsLoopbackHost(HostOfHeader(request.get_header_value("Host")))) {
                Refuse(response, 403, "this server answers to 127.0.0.1, ::1 and localhost");
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.body.empty()) {
            Refuse(response, response.status,
                   "refused with HTTP status " + std::to_string(response.status));
        }
    });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, const std::exception_ptr&) {
            Refuse(response, 500, "internal error");
        });
}

void PageServer::ReadRoutes() {
    httplib::Server& server = *server_;
    server.Get("/api/info", [this](const httplib::Request&, httplib::Response& response) {
        Answer(response, 200,
               {{"device", settings_.device_name},
                {"channels", device_.channels.size()},
                {"write_token", !settings_.token.empty()}});
    });
    server.Get("/api/channels", [this](const httplib::Request&, httplib::Response& response) {
        Answer(response, 200, state_.Channels());
    });
    server.Get("/api/stats", [this](const httplib::Request&, httplib::Response& response) {
        Answer(response, 200, state_.Stats());
    });
    server.Get("/api/frames", [this](const httplib::Request&, httplib::Response& response) {
        Answer(response, 200, frames_.Since(0));
    });
    server.Get("/api/plan", [this](const httplib::Request&, httplib::Response& response) {
        Answer(response, 200, state_.plan());
    });
}

// One event per polling cycle, a keep-alive comment while none comes.
void PageServer::EventRoute() {
    server_->Get("/api/events", [this](const httplib::Request&, httplib::Response& response) {
        if (event_clients_.fetch_add(1) >= settings_.max_event_clients) {
            event_clients_.fetch_sub(1);
            Refuse(response, 503, "too many pages open");
            return;
        }
        response.set_header("Cache-Control", "no-store");
        auto seen = std::make_shared<int64_t>(0);
        response.set_chunked_content_provider(
            "text/event-stream",
            [this, seen](size_t, httplib::DataSink& sink) {
                std::string event;
                if (state_.WaitForCycle(*seen, kEventWait, event)) {
                    return sink.write(event.data(), event.size());
                }
                if (state_.closed()) {
                    sink.done();
                    return true;
                }
                static const std::string kKeepAlive = ": waiting\n\n";
                return sink.write(kKeepAlive.data(), kKeepAlive.size());
            },
            [this](bool) { event_clients_.fetch_sub(1); });
    });
}

void PageServer::WriteRoute() {
    server_->Post(
        "/api/write", [this](const httplib::Request& request, httplib::Response& response) {
            if (!SameOrigin(request)) {
                Refuse(response, 403, "writes come from this server's own page");
                return;
            }
            if (request.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
                Refuse(response, 415, "the body is JSON (Content-Type: application/json)");
                return;
            }
            std::string token = BearerToken(request.get_header_value("Authorization"));
            int status = 200;
            std::string answer;
            Write(request.body, token, status, answer);
            response.status = status;
            response.set_header("Cache-Control", "no-store");
            response.set_content(answer, "application/json");
        });
}

void PageServer::Write(const std::string& body, const std::string& token, int& status,
                       std::string& answer) {
    auto refuse = [&](int code, const std::string& reason) {
        status = code;
        answer = Json{{"error", reason}}.dump();
    };
    if (!settings_.token.empty() && !SameToken(token, settings_.token)) {
        refuse(401, token.empty() ? "a write needs the token (Authorization: Bearer TOKEN)"
                                  : "wrong token");
        return;
    }
    if (!write_limit_.Allow("writes")) {
        refuse(429, "too many writes");
        return;
    }
    WriteRequest request;
    std::string error;
    const int refused = ReadWriteRequest(body, device_, request, error);
    if (refused != 0) {
        refuse(refused, error);
        return;
    }
    WriteOutcome outcome;
    switch (writes_.Submit(request.channel, request.value,
                           std::chrono::duration_cast<std::chrono::milliseconds>(kWriteWait),
                           outcome)) {
    case WriteQueue::Submitted::kAnswered:
        status = 200;
        answer = Json{{"channel", request.channel},
                      {"name", state_.catalog()[static_cast<size_t>(request.channel)]["name"]},
                      {"rc", outcome.rc},
                      {"result", fieldlink_tools::DescribeResult(outcome.rc)}}
                     .dump();
        return;
    case WriteQueue::Submitted::kFull:
        refuse(kWriteQueueFullStatus, "too many writes waiting");
        return;
    case WriteQueue::Submitted::kTimedOut:
        refuse(504, "the driver has not answered yet; the write may still be made");
        return;
    case WriteQueue::Submitted::kClosed:
        refuse(503, "the server is stopping");
        return;
    }
}

} // namespace fieldlink_serve
