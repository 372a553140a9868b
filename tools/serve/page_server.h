#pragma once

// The HTTP side of `fieldlink serve`: the page's files and a small JSON API
// over cpp-httplib, with server-sent events for the live updates.
//
//   GET  /api/info /api/channels /api/stats /api/frames /api/plan
//   GET  /api/events             one event per polling cycle
//   POST /api/write              {"channel": NAME or NUMBER, "value": V}
//
// No request handler calls the driver: reads come from the live state, and a
// write is checked here and handed to the polling thread.

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "tools/devicefile/device_model.h"
#include "tools/serve/access_guard.h"
#include "tools/serve/frame_log.h"
#include "tools/serve/live_state.h"
#include "tools/serve/write_queue.h"

namespace httplib {
class Server;
}

namespace fieldlink_serve {

struct PageSettings {
    std::string host = "127.0.0.1";
    int port = 8080;     // 0: any free port
    std::string token;   // when set, every write must carry it
    std::string web_dir; // the page's files
    std::string device_name;
    size_t max_body = 4096; // bytes of a request body
    double requests_per_second = 50.0;
    double request_burst = 200.0;
    double writes_per_second = 5.0;
    double write_burst = 20.0;
    int max_event_clients = 8;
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
    int port() const { return port_; }
    // Serves on a thread of its own until Stop.
    void Start();
    void Stop();

private:
    void Routes();
    void GuardRoutes();
    void ReadRoutes();
    void EventRoute();
    void WriteRoute();
    void Write(const std::string& body, const std::string& token, int& status, std::string& answer);

    PageSettings settings_;
    const fieldlink_tools::DeviceModel& device_;
    LiveState& state_;
    FrameLog& frames_;
    WriteQueue& writes_;
    RateLimiter requests_;
    RateLimiter write_limit_;
    std::atomic<int> event_clients_{0};
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

} // namespace fieldlink_serve
