/*
 * Keeps variables in a map by name and channels in a dense table by number, and answers the host
 * interface from them. An interface call first adds to a call counter, then looks up its slot,
 * then hands the slot to a shared helper that checks the type, converts numbers and returns the
 * result code. The helpers for stores also mark the slot, and a successful store adds to a second
 * counter. Variables and channels have to be created before a store can reach them, because a
 * store never adds a slot.
 */
#include "testbed/memory_rtdb.h"

#include <cmath>
#include <limits>

namespace testbed {

namespace {

constexpr int kUnknown = -1;
constexpr int kWrongType = -2;

// Converts towards zero and clamps at the ends of int: 2.9 gives 2, -2.9 gives -2 and 1e10 gives
// the largest int. The checks come before the cast because casting a NaN or an out-of-range double
// to int is undefined behaviour.
int ToIntSaturated(double value) {
    // NaN needs its own test, since both range comparisons below are false for it and it would
    // reach the cast.
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(value);
}

// Marks a successful store made through the overload for `as`.
int Stored(MemoryRtdb::Slot& slot, DATATYPE as) {
    ++slot.stores;
    // Records the overload that was called, not the type of the slot: an int stored into a double
    // slot leaves DT_INT here while the slot's type stays DT_DOUBLE.
    slot.stored_as = as;
    return 0;
}

// An int goes into an int slot as is, without a round trip through double.
int StoreInt(MemoryRtdb::Slot& slot, int value) {
    if (__builtin_expect(slot.type == DT_INT, 1)) {
        slot.integer = value;
    } else if (slot.type == DT_DOUBLE) {
        slot.number = value;
    } else {
        // Returning before Stored leaves the value, the store count and stored_as as they were.
        return kWrongType;
    }
    return Stored(slot, DT_INT);
}

int StoreDouble(MemoryRtdb::Slot& slot, double value) {
    if (slot.type == DT_INT) {
        slot.integer = ToIntSaturated(value);
    } else if (slot.type == DT_DOUBLE) {
        slot.number = value;
    } else {
        return kWrongType;
    }
    return Stored(slot, DT_DOUBLE);
}

int StoreText(MemoryRtdb::Slot& slot, const std::string& value) {
    if (slot.type != DT_TEXT) {
        return kWrongType;
    }
    slot.text = value;
    return Stored(slot, DT_TEXT);
}

// Reads either numeric type as a double; for other types the output is left untouched.
int ReadNumber(const MemoryRtdb::Slot& slot, double& value) {
    if (slot.type == DT_INT) {
        value = slot.integer;
    } else if (slot.type == DT_DOUBLE) {
        value = slot.number;
    } else {
        return kWrongType;
    }
    return 0;
}

} // namespace

void MemoryRtdb::CreateInt(const std::string& name, int value) {
    Slot slot;
    slot.type = DT_INT;
    slot.integer = value;
    // Replaces a variable of the same name as a whole, so its old type, value and store count are
    // gone.
    variables_[name] = slot;
}

void MemoryRtdb::CreateDouble(const std::string& name, double value) {
    Slot slot;
    slot.type = DT_DOUBLE;
    slot.number = value;
    variables_[name] = slot;
}

void MemoryRtdb::CreateText(const std::string& name, const std::string& value) {
    Slot slot;
    slot.type = DT_TEXT;
    slot.text = value;
    variables_[name] = slot;
}

void MemoryRtdb::ConfigureChannel(int channel, DATATYPE type) {
    if (channel < 0) {
        return;
    }
    const size_t at = static_cast<size_t>(channel);
    if (at >= channels_.size()) {
        // Growing fills the numbers in between with unconfigured entries: configuring channel 5
        // first makes six entries, and 0 to 4 still count as unknown.
        channels_.resize(at + 1);
        // Must follow every change of the table's size, because Channel checks its bounds against
        // this copy and not against the vector.
        channel_count_ = channels_.size();
    }
    Slot slot;
    slot.type = type;
    // Configuring a channel again starts it afresh, with a zero or empty value and no stores.
    channels_[at] = ChannelEntry{slot, true};
}

void MemoryRtdb::Clear() {
    variables_.clear();
    channels_.clear();
    channel_count_ = 0;
    ResetCounters();
}

// Values, types and stored_as survive a reset, so after it stored_as may still tell of an earlier
// store; check stores first.
void MemoryRtdb::ResetCounters() {
    other_calls_ = 0;
    name_store_calls_ = 0;
    channel_store_calls_ = 0;
    name_stores_ = 0;
    channel_stores_ = 0;
    for (auto& entry : variables_) {
        entry.second.stores = 0;
    }
    for (ChannelEntry& entry : channels_) {
        entry.slot.stores = 0;
    }
}

// The pointer leads into the map, so it stays valid while other variables are added, but not after
// Clear.
const MemoryRtdb::Slot* MemoryRtdb::Variable(const std::string& name) const {
    const auto found = variables_.find(name);
    return found == variables_.end() ? nullptr : &found->second;
}

// Unlike GetValueByName this neither converts nor counts a call, so a test can look at a value
// without disturbing the counters it checks.
bool MemoryRtdb::ReadInt(const std::string& name, int& value) const {
    const Slot* slot = Variable(name);
    if (slot == nullptr || slot->type != DT_INT) {
        return false;
    }
    value = slot->integer;
    return true;
}

bool MemoryRtdb::ReadDouble(const std::string& name, double& value) const {
    const Slot* slot = Variable(name);
    if (slot == nullptr || slot->type != DT_DOUBLE) {
        return false;
    }
    value = slot->number;
    return true;
}

bool MemoryRtdb::ReadText(const std::string& name, std::string& value) const {
    const Slot* slot = Variable(name);
    if (slot == nullptr || slot->type != DT_TEXT) {
        return false;
    }
    value = slot->text;
    return true;
}

MemoryRtdb::Slot* MemoryRtdb::FindVariable(const char* name) {
    // Tested before the lookup, because building a std::string key from a null pointer is
    // undefined.
    if (name == nullptr) {
        return nullptr;
    }
    const auto found = variables_.find(name);
    return found == variables_.end() ? nullptr : &found->second;
}

// The operations by name and by channel differ only in how they find the slot.
namespace {

int SlotType(const MemoryRtdb::Slot* slot, DATATYPE& type) {
    if (slot == nullptr) {
        return kUnknown;
    }
    type = slot->type;
    return 0;
}

int SlotInt(const MemoryRtdb::Slot* slot, int& value) {
    if (slot == nullptr) {
        return kUnknown;
    }
    double number = 0.0;
    const int result = ReadNumber(*slot, number);
    if (result == 0) {
        // An int slot hands out its integer directly; a double slot goes through the clamp, so
        // 1e10 reads as the largest int.
        value = slot->type == DT_INT ? slot->integer : ToIntSaturated(number);
    }
    return result;
}

int SlotDouble(const MemoryRtdb::Slot* slot, double& value) {
    return slot == nullptr ? kUnknown : ReadNumber(*slot, value);
}

int SlotText(const MemoryRtdb::Slot* slot, std::string& value) {
    if (slot == nullptr) {
        return kUnknown;
    }
    if (slot->type != DT_TEXT) {
        return kWrongType;
    }
    value = slot->text;
    return 0;
}

// Counts a store that took; the calls are counted by the caller.
int CountStore(int result, int& stores) {
    if (result == 0) {
        ++stores;
    }
    return result;
}

} // namespace

int MemoryRtdb::GetValueTypeByName(const char* name, DATATYPE& type) {
    // Counted before the lookup, so calls with an unknown name count too.
    ++other_calls_;
    return SlotType(FindVariable(name), type);
}

int MemoryRtdb::GetValueByName(const char* name, int& value) {
    ++other_calls_;
    return SlotInt(FindVariable(name), value);
}

int MemoryRtdb::GetValueByName(const char* name, double& value) {
    ++other_calls_;
    return SlotDouble(FindVariable(name), value);
}

int MemoryRtdb::GetValueByName(const char* name, std::string& value) {
    ++other_calls_;
    return SlotText(FindVariable(name), value);
}

int MemoryRtdb::SetValueByName(const char* name, int value) {
    ++name_store_calls_;
    Slot* slot = FindVariable(name);
    // An unknown name returns before CountStore: the call counter has grown, the store counter has
    // not. A wrong type ends the same way, through the result CountStore is given.
    return slot == nullptr ? kUnknown : CountStore(StoreInt(*slot, value), name_stores_);
}

int MemoryRtdb::SetValueByName(const char* name, double value) {
    ++name_store_calls_;
    Slot* slot = FindVariable(name);
    return slot == nullptr ? kUnknown : CountStore(StoreDouble(*slot, value), name_stores_);
}

int MemoryRtdb::SetValueByName(const char* name, std::string& value) {
    ++name_store_calls_;
    Slot* slot = FindVariable(name);
    return slot == nullptr ? kUnknown : CountStore(StoreText(*slot, value), name_stores_);
}

int MemoryRtdb::GetValueTypeByChannel(int channel, DATATYPE& type) {
    ++other_calls_;
    return SlotType(FindChannel(channel), type);
}

int MemoryRtdb::GetValueByChannel(int channel, int& value) {
    ++other_calls_;
    return SlotInt(FindChannel(channel), value);
}

int MemoryRtdb::GetValueByChannel(int channel, double& value) {
    ++other_calls_;
    return SlotDouble(FindChannel(channel), value);
}

int MemoryRtdb::GetValueByChannel(int channel, std::string& value) {
    ++other_calls_;
    return SlotText(FindChannel(channel), value);
}

// Works as the store by name does, but with the channel counters, so a test can tell which of the
// two ways was used.
int MemoryRtdb::SetValueByChannel(int channel, int value) {
    ++channel_store_calls_;
    Slot* slot = FindChannel(channel);
    return slot == nullptr ? kUnknown : CountStore(StoreInt(*slot, value), channel_stores_);
}

int MemoryRtdb::SetValueByChannel(int channel, double value) {
    ++channel_store_calls_;
    Slot* slot = FindChannel(channel);
    return slot == nullptr ? kUnknown : CountStore(StoreDouble(*slot, value), channel_stores_);
}

int MemoryRtdb::SetValueByChannel(int channel, std::string& value) {
    ++channel_store_calls_;
    Slot* slot = FindChannel(channel);
    return slot == nullptr ? kUnknown : CountStore(StoreText(*slot, value), channel_stores_);
}

// A channel's id is its own number; for an unknown channel id is left untouched.
int MemoryRtdb::GetValueIDByChannel(int channel, int& id) {
    ++other_calls_;
    if (FindChannel(channel) == nullptr) {
        return kUnknown;
    }
    id = channel;
    return 0;
}

} // namespace testbed
