#pragma once

// The HTTP side of `fieldlink serve`: the page's files and a small JSON API,
// with server-sent events for the live updates.
//
//   GET    /api/info /api/channels /api/stats /api/frames /api/plan
//   GET    /api/events           one event per polling cycle, and "write"
//                                events as writes end
//   POST   /api/write            {"channel": NAME or NUMBER, "value": V}: 202
//                                with the write's id, at once
//   GET    /api/writes/ID        how the write stands
//   DELETE /api/writes/ID        calls it back while it is still queued
//
// No request handler calls the driver or waits for it: reads come from the
// live state, and a write is checked here and handed to the polling thread.

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "tools/devicefile/device_model.h"
#include "tools/serve/access_guard.h"
#include "tools/serve/event_streams.h"
#include "tools/serve/frame_log.h"
#include "tools/serve/http_server.h"
#include "tools/serve/live_state.h"
#include "tools/serve/write_queue.h"

namespace fieldlink_serve {

struct PageSettings {
    std::string host = "127.0.0.1";
    int port = 8080;        // 0: any free port
    std::string token;      // when set, every write must carry it
    std::string read_token; // when set, every read of the API must carry it (or `token`)
    std::set<std::string> allowed_hosts; // names a request's Host may give
    std::string web_dir;                 // the page's files
    std::string device_name;
    HttpLimits limits;
    double requests_per_second = 50.0;
    double request_burst = 200.0;
    double writes_per_second = 5.0;
    double write_burst = 20.0;
    size_t max_event_clients = 32;
    size_t max_event_clients_per_address = 4;
};

class PageServer {
public:
    PageServer(PageSettings settings, const fieldlink_tools::DeviceModel& device, LiveState& state,
               FrameLog& frames, WriteQueue& writes);
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    // Binds the address; false with the reason.
    bool Bind(std::string& error);
    int port() const { return server_.port(); }
    // Serves until Stop; false with the reason when it cannot.
    bool Start(std::string& error);
    void Stop();

private:
    bool Check(const HttpRequest& request, HttpReply& reply);
    void Handle(const HttpRequest& request, HttpReply& reply);
    void Api(const HttpRequest& request, HttpReply& reply);
    void Events(const HttpRequest& request, HttpReply& reply);
    void Write(const HttpRequest& request, HttpReply& reply);
    void WriteById(const HttpRequest& request, HttpReply& reply);
    void File(const HttpRequest& request, HttpReply& reply) const;
    Json WriteJson(const WriteStatus& status) const;
    void Pump();

    PageSettings settings_;
    const fieldlink_tools::DeviceModel& device_;
    LiveState& state_;
    FrameLog& frames_;
    WriteQueue& writes_;
    RateLimiter requests_;
    RateLimiter write_limit_;
    EventStreams streams_;
    HttpServer server_;
    std::mutex publish_mutex_; // a stream's first event against the pump's next
    std::thread pump_;
    std::atomic<bool> stopping_{false};
};

} // namespace fieldlink_serve
