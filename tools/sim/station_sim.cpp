#include "tools/sim/station_sim.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <modbus/modbus.h>
#include <poll.h>
#include <unistd.h>

#include "testbed/memory_station.h"
#include "tools/serial/serial_termios.h"

namespace fieldlink_sim {

namespace {

constexpr int kReplyRoom = 512;
constexpr size_t kShortestRequest = 4;
constexpr int kRequestGapMs = 50;

bool Every(int every, long count) {
    return every > 0 && count % every == 0;
}

// Address and quantity a request touches, for the exception rules.
bool RequestRange(const unsigned char* request, int length, int& first, int& last) {
    if (length < 6) {
        return false;
    }
    const int function = request[1];
    first = request[2] << 8 | request[3];
    int quantity = 1;
    if (function == 1 || function == 2 || function == 3 || function == 4 || function == 15 ||
        function == 16) {
        quantity = request[4] << 8 | request[5];
    }
    last = first + (quantity > 0 ? quantity - 1 : 0);
    return true;
}

void SetCrc(Bytes& frame) {
    if (frame.size() < 2) {
        return;
    }
    const uint16_t crc = testbed::ModbusCrc(frame.data(), static_cast<int>(frame.size() - 2));
    frame[frame.size() - 2] = static_cast<unsigned char>(crc & 0xFF);
    frame[frame.size() - 1] = static_cast<unsigned char>(crc >> 8);
}

char ParityLetterOf(int parity) {
    return parity == fieldlink_tools::kParityOdd
               ? 'O'
               : (parity == fieldlink_tools::kParityEven ? 'E' : 'N');
}

std::string Hex(const Bytes& bytes) {
    std::string out;
    char byte[4];
    for (unsigned char b : bytes) {
        std::snprintf(byte, sizeof byte, "%02X ", b);
        out += byte;
    }
    if (!out.empty()) {
        out.pop_back();
    }
    return out;
}

} // namespace

StationSimulator::StationSimulator(int station) : station_(station) {
    mapping_ = modbus_mapping_new(kTableSize, kTableSize, kTableSize, kTableSize);
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        wake_[0] = wake_[1] = -1;
    }
    if (pipe2(capture_, O_CLOEXEC | O_NONBLOCK) != 0) {
        capture_[0] = capture_[1] = -1;
    }
}

StationSimulator::~StationSimulator() {
    if (ctx_ != nullptr) {
        modbus_close(ctx_);
        modbus_free(ctx_);
    }
    if (mapping_ != nullptr) {
        modbus_mapping_free(mapping_);
    }
    for (int fd : {wake_[0], wake_[1], capture_[0], capture_[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

bool StationSimulator::Open(const std::string& port, const fieldlink_tools::LinkSettings& link,
                            std::string& error) {
    if (mapping_ == nullptr || wake_[0] < 0 || capture_[0] < 0) {
        error = "out of resources";
        return false;
    }
    if (!fieldlink_tools::IsValid(link)) {
        error = "invalid link settings";
        return false;
    }
    const int stop_bits = link.stop_bits_index == 0 ? 1 : 2;
    ctx_ =
        modbus_new_rtu(port.c_str(), fieldlink_tools::LineRate(link), ParityLetterOf(link.parity),
                       fieldlink_tools::DataBitsAt(link.data_bits_index), stop_bits);
    if (ctx_ == nullptr || modbus_set_slave(ctx_, station_) != 0 || modbus_connect(ctx_) != 0) {
        error = port + ": " + modbus_strerror(errno);
        return false;
    }
    tty_fd_ = modbus_get_socket(ctx_);
    // libmodbus knows the standard rates only; the kernel takes any
    fieldlink_tools::TtySettings tty;
    tty.baud = fieldlink_tools::LineRate(link);
    tty.data_bits = fieldlink_tools::DataBitsAt(link.data_bits_index);
    tty.stop_bits = stop_bits;
    tty.parity = link.parity;
    fieldlink_tools::ApplyTtySettings(tty_fd_, tty);
    return true;
}

void StationSimulator::Load(const StationTables& tables) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::memcpy(mapping_->tab_bits, tables.coils.data(), kTableSize);
    std::memcpy(mapping_->tab_input_bits, tables.discrete.data(), kTableSize);
    std::memcpy(mapping_->tab_registers, tables.holding.data(), kTableSize * sizeof(uint16_t));
    std::memcpy(mapping_->tab_input_registers, tables.input.data(), kTableSize * sizeof(uint16_t));
}

StationTables StationSimulator::Snapshot() const {
    StationTables tables;
    std::lock_guard<std::mutex> lock(mutex_);
    std::memcpy(tables.coils.data(), mapping_->tab_bits, kTableSize);
    std::memcpy(tables.discrete.data(), mapping_->tab_input_bits, kTableSize);
    std::memcpy(tables.holding.data(), mapping_->tab_registers, kTableSize * sizeof(uint16_t));
    std::memcpy(tables.input.data(), mapping_->tab_input_registers, kTableSize * sizeof(uint16_t));
    return tables;
}

void StationSimulator::SetFaults(const Faults& faults) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_ = faults;
    fault_count_ = 0;
}

void StationSimulator::SetLog(Log log) {
    std::lock_guard<std::mutex> lock(mutex_);
    log_ = std::move(log);
}

void StationSimulator::Stop() {
    stop_ = true;
    const unsigned char byte = 1;
    if (wake_[1] >= 0) {
        [[maybe_unused]] const ssize_t n = write(wake_[1], &byte, 1);
    }
}

bool StationSimulator::Pause(int ms) {
    struct pollfd entry {};
    entry.fd = wake_[0];
    entry.events = POLLIN;
    return poll(&entry, 1, ms) == 0 && !stop_;
}

void StationSimulator::Run() {
    Bytes request;
    while (!stop_) {
        struct pollfd entries[2] = {};
        entries[0].fd = tty_fd_;
        entries[0].events = POLLIN;
        entries[1].fd = wake_[0];
        entries[1].events = POLLIN;
        const int ready = poll(entries, 2, -1);
        if (ready < 0 && errno != EINTR) {
            return;
        }
        if (stop_ || (entries[1].revents & POLLIN) != 0) {
            return;
        }
        if ((entries[0].revents & (POLLERR | POLLNVAL | POLLHUP)) != 0 &&
            (entries[0].revents & POLLIN) == 0) {
            return; // the line went away
        }
        if ((entries[0].revents & POLLIN) == 0) {
            continue;
        }
        if (!ReadRequest(request)) {
            return;
        }
        const bool whole =
            request.size() >= kShortestRequest &&
            testbed::ModbusCrc(request.data(), static_cast<int>(request.size())) == 0;
        // a request for another station is not ours to answer; a broken one neither
        if (whole && (request[0] == station_ || request[0] == 0)) {
            Handle(request.data(), static_cast<int>(request.size()));
        }
    }
}

// One request frame: as long as its function code says, or up to a pause.
// libmodbus's own receiver expects another station's reply after every
// request that is not ours, which a line with one station never sends.
bool StationSimulator::ReadRequest(Bytes& request) {
    request.clear();
    unsigned char chunk[kReplyRoom];
    size_t expected = 0;
    for (;;) {
        const ssize_t n = read(tty_fd_, chunk, sizeof chunk);
        if (n > 0) {
            request.insert(request.end(), chunk, chunk + n);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            return false;
        }
        if (expected == 0 && request.size() >= 2) {
            const int function = request[1];
            expected = function <= 6 ? 8 : 0;
        }
        if (expected == 0 && request.size() >= 7 && (request[1] == 15 || request[1] == 16)) {
            expected = 9u + request[6];
        }
        if (expected != 0 && request.size() >= expected) {
            request.resize(expected);
            return true;
        }
        struct pollfd entry {};
        entry.fd = tty_fd_;
        entry.events = POLLIN;
        if (poll(&entry, 1, kRequestGapMs) <= 0) {
            return true; // the frame ended (or broke off)
        }
    }
}

bool StationSimulator::Capture(const unsigned char* request, int length, int exception,
                               Bytes& reply) {
    // libmodbus writes the reply to its socket: lend it the capture pipe
    modbus_set_socket(ctx_, capture_[1]);
    const int rc = exception > 0
                       ? modbus_reply_exception(ctx_, request, static_cast<unsigned>(exception))
                       : modbus_reply(ctx_, request, length, mapping_);
    modbus_set_socket(ctx_, tty_fd_);
    reply.assign(kReplyRoom, 0);
    const ssize_t n = read(capture_[0], reply.data(), reply.size());
    reply.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return rc >= 0 && !reply.empty();
}

namespace {

// The exception a rule asks for this request, or 0.
int ExceptionFor(const Faults& faults, const unsigned char* request, int length) {
    int first = 0;
    int last = 0;
    if (!RequestRange(request, length, first, last)) {
        return 0;
    }
    for (const auto& rule : faults.exceptions) {
        if ((rule.function == 0 || rule.function == request[1]) && first <= rule.last &&
            last >= rule.first) {
            return rule.code;
        }
    }
    return 0;
}

} // namespace

void StationSimulator::Handle(const unsigned char* request, int length) {
    Exchange exchange;
    exchange.request.assign(request, request + length);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        exchange.count = ++fault_count_;
        exchange.faults = faults_;
        exchange.log = log_;
        Capture(request, length, ExceptionFor(faults_, request, length), exchange.reply);
    }
    ++requests_;
    Deliver(exchange);
}

void StationSimulator::Deliver(Exchange& exchange) {
    const Faults& faults = exchange.faults;
    if (exchange.reply.empty()) {
        exchange.Note("(no reply: broadcast or refused)");
        return;
    }
    if (Every(faults.drop_every, exchange.count)) {
        exchange.Note("dropped");
        return;
    }
    if (faults.delay_ms > 0 && !Pause(faults.delay_ms)) {
        return;
    }
    const std::string what = Damage(exchange);
    Send(exchange.reply);
    exchange.Note("> " + Hex(exchange.reply) + what);
}

// The faults that change the bytes of a reply; says which it applied.
std::string StationSimulator::Damage(Exchange& exchange) {
    const Faults& faults = exchange.faults;
    Bytes& reply = exchange.reply;
    if (Every(faults.noise_every, exchange.count)) {
        reply.assign(static_cast<size_t>(faults.noise_bytes > 0 ? faults.noise_bytes : 1), 0);
        for (auto& byte : reply) {
            noise_seed_ = noise_seed_ * 1103515245u + 12345u;
            byte = static_cast<unsigned char>(noise_seed_ >> 16);
        }
        return " (noise)";
    }
    std::string what;
    if (Every(faults.foreign_every, exchange.count)) {
        reply[0] = static_cast<unsigned char>(faults.foreign_station >= 0 ? faults.foreign_station
                                                                          : station_ + 1);
        SetCrc(reply);
        what = " (from another station)";
    }
    if (Every(faults.corrupt_every, exchange.count)) {
        reply.back() ^= 0xFF;
        what += " (bad CRC)";
    }
    return what;
}

void StationSimulator::Exchange::Note(const std::string& what) const {
    if (log) {
        log("< " + Hex(request) + "  " + what);
    }
}

void StationSimulator::Send(const Bytes& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = write(tty_fd_, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            struct pollfd entry {};
            entry.fd = tty_fd_;
            entry.events = POLLOUT;
            poll(&entry, 1, 100);
        }
    }
    fieldlink_tools::DrainTty(tty_fd_);
}

} // namespace fieldlink_sim
