/*
 * Finds out which blocks a driver reads, and how long they take, by running it against a fake line
 * and a logging database. PlanCollection starts a HostSession on both, calls Collect repeatedly,
 * and turns the last request of each call into a PlannedBlock with the channels stored meanwhile.
 * PlanLine records requests and prepares the replies; StoreLog notes the channels. The round ends
 * when the first request comes back or a call sends nothing.
 */
#include "tools/collection_plan.h"

#include <algorithm>
#include <memory>
#include <string>

#include "testbed/memory_rtdb.h"
#include "testbed/memory_station.h"
#include "tools/host_session.h"

namespace fieldlink_tools {

namespace {

// Station, function, two bytes each for start and quantity, and two for the CRC.
constexpr int kReadRequestBytes = 8;

// Data bytes of a read reply: coils and inputs (functions 1 and 2) packed 8 to
// a byte, two bytes a register for any other read, as the driver reads it.
int ReplyDataBytes(int function, int quantity) {
    // Rounded up to whole bytes: 10 coils take (10 + 7) / 8 = 2 bytes, 10 registers take 20.
    return function == 1 || function == 2 ? (quantity + 7) / 8 : 2 * quantity;
}

bool IsWriteFunction(int function) {
    return function == 5 || function == 6 || function == 15 || function == 16;
}

// Answers every request at once: writes with an echo, reads (whatever their
// function code, so that the driver moves on to the next block) with zero data.
class PlanLine : public ICommunication {
public:
    PlanLine(const LinkSettings& link, bool crc_high_first)
        : link_(link), crc_high_first_(crc_high_first) {}
    virtual ~PlanLine() = default;

    std::vector<Bytes> requests;

    // Changes only this object's copy of the link; the wire times in PlanCollection are computed
    // from the caller's link.
    int SetCommParams(int, int stop_bits, int parity, int baud_rate, int data_bits) override {
        link_.stop_bits_index = stop_bits;
        link_.parity = parity;
        link_.baud_index = baud_rate;
        link_.data_bits_index = data_bits;
        return 0;
    }
    int GetCommParams(char* text, int text_size, int* stop_bits, int* parity, int* baud_rate,
                      int* data_bits) override {
        if (text != nullptr && text_size > 0) {
            text[0] = '\0';
        }
        *stop_bits = link_.stop_bits_index;
        *parity = link_.parity;
        *baud_rate = link_.baud_index;
        *data_bits = link_.data_bits_index;
        return 0;
    }
    int SendData(const unsigned char* bytes, int& length, int) override {
        // The reply is built within the send, so the receive calls find it ready and never wait; a
        // new request discards what was left of the previous reply.
        requests.emplace_back(bytes, bytes + length);
        Answer(requests.back());
        return length;
    }
    int RecvData(unsigned char* buffer, int& count, int) override {
        // The byte count goes back as the return value and count is zeroed, whereas
        // RecvDataByLength reports it both ways.
        const int got = Take(buffer, count);
        count = 0;
        return got;
    }
    int RecvDataByLength(unsigned char* buffer, int& length, int) override {
        length = Take(buffer, length);
        return length;
    }
    int ClearBuffer() override { return 0; }
    int SelectDevice(const char*) override { return 0; }

private:
    void Answer(const Bytes& request) {
        reply_.clear();
        taken_ = 0;
        // Shorter frames have no complete header to answer, so reply_ stays empty and the receive
        // calls return 0.
        if (request.size() < kReadRequestBytes) {
            return;
        }
        const int function = request[1];
        if (IsWriteFunction(function)) {
            // A write is confirmed by its first six bytes, with a fresh CRC added below.
            reply_.assign(request.begin(), request.begin() + 6);
        } else {
            const int data = ReplyDataBytes(function, request[4] << 8 | request[5]);
            // The count field holds only the low eight bits: 125 registers give 250, but 200
            // registers give 400 bytes of data and a count of 144.
            reply_ = {request[0], request[1], static_cast<unsigned char>(data & 0xFF)};
            reply_.resize(reply_.size() + static_cast<size_t>(data), 0);
        }
        // Computed over the reply without its CRC. Modbus sends the low byte first; the swapped
        // order serves devices whose crc_order is 1.
        const uint16_t crc = testbed::ModbusCrc(reply_.data(), static_cast<int>(reply_.size()));
        const unsigned char low = static_cast<unsigned char>(crc & 0xFF);
        const unsigned char high = static_cast<unsigned char>(crc >> 8);
        reply_.push_back(crc_high_first_ ? high : low);
        reply_.push_back(crc_high_first_ ? low : high);
    }
    // A reply may be fetched in parts: taken_ remembers the position, and the clamp to 0 covers a
    // negative length or an exhausted reply.
    int Take(unsigned char* buffer, int length) {
        const int left = static_cast<int>(reply_.size()) - taken_;
        const int count = std::max(0, std::min(left, length));
        std::copy(reply_.begin() + taken_, reply_.begin() + taken_ + count, buffer);
        taken_ += count;
        return count;
    }

    LinkSettings link_;
    bool crc_high_first_;
    Bytes reply_;
    int taken_ = 0;
};

// The database of a planning round, which notes the channels each call
// stored into: looking at every channel after each call would make planning
// grow with the square of the channel count.
class StoreLog : public testbed::MemoryRtdb {
public:
    int SetValueByChannel(int channel, int value) override {
        return Noted(channel, MemoryRtdb::SetValueByChannel(channel, value));
    }
    int SetValueByChannel(int channel, double value) override {
        return Noted(channel, MemoryRtdb::SetValueByChannel(channel, value));
    }
    int SetValueByChannel(int channel, std::string& value) override {
        return Noted(channel, MemoryRtdb::SetValueByChannel(channel, value));
    }
    // The channels stored into since the last call, each once, in order.
    std::vector<int> Take() {
        std::sort(stored_.begin(), stored_.end());
        stored_.erase(std::unique(stored_.begin(), stored_.end()), stored_.end());
        std::vector<int> taken;
        taken.swap(stored_);
        return taken;
    }

private:
    // Only stores that MemoryRtdb accepted with 0 are noted, so a refused value does not count as
    // a channel of the block.
    int Noted(int channel, int result) {
        if (result == 0) {
            stored_.push_back(channel);
        }
        return result;
    }
    std::vector<int> stored_;
};

} // namespace

double CharacterSeconds(const LinkSettings& link) {
    // Bits per character over bits per second: 11 bits at 9600 take about 1.15 ms.
    return static_cast<double>(BitsPerCharacter(link)) / LineRate(link);
}

double FrameGapSeconds(const LinkSettings& link) {
    // Modbus RTU fixes the gap at 1.75 ms above 19200 baud and uses 3.5 characters below: about
    // 4.01 ms for 11 bits at 9600.
    return LineRate(link) > 19200 ? 0.00175 : 3.5 * CharacterSeconds(link);
}

bool PlanCollection(const PluginLibrary& plugin, const DeviceModel& device,
                    const LinkSettings& link, CollectionPlan& plan, std::string& error) {
    plan = CollectionPlan{};
    // Declared before the session, so it is destroyed after it; the session is given a pointer to
    // this line.
    PlanLine line(link, device.property.crc_order == 1);
    HostSession session;
    auto owned_log = std::make_unique<StoreLog>();
    // The session takes ownership below; this reference stays usable only while the session keeps
    // the database.
    StoreLog& log = *owned_log;
    session.UseDatabase(std::move(owned_log));
    if (!session.Start(plugin, device, &line, error, "plan")) {
        return false;
    }
    const size_t channels = device.channels.size();
    // The bound ends the loop even if the first request never returns. With blocks A, B and C, the
    // fourth Collect sends A again and the plan holds three.
    for (size_t round = 0; round < channels + 2; ++round) {
        // Throws away stores noted before this Collect, so that they are not credited to its
        // block.
        log.Take();
        const size_t sent = line.requests.size();
        session.Collect();
        // cppcheck-suppress knownConditionTrueFalse ; the driver sends through the line
        if (line.requests.size() == sent) {
            break; // nothing referenced needs reading
        }
        const Bytes& request = line.requests.back();
        // The first request is equal to itself, hence the check that a block has already been
        // planned.
        if (!plan.blocks.empty() && request == line.requests.front()) {
            break; // the round is complete
        }
        PlannedBlock block;
        block.function = request.size() > 1 ? request[1] : 0;
        if (request.size() >= 6) {
            block.start = request[2] << 8 | request[3];
            block.quantity = request[4] << 8 | request[5];
        }
        block.request_bytes = static_cast<int>(request.size());
        // The 5 covers station, function, byte count and CRC. For 10 registers that makes 25
        // bytes, with the request 33 characters: about 37.8 ms plus two gaps of 4.01 ms at 9600
        // baud and 11 bits.
        block.reply_bytes = ReplyDataBytes(block.function, block.quantity) + 5;
        block.wire_seconds = (block.request_bytes + block.reply_bytes) * CharacterSeconds(link) +
                             2 * FrameGapSeconds(link);
        block.channels = log.Take();
        plan.cycle_seconds += block.wire_seconds;
        plan.blocks.push_back(std::move(block));
    }
    return true;
}

} // namespace fieldlink_tools
