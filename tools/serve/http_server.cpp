/*
 * Serves HTTP through libmicrohttpd. Bind opens the socket, then Start hands it to the daemon's
 * own thread and starts a watchdog; Stop takes both down. Access sees each request in steps:
 * limits and the caller's check once the headers are in, then the body, then the handler, whose
 * reply goes out through Answer. A streamed reply is drawn from an HttpStream, which suspends its
 * connection when empty and is woken by Push or End. connections_mutex_ guards the connections,
 * the streams and the stop flag, which the daemon's thread, the watchdog and Stop share.
 */
#include "tools/serve/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace fieldlink_serve {

using Clock = std::chrono::steady_clock;

// One connection: its socket, and since when it has been reading a request.
struct HttpServer::Connection {
    int fd = -1;
    Clock::time_point since{};
    bool reading = true; // a request is coming in, not answered yet
    // Set once the watchdog has shut the socket down, so that it does so only once.
    bool cut = false;
};

namespace {

// One request on its way in: its headers read, its body being collected.
struct Incoming {
    HttpRequest request;
    bool checked = false;
};

std::string Lower(std::string text) {
    for (char& c : text) {
        // Through unsigned char, because tolower is undefined for negative values.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // -1 also for the terminating NUL, which Unescape relies on at the end of its text.
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

struct HeaderTally {
    HttpRequest* request;
    size_t count = 0;
    size_t bytes = 0;
};

MHD_Result KeepHeader(void* tally_pointer, MHD_ValueKind, const char* key, const char* value) {
    auto* tally = static_cast<HeaderTally*>(tally_pointer);
    tally->count += 1;
    // The 4 stands for the colon, the space and the line end: "Host: a" counts 4 + 1 + 4 = 9
    // bytes.
    tally->bytes += std::strlen(key) + (value != nullptr ? std::strlen(value) : 0) + 4;
    tally->request->headers.emplace(Lower(key), value != nullptr ? value : "");
    return MHD_YES;
}

MHD_Result KeepQuery(void* request_pointer, MHD_ValueKind, const char* key, const char* value) {
    // A name that comes again replaces the value before it.
    static_cast<HttpRequest*>(request_pointer)->query[key] = value != nullptr ? value : "";
    return MHD_YES;
}

// Empty when the address is not known or is neither IPv4 nor IPv6.
std::string ClientAddress(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (info == nullptr || info->client_addr == nullptr) {
        return std::string();
    }
    char text[INET6_ADDRSTRLEN] = {0};
    const sockaddr* address = info->client_addr;
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                  sizeof text);
    } else if (address->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                  sizeof text);
    }
    return text;
}

// Gives the record that Notify stored for this socket, or null. Callers use it under
// connections_mutex_, as the watchdog reads the same fields.
HttpServer::Connection* ConnectionOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info == nullptr ? nullptr : static_cast<HttpServer::Connection*>(info->socket_context);
}

} // namespace

// Names were lowered by KeepHeader, so the caller must ask in lower case. A missing header and an
// empty one look the same.
std::string HttpRequest::Header(const std::string& lower_case_name) const {
    const auto found = headers.find(lower_case_name);
    return found == headers.end() ? std::string() : found->second;
}

std::string HttpRequest::Query(const std::string& name) const {
    const auto found = query.find(name);
    return found == query.end() ? std::string() : found->second;
}

bool HttpStream::Push(std::shared_ptr<const std::string> chunk) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) {
        return false;
    }
    // With a backlog of 1000 and 900 bytes waiting, a chunk of 200 is not queued and ends the
    // stream; the 900 can still be read.
    if (queued_bytes_ + chunk->size() > backlog_) {
        ended_ = true; // a client this far behind is gone or does not read
    } else {
        queued_bytes_ += chunk->size();
        queue_.push_back(std::move(chunk));
    }
    // Clearing the flag first pairs each suspend with one resume, whichever of Push and End comes
    // first.
    if (parked_) {
        parked_ = false;
        MHD_resume_connection(connection_);
    }
    return !ended_;
}

void HttpStream::End() {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    if (parked_) {
        parked_ = false;
        MHD_resume_connection(connection_);
    }
}

bool HttpStream::ended() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
}

// Hands out the front chunk piece by piece: 40000 bytes with a max of 16384 go as 16384, 16384 and
// 7232. offset_ marks the place in the front chunk and goes back to 0 when that chunk is dropped.
long HttpStream::Read(char* buffer, size_t max) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!queue_.empty()) {
        const std::string& front = *queue_.front();
        const size_t count = std::min(max, front.size() - offset_);
        std::memcpy(buffer, front.data() + offset_, count);
        offset_ += count;
        queued_bytes_ -= count;
        if (offset_ == front.size()) {
            queue_.pop_front();
            offset_ = 0;
        }
        return static_cast<long>(count);
    }
    // Looked at only once the queue is empty, so what was queued before the end still goes out.
    if (ended_) {
        return MHD_CONTENT_READER_END_OF_STREAM;
    }
    // nothing to send: the connection waits outside the polling loop
    parked_ = true;
    // Flag and suspend happen under the same lock as Push, so a chunk cannot arrive between the
    // look at the queue and the suspend and then lie there unnoticed.
    MHD_suspend_connection(connection_);
    return 0;
}

// The C callbacks, with access to the server's insides.
struct HttpServerCallbacks {
    static void Notify(void* self_pointer, MHD_Connection* connection, void** socket_context,
                       MHD_ConnectionNotificationCode code) {
        auto* self = static_cast<HttpServer*>(self_pointer);
        std::lock_guard<std::mutex> lock(self->connections_mutex_);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto* info = new HttpServer::Connection;
            const MHD_ConnectionInfo* fd =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            info->fd = fd != nullptr ? fd->connect_fd : -1;
            info->since = Clock::now();
            *socket_context = info;
            self->connections_.push_back(info);
            return;
        }
        // closed: the socket is closed after this, never while the watchdog holds it
        auto* info = static_cast<HttpServer::Connection*>(*socket_context);
        auto& all = self->connections_;
        // Off the list before it is deleted, and under the lock, so the watchdog never meets a
        // dangling pointer.
        all.erase(std::remove(all.begin(), all.end(), info), all.end());
        delete info;
        *socket_context = nullptr;
    }

    static void Completed(void* self_pointer, MHD_Connection* connection, void** request_state,
                          MHD_RequestTerminationCode) {
        auto* self = static_cast<HttpServer*>(self_pointer);
        // Frees what Access allocated for this request; null, for a request that never got there,
        // does no harm.
        delete static_cast<Incoming*>(*request_state);
        *request_state = nullptr;
        std::lock_guard<std::mutex> lock(self->connections_mutex_);
        if (HttpServer::Connection* info = ConnectionOf(connection)) {
            info->reading = true; // the next request on it has its own deadline
            info->since = Clock::now();
        }
    }

    // %XX is decoded, except where it stands for a control byte: "/a.js%00.html"
    // stays that, a name no file has, and a NUL never cuts a path short.
    static size_t Unescape(void*, MHD_Connection*, char* text) {
        // Decoding is done in place: the output is never longer than the input, so out cannot
        // overtake in.
        char* out = text;
        for (const char* in = text; *in != '\0'; ++in) {
            // The tests run left to right and stop at the first that fails, so a "%" or "%4" at
            // the end is not read past its NUL. "%41" gives 4 * 16 + 1 = 65, the letter A.
            if (*in == '%' && HexDigit(in[1]) >= 0 && HexDigit(in[2]) >= 0) {
                const int byte = HexDigit(in[1]) * 16 + HexDigit(in[2]);
                if (byte >= 0x20 && byte != 0x7f) {
                    *out++ = static_cast<char>(byte);
                    in += 2;
                    continue;
                }
            }
            *out++ = *in == '+' ? ' ' : *in;
        }
        *out = '\0';
        return static_cast<size_t>(out - text);
    }

    // A streamed answer's body, kept as long as its response.
    struct StreamHold {
        std::shared_ptr<HttpStream> stream;
        std::function<void()> on_end;
    };

    static ssize_t ReadStream(void* hold, uint64_t, char* buffer, size_t max) {
        return static_cast<ssize_t>(static_cast<StreamHold*>(hold)->stream->Read(buffer, max));
    }

    // Called by the library when the response is freed. The stream ends first, so a later Push
    // returns false instead of queueing for a connection that is gone; then the owner is told.
    static void FreeStream(void* hold_pointer) {
        auto* hold = static_cast<StreamHold*>(hold_pointer);
        hold->stream->End();
        if (hold->on_end) {
            hold->on_end();
        }
        delete hold;
    }

    static MHD_Result Answer(HttpServer* self, MHD_Connection* connection, const HttpReply& reply) {
        MHD_Response* response = nullptr;
        if (reply.stream) {
            // Set before the response is queued, because Read suspends through this pointer.
            // Chunks pushed earlier just wait in the queue, as nothing is parked yet.
            reply.stream->connection_ = connection;
            reply.stream->backlog_ = self->limits_.stream_backlog;
            auto* hold = new StreamHold{reply.stream, reply.on_stream_end};
            response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 16 * 1024, &ReadStream,
                                                         hold, &FreeStream);
            if (response == nullptr) {
                // The library has not taken the hold, so it is freed here, which also runs
                // on_stream_end.
                FreeStream(hold);
            }
        } else {
            // Copied, because the caller's reply is gone before the body has been sent.
            response = MHD_create_response_from_buffer(
                reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
        }
        if (response == nullptr) {
            return MHD_NO;
        }
        for (const auto& [name, value] : self->default_headers_) {
            MHD_add_response_header(response, name.c_str(), value.c_str());
        }
        for (const auto& [name, value] : reply.headers) {
            MHD_add_response_header(response, name.c_str(), value.c_str());
        }
        MHD_add_response_header(response, "Content-Type", reply.content_type.c_str());
        {
            std::lock_guard<std::mutex> lock(self->connections_mutex_);
            if (HttpServer::Connection* info = ConnectionOf(connection)) {
                // From here the request deadline no longer applies, so a stream may stay open for
                // as long as it likes.
                info->reading = false;
            }
            if (reply.stream) {
                auto& streams = self->streams_;
                // Streams that are gone are swept out whenever a new one comes, so the list does
                // not grow without end.
                streams.erase(std::remove_if(streams.begin(), streams.end(),
                                             [](const auto& held) { return held.expired(); }),
                              streams.end());
                streams.push_back(reply.stream);
            }
        }
        const MHD_Result queued =
            MHD_queue_response(connection, static_cast<unsigned int>(reply.status), response);
        // Gives up this function's reference only; a queued response lives until it has been sent.
        // If queueing failed, this frees it, and a stream's hold with it.
        MHD_destroy_response(response);
        return queued;
    }

    // The reason goes into the JSON text as it stands, so it must hold no quotes or backslashes.
    // The connection is closed because a body may still be on its way.
    static MHD_Result Refuse(HttpServer* self, MHD_Connection* connection, int status,
                             const std::string& reason) {
        HttpReply reply;
        reply.status = status;
        reply.body = "{\"error\":\"" + reason + "\"}";
        reply.headers.emplace_back("Connection", "close");
        return Answer(self, connection, reply);
    }

    // The library calls this several times for one request: first with the headers, then for each
    // piece of the body, and at last with no upload data. request_state carries the Incoming
    // between the calls, and Completed frees it.
    static MHD_Result Access(void* self_pointer, MHD_Connection* connection, const char* url,
                             const char* method, const char*, const char* upload,
                             size_t* upload_size, void** request_state) {
        auto* self = static_cast<HttpServer*>(self_pointer);
        auto* incoming = static_cast<Incoming*>(*request_state);
        if (incoming == nullptr) {
            // the headers are in: every limit is decided here, before the body
            incoming = new Incoming;
            *request_state = incoming;
            HttpRequest& request = incoming->request;
            request.method = method;
            request.path = url;
            request.client = ClientAddress(connection);
            HeaderTally tally{&request};
            MHD_get_connection_values(connection, MHD_HEADER_KIND, &KeepHeader, &tally);
            MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &KeepQuery, &request);
            if (tally.count > self->limits_.max_headers) {
                return Refuse(self, connection, 431,
                              "more than " + std::to_string(self->limits_.max_headers) +
                                  " headers");
            }
            if (tally.bytes > self->limits_.max_header_bytes) {
                return Refuse(self, connection, 431,
                              "headers over " +
                                  std::to_string(self->limits_.max_header_bytes / 1024) + " KiB");
            }
            // A chunked body gives no length beforehand, so it could not be held against the limit
            // here.
            if (!request.Header("transfer-encoding").empty()) {
                return Refuse(self, connection, 411,
                              "a body comes with Content-Length, not in chunks");
            }
            const std::string length = request.Header("content-length");
            // The order matters: at most 12 characters, then digits alone, and only then stoull,
            // which therefore can neither throw nor overflow.
            if (!length.empty() && (length.size() > 12 ||
                                    length.find_first_not_of("0123456789") != std::string::npos ||
                                    std::stoull(length) > self->limits_.max_body)) {
                return Refuse(self, connection, 413,
                              "a body is at most " + std::to_string(self->limits_.max_body) +
                                  " bytes");
            }
            HttpReply refusal;
            // The check fills in the refusal itself; without a check every request goes on.
            if (self->check_ && !self->check_(request, refusal)) {
                refusal.headers.emplace_back("Connection", "close");
                return Answer(self, connection, refusal);
            }
            // Yes without a response queued means: go on to the body.
            return MHD_YES;
        }
        if (*upload_size > 0) {
            HttpRequest& request = incoming->request;
            // Counted again as the bytes arrive: with 900 held and a limit of 1000, a piece of 200
            // is refused before it is stored.
            if (request.body.size() + *upload_size > self->limits_.max_body) {
                *upload_size = 0;
                return Refuse(self, connection, 413, "the body is longer than it said");
            }
            request.body.append(upload, *upload_size);
            *upload_size = 0;
            return MHD_YES;
        }
        HttpReply reply;
        // Runs on the daemon's one thread, so a slow handler holds up every other connection.
        self->handler_(incoming->request, reply);
        return Answer(self, connection, reply);
    }
};

HttpServer::HttpServer(HttpLimits limits) : limits_(limits) {}

HttpServer::~HttpServer() {
    Stop();
    // Stop sets listen_fd_ to -1 once the daemon has closed the socket, so this closes only a
    // socket that no daemon was running on.
    if (listen_fd_ >= 0 && daemon_ == nullptr) {
        close(listen_fd_);
    }
}

// Tries the addresses the host resolves to, in order, and keeps the first that can be bound and
// listened on. If none can, the error names the last reason. "::1" with port 8080 is shown as
// "[::1]:8080".
bool HttpServer::Bind(const std::string& host, int port, std::string& error) {
    const std::string where = (host.find(':') != std::string::npos ? "[" + host + "]" : host) +
                              ":" + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const int resolved = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (resolved != 0) {
        error = "cannot listen on " + where + ": " + gai_strerror(resolved);
        return false;
    }
    std::string reason = "no address";
    for (addrinfo* address = found; address != nullptr; address = address->ai_next) {
        const int fd = socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            reason = std::strerror(errno);
            continue;
        }
        // SO_REUSEADDR only lets a restart bind past connections in TIME_WAIT;
        // a port another process listens on stays refused
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (address->ai_family == AF_INET6) {
            // Keeps an IPv6 socket to IPv6 alone, whatever the system's default is.
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        }
        if (bind(fd, address->ai_addr, address->ai_addrlen) == 0 && listen(fd, 128) == 0) {
            sockaddr_storage bound{};
            socklen_t size = sizeof bound;
            // Asked back from the socket, because port 0 lets the kernel choose; port_ then holds
            // the real number.
            getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
            port_ = ntohs(bound.ss_family == AF_INET6
                              ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
            listen_fd_ = fd;
            freeaddrinfo(found);
            return true;
        }
        // Read before close, which may change errno.
        reason = std::strerror(errno);
        close(fd);
    }
    freeaddrinfo(found);
    error = "cannot listen on " + where + ": " + reason;
    return false;
}

bool HttpServer::Start(std::string& error) {
    // seconds::rep is long long on 32-bit ARM
    const unsigned int timeout_s = static_cast<unsigned int>(std::max<std::chrono::seconds::rep>(
        1, 2 * std::chrono::duration_cast<std::chrono::seconds>(limits_.request_deadline).count()));
    // The socket from Bind is passed in, so the port argument of 0 is not used. Suspending has to
    // be allowed here, or HttpStream could not park a connection.
    daemon_ = MHD_start_daemon(
        MHD_USE_AUTO_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr,
        &HttpServerCallbacks::Access, this, MHD_OPTION_LISTEN_SOCKET, listen_fd_,
        MHD_OPTION_CONNECTION_LIMIT, limits_.connections, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        limits_.connections_per_client, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        static_cast<size_t>(limits_.max_header_bytes + 16 * 1024), MHD_OPTION_CONNECTION_TIMEOUT,
        timeout_s, MHD_OPTION_NOTIFY_CONNECTION, &HttpServerCallbacks::Notify, this,
        MHD_OPTION_NOTIFY_COMPLETED, &HttpServerCallbacks::Completed, this,
        MHD_OPTION_UNESCAPE_CALLBACK, &HttpServerCallbacks::Unescape, this, MHD_OPTION_END);
    if (daemon_ == nullptr) {
        error = "the HTTP server did not start";
        return false;
    }
    // Started only once the daemon runs, so a failed Start leaves no thread to join.
    watchdog_ = std::thread([this] { Watch(); });
    return true;
}

// Cuts every connection whose request is not in after the deadline: slow
// senders hold a connection for that long at most.
void HttpServer::Watch() {
    // Held except during the wait below, so no connection can be deleted, nor its socket closed,
    // while the list is being walked.
    std::unique_lock<std::mutex> lock(connections_mutex_);
    while (!stopping_) {
        const auto now = Clock::now();
        for (Connection* info : connections_) {
            if (info->reading && !info->cut && now - info->since > limits_.request_deadline) {
                info->cut = true;
                // Shut down, not closed: the descriptor stays the library's, which notices the end
                // and closes it. Closing it here could hit a number already reused.
                shutdown(info->fd, SHUT_RDWR);
            }
        }
        // A late request is cut up to about 100 ms after its deadline; Stop ends the wait early.
        stop_.wait_for(lock, std::chrono::milliseconds(100));
    }
}

void HttpServer::Stop() {
    // Without a running daemon there is nothing to stop, so a second call, such as the
    // destructor's, does nothing.
    if (daemon_ == nullptr) {
        return;
    }
    std::vector<std::shared_ptr<HttpStream>> open;
    {
        std::lock_guard<std::mutex> lock(connections_mutex_);
        // Set under the lock, so the watchdog cannot check the flag, miss the change and then
        // sleep through the notify.
        stopping_ = true;
        for (const auto& stream : streams_) {
            if (auto held = stream.lock()) {
                // Held by shared pointers, so the streams can be ended after the lock is released.
                open.push_back(held);
            }
        }
        streams_.clear();
    }
    stop_.notify_all();
    // Joined with the lock released, since the watchdog needs it to wake from its wait.
    watchdog_.join();
    // no parked connection may outlive the daemon
    for (const auto& stream : open) {
        stream->End();
    }
    MHD_stop_daemon(daemon_); // closes the listening socket too
    daemon_ = nullptr;
    listen_fd_ = -1;
}

} // namespace fieldlink_serve
