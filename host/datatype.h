#pragma once

// Value type of a host database variable or channel.
enum DATATYPE : int {
    DT_UNKNOWN = -2, // what a type query starts from; stays when nothing answers
    DT_INT = 1,
    DT_DOUBLE = 2,
    DT_TEXT = 3,
};
