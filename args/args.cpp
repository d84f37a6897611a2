// The one command-line reader (args.h): options by name with their values, "--", whole numbers
// and the tools' messages for an argument that is none of the options.
#include "args/args.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Walks argv one item at a time: args_start sets the index, and args_next classifies the argument
// there and steps past it, taking a second when an option's value stands apart. A caller may use
// args_value_if between two args_next calls, since both move the same index. Items point into argv
// and copy nothing, so argv must outlive them.
args_reader args_start(int argc, const char* const* argv, int first, args_dash_dash dash_dash) {
    return args_reader{argc, argv, first, dash_dash, false};
}

bool args_next(args_reader* reader, const args_option* options, int option_count, args_item* item) {
    if (reader->next >= reader->argc) return false;
    const char* const arg = reader->argv[reader->next++];
    if (!reader->options_ended && reader->dash_dash == args_dash_dash_ends_options &&
        std::strcmp(arg, "--") == 0) {
        reader->options_ended = true;
        // Recurses at most once, as options_ended now bars this branch; a "--" that ends the line
        // gives false.
        return args_next(reader, options, option_count, item);
    }
    if (reader->options_ended || arg[0] != '-' || arg[1] == '\0') {
        *item = args_item{args_operand, -1, arg, arg};
        return true;
    }
    for (int k = 0; k < option_count; ++k) {
        const size_t length = std::strlen(options[k].name);
        // Only a prefix test: for "--seed", the argument "--seeds" passes here and is turned away
        // below by the character at `length`, so a longer name later in the table can still match.
        if (std::strncmp(arg, options[k].name, length) != 0) continue;
        // "--name=value" (only for the long options), or the name alone.
        if (arg[length] == '=' && arg[1] == '-') {
            *item = args_item{options[k].takes_value ? args_option_found : args_unwanted_value, k,
                              arg, arg + length + 1};
            return true;
        }
        if (arg[length] != '\0') continue;
        if (!options[k].takes_value) {
            *item = args_item{args_option_found, k, arg, nullptr};
            return true;
        }
        // The next argument is taken as the value even when it starts with "-"; only the end of
        // the line counts as missing.
        if (reader->next >= reader->argc) {
            *item = args_item{args_no_value, k, arg, nullptr};
            return true;
        }
        *item = args_item{args_option_found, k, arg, reader->argv[reader->next++]};
        return true;
    }
    const char* const equals = arg[1] == '-' ? std::strchr(arg, '=') : nullptr;
    *item = args_item{args_unknown, -1, arg, equals != nullptr ? equals + 1 : nullptr};
    return true;
}

const char* args_value_if(args_reader* reader, bool (*fits)(const char* text)) {
    if (reader->next >= reader->argc || !fits(reader->argv[reader->next])) return nullptr;
    return reader->argv[reader->next++];
}

bool args_whole_number(const char* text, uint64_t low, uint64_t high, uint64_t* value) {
    if (*text == '\0') return false;
    uint64_t n = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(*c - '0');
        // Tested before multiplying, so n cannot overflow: with high 255 and n 25, digit 5 passes
        // (250 / 10 = 25) and digit 6 fails (249 / 10 = 24).
        if (digit > high || n > (high - digit) / 10) return false; // n * 10 + digit > high
        n = n * 10 + digit;
    }
    if (n < low) return false;
    *value = n;
    return true;
}

bool args_whole_number(const char* text, int32_t low, int32_t high, int32_t* value) {
    // A negative low would become a huge unsigned bound in the casts below.
    if (low < 0 || high < low) return false;
    uint64_t n = 0;
    if (!args_whole_number(text, static_cast<uint64_t>(low), static_cast<uint64_t>(high), &n))
        return false;
    *value = static_cast<int32_t>(n);
    return true;
}

int args_fail(args_error* error, const char* format, ...) {
    va_list list;
    va_start(list, format);
    std::vsnprintf(error->text, error->size, format, list);
    va_end(list);
    return 1;
}

int args_fail_item(args_error* error, const args_item& item, const args_option* options) {
    if (item.kind == args_no_value)
        return args_fail(error, "option %s needs a value", options[item.which].name);
    // An unwanted value lands here too, quoted whole as "--name=value".
    return args_fail(error, "unknown argument \"%s\" (see --help)", item.arg);
}
