/*
 * Plays one or more Modbus RTU stations on a single tty. Run takes frames from ReadRequest, checks
 * their CRC and passes them to Handle, once for the addressed station or once per station for a
 * broadcast. Capture lets libmodbus write its reply into a pipe, so that the bytes can still be
 * changed or held back before Send puts them on the line. The mutex covers tables, faults and
 * rules that other threads may change during Run, while stop_ and the wake pipe end its waits.
 * Stations are added first, then comes Open, then Run.
 */
#include "tools/sim/station_sim.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <modbus/modbus.h>
#include <poll.h>
#include <unistd.h>

#include "testbed/memory_station.h"
#include "tools/serial/port_lock.h"
#include "tools/serial/serial_termios.h"

namespace fieldlink_sim {

namespace {

// Used for reading chunks and for captured replies. An RTU frame has at most 256 bytes, so a reply
// fits whole.
constexpr int kReplyRoom = 512;
// Station address, function code and two CRC bytes.
constexpr size_t kShortestRequest = 4;
// Silence after which a frame of unknown or unreached length counts as ended.
constexpr int kRequestGapMs = 50;

char ParityLetterOf(int parity) {
    return parity == fieldlink_tools::kParityOdd
               ? 'O'
               : (parity == fieldlink_tools::kParityEven ? 'E' : 'N');
}

} // namespace

// A constructor has no way to return an error here, so a failed allocation stays visible as a null
// mapping or a descriptor of -1, and Open refuses to start on either.
StationSimulator::StationSimulator(int station) {
    auto first = std::make_unique<Station>();
    first->id = station;
    first->mapping = modbus_mapping_new(kTableSize, kTableSize, kTableSize, kTableSize);
    stations_.push_back(std::move(first));
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        wake_[0] = wake_[1] = -1;
    }
    // Non-blocking matters for reading: when libmodbus wrote no reply, the read in Capture returns
    // at once instead of hanging.
    if (pipe2(capture_, O_CLOEXEC | O_NONBLOCK) != 0) {
        capture_[0] = capture_[1] = -1;
    }
}

StationSimulator::~StationSimulator() {
    if (ctx_ != nullptr) {
        // modbus_free does not close the line, so modbus_close has to come first. The tty belongs
        // to the context, which is why tty_fd_ is not in the list of descriptors closed below.
        modbus_close(ctx_);
        modbus_free(ctx_);
    }
    for (const auto& station : stations_) {
        if (station->mapping != nullptr) {
            modbus_mapping_free(station->mapping);
        }
    }
    for (int fd : {wake_[0], wake_[1], capture_[0], capture_[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

// A failure after modbus_new_rtu leaves ctx_ set, and the destructor releases it.
bool StationSimulator::Open(const std::string& port, const fieldlink_tools::LinkSettings& link,
                            std::string& error) {
    if (stations_[0]->mapping == nullptr || wake_[0] < 0 || capture_[0] < 0) {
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
    // The chain stops at the first call that fails, so errno still belongs to that call when the
    // message is built. Nothing that could change errno may come in between.
    if (ctx_ == nullptr || modbus_set_slave(ctx_, stations_[0]->id) != 0 ||
        modbus_connect(ctx_) != 0) {
        error = fieldlink_tools::OpenFailure(port, errno);
        return false;
    }
    tty_fd_ = modbus_get_socket(ctx_);
    if (!fieldlink_tools::TakePort(tty_fd_, port, error)) {
        return false;
    }
    // libmodbus knows the standard rates only; the kernel takes any
    fieldlink_tools::TtySettings tty;
    tty.baud = fieldlink_tools::LineRate(link);
    tty.data_bits = fieldlink_tools::DataBitsAt(link.data_bits_index);
    tty.stop_bits = stop_bits;
    tty.parity = link.parity;
    // Has to follow modbus_connect, which puts its own settings on the port and would overwrite
    // these.
    fieldlink_tools::ApplyTtySettings(tty_fd_, tty);
    return true;
}

// The index returned is the station's place in stations_, the same number Load, SetFaults and the
// others take. The mapping is tested before the station joins the list, so a failed allocation
// leaves the line as it was.
int StationSimulator::AddStation(int station) {
    if (station < 1 || station > 247 || StationFor(station) != nullptr) {
        return -1;
    }
    auto added = std::make_unique<Station>();
    added->id = station;
    added->mapping = modbus_mapping_new(kTableSize, kTableSize, kTableSize, kTableSize);
    if (added->mapping == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    stations_.push_back(std::move(added));
    return static_cast<int>(stations_.size()) - 1;
}

// The pointer stays valid when the list grows, because the list holds pointers to the stations and
// not the stations themselves.
StationSimulator::Station* StationSimulator::StationFor(int address) {
    for (const auto& station : stations_) {
        if (station->id == address) {
            return station.get();
        }
    }
    return nullptr;
}

// Replaces the four tables whole. memcpy checks no sizes, so each vector must still have its
// kTableSize elements. A bad index, -1 included, makes at() throw std::out_of_range.
void StationSimulator::Load(int index, const StationTables& tables) {
    std::lock_guard<std::mutex> lock(mutex_);
    _modbus_mapping_t* mapping = stations_.at(static_cast<size_t>(index))->mapping;
    std::memcpy(mapping->tab_bits, tables.coils.data(), kTableSize);
    std::memcpy(mapping->tab_input_bits, tables.discrete.data(), kTableSize);
    // Bits take one byte per cell, registers two, hence 131072 bytes here against 65536 above.
    std::memcpy(mapping->tab_registers, tables.holding.data(), kTableSize * sizeof(uint16_t));
    std::memcpy(mapping->tab_input_registers, tables.input.data(), kTableSize * sizeof(uint16_t));
}

// The four copies are made under one lock, so a Load cannot slip in between them. The result is
// allocated before the lock is taken, which keeps the time Run may have to wait short.
StationTables StationSimulator::Snapshot(int index) const {
    StationTables tables;
    std::lock_guard<std::mutex> lock(mutex_);
    const _modbus_mapping_t* mapping = stations_.at(static_cast<size_t>(index))->mapping;
    std::memcpy(tables.coils.data(), mapping->tab_bits, kTableSize);
    std::memcpy(tables.discrete.data(), mapping->tab_input_bits, kTableSize);
    std::memcpy(tables.holding.data(), mapping->tab_registers, kTableSize * sizeof(uint16_t));
    std::memcpy(tables.input.data(), mapping->tab_input_registers, kTableSize * sizeof(uint16_t));
    return tables;
}

// Starts the faults afresh: the time, the count and the draw are all set back, so nothing carries
// over from the previous faults. The generation and the request count go on.
void StationSimulator::SetFaults(int index, const Faults& faults) {
    std::lock_guard<std::mutex> lock(mutex_);
    Station& station = *stations_.at(static_cast<size_t>(index));
    station.faults = faults;
    station.faults_set = std::chrono::steady_clock::now();
    station.fault_count = 0;
    station.draw.Reset(faults.random);
}

void StationSimulator::SetRules(int index, const StationRules& rules) {
    std::lock_guard<std::mutex> lock(mutex_);
    stations_.at(static_cast<size_t>(index))->rules = rules;
}

long StationSimulator::requests(int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stations_.at(static_cast<size_t>(index))->requests;
}

uint32_t StationSimulator::generation(int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stations_.at(static_cast<size_t>(index))->generation;
}

void StationSimulator::SetLog(Log log) {
    std::lock_guard<std::mutex> lock(mutex_);
    log_ = std::move(log);
}

void StationSimulator::SetReplyLog(Log log) {
    std::lock_guard<std::mutex> lock(mutex_);
    reply_log_ = std::move(log);
}

void StationSimulator::SetProof(bool proof) {
    std::lock_guard<std::mutex> lock(mutex_);
    proof_ = proof;
}

// Written without the mutex, and Run reads echo_ without it too, so this must be done before the
// thread of Run starts.
void StationSimulator::SetEcho(bool echo, int collide_every) {
    echo_ = echo;
    collide_every_ = collide_every;
}

// The flag is set before the byte is written, so a thread woken by the pipe finds it already true.
// Neither Pause nor ReadRequest takes the byte out, so later waits end at once as well. A failed
// write on a full pipe does no harm, as a full pipe is readable anyway.
void StationSimulator::Stop() {
    stop_ = true;
    const unsigned char byte = 1;
    if (wake_[1] >= 0) {
        [[maybe_unused]] const ssize_t n = write(wake_[1], &byte, 1);
    }
}

// A sleep that Stop can cut short: poll returns 0 only when the full time has passed without a
// byte in the wake pipe. ms must not be negative, which poll takes as waiting without end.
bool StationSimulator::Pause(int ms) {
    struct pollfd entry {};
    entry.fd = wake_[0];
    entry.events = POLLIN;
    return poll(&entry, 1, ms) == 0 && !stop_;
}

void StationSimulator::Run() {
    Bytes request;
    long index = 0;
    while (!stop_ && ReadRequest(request)) {
        // Counts frames as they come, ignored ones too, so it can run ahead of the number of
        // requests answered.
        ++index;
        if (echo_ && !Echo(index, request)) {
            RecordIgnored(index, request);
            continue;
        }
        // The CRC is run over the frame with its own CRC bytes included, which gives 0 for an
        // intact one. The length test comes first and also guarantees that request[0] exists.
        const bool whole =
            request.size() >= kShortestRequest &&
            testbed::ModbusCrc(request.data(), static_cast<int>(request.size())) == 0;
        // a request for a station not on this line is not ours to answer; a
        // broken one neither. A broadcast reaches every station.
        Station* addressed = whole ? StationFor(request[0]) : nullptr;
        if (addressed != nullptr) {
            Handle(addressed, index, request);
        } else if (whole && request[0] == 0) {
            for (const auto& station : stations_) {
                Handle(station.get(), index, request);
            }
        } else {
            RecordIgnored(index, request);
        }
    }
}

namespace {

// Bytes the request takes by its function code; 0 while that is unknown (up
// to a pause, then).
size_t RequestLength(const Bytes& bytes) {
    if (bytes.size() < 2) {
        return 0;
    }
    // Address, function, two 16-bit fields and the CRC: 1 + 1 + 4 + 2 = 8 bytes.
    if (bytes[1] <= 6) {
        return 8;
    }
    // Byte 6 holds the number of data bytes, so the length is unknown until 7 bytes are there.
    // Seven bytes of header, the data and two of CRC: a count of 4 makes 13.
    if (bytes[1] == 15 || bytes[1] == 16) {
        return bytes.size() >= 7 ? 9u + bytes[6] : 0;
    }
    return 0;
}

} // namespace

// One request frame: as long as its function code says, or up to a pause.
// Bytes past it wait for the next call, so that requests queued while the
// station was slow are each answered. libmodbus's own receiver expects another
// station's reply after every request that is not ours, which a line with one
// station never sends. False when stopped or when the line went away.
bool StationSimulator::ReadRequest(Bytes& request) {
    unsigned char chunk[kReplyRoom];
    for (;;) {
        // Looks at the bytes left over before waiting for new ones. With two 8-byte reads pending,
        // this call hands out the first and the next call returns the second without touching the
        // line.
        const size_t expected = RequestLength(pending_);
        if (expected != 0 && pending_.size() >= expected) {
            const auto end = pending_.begin() + static_cast<std::ptrdiff_t>(expected);
            request.assign(pending_.begin(), end);
            pending_.erase(pending_.begin(), end);
            return true;
        }
        struct pollfd entries[2] = {};
        entries[0].fd = tty_fd_;
        entries[0].events = POLLIN;
        entries[1].fd = wake_[0];
        entries[1].events = POLLIN;
        // With nothing pending it waits without limit; once a frame has begun, 50 ms of silence
        // ends it.
        const int ready = poll(entries, 2, pending_.empty() ? -1 : kRequestGapMs);
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (stop_ || (entries[1].revents & POLLIN) != 0) {
            return false;
        }
        if (ready == 0) {
            // May be a torn frame; the CRC test in Run sorts those out. The swap leaves the old
            // request in pending_, so the clear is needed.
            request.swap(pending_); // the frame ended (or broke off)
            pending_.clear();
            return true;
        }
        // Input is looked at before the error flags, so bytes that arrived ahead of a hang-up are
        // still read. After an interrupted poll no flag is set, and the loop starts over.
        if ((entries[0].revents & POLLIN) == 0) {
            if ((entries[0].revents & (POLLERR | POLLNVAL | POLLHUP)) != 0) {
                return false; // the line went away
            }
            continue;
        }
        const ssize_t n = read(tty_fd_, chunk, sizeof chunk);
        if (n > 0) {
            pending_.insert(pending_.end(), chunk, chunk + n);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            return false;
        }
    }
}

// Bytes may already sit in pending_ or still in the kernel's buffer, and both count.
bool StationSimulator::RequestWaiting() const {
    return !pending_.empty() || fieldlink_tools::PendingTtyInput(tty_fd_) > 0;
}

bool StationSimulator::Capture(const Station& station, const unsigned char* request, int length,
                               int exception, Bytes& reply) {
    // libmodbus writes the reply to its socket: lend it the capture pipe
    modbus_set_socket(ctx_, capture_[1]);
    // One context serves all stations, so its address is set anew for each reply.
    modbus_set_slave(ctx_, station.id);
    // An exception is built without the mapping, so the tables stay as they are. modbus_reply
    // carries out writes in the mapping itself, even if the reply is later held back.
    const int rc = exception > 0
                       ? modbus_reply_exception(ctx_, request, static_cast<unsigned>(exception))
                       : modbus_reply(ctx_, request, length, station.mapping);
    // The tty must be put back whatever the outcome, or the context would keep writing to the pipe
    // and modbus_close would close the pipe's end instead of the line.
    modbus_set_socket(ctx_, tty_fd_);
    reply.assign(kReplyRoom, 0);
    // Also empties the pipe, so the next reply does not begin with leftovers of this one. If
    // nothing was written, the reply ends up empty and the result is false.
    const ssize_t n = read(capture_[0], reply.data(), reply.size());
    reply.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return rc >= 0 && !reply.empty();
}

// The tty may take only part of the bytes, so the loop goes on from sent. An error other than a
// full buffer or an interrupted call drops the rest without a report.
void StationSimulator::Send(const Bytes& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = write(tty_fd_, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            // No room at the moment: wait up to 100 ms for some, then try again.
            struct pollfd entry {};
            entry.fd = tty_fd_;
            entry.events = POLLOUT;
            poll(&entry, 1, 100);
        }
    }
    // write returns once the bytes are queued, so the drain is needed before the reply can count
    // as gone out.
    fieldlink_tools::DrainTty(tty_fd_);
}

} // namespace fieldlink_sim
