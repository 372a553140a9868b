#include "coder/datacoder.h"
#include "coder/settings_ranges.h"

namespace OrvaDrivers {

// Every setting is checked here once, so that coding a value is a plain table
// lookup: an order outside its range stands for the default one.

void DataCoder::SetWordOrder(datafmt order) {
    word_order = IsWordOrder(order) ? order : default_word_order;
}

void DataCoder::SetDwordOrder(datafmt order) {
    dword_order = IsFourByteOrder(order) ? order : default_dword_order;
}

void DataCoder::SetFloatOrder(datafmt order) {
    float_order = IsFourByteOrder(order) ? order : default_float_order;
}

void DataCoder::SetDirection(direction side) {
    cur_direction = IsDirection(side) ? side : default_direction;
}

} // namespace OrvaDrivers
