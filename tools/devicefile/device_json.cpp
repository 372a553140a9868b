/*
 * Reads and writes whole device descriptions as JSON, and holds the file helpers around them.
 * LoadDeviceFile parses a file and hands it to ReadDeviceJson, which fills a fresh model through
 * ReadDevice, compiles it to a blob and lets the driver's reader judge the result before the
 * caller's model is replaced. Field errors travel as exceptions inside and become an error text
 * and false at that border. DeviceToJson is the way back and omits most settings that hold their
 * default, so its conditions and the defaults in ReadDevice have to stay in step.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unordered_map>

#include "tools/devicefile/device_checks.h"
#include "tools/devicefile/device_file.h"
#include "tools/devicefile/device_json_parts.h"

namespace fieldlink_tools {

namespace {

const Json& ListAt(const JsonObject& device, const char* key) {
    // The function returns a reference, so the empty list for a missing key must outlive the call.
    static const Json empty = Json::array();
    if (!device.Has(key)) {
        return empty;
    }
    if (!device.At(key).is_array()) {
        device.Fail(key, "must be a list [ ... ]");
    }
    return device.At(key);
}

// write and the tables find a channel by its name: each name names one
void RejectTwiceNamed(const JsonObject& top, const std::vector<ChannelNotes>& notes) {
    std::unordered_map<std::string, size_t> first;
    first.reserve(notes.size());
    for (size_t i = 0; i < notes.size(); ++i) {
        if (notes[i].name.empty()) {
            continue;
        }
        // emplace keeps the first index when the name is already there. If channels 1 and 4 are
        // both "speed", the error is reported at channels[4].name and points to channels[1]. Names
        // are compared exactly, so "Speed" and "speed" can stand side by side.
        const auto seen = first.emplace(notes[i].name, i);
        if (!seen.second) {
            top.Fail(Indexed("channels", i) + ".name",
                     "\"" + notes[i].name + "\" is already the name of " +
                         Indexed("channels", seen.first->second) + "; a name names one channel");
        }
    }
}

void ReadDevice(const Json& json, DeviceModel& device, std::vector<std::string>* warnings) {
    JsonObject top(json, "");
    top.RejectUnknown({"version", "property", "gap", "channel_header", "channel_word",
                       "channel_count", "channels", "mapping_header", "mapping_word", "area_count",
                       "areas", "trailer", "link"});
    if (top.Has("comment") && top.At("comment").is_string()) {
        device.comment = top.At("comment").get<std::string>();
    }
    device.version = static_cast<uint32_t>(top.Int("version", 0, kU32Max, kBlobVersion));
    if (device.version != kBlobVersion) {
        top.Fail("version", std::to_string(device.version) + " is not " +
                                std::to_string(kBlobVersion) +
                                " (the driver rejects the blob with 3004)");
    }
    ReadPropertyJson(top.Has("property") ? top.At("property") : Json::object(), device);
    device.gap = static_cast<uint32_t>(top.Int("gap", 0, kU32Max, 0));

    // The areas are read before the channels, because a channel looks up its area by name and
    // takes its physical address from the map.
    const Json& areas = ListAt(top, "areas");
    for (size_t i = 0; i < areas.size(); ++i) {
        device.areas.push_back(ReadAreaJson(areas[i], Indexed("areas", i)));
    }
    device.mapping_header = top.Flag("mapping_header", true);
    device.mapping_word = static_cast<uint32_t>(top.Int("mapping_word", 0, kU32Max, 0));
    // The count stays unset unless the JSON gives one, which keeps a deliberate mismatch apart
    // from the normal case.
    if (top.Has("area_count")) {
        device.area_count = static_cast<uint32_t>(top.Int("area_count", 0, kU32Max));
    }
    device.trailer = top.HexBytes("trailer");

    device.channel_header = top.Flag("channel_header", true);
    device.channel_word = static_cast<uint32_t>(top.Int("channel_word", 0, kU32Max, 0));
    if (top.Has("channel_count")) {
        device.channel_count = static_cast<int32_t>(top.Int("channel_count", kI32Min, kI32Max));
    }
    const Json& channels = ListAt(top, "channels");
    // Without the channel header the blob has no channel list, and the channels would be dropped
    // silently.
    if (!device.channel_header && !channels.empty()) {
        top.Fail("channel_header", "false, but the device has channels");
    }
    // Both lists get their full size first, so each channel and its notes can be filled in place
    // under the same index.
    device.channels.resize(channels.size());
    device.notes.resize(channels.size());
    for (size_t i = 0; i < channels.size(); ++i) {
        ReadChannelJson(channels[i], Indexed("channels", i), device.areas, i, device.channels[i],
                        device.notes[i], warnings);
    }
    if (top.Has("link")) {
        device.link = ReadLinkJson(top.At("link"), "link");
    }
    RejectTwiceNamed(top, device.notes);
}

} // namespace

bool ReadDeviceJson(const Json& json, DeviceModel& device, std::string& error,
                    std::vector<std::string>* warnings) {
    // Everything is read into a local model, so a failed read leaves the caller's device
    // unchanged. The warnings list is filled directly and can already have new entries when the
    // result is false.
    DeviceModel out;
    try {
        ReadDevice(json, out, warnings);
    } catch (const FieldError& e) {
        error = e.what();
        return false;
    } catch (const nlohmann::json::exception& e) {
        error = e.what();
        return false;
    }
    // the last word is the driver's
    const std::string rejection = DriverRejection(WriteDeviceBlob(out));
    if (!rejection.empty()) {
        error = rejection + " (the driver would reject the blob with 3004)";
        return false;
    }
    if (warnings != nullptr) {
        // Doubts are gathered after the driver has accepted the blob, so they describe a device
        // that does compile.
        const std::vector<std::string> doubts = DeviceDoubts(out);
        warnings->insert(warnings->end(), doubts.begin(), doubts.end());
    }
    device = std::move(out);
    return true;
}

bool LoadDeviceFile(const std::string& path, DeviceModel& device, std::string& error,
                    std::vector<std::string>* warnings) {
    Json json;
    if (!ReadJsonFile(path, json, error)) {
        return false;
    }
    if (!ReadDeviceJson(json, device, error, warnings)) {
        // ReadJsonFile puts the path in its own messages, so it is added just here; otherwise it
        // would appear twice.
        error = path + ": " + error;
        return false;
    }
    return true;
}

// Optional fields appear when they differ from what ReadDevice assumes: a gap of 0 or a header
// flag that is true is left out, while a gap of 7 is written. The version is not written, since
// reading accepts a single value and uses it as the default.
Json DeviceToJson(const DeviceModel& device) {
    Json out;
    if (!device.comment.empty()) {
        out["comment"] = device.comment;
    }
    out["property"] = PropertyToJson(device);
    if (device.gap != 0) {
        out["gap"] = device.gap;
    }
    if (!device.channel_header) {
        out["channel_header"] = false;
    }
    if (device.channel_word != 0) {
        out["channel_word"] = device.channel_word;
    }
    if (device.channel_count) {
        out["channel_count"] = *device.channel_count;
    }
    out["channels"] = Json::array();
    for (size_t i = 0; i < device.channels.size(); ++i) {
        // A model may have fewer notes than channels; the remaining channels are written with
        // empty notes instead of reading past the end.
        const ChannelNotes notes = i < device.notes.size() ? device.notes[i] : ChannelNotes{};
        out["channels"].push_back(ChannelToJson(device.channels[i], notes, device.areas, i));
    }
    if (!device.mapping_header) {
        out["mapping_header"] = false;
    }
    if (device.mapping_word != 0) {
        out["mapping_word"] = device.mapping_word;
    }
    if (device.area_count) {
        out["area_count"] = *device.area_count;
    }
    out["areas"] = Json::array();
    for (const auto& area : device.areas) {
        out["areas"].push_back(AreaToJson(area));
    }
    if (!device.trailer.empty()) {
        out["trailer"] = HexText(device.trailer);
    }
    if (device.link) {
        out["link"] = LinkToJson(*device.link);
    }
    return out;
}

bool ReadFileBytes(const std::string& path, Bytes& bytes, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open";
        return false;
    }
    // The stream buffer iterators copy raw characters without skipping white space, which matters
    // for binary content.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool WriteFileBytes(const std::string& path, const Bytes& bytes, bool replace, std::string& error) {
    // O_NOFOLLOW and O_EXCL: a link planted at the path is never written
    // through, and a file already there is kept unless replacing was asked
    struct stat seen {};
    // Without replace, open would report a link as EEXIST and the message would suggest --force,
    // so links are named here first. The flags on open still decide, because the path can change
    // between the two calls.
    if (lstat(path.c_str(), &seen) == 0 && S_ISLNK(seen.st_mode)) {
        error = path + " is a symbolic link; give the file itself";
        return false;
    }
    // With replace the old content is gone as soon as open succeeds, before the first new byte is
    // written.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
    const int fd = open(path.c_str(), flags, 0644);
    if (fd < 0) {
        error = errno == EEXIST  ? path + " exists; give --force to replace it"
                : errno == ELOOP ? path + " is a symbolic link; give the file itself"
                                 : path + ": cannot create: " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    // write may take fewer bytes than asked. If it takes 4096 of 10000, the next round starts at
    // byte 4096 with 5904 left. A call interrupted by a signal before writing anything is simply
    // repeated.
    while (done < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        // A result of 0 also ends the loop, since it makes no progress and could repeat forever.
        // The message is built before close, which may change errno.
        if (wrote <= 0) {
            error = path + ": cannot write: " + std::strerror(errno);
            close(fd);
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    // Some file systems report a failed write as late as close, so its result decides whether the
    // file counts as written.
    if (close(fd) != 0) {
        error = path + ": cannot write: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool ReadJsonFile(const std::string& path, Json& json, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot open";
        return false;
    }
    try {
        json = Json::parse(in, nullptr, true, true);
    } catch (const nlohmann::json::parse_error& e) {
        error = path + ": not valid JSON: " + e.what();
        return false;
    }
    return true;
}

} // namespace fieldlink_tools
