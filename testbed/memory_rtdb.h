#pragma once

#include <map>
#include <string>
#include <vector>

#include "host/IDevRtdbCtrl.h"

namespace testbed {

// An in-memory host database for tests and tools: named variables and channels
// by number, each with a fixed DATATYPE. Every store call is counted, so a test
// can tell "stored nothing" from "stored a zero".
//
// Results: 0 done; -1 unknown name or channel (a type query leaves the type
// untouched); -2 a text stored into a number or a number into a text. Stores of
// an int into a double (and back) convert, as a host database would.
class MemoryRtdb : public IHostRtdb {
public:
    // What a channel or variable holds and how it was last stored.
    struct Slot {
        DATATYPE type = DT_INT;
        int integer = 0;
        double number = 0.0;
        std::string text;
        int stores = 0;                  // successful stores
        DATATYPE stored_as = DT_UNKNOWN; // overload of the last successful store
    };

    MemoryRtdb() = default;
    MemoryRtdb(const MemoryRtdb&) = delete;
    MemoryRtdb& operator=(const MemoryRtdb&) = delete;
    virtual ~MemoryRtdb() = default;

    // Set-up helpers.
    void CreateInt(const std::string& name, int value = 0);
    void CreateDouble(const std::string& name, double value = 0.0);
    void CreateText(const std::string& name, const std::string& value = std::string());
    void ConfigureChannel(int channel, DATATYPE type);
    void Clear();

    // Read helpers; null when the name or channel is unknown.
    const Slot* Variable(const std::string& name) const;
    const Slot* Channel(int channel) const {
        // a negative channel wraps past the count: one compare checks both ends
        if (__builtin_expect(static_cast<size_t>(channel) >= channel_count_, 0)) {
            return nullptr;
        }
        const ChannelEntry& entry = channels_[static_cast<size_t>(channel)];
        return __builtin_expect(entry.configured, 1) ? &entry.slot : nullptr;
    }
    bool ReadInt(const std::string& name, int& value) const;
    bool ReadDouble(const std::string& name, double& value) const;
    bool ReadText(const std::string& name, std::string& value) const;

    // Every call of an operation of the interface, reads included.
    int calls() const { return other_calls_ + name_store_calls_ + channel_store_calls_; }
    // Every Set* call, successful or not, by name and by channel.
    int name_store_calls() const { return name_store_calls_; }
    int channel_store_calls() const { return channel_store_calls_; }
    // Successful stores into channels and variables.
    int channel_stores() const { return channel_stores_; }
    int name_stores() const { return name_stores_; }
    void ResetCounters();

    int GetValueTypeByName(const char* name, DATATYPE& type) override;
    int GetValueByName(const char* name, int& value) override;
    int GetValueByName(const char* name, double& value) override;
    int GetValueByName(const char* name, std::string& value) override;
    int SetValueByName(const char* name, int value) override;
    int SetValueByName(const char* name, double value) override;
    int SetValueByName(const char* name, std::string& value) override;
    int GetValueTypeByChannel(int channel, DATATYPE& type) override;
    int GetValueByChannel(int channel, int& value) override;
    int GetValueByChannel(int channel, double& value) override;
    int GetValueByChannel(int channel, std::string& value) override;
    int SetValueByChannel(int channel, int value) override;
    int SetValueByChannel(int channel, double value) override;
    int SetValueByChannel(int channel, std::string& value) override;
    int GetValueIDByChannel(int channel, int& id) override;

private:
    Slot* FindVariable(const char* name);
    // Inline: every store of a polling call looks its channel up.
    Slot* FindChannel(int channel) {
        return const_cast<Slot*>(static_cast<const MemoryRtdb*>(this)->Channel(channel));
    }

    // A channel's slot, and whether ConfigureChannel made it.
    struct ChannelEntry {
        Slot slot;
        bool configured = false;
    };

    std::map<std::string, Slot> variables_;
    // channels are numbered 0..N-1: a dense table, looked up on every store
    std::vector<ChannelEntry> channels_;
    size_t channel_count_ = 0; // channels_.size(), without the division by the entry size
    int other_calls_ = 0;      // reads and type queries: every call but the stores
    int name_store_calls_ = 0;
    int channel_store_calls_ = 0;
    int name_stores_ = 0;
    int channel_stores_ = 0;
};

} // namespace testbed
