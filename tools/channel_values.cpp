/*
 * Turns database slots and their freshness into a padded table, JSON and CSV. JSON is made in two
 * ways: UpdateChannelValuesJson fills a document through SlotJson, while ChannelValuesWriter
 * writes text directly through WriteSlotJson, so a rule changed in one has to change in the other.
 * The writer lays out the fixed start of every entry when it is made and then adds only the value
 * and an age text, which neighbouring channels of one read share. Channels are addressed by their
 * index in the device's list, and its notes, the database and the freshness must all use the same
 * numbering.
 */
#include "tools/channel_values.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tools/devicefile/terminal_text.h"
#include "tools/devicefile/type_names.h"
#include "tools/json_text.h"

namespace fieldlink_tools {

namespace {

using Slot = testbed::MemoryRtdb::Slot;

std::string CleanText(const std::string& text) {
    const size_t end = text.find('\0');
    return end == std::string::npos ? text : text.substr(0, end);
}

// A station's text as a terminal may show it: control characters escaped.
std::string ShownText(const std::string& text) {
    return TerminalText(CleanText(text));
}

// NaN fails the first comparison and the infinities fail the second. Below 1e15 a double holds
// whole numbers exactly and fits int64_t, so callers may cast a value that passes here.
bool Whole(double value) {
    return std::floor(value) == value && std::fabs(value) < 1e15;
}

// RFC 4180: a field with a comma, quote or line break goes in quotes, its
// quotes doubled.
std::string CsvField(const std::string& text, bool quoted = false) {
    // With quoted set, the field goes in quotes even when nothing in it calls for them.
    if (!quoted && text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string out = "\"";
    for (char c : text) {
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return out + "\"";
}

// A text cell: escaped, and kept from reading as a spreadsheet formula.
std::string CsvTextField(const std::string& text) {
    const std::string shown = TerminalText(text);
    const std::string safe = FormulaSafe(shown);
    // A change in length shows that FormulaSafe altered the text, and such a field is quoted in
    // any case.
    return CsvField(safe, safe.size() != shown.size());
}

// Columns a UTF-8 text takes on a terminal: East Asian wide characters two,
// others one.
size_t DisplayWidth(const std::string& text) {
    size_t width = 0;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many bytes the character has, and the shift on the next line
        // drops its marker bits. The bytes E6 B8 A9 give length 3 and mask 0x0F, so point runs
        // 0x6, 0x1B8, 0x6E29, which lies in a wide range and counts two columns.
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        uint32_t point = length == 1 ? lead : lead & (0x7Fu >> length);
        // A character cut off by the end of the text is put together from the bytes there are.
        for (size_t k = 1; k < length && i + k < text.size(); ++k) {
            point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        }
        const bool wide =
            (point >= 0x1100 && point <= 0x115F) || (point >= 0x2E80 && point <= 0xA4CF) ||
            (point >= 0xAC00 && point <= 0xD7A3) || (point >= 0xF900 && point <= 0xFAFF) ||
            (point >= 0xFF00 && point <= 0xFF60) || (point >= 0x20000);
        width += wide ? 2 : 1;
        i += length;
    }
    return width;
}

// Pads by terminal columns, which printf's own width cannot do because it counts bytes. A text
// wider than the column is left uncut and pushes the rest of its row to the right.
std::string Padded(const std::string& text, size_t width) {
    const size_t shown = DisplayWidth(text);
    return shown >= width ? text : text + std::string(width - shown, ' ');
}

} // namespace

Json NumberJson(double value) {
    // JSON has no NaN or infinities: null would read as "never read"
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    // a 32-bit float widened to double prints 17 digits (229.85000610351563);
    // the shortest text that reads back as the same float is what was meant
    const auto single = static_cast<float>(value);
    // Only a value that survives the way through float and back takes the short text:
    // 229.85000610351563 does and becomes 229.85. A double such as 0.1 has digits a float cannot
    // hold, fails the comparison and is returned as it is.
    if (static_cast<double>(single) == value) {
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, single);
        if (end.ec == std::errc()) {
            return std::strtod(std::string(text, end.ptr).c_str(), nullptr);
        }
    }
    return value;
}

std::string NumberText(double value) {
    char text[48];
    // Whole numbers print all their digits, where %.7g would turn 12345678 into 1.234568e+07.
    // Seven digits are about what a float carries, so 229.85000610351563 shows as 229.85.
    if (Whole(value)) {
        std::snprintf(text, sizeof text, "%.0f", value);
    } else {
        std::snprintf(text, sizeof text, "%.7g", value);
    }
    return text;
}

std::string ValueText(const Slot& slot) {
    switch (slot.type) {
    case DT_INT:
        return std::to_string(slot.integer);
    case DT_DOUBLE:
        return NumberText(slot.number);
    default:
        return "\"" + ShownText(slot.text) + "\"";
    }
}

std::string SlotText(const Slot* slot) {
    if (slot == nullptr || slot->stores == 0) {
        return "-";
    }
    return ValueText(*slot);
}

Json SlotJson(const Slot* slot) {
    if (slot == nullptr || slot->stores == 0) {
        return nullptr;
    }
    switch (slot->type) {
    case DT_INT:
        return slot->integer;
    case DT_DOUBLE:
        // A whole double becomes a JSON integer, 230 and not 230.0; the cast relies on the limit
        // in Whole.
        if (Whole(slot->number)) {
            return static_cast<int64_t>(slot->number);
        }
        return NumberJson(slot->number);
    default:
        return CleanText(slot->text);
    }
}

std::string ChannelLabel(const DeviceModel& device, int channel) {
    // The channel must be a valid index into the device's list, as it is not checked here.
    const auto& notes = device.notes[static_cast<size_t>(channel)];
    return notes.name.empty() ? "#" + std::to_string(channel) : TerminalText(notes.name);
}

std::string AreaLabel(const DeviceModel& device, int channel) {
    const int area = device.channels[static_cast<size_t>(channel)].area;
    // An area outside the table and an area without a name both fall back to the number. The name
    // comes back unescaped, so whoever prints it has to escape it, as PrintChannelTable does.
    if (area >= 0 && static_cast<size_t>(area) < device.areas.size() &&
        !device.areas[static_cast<size_t>(area)].name.empty()) {
        return device.areas[static_cast<size_t>(area)].name;
    }
    return std::to_string(area);
}

void PrintChannelTable(const DeviceModel& device, const testbed::MemoryRtdb& database,
                       const ChannelFreshness& freshness, std::FILE* out,
                       const std::string& device_name, bool heading) {
    // One time for the whole table, so that channels read together show the same age.
    const auto now = ChannelFreshness::Clock::now();
    // Two spaces and ten columns, the same twelve as the heading's device column; change both
    // together.
    const std::string lead =
        device_name.empty() ? "" : "  " + Padded(TerminalText(device_name), 10);
    if (heading) {
        std::fprintf(out, "%s  %3s  %-18s %-5s %7s  %-5s %-16s %s\n",
                     device_name.empty() ? "" : "  device    ", "#", "name", "area", "address",
                     "type", "value", "age");
    }
    for (size_t i = 0; i < device.channels.size(); ++i) {
        const auto& channel = device.channels[i];
        std::string type = TypeName(channel.data_type);
        if (type.empty()) {
            type = std::to_string(channel.data_type);
        }
        const int index = static_cast<int>(i);
        // Name and value may hold wide characters, so they are padded beforehand to the heading's
        // 18 and 16 columns and printed with a plain %s.
        std::fprintf(out, "%s  %3zu  %s %-5s %7d  %-5s %s %s\n", lead.c_str(), i,
                     Padded(TerminalText(device.notes[i].name), 18).c_str(),
                     TerminalText(AreaLabel(device, index)).c_str(), channel.address, type.c_str(),
                     Padded(SlotText(database.Channel(index)), 16).c_str(),
                     freshness.AgeText(index, now).c_str());
    }
}

Json ChannelValuesJson(const DeviceModel& device, const testbed::MemoryRtdb& database,
                       const ChannelFreshness& freshness) {
    Json values = Json::array();
    UpdateChannelValuesJson(values, device, database, freshness);
    return values;
}

void UpdateChannelValuesJson(Json& values, const DeviceModel& device,
                             const testbed::MemoryRtdb& database, const ChannelFreshness& freshness,
                             ChannelFreshness::Clock::time_point now) {
    const size_t count = device.channels.size();
    // Only a different number of channels makes the objects anew. Numbers and names are not
    // written again otherwise, so one document has to stay with one device.
    const bool make = !values.is_array() || values.size() != count;
    if (make) {
        values = Json::array();
        values.get_ref<Json::array_t&>().resize(count, Json::object());
    }
    for (size_t i = 0; i < count; ++i) {
        const int index = static_cast<int>(i);
        Json& entry = values[i];
        if (make) {
            entry["channel"] = i;
            // A channel without a name gets no name member at all, as in the writer's heads_.
            if (!device.notes[i].name.empty()) {
                entry["name"] = device.notes[i].name;
            }
        }
        entry["value"] = SlotJson(database.Channel(index));
        entry["fresh"] = freshness.ReadThisCycle(index);
        const auto cycles = freshness.AgeCycles(index);
        const auto ms = freshness.AgeMs(index, now);
        entry["age_cycles"] = cycles ? Json(*cycles) : Json(nullptr);
        // Rounded to a tenth of a millisecond: 1234.56 becomes 12345.6, then 12346, then 1234.6.
        entry["age_ms"] = ms ? Json(std::round(*ms * 10.0) / 10.0) : Json(nullptr);
    }
}

std::string CsvHeader(const DeviceModel& device, const std::string& prefix) {
    std::string row = "time";
    for (size_t i = 0; i < device.channels.size(); ++i) {
        // The prefix joins the label before quoting, so that it ends up inside the quotes. The
        // columns follow the channel order AppendCsvRow uses.
        row += "," + CsvTextField(prefix + ChannelLabel(device, static_cast<int>(i)));
    }
    return row;
}

std::string CsvRow(const std::string& time, const DeviceModel& device,
                   const testbed::MemoryRtdb& database, const ChannelFreshness& freshness) {
    std::string row;
    AppendCsvRow(row, time, device, database, freshness);
    return row;
}

void AppendCsvRow(std::string& out, const std::string& time, const DeviceModel& device,
                  const testbed::MemoryRtdb& database, const ChannelFreshness& freshness) {
    AppendCsvRow(out, time, device, database, freshness, freshness.cycle());
}

void AppendCsvRow(std::string& out, const std::string& time, const DeviceModel& device,
                  const testbed::MemoryRtdb& database, const ChannelFreshness& freshness,
                  long cycle) {
    // The time is written as it is, without quoting. It may be empty: the row then begins with the
    // first channel's comma, which lets several devices be joined into one row.
    out += time;
    for (size_t i = 0; i < device.channels.size(); ++i) {
        const int index = static_cast<int>(i);
        out += ',';
        const Slot* slot = database.Channel(index);
        const ChannelFreshness::Read* read = freshness.LastRead(index);
        // The comma is already out, so a channel not read in that cycle leaves an empty field and
        // the later columns keep their places.
        if (slot == nullptr || read == nullptr || read->cycle != cycle) {
            continue;
        }
        switch (slot->type) {
        case DT_INT:
            AppendJsonInteger(out, slot->integer);
            break;
        case DT_DOUBLE:
            AppendShortestNumber(out, slot->number);
            break;
        default:
            out += CsvTextField(CleanText(slot->text));
        }
    }
}

namespace {

// Room SlotJson's text of a slot takes at most.
size_t SlotJsonRoom(const Slot* slot) {
    // These conditions have to match the branches of WriteSlotJson, which writes without checking
    // for room. The null of an empty slot is covered by the number's room, and a text is counted
    // at full length even if a zero byte ends it sooner.
    const bool text =
        slot != nullptr && slot->stores != 0 && slot->type != DT_INT && slot->type != DT_DOUBLE;
    return text ? JsonStringRoom(slot->text.size()) : kJsonNumberRoom;
}

// Needs SlotJsonRoom bytes at `at`. Returns the end of what it wrote and adds no terminating zero.
char* WriteSlotJson(char* at, const Slot* slot) {
    if (slot == nullptr || slot->stores == 0) {
        std::memcpy(at, "null", 4);
        return at + 4;
    }
    switch (slot->type) {
    case DT_INT:
        return std::to_chars(at, at + kJsonNumberRoom, slot->integer).ptr;
    case DT_DOUBLE:
        if (Whole(slot->number)) {
            return std::to_chars(at, at + kJsonNumberRoom, static_cast<int64_t>(slot->number)).ptr;
        }
        return WriteJsonNumber(at, slot->number);
    default: {
        const size_t end = slot->text.find('\0');
        // Without a zero byte end is npos, and substr then takes the whole text.
        return WriteJsonString(at, std::string_view(slot->text).substr(0, end));
    }
    }
}

// Copies a literal without its terminating zero; the end of the copy.
template <size_t N> char* Put(char* at, const char (&text)[N]) {
    std::memcpy(at, text, N - 1);
    return at + N - 1;
}

char* Put(char* at, const std::string& text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

} // namespace

void AppendSlotJson(std::string& out, const Slot* slot) {
    const size_t start = out.size();
    // Grows to the most the value can take, writes in place and cuts back to what was used. The
    // pointer is taken after this resize, which may move the text; the second one only shrinks.
    out.resize(start + SlotJsonRoom(slot));
    char* end = WriteSlotJson(&out[start], slot);
    out.resize(static_cast<size_t>(end - out.data()));
}

// never_read_ is built from close_, so close_ has to stay declared before it in the class: members
// are initialised in that order. The member text comes without a leading comma, which is added
// here.
ChannelValuesWriter::ChannelValuesWriter(const DeviceModel& device, const std::string& member)
    : close_(member.empty() ? "}" : "," + member + "}"),
      never_read_(",\"fresh\":false,\"age_cycles\":null,\"age_ms\":null" + close_) {
    // All heads lie in one string, and head i runs from the end of head i - 1 to head_ends_[i].
    // Names are copied here, so a later change to the device's notes does not show.
    for (size_t i = 0; i < device.channels.size(); ++i) {
        heads_ += "{\"channel\":";
        AppendJsonInteger(heads_, static_cast<int64_t>(i));
        if (!device.notes[i].name.empty()) {
            heads_ += ",\"name\":";
            AppendJsonString(heads_, device.notes[i].name);
        }
        heads_ += ",\"value\":";
        head_ends_.push_back(heads_.size());
    }
}

const std::string& ChannelValuesWriter::Tail(const ChannelFreshness::Read* read, long cycle,
                                             ChannelFreshness::Clock::time_point now) {
    if (read == nullptr) {
        return never_read_;
    }
    // Channels stamped by the same Observe have equal cycle and time, so a block read in one call
    // lays its tail out once. The key holds neither `now` nor the cycle asked for, so Append
    // clears tail_valid_ first.
    if (tail_valid_ && read->cycle == tail_read_.cycle && read->time == tail_read_.time) {
        return tail_;
    }
    tail_read_ = *read;
    tail_valid_ = true;
    // Room for the fixed pieces, 38 characters at most, and the two numbers. close_ can be of any
    // length and is therefore added to tail_ instead.
    char text[96];
    char* at = read->cycle == cycle ? Put(text, ",\"fresh\":true") : Put(text, ",\"fresh\":false");
    at = Put(at, ",\"age_cycles\":");
    // Counted from the cycle passed in, which may be an earlier one than the freshness is at.
    at = std::to_chars(at, at + 24, cycle - read->cycle).ptr;
    at = Put(at, ",\"age_ms\":");
    // to 0.1 ms: the tenths give the shortest text of tenths / 10 at once
    const double ms = std::chrono::duration<double, std::milli>(now - read->time).count();
    const double tenths = std::round(ms * 10.0);
    // 2010.04 ms gives 20100 tenths, written as 2010, a point and 0. A negative age, from a `now`
    // before the read, or a huge one would not come out right this way and takes the general
    // number writer.
    if (tenths >= 0.0 && tenths < 1e15) {
        const auto count = static_cast<int64_t>(tenths);
        at = std::to_chars(at, at + 24, count / 10).ptr;
        *at++ = '.';
        *at++ = static_cast<char>('0' + count % 10);
    } else {
        at = WriteJsonDouble(at, tenths / 10.0);
    }
    tail_.assign(text, static_cast<size_t>(at - text));
    tail_ += close_;
    return tail_;
}

void ChannelValuesWriter::Append(std::string& out, const testbed::MemoryRtdb& database,
                                 const ChannelFreshness& freshness,
                                 ChannelFreshness::Clock::time_point now) {
    Append(out, database, freshness, freshness.cycle(), now);
}

void ChannelValuesWriter::Append(std::string& out, const testbed::MemoryRtdb& database,
                                 const ChannelFreshness& freshness, long cycle,
                                 ChannelFreshness::Clock::time_point now) {
    tail_valid_ = false; // the ages are of this `now` and this cycle
    // entries are laid out in a buffer on the stack and appended a few
    // dozen at a time; one that does not fit there goes straight to `out`
    char chunk[4096];
    char* at = chunk;
    *at++ = '[';
    size_t head = 0;
    for (size_t i = 0; i < head_ends_.size(); ++i) {
        const int index = static_cast<int>(i);
        const Slot* slot = database.Channel(index);
        const std::string& tail = Tail(freshness.LastRead(index), cycle, now);
        const std::string_view head_text(heads_.data() + head, head_ends_[i] - head);
        head = head_ends_[i];
        // The most this entry can take: a comma, its three parts and one byte kept back for the
        // closing bracket, which is written after the loop without a check.
        const size_t need = 1 + head_text.size() + SlotJsonRoom(slot) + tail.size() + 1;
        // What is in the chunk goes out first, so that an entry written straight to `out` below
        // still follows the ones before it.
        if (static_cast<size_t>(chunk + sizeof chunk - at) < need) {
            out.append(chunk, static_cast<size_t>(at - chunk));
            at = chunk;
        }
        if (need > sizeof chunk) {
            out += i != 0 ? "," : "";
            out += head_text;
            AppendSlotJson(out, slot);
            out += tail;
            continue;
        }
        if (i != 0) {
            *at++ = ',';
        }
        std::memcpy(at, head_text.data(), head_text.size());
        // SlotJsonRoom was only an upper limit; the next piece goes where the value really ended.
        at = WriteSlotJson(at + head_text.size(), slot);
        at = Put(at, tail);
    }
    *at++ = ']';
    out.append(chunk, static_cast<size_t>(at - chunk));
}

} // namespace fieldlink_tools
