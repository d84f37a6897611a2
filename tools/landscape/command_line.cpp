// One argument of a tool's command line.
#include "command_line.h"

#include <cstdio>
#include <cstring>

// Tests the word against the help and version flags first, then against each name in order, and
// moves *i only when the value is the next word, so *i ends on the last word used.
argument_kind read_argument(int argc, const char* const* argv, int* i, const char* const* names,
                            int count, int* which, const char** value, char* message,
                            size_t message_size) {
    const char* arg = argv[*i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) return argument_help;
    if (std::strcmp(arg, "--version") == 0) return argument_version;
    for (int k = 0; k < count; ++k) {
        const size_t len = std::strlen(names[k]);
        if (std::strncmp(arg, names[k], len) != 0) continue;
        if (arg[len] == '=') {
            *which = k;
            *value = arg + len + 1;
            return argument_option;
        }
        // A word that merely begins with this name, as --sizes does with --size, is no match; a
        // later name may still fit.
        if (arg[len] != '\0') continue;
        if (*i + 1 >= argc) {
            std::snprintf(message, message_size, "option %s needs a value", names[k]);
            return argument_no_value;
        }
        *which = k;
        *value = argv[++*i];
        // The value is taken as it stands, even if it is empty or starts with a dash.
        return argument_option;
    }
    std::snprintf(message, message_size, "unknown argument \"%s\" (see --help)", arg);
    return argument_unknown;
}
