// Device files: compile errors name the field and the reason, decoding any
// blob the driver accepts and compiling the result gives the same bytes, and
// the decoder's verdict on a blob is the driver's own (InitDevice via dlopen).

#include <fstream>

#include "regmap/area_kind.h"
#include "testbed/memory_rtdb.h"
#include "tests/e2e/device_builder.h"
#include "tests/e2e/e2e_fixture.h"

namespace fieldlink_e2e {
namespace {

using fieldlink_tools::Bytes;
using fieldlink_tools::DeviceModel;

std::string ExampleDir() {
    return std::string(FIELDLINK_SOURCE_DIR) + "/examples/";
}

// InitDevice's answer to a blob.
int DriverAnswer(const Bytes& blob) {
    testbed::MemoryRtdb database;
    IDeviceCtrl* driver = Plugin().Create("check", &database);
    const int rc =
        driver->InitDevice(blob.empty() ? nullptr : blob.data(), static_cast<int>(blob.size()));
    driver->CleanupDevice();
    Plugin().Destroy(driver);
    return rc;
}

// Decode, print as JSON text, parse, compile: the same bytes again.
void ExpectRoundTrip(const Bytes& blob) {
    // Going through printed text, not just the model, shows any field that the JSON form loses or
    // rounds. A failed ASSERT leaves this helper only; the calling test carries on.
    DeviceModel decoded;
    std::string error;
    ASSERT_TRUE(fieldlink_tools::DecodeBlob(blob, decoded, error)) << error;
    const std::string text = fieldlink_tools::DeviceToJson(decoded).dump(2);
    DeviceModel compiled;
    ASSERT_TRUE(fieldlink_tools::ReadDeviceJson(Json::parse(text), compiled, error))
        << error << "\n"
        << text;
    EXPECT_EQ(fieldlink_tools::WriteDeviceBlob(compiled), blob) << text;
}

Bytes CompiledExample(const std::string& name) {
    DeviceModel device;
    std::string error;
    // ASSERT cannot be used in a function that returns a value, so a failed load is recorded and
    // the caller still gets a blob.
    EXPECT_TRUE(fieldlink_tools::LoadDeviceFile(ExampleDir() + name, device, error)) << error;
    return fieldlink_tools::WriteDeviceBlob(device);
}

// Writes the low byte first, as the blob stores its words: 1999 (0x7CF) becomes CF 07 00 00. The
// four bytes must lie inside the blob, since the index is not checked.
void SetU32(Bytes& blob, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        blob[at + static_cast<size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
    }
}

TEST(DeviceFile, ExamplesCompileToWhatTheDriverAcceptsAndRoundTrip) {
    for (const char* name : {"demo-device.json", "demo-device-swapped.json"}) {
        SCOPED_TRACE(name);
        const Bytes blob = CompiledExample(name);
        EXPECT_EQ(DriverAnswer(blob), 0);
        ExpectRoundTrip(blob);
    }
}

TEST(DeviceFile, CompilesToTheSharedBlobWriterBytes) {
    // The three format fields get different values, 1, 2 and 3, so two of them written in each
    // other's place would change the bytes. The text fields are set away from the defaults of
    // Orders.
    DeviceBuilder builder(Orders{1, 2, 3, 1, 0});
    builder.Set("station", 17).Set("reply_delay", 4);
    builder.Add("HR", 7, "DF");
    builder.Add("C", 3, "BIT", 0, "ro");
    DeviceModel device;
    std::string error;
    ASSERT_TRUE(fieldlink_tools::ReadDeviceJson(builder.json(), device, error)) << error;

    // The same device is put together without the JSON reader, so the final comparison sets two
    // separate routes to the bytes against each other. A change to the template in DeviceBuilder
    // has to be repeated here.
    testbed::BlobDevice expected;
    expected.property.station = 17;
    expected.property.timeout = kDeviceTimeoutMs;
    expected.property.word_format = 1;
    expected.property.dword_format = 2;
    expected.property.float_format = 3;
    expected.property.string_encoding = 1;
    expected.property.string_order = 0;
    expected.property.reply_delay = 4;
    // the register map of the builder, written out
    using OrvaDrivers::kKindBytePairs;
    using OrvaDrivers::kKindCoils;
    using OrvaDrivers::kKindWords;
    testbed::BlobArea half_bytes = testbed::SimpleArea("HB", 3, 6, kKindBytePairs, 60);
    // The JSON gives only the physical start; the compiler has to work out the end, 200 + 999 =
    // 1199.
    half_bytes.ranges = {testbed::MakeRange(0, 999, 200, 1199)};
    // The rule covers 2000 byte addresses because at ratio 0.5 they fall on the range's 1000
    // registers.
    half_bytes.rules = {testbed::MakeRule(0, 1999, 0.5, 0, 0, kKindBytePairs)};
    expected.areas = {testbed::SimpleArea("C", 1, 5, kKindCoils, 64),
                      testbed::SimpleArea("DI", 2, 255, kKindCoils, 64),
                      testbed::SimpleArea("HR", 3, 16, kKindWords, 60),
                      testbed::SimpleArea("IR", 4, 255, kKindWords, 60),
                      half_bytes,
                      testbed::SimpleArea("H6", 3, 6, kKindWords, 60),
                      testbed::SimpleArea("CM", 1, 15, kKindCoils, 64)};
    // Areas are given by their place in the list above: 2 is HR and 0, in the next channel, is C.
    // The codes 89 and 64 stand where the JSON says DF and BIT.
    auto channel = testbed::MakeChannel(2, 7, 89);
    expected.channels.push_back(channel);
    channel = testbed::MakeChannel(0, 3, 64, 0, 0);
    // The index is the channel's place in the list, so the second channel needs 1 to match what
    // the compiler writes.
    channel.index = 1;
    expected.channels.push_back(channel);
    EXPECT_EQ(fieldlink_tools::WriteDeviceBlob(device), testbed::WriteBlob(expected));
}

// The json member is a fragment without outer braces, to be joined to the shared areas. The error
// member is the start of the message, and the rest may be left out.
struct CompileError {
    const char* json;
    const char* error;
};

TEST(DeviceFile, ErrorsNameTheFieldAndTheReason) {
    // These areas are part of each case below, which is why the messages list HR, C and the range
    // 0..1.
    const char* const areas =
        R"("areas": [{"name": "HR", "read_code": 3, "write_code": 16, "kind": 9},
                     {"name": "C", "read_code": 1, "write_code": 5, "kind": 0}])";
    const std::vector<CompileError> cases = {
        {R"("channels": [{"area": "HR", "address": 0, "type": "WUB"},
                         {"area": 5, "address": 0, "type": "WUB"}])",
         "channels[1].area: 5 is not an area (areas are 0..1: HR, C)"},
        {R"("channels": [{"name": "a", "area": "HR", "address": 0, "type": "WUB"},
                         {"name": "a", "area": "HR", "address": 1, "type": "WUB"}])",
         "channels[1].name: \"a\" is already the name of channels[0]"},
        // a name that reads as a number would let a write meant for one
        // channel number land on the channel so named
        {R"("channels": [{"name": "5", "area": "C", "address": 0, "type": "BIT"}])",
         "channels[0].name: \"5\" reads as a channel number; a name must not be a number"},
        {R"("channels": [{"name": " 05", "area": "C", "address": 0, "type": "BIT"}])",
         "channels[0].name: \" 05\" reads as a channel number"},
        {R"("channels": [{"name": "#2", "area": "C", "address": 0, "type": "BIT"}])",
         "channels[0].name: \"#2\" reads as a channel number"},
        {R"("channels": [{"name": "-1", "area": "C", "address": 0, "type": "BIT"}])",
         "channels[0].name: \"-1\" reads as a channel number"},
        // names are shown on terminals: no control characters in them
        {R"("channels": [{"name": "pump\u001b[2J\r\nok", "area": "C", "address": 0,
                          "type": "BIT"}])",
         "channels[0].name: \"pump\\x1b[2J\\x0d\\x0aok\" holds a control character"},
        {R"("channels": [{"name": "a\u009bb", "area": "C", "address": 0, "type": "BIT"}])",
         "channels[0].name: \"a\\xc2\\x9bb\" holds a control character"},
        {R"("channels": [{"area": "XX", "address": 0, "type": "WUB"}])",
         "channels[0].area: \"XX\" is not an area (the map has HR, C)"},
        {R"("channels": [{"area": "HR", "address": 0, "type": "WUX"}])",
         "channels[0].type: \"WUX\" is not a data type"},
        {R"("channels": [{"area": "HR", "adress": 0, "type": "WUB"}])",
         "channels[0].adress: unknown field"},
        {R"("channels": [{"area": "HR", "type": "WUB"}])", "channels[0].address: missing"},
        {R"("channels": [{"area": "HR", "address": 70000, "type": "WUB"}])",
         "channels[0].address: 70000 has no physical address in area HR"},
        {R"("property": {"crc_order": 2})",
         "property.crc_order: 2 is not 0 or 1 (the driver rejects the blob with 3004)"},
        {R"("property": {"word_format": 2})", "property.word_format: 2 is not 0 or 1"},
        {R"("property": {"dword_format": 4})", "property.dword_format: 4 is not 0 to 3"},
        {R"("property": {"float_format": 7})", "property.float_format: 7 is not 0 to 3"},
        {R"("property": {"station": 300})", "property.station: 300 is not 0 to 255"},
        {R"("property": {"timeout": "long"})", "property.timeout: \"long\" is not a whole number"},
        {R"("link": {"baud": 57601})", "link.baud: 57601 is not a rate of the link table"},
        {R"("version": 1999)", "version: 1999 is not 2000"},
        {R"("channels": [{"area": "HR", "address": 0, "type": "WUB"},
                         {"area": "HR", "address": 1, "type": "STR"}])",
         "channels[1].string_length: 0 is not a text length (1 or more bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const Json json = Json::parse(std::string("{") + areas + "," + c.json + "}");
        DeviceModel device;
        std::string error;
        EXPECT_FALSE(fieldlink_tools::ReadDeviceJson(json, device, error));
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. It returns npos, not 0, when the text occurs later or not at all.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
    // the areas themselves
    const Json bad_area = Json::parse(
        R"({"areas": [{"name": "HR", "read_code": 3, "write_code": 16, "kind": 9,
                       "rules": []}]})");
    DeviceModel device;
    std::string error;
    EXPECT_FALSE(fieldlink_tools::ReadDeviceJson(bad_area, device, error));
    EXPECT_EQ(error, "areas[0].kind: give either kind or ranges and rules");
    const Json bell_area =
        Json::parse(R"({"areas": [{"name": "H\u0007R", "read_code": 3, "write_code": 16,
                                   "kind": 9}]})");
    EXPECT_FALSE(fieldlink_tools::ReadDeviceJson(bell_area, device, error));
    // The whole message is compared here, which also fixes the ending that the prefix cases above
    // leave open.
    EXPECT_EQ(error, "areas[0].name: \"H\\x07R\" holds a control character; a name may not");
    // names that only contain digits among letters stay names
    const Json fine = Json::parse(R"({"areas": [{"name": "C", "read_code": 1, "write_code": 5,
                                                 "kind": 0}],
        "channels": [{"name": "5a", "area": "C", "address": 0, "type": "BIT"},
                     {"name": "x-1", "area": "C", "address": 1, "type": "BIT"},
                     {"name": "1.5", "area": "C", "address": 2, "type": "BIT"}]})");
    EXPECT_TRUE(fieldlink_tools::ReadDeviceJson(fine, device, error)) << error;
}

// A kind's name stands for the rule and range written out; an unknown name
// is refused with the names there are.
TEST(DeviceFile, NamedKindsAreTheirRules) {
    // Compiles a file of one area that differs only in the text passed in, so equal blobs mean
    // that two spellings have the same meaning.
    const auto blob_of = [](const std::string& area) {
        const Json json = Json::parse(
            R"({"areas": [{"name": "A", "read_code": 3, "write_code": 16, )" + area + "}]}");
        DeviceModel device;
        std::string error;
        EXPECT_TRUE(fieldlink_tools::ReadDeviceJson(json, device, error)) << area << ": " << error;
        return fieldlink_tools::WriteDeviceBlob(device);
    };
    // This range maps each address to itself. The trailing comma lets the rules follow directly.
    const std::string range = R"("ranges": [{"virtual_start": 0, "virtual_end": 65535,
                                             "physical_start": 0}], )";
    // In the last case two byte addresses share a register, so 65536 registers need addresses up
    // to 131071; half of that is 65535.5, which falls in register 65535.
    const std::pair<const char*, std::string> cases[] = {
        {R"("kind": "coils")", range + R"("rules": [{"first_address": 0, "last_address": 65535,
                                                     "area_kind": 0}])"},
        {R"("kind": "inputs")", R"("kind": 0)"},
        {R"("kind": "registers")", R"("kind": 9)"},
        {R"("kind": "register-pairs")", R"("kind": 10)"},
        {R"("kind": "byte-registers")",
         range + R"("rules": [{"first_address": 0, "last_address": 131071, "ratio": 0.5,
                               "area_kind": 5}])"},
    };
    for (const auto& [named, written] : cases) {
        EXPECT_EQ(blob_of(named), blob_of(written)) << named;
    }
    const Json unknown = Json::parse(
        R"({"areas": [{"name": "HR", "read_code": 3, "write_code": 16, "kind": "regs"}]})");
    DeviceModel device;
    std::string error;
    EXPECT_FALSE(fieldlink_tools::ReadDeviceJson(unknown, device, error));
    EXPECT_EQ(error, "areas[0].kind: \"regs\" is not a kind (coils, inputs, registers, "
                     "byte-registers, register-pairs, or a number 0..11)");
}

// Blobs no device file would write: decoded (when the driver takes them) and
// compiled back byte for byte, or refused as the plug-in refuses them.
TEST(DeviceFile, OddBlobsRoundTripByteForByte) {
    const Bytes base = CompiledExample("demo-device.json");
    std::vector<Bytes> blobs;
    // Takes each prefix from the empty blob to the full one. The end is inclusive, so the intact
    // blob is among them.
    for (size_t length = 0; length <= base.size(); ++length) {
        blobs.emplace_back(base.begin(), base.begin() + static_cast<long>(length));
    }
    Bytes longer = base;
    longer.insert(longer.end(), {1, 2, 3, 4, 5});
    blobs.push_back(longer); // bytes after the map
    Bytes version = base;
    // The header is two words, the property length at 0 and the version at 4.
    SetU32(version, 4, 1999);
    blobs.push_back(version);
    // The property record of the demo has 14 bytes, as the offsets below assume. These lengths are
    // shorter, longer, and far past the end of the blob.
    for (uint32_t property_length : {0u, 3u, 13u, 20u, 100000u}) {
        Bytes p = base;
        SetU32(p, 0, property_length);
        blobs.push_back(p);
    }
    // The channel count sits at offset 30, just before the 20 channel records. The values try
    // fewer channels, one too many, far too many, and -1, which is stored as 0xFFFFFFFF.
    for (int32_t count : {-1, 0, 3, 21, 1000}) {
        Bytes n = base;
        SetU32(n, 8 + 14 + 4 + 4, static_cast<uint32_t>(count));
        blobs.push_back(n);
    }
    // The sum is 34 bytes up to the first channel plus 20 channels of 36 bytes, giving 754. It
    // holds only while the demo file has 20 channels; adding one there moves the map.
    const size_t mapping = 8 + 14 + 8 + 4 + 20 * 36; // mapping word of the demo map
    for (uint32_t areas : {0u, 4u, 6u, 1000000u}) {
        Bytes a = base;
        SetU32(a, mapping + 4, areas);
        blobs.push_back(a);
    }
    // The first three offsets are crc_order, word_format and dword_format; the last two lie inside
    // the map. The value 2 is too high for the first two fields but allowed for dword_format, and
    // 4 is too high for all three.
    for (size_t at : {size_t{8 + 9}, size_t{8 + 4}, size_t{8 + 5}, mapping + 12, mapping + 20}) {
        for (unsigned char value : Bytes{0x02, 0x04, 0xFF}) {
            Bytes b = base;
            b[at] = value;
            blobs.push_back(b);
        }
    }
    // counts in the map that lie
    DeviceModel device;
    std::string error;
    ASSERT_TRUE(fieldlink_tools::LoadDeviceFile(ExampleDir() + "demo-device.json", device, error));
    // Only the count is changed and the list stays as loaded, so the words that follow no longer
    // agree with it. Each blob starts from a new copy of the device and so carries one lie.
    for (uint32_t count : {0u, 2u, 3u, 1000000u}) {
        for (size_t area : {size_t{0}, size_t{4}}) {
            DeviceModel ranges = device;
            ranges.areas[area].range_count = count;
            blobs.push_back(fieldlink_tools::WriteDeviceBlob(ranges));
            DeviceModel rules = device;
            rules.areas[area].rule_count = count;
            blobs.push_back(fieldlink_tools::WriteDeviceBlob(rules));
        }
    }
    // These flags show that both branches of the loop ran. Without them the test could pass with a
    // decoder that refuses everything, provided the driver did too.
    bool some_taken = false;
    bool some_refused = false;
    for (size_t i = 0; i < blobs.size(); ++i) {
        SCOPED_TRACE("blob " + std::to_string(i) + " of " + std::to_string(blobs[i].size()) +
                     " bytes");
        DeviceModel decoded;
        std::string why;
        // The decoder's verdict picks the branch and the driver must then agree: 0 for a blob that
        // decodes, 3004 for one that does not.
        if (fieldlink_tools::DecodeBlob(blobs[i], decoded, why)) {
            some_taken = true;
            EXPECT_EQ(DriverAnswer(blobs[i]), 0);
            ExpectRoundTrip(blobs[i]);
        } else {
            some_refused = true;
            EXPECT_EQ(DriverAnswer(blobs[i]), 3004) << why;
            EXPECT_NE(why.find("3004"), std::string::npos);
        }
    }
    EXPECT_TRUE(some_taken);
    EXPECT_TRUE(some_refused);
}

// A refused blob is explained by what the driver's reader stopped at.
TEST(DeviceFile, RefusalsGiveTheReadersReason) {
    const Bytes base = CompiledExample("demo-device.json");
    const size_t mapping = 8 + 14 + 8 + 4 + 20 * 36; // mapping word of the demo map
    // Applies one change to a copy of the valid blob. It takes a plain function pointer, so the
    // lambdas passed to it must not capture; they can still use mapping because it is a constant
    // known at compile time.
    const auto changed = [&base](void (*change)(Bytes&)) {
        Bytes blob = base;
        change(blob);
        return blob;
    };
    // The lengths sit on the boundaries: 21 is one byte short of the 8 + 14 bytes of header and
    // property, 22 leaves nothing after them, and mapping + 2 cuts the map's first word in half.
    // Likewise 65536 areas is one more than the limit.
    const std::pair<Bytes, std::string> cases[] = {
        {Bytes(base.begin(), base.begin() + 21),
         "the blob is 21 bytes long; the driver needs at least 22"},
        {Bytes(base.begin(), base.begin() + 22),
         "only 0 bytes are left for the register map; it needs at least 4"},
        {changed([](Bytes& b) { SetU32(b, 4, 1999); }), "version: 1999 is not 2000"},
        {changed([](Bytes& b) { SetU32(b, 0, 100000); }), "property length 100000 exceeds the " +
                                                              std::to_string(base.size() - 8) +
                                                              " bytes after the header"},
        {changed([](Bytes& b) { b[8 + 9] = 2; }), "property.crc_order: 2 is not 0 or 1"},
        {changed([](Bytes& b) { b[8 + 4] = 4; }), "property.word_format: 4 is not 0 or 1"},
        {changed([](Bytes& b) { b[8 + 5] = 4; }), "property.dword_format: 4 is not 0 to 3"},
        {changed([](Bytes& b) { b[8 + 6] = 0xFF; }), "property.float_format: 255 is not 0 to 3"},
        {Bytes(base.begin(), base.begin() + static_cast<long>(mapping) + 2),
         "only 2 bytes are left for the register map; it needs at least 4"},
        {changed([](Bytes& b) { SetU32(b, mapping + 4, 65536); }),
         "mapping: 65536 areas is more than the 65535 a list may hold"},
    };
    for (const auto& [blob, reason] : cases) {
        // The reason comes from the tools' own reading of the blob, so the driver is asked as
        // well, to show that it refuses the same bytes.
        EXPECT_EQ(fieldlink_tools::DriverRejection(blob), reason);
        EXPECT_EQ(DriverAnswer(blob), 3004) << reason;
    }
    DeviceModel device;
    std::string error;
    ASSERT_TRUE(fieldlink_tools::LoadDeviceFile(ExampleDir() + "demo-device.json", device, error));
    // A count inside an area must be reported with that area's number, unlike the count of areas
    // tested above.
    device.areas[4].rule_count = 70000;
    const Bytes blob = fieldlink_tools::WriteDeviceBlob(device);
    EXPECT_EQ(fieldlink_tools::DriverRejection(blob),
              "area 4: mapping: 70000 rules is more than the 65535 a list may hold");
    EXPECT_EQ(DriverAnswer(blob), 3004);
}

TEST(DeviceFile, UnusualFieldsSurviveTheRoundTrip) {
    // The ratio is given as the bits of a NaN with a payload, which a JSON number cannot express.
    // The channel names area 4 though the map has one area, something an ordinary channel is
    // refused for, so it is marked unchecked.
    const Json json = Json::parse(R"({
      "property": {"station": 3, "unused": 9, "extra": "01 02 03"},
      "gap": 7, "channel_word": 8, "mapping_word": 9,
      "areas": [{"name": "HR", "first_text": "a", "third_text": "b", "fourth_text": "c",
                 "read_code": 3, "write_code": 16, "max_block": 10, "address_step": 2,
                 "ranges": [{"virtual_start": 0, "virtual_end": 9, "physical_start": 100}],
                 "rules": [{"first_address": 0, "last_address": 9, "ratio": "0x7FF8000000000001",
                            "offset": -3, "round_mode": 7, "area_kind": 9, "reserved": 5}]}],
      "channels": [{"area": 4, "address": 1, "physical_address": 2, "type": 77, "index": 9,
                    "span": 3, "access": 5, "referenced": 2, "unchecked": true}],
      "trailer": "AA BB"
    })");
    DeviceModel device;
    std::string error;
    ASSERT_TRUE(fieldlink_tools::ReadDeviceJson(json, device, error)) << error;
    const Bytes blob = fieldlink_tools::WriteDeviceBlob(device);
    EXPECT_EQ(DriverAnswer(blob), 0);
    // The round trip compares bytes, so the NaN ratio does not get in the way, though a NaN is not
    // equal to itself as a number.
    ExpectRoundTrip(blob);
}

} // namespace
} // namespace fieldlink_e2e
