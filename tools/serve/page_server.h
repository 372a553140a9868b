#pragma once

// The HTTP side of `fieldlink serve`: the page's files and a small JSON API,
// with server-sent events for the live updates. The line may have several
// devices, each known by its name (its file's name without ".json"):
//
//   GET    /api/info             the first device's name, every name, tokens
//   GET    /api/devices          per device: name, file, station, state
//                                ("online" or "offline, retrying every M
//                                cycles"), line, channels (fresh, stale,
//                                failed, never), cycle, requests, failed, cycle_ms
//   GET    /api/devices/NAME/channels, .../stats, .../plan
//   POST   /api/devices/NAME/write  {"channel": NAME or NUMBER, "value": V}:
//                                202 with the write's id, at once
//   GET    /api/channels /api/stats /api/plan, POST /api/write
//                                the same for the first device
//   GET    /api/frames           the line's last frames
//   GET    /api/events           one event per device and polling cycle, each
//                                naming its device, and "write" events as
//                                writes end
//   GET    /api/writes/ID        how the write stands (its device named)
//   DELETE /api/writes/ID        calls it back while it is still queued
//
// A NAME in an address is only ever looked up among the devices served.
// No request handler calls the driver or waits for it: reads come from the
// live state, and a write is checked here and handed to the polling thread.

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

// One device as the page shows it; a write for it is queued with its index.
struct ServedDevice {
    const fieldlink_tools::DeviceModel& device;
    LiveState& state;
};

class PageServer {
public:
    // devices: at least one, the line's in their order.
    PageServer(PageSettings settings, std::vector<ServedDevice> devices, FrameLog& frames,
               WriteQueue& writes);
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
    // /api/devices/NAME/...
    void DeviceApi(const HttpRequest& request, HttpReply& reply);
    void DeviceCall(size_t device, const std::string& call, const HttpRequest& request,
                    HttpReply& reply);
    void Events(const HttpRequest& request, HttpReply& reply);
    void Write(size_t device, const HttpRequest& request, HttpReply& reply);
    void WriteById(const HttpRequest& request, HttpReply& reply);
    void File(const HttpRequest& request, HttpReply& reply) const;
    Json WriteJson(const WriteStatus& status) const;
    void Pump();
    void SetListeners();

    PageSettings settings_;
    const std::vector<ServedDevice> devices_;
    FrameLog& frames_;
    WriteQueue& writes_;
    RateLimiter requests_;
    RateLimiter write_limit_;
    EventStreams streams_;
    PublishBell bell_; // rung by every device's state
    HttpServer server_;
    std::mutex publish_mutex_; // a stream's first event against the pump's next
    std::thread pump_;
    std::atomic<bool> stopping_{false};
};

} // namespace fieldlink_serve
