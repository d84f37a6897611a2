#pragma once
// The whole numbers the machines' command lines take (frames a second, scales).
#include <cstdint>

// Reads `text` as a whole number from `low` to `high` (0 <= low), decimal digits only, as
// args_whole_number does. Returns true with `value` set, or false (and `value` unchanged) for
// anything else.
bool read_option_number(const char* text, int32_t low, int32_t high, int32_t* value);
