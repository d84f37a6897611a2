// The machines' whole numbers, read as every program reads them (args/args.h).
#include "platform/option_number.h"

#include "args/args.h"

bool read_option_number(const char* text, int32_t low, int32_t high, int32_t* value) {
    return args_whole_number(text, low, high, value);
}
