#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "coder/datacoder.h"

namespace OrvaDrivers {

// output_room comes back as the room still free; characters the conversion
// dropped or could not take count as an error.
int DataCoder::ConvertCode(const char* from_charset, const char* to_charset, char* input,
                           int input_length, char* output, int& output_room) const {
    if (input_length < 0 || output_room < 0) {
        return -1;
    }
    iconv_t conversion = iconv_open(to_charset, from_charset);
    if (reinterpret_cast<intptr_t>(conversion) == -1) {
        return -1;
    }
    std::memset(output, 0, static_cast<size_t>(output_room));
    char* in = input;
    size_t in_left = static_cast<size_t>(input_length);
    char* out = output;
    size_t out_left = static_cast<size_t>(output_room);
    const size_t converted = iconv(conversion, &in, &in_left, &out, &out_left);
    iconv_close(conversion);
    output_room = static_cast<int>(out_left);
    return converted == static_cast<size_t>(-1) ? -1 : 0;
}

} // namespace OrvaDrivers
