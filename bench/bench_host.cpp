/*
 * Takes a driver through the host's set-up and counts the traffic it causes. Each Start ends in
 * the same order: create the driver, give it the blob, type the database channels, connect the
 * line, then reference the channels, after which Collect can poll. The overload with a path only
 * loads the library and passes its entry points on to the one with a factory. CountingLine stands
 * between driver and channel and hands back the inner channel's results unchanged.
 */
#include "bench/bench_host.h"

#include <dlfcn.h>

#include "commands/link_tables.h"
#include "regmap/data_type_codes.h"

namespace bench {

int BaudRateIndex(int baud_rate) {
    for (size_t i = 0; i < OrvaDrivers::kBaudRateCount; ++i) {
        if (OrvaDrivers::baudrate_table[i] == baud_rate) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The database channel number is the position in the vector, so the order must be the driver's
// own. Bits, BCD and plain integers all stay DT_INT; only text and floating-point codes differ.
void ConfigureChannels(testbed::MemoryRtdb& database,
                       const std::vector<OrvaDrivers::Channel>& channels) {
    for (size_t i = 0; i < channels.size(); ++i) {
        const int code = channels[i].data_type;
        DATATYPE type = DT_INT;
        if (code == OrvaDrivers::kCodeText) {
            type = DT_TEXT;
        } else if (code == OrvaDrivers::kCodeFloat || code == OrvaDrivers::kCodeDouble) {
            type = DT_DOUBLE;
        }
        database.ConfigureChannel(static_cast<int>(i), type);
    }
}

// The driver goes back to the library that made it; without a factory that is the linked-in
// DestroyDeviceCtrl. This also covers a driver whose InitDevice failed, as device_ stays set. The
// database member is still alive here, since members are destroyed after this body.
HostedDriver::~HostedDriver() {
    if (device_ != nullptr) {
        (destroy_ != nullptr ? destroy_ : &DestroyDeviceCtrl)(device_);
    }
}

bool HostedDriver::Start(const testbed::Bytes& blob, ICommunication& line, std::string& error) {
    device_ = CreateDeviceCtrl("bench", &database_);
    if (device_ == nullptr) {
        error = "CreateDeviceCtrl gave no driver";
        return false;
    }
    const int init = device_->InitDevice(blob.data(), static_cast<int>(blob.size()));
    if (init != 0) {
        error = "InitDevice refused the blob with " + std::to_string(init);
        return false;
    }
    // Has to follow InitDevice, which gives the driver its channels. The cast inside driver()
    // holds only for a driver of this program's own build.
    ConfigureChannels(database_, driver().GetChannels());
    device_->UpdataCommunication(&line);
    // Kept as a member because Collect passes the same array on every poll.
    references_.assign(driver().GetChannels().size(), 1);
    device_->ChannelRefChange(references_.data(), static_cast<int>(references_.size()));
    return true;
}

bool HostedDriver::Start(const testbed::BlobDevice& device, ICommunication& line,
                         const Factory& factory, std::string& error) {
    // Stored before anything can fail, so that the destructor uses the matching function after an
    // early return too.
    destroy_ = factory.destroy;
    device_ = factory.create("bench", &database_);
    if (device_ == nullptr) {
        error = "CreateDeviceCtrl gave no driver";
        return false;
    }
    const testbed::Bytes blob = testbed::WriteBlob(device);
    const int init = device_->InitDevice(blob.data(), static_cast<int>(blob.size()));
    if (init != 0) {
        error = "InitDevice refused the blob with " + std::to_string(init);
        return false;
    }
    // Uses the description's channels, not driver(), because a driver from another library is
    // reached through IDeviceCtrl alone.
    ConfigureChannels(database_, device.channels);
    device_->UpdataCommunication(&line);
    references_.assign(device.channels.size(), 1);
    device_->ChannelRefChange(references_.data(), static_cast<int>(references_.size()));
    return true;
}

bool HostedDriver::Start(const std::string& path, const testbed::BlobDevice& device,
                         ICommunication& line, std::string& error) {
    // RTLD_NOW brings unresolved symbols to light here instead of during a measured poll, and
    // RTLD_LOCAL keeps this copy's symbols out of later lookups by other libraries. The handle is
    // not closed, as the destructor still calls into the library.
    void* plugin = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    Factory factory;
    if (plugin != nullptr) {
        factory.create = reinterpret_cast<CreateDeviceCtrlFn>(dlsym(plugin, "CreateDeviceCtrl"));
        factory.destroy = reinterpret_cast<DestroyDeviceCtrlFn>(dlsym(plugin, "DestroyDeviceCtrl"));
    }
    // A failed dlopen leaves both pointers null, so this one test covers a missing library and a
    // missing entry point.
    if (factory.create == nullptr || factory.destroy == nullptr) {
        const char* why = dlerror();
        // dlerror can return null, which must not reach a std::string.
        error = why != nullptr ? why : path + ": no entry points";
        return false;
    }
    return Start(device, line, factory, error);
}

CountingLine::CountingLine(ICommunication& inner, size_t frame_room) : inner_(inner) {
    frames.reserve(frame_room);
}

int CountingLine::SetCommParams(int reserved, int stop_bits, int parity, int baud_rate,
                                int data_bits) {
    return inner_.SetCommParams(reserved, stop_bits, parity, baud_rate, data_bits);
}

int CountingLine::GetCommParams(char* text, int text_size, int* stop_bits, int* parity,
                                int* baud_rate, int* data_bits) {
    return inner_.GetCommParams(text, text_size, stop_bits, parity, baud_rate, data_bits);
}

int CountingLine::SendData(const unsigned char* bytes, int& length, int timeout) {
    ++requests;
    // Counted before forwarding, because the inner channel receives length by reference and may
    // change it.
    bytes_sent += length;
    // Stopping at the reserved capacity keeps push_back from reallocating during a measurement;
    // the totals go on counting.
    if (record && frames.size() < frames.capacity()) {
        Frame frame;
        // Modbus sends the high byte first: 01 03 00 10 00 7D gives function 3, start 16, quantity
        // 125. Shorter requests keep zeros in these fields.
        if (length >= 6) {
            frame.function = bytes[1];
            frame.start = static_cast<uint16_t>(bytes[2] << 8 | bytes[3]);
            frame.quantity = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
        }
        frame.sent = length;
        frames.push_back(frame);
    }
    return inner_.SendData(bytes, length, timeout);
}

int CountingLine::RecvData(unsigned char* buffer, int& count, int timeout) {
    const int got = inner_.RecvData(buffer, count, timeout);
    // Zero or a negative result adds nothing to the totals.
    if (got > 0) {
        bytes_received += got;
        if (record && !frames.empty()) {
            frames.back().received += got;
        }
    }
    return got;
}

int CountingLine::RecvDataByLength(unsigned char* buffer, int& length, int timeout) {
    const int got = inner_.RecvDataByLength(buffer, length, timeout);
    if (got > 0) {
        bytes_received += got;
        // Adds up, since one reply may arrive over several calls.
        if (record && !frames.empty()) {
            frames.back().received += got;
        }
    }
    return got;
}

int CountingLine::ClearBuffer() {
    return inner_.ClearBuffer();
}

int CountingLine::SelectDevice(const char* device_name) {
    return inner_.SelectDevice(device_name);
}

// clear() keeps the vector's capacity, so the room for frames survives; the record switch stays as
// it was.
void CountingLine::Reset() {
    requests = 0;
    bytes_sent = 0;
    bytes_received = 0;
    frames.clear();
}

} // namespace bench
