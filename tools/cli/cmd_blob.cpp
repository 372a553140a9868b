/*
 * Converts between a device file in JSON and the binary configuration blob, as the two subcommands
 * decode and encode. AddBlobCommand ties each subcommand to an options object of its own, and the
 * callback puts the result of Decode or Encode into exit_code. Decode reads bytes, turns them into
 * a DeviceModel and prints that as JSON; Encode goes the other way and ends in a file or on
 * standard output. Failures in either direction end with kExitUsage.
 */
#include <unistd.h>

#include "tools/cli/cli_common.h"
#include "tools/devicefile/device_file.h"

namespace fieldlink_cli {

namespace {

// Decode uses input alone; output, force and strict matter to Encode.
struct BlobOptions {
    std::string input;
    std::string output;
    bool force = false;
    bool strict = false;
};

// A device file handed to decode: JSON text starts with '{' after blanks,
// a blob with its version word.
bool LooksLikeJson(const fieldlink_tools::Bytes& bytes) {
    // The four blanks JSON allows are skipped and the first other byte decides, so a line break
    // and spaces before '{' still count as JSON.
    for (unsigned char c : bytes) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            return c == '{';
        }
    }
    // An empty or all-blank input is not taken for JSON and goes on to DecodeBlob.
    return false;
}

int Decode(const BlobOptions& options) {
    fieldlink_tools::Bytes blob;
    std::string error;
    if (!fieldlink_tools::ReadFileBytes(options.input, blob, error)) {
        Complain(error);
        return kExitUsage;
    }
    if (LooksLikeJson(blob)) {
        Complain(options.input + ": this is a device file; use blob encode");
        return kExitUsage;
    }
    fieldlink_tools::DeviceModel device;
    std::vector<std::string> warnings;
    if (!fieldlink_tools::DecodeBlob(blob, device, error, &warnings)) {
        Complain(options.input + ": " + error);
        return kExitUsage;
    }
    // Warnings do not stop the conversion: the JSON still follows and the status is 0.
    for (const auto& warning : warnings) {
        Complain("warning: " + options.input + ": " + warning);
    }
    std::printf("%s\n", fieldlink_tools::DeviceToJson(device).dump(2).c_str());
    return 0;
}

int Encode(const BlobOptions& options) {
    fieldlink_tools::DeviceModel device;
    if (!LoadDevice(options.input, device, options.strict)) {
        return kExitUsage;
    }
    const fieldlink_tools::Bytes blob = fieldlink_tools::WriteDeviceBlob(device);
    if (!options.output.empty()) {
        std::string error;
        if (!fieldlink_tools::WriteFileBytes(options.output, blob, options.force, error)) {
            Complain(error);
            return kExitUsage;
        }
        return kExitDone;
    }
    // With -o the function has already returned, so this refuses just the case where raw bytes
    // would land on a terminal; a pipe or a redirected file passes.
    if (isatty(STDOUT_FILENO) != 0) {
        Complain("the blob is binary: give -o FILE or redirect the output");
        return kExitUsage;
    }
    // With an item size of 1 fwrite returns a byte count, so a short write shows as a count below
    // blob.size().
    return std::fwrite(blob.data(), 1, blob.size(), stdout) == blob.size() ? kExitDone : kExitUsage;
}

} // namespace

void AddBlobCommand(CLI::App& app, int& exit_code) {
    CLI::App* blob = app.add_subcommand(
        "blob", "Turn a device file into the configuration blob the host hands the driver, and "
                "back.");
    const std::string blob_about =
        "The host configures the driver with one block of bytes, the configuration blob. "
        "'encode' compiles a device file into it; 'decode' prints any blob as a device file. "
        "Decoding a blob and encoding the result gives the same bytes. A blob the driver would "
        "reject (InitDevice answers 3004) is reported with the driver's reason.";
    blob->footer(blob_about);
    blob->require_subcommand(1);

    // The callback holds a copy of the shared pointer, so the options outlive this function;
    // exit_code is held by reference and must outlive the parsing.
    auto decode_options = std::make_shared<BlobOptions>();
    CLI::App* decode = blob->add_subcommand("decode", "Print a blob as a device file (JSON).");
    decode->add_option("blob", decode_options->input, "blob file")
        ->required()
        ->check(CLI::ExistingFile);
    decode->footer("Example:\n  fieldlink blob decode pump.bin > pump.json");
    decode->callback([decode_options, &exit_code] { exit_code = Decode(*decode_options); });

    auto encode_options = std::make_shared<BlobOptions>();
    CLI::App* encode = blob->add_subcommand("encode", "Compile a device file into its blob.");
    encode->add_option("device", encode_options->input, "device file (JSON)")
        ->required()
        ->check(CLI::ExistingFile);
    encode->add_option("-o,--output", encode_options->output,
                       "blob file to write (default: standard output); an existing file is "
                       "kept unless --force, a symbolic link is never written through");
    encode->add_flag("--force", encode_options->force, "replace the -o file when it exists");
    AddStrictOption(*encode, encode_options->strict);
    encode->footer("Example:\n  fieldlink blob encode pump.json -o pump.bin");
    encode->callback([encode_options, &exit_code] { exit_code = Encode(*encode_options); });
}

} // namespace fieldlink_cli
