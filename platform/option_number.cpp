/*
 * Builds the number digit by digit; a sign or space is refused.
 */
#include "platform/option_number.h"

bool read_option_number(const char* text, int32_t low, int32_t high, int32_t* value) {
    if (*text == '\0') return false;
    int64_t n = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
        n = n * 10 + (*c - '0');
        // Tested after each digit, so a long text cannot overflow `n`.
        if (n > high) return false;
    }
    if (n < low) return false;
    *value = static_cast<int32_t>(n);
    return true;
}
