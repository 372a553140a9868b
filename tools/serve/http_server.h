#pragma once

// A small HTTP/1.1 server over libmicrohttpd, with the limits a page on a
// plant network needs: nothing a client sends can make it hold much memory,
// many threads or every connection.
//
//   - a request's headers and body must arrive within a deadline;
//   - at most so many headers, so many bytes of them, and so many bytes of a
//     body, whose length is given before it (chunked bodies are refused);
//   - every refusal is decided on the headers, before a body byte is taken;
//   - connections are capped in all and per client address;
//   - a stream (server-sent events) waits without a thread: its connection is
//     parked until something is pushed to it.
//
// One polling thread serves every connection; handlers must not block.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct MHD_Daemon;
struct MHD_Connection;

namespace fieldlink_serve {

struct HttpLimits {
    size_t max_body = 4096;
    size_t max_headers = 100;
    size_t max_header_bytes = 16 * 1024;
    std::chrono::milliseconds request_deadline{5000};
    unsigned int connections = 256;
    unsigned int connections_per_client = 16;
    size_t stream_backlog = 1 << 20; // bytes pushed to a stream not yet sent
};

struct HttpRequest {
    std::string method;
    std::string path;   // as the client sent it, decoded; control bytes stay %XX
    std::string client; // the peer's address
    std::multimap<std::string, std::string> headers; // names in lower case
    std::map<std::string, std::string> query;
    std::string body;

    // The header's value, or "" when it is missing.
    std::string Header(const std::string& lower_case_name) const;
    std::string Query(const std::string& name) const;
};

// The body of a streamed answer. Push and End may be called from any thread.
class HttpStream {
public:
    // False once the stream ended: closed by the client, by End, or because
    // the client fell too far behind.
    bool Push(std::shared_ptr<const std::string> chunk);
    void End();
    bool ended() const;

private:
    friend struct HttpServerCallbacks;
    long Read(char* buffer, size_t max);

    mutable std::mutex mutex_;
    std::deque<std::shared_ptr<const std::string>> queue_;
    size_t offset_ = 0; // into the front chunk
    size_t queued_bytes_ = 0;
    size_t backlog_ = size_t{1} << 20; // until the server sets its own
    bool ended_ = false;
    bool parked_ = false;
    MHD_Connection* connection_ = nullptr;
};

struct HttpReply {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::shared_ptr<HttpStream> stream;  // set: the body is streamed
    std::function<void()> on_stream_end; // called once the streamed answer is over
};

class HttpServer {
public:
    // Before any body is read: false with a refusal in `reply` to answer at once.
    using Check = std::function<bool(const HttpRequest&, HttpReply&)>;
    using Handler = std::function<void(const HttpRequest&, HttpReply&)>;

    explicit HttpServer(HttpLimits limits);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    void set_check(Check check) { check_ = std::move(check); }
    void set_handler(Handler handler) { handler_ = std::move(handler); }
    void set_default_headers(std::vector<std::pair<std::string, std::string>> headers) {
        default_headers_ = std::move(headers);
    }

    // Binds HOST:PORT (port 0: any free one); false with the reason. An
    // address in use is refused: the port is never shared.
    bool Bind(const std::string& host, int port, std::string& error);
    int port() const { return port_; }
    bool Start(std::string& error);
    void Stop();

    struct Connection; // the server's bookkeeping of one connection

private:
    void Watch();

    friend struct HttpServerCallbacks;

    const HttpLimits limits_;
    Check check_;
    Handler handler_;
    std::vector<std::pair<std::string, std::string>> default_headers_;
    int listen_fd_ = -1;
    int port_ = 0;
    MHD_Daemon* daemon_ = nullptr;

    std::mutex connections_mutex_;
    std::vector<Connection*> connections_;
    std::vector<std::weak_ptr<HttpStream>> streams_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread watchdog_;
};

} // namespace fieldlink_serve
