/*
 * Converts text between charsets for the coder's string reads and writes, through the converters
 * held in conversions.
 */
#include <cstddef>

#include "coder/datacoder.h"

namespace OrvaDrivers {

int DataCoder::ConvertCode(const char* from_charset, const char* to_charset, char* input,
                           int input_length, char* output, int& output_room) const {
    // Negative lengths are refused before the casts, where -1 would turn into a huge size_t.
    if (input_length < 0 || output_room < 0) {
        return -1;
    }
    size_t room = static_cast<size_t>(output_room);
    const int result = conversions.Convert(from_charset, to_charset, input,
                                           static_cast<size_t>(input_length), output, room);
    output_room = static_cast<int>(room);
    return result;
}

// Encoding 0 ignores in_order, because ReadString swaps the byte pairs of such text itself.
void DataCoder::PrepareStringReads(int string_encoding, bool in_order) {
    const char* device_charset = string_encoding == 0 ? kAsciiCharset
                                 : in_order           ? kUtf16BigCharset
                                                      : kUtf16LittleCharset;
    conversions.Open(device_charset, kHostCharset);
}

} // namespace OrvaDrivers
