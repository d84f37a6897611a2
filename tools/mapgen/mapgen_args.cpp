// Command-line options of flyover-mapgen.
#include "mapgen_args.h"

#include "command_line.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

// A whole decimal number without sign that fits in 64 bits.
static bool parse_number(const char* s, uint64_t* out) {
    // Without this test an empty string would pass the loop and count as 0. A lone "-" given as a
    // seed arrives here as an empty string.
    if (*s == '\0') return false;
    uint64_t v = 0;
    for (; *s; ++s) {
        if (*s < '0' || *s > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(*s - '0');
        // Tests for overflow before multiplying. After 1844674407370955161 a digit 5 still fits
        // and gives 2^64 - 1, while a digit 6 lowers the limit to 1844674407370955160 and is
        // refused.
        if (v > (UINT64_MAX - digit) / 10) return false;
        v = v * 10 + digit;
    }
    *out = v;
    return true;
}

// A seed: a whole decimal number from -2^63 to 2^64 - 1. A negative seed -k is the seed
// 2^64 - k (its 64-bit two's complement), so -1 and 18446744073709551615 are the same seed.
static bool parse_seed(const char* s, uint64_t* out) {
    const bool negative = *s == '-';
    uint64_t v = 0;
    // The minus sign is skipped here, and parse_number refuses a second one, so "--5" is not a
    // number.
    if (!parse_number(negative ? s + 1 : s, &v)) return false;
    // The magnitude may reach 2^63 itself, which negates to -2^63; 9223372036854775809 after a
    // minus is refused.
    if (negative && v > (uint64_t{1} << 63)) return false;
    *out = negative ? uint64_t{0} - v : v;
    return true;
}

// Fills in the defaults first, then lets the arguments overwrite them from left to right, so a
// repeated option keeps its last value. Parsing stops at the first bad argument, with `out` partly
// filled.
int mapgen_parse_args(int argc, const char* const* argv, mapgen_args* out, char* message,
                      size_t message_size) {
    out->options = mapgen_default_options();
    out->out_dir = ".";
    out->help = 0;
    out->version = 0;
    // The position in this list is the number tested in the switch on `which` below: 0 preset, 1
    // seed, 2 size, and --out in the default branch. A new name needs its own case and a higher
    // count in the read_argument call.
    static const char* const names[] = {"--preset", "--seed", "--size", "--out"};
    for (int i = 1; i < argc; ++i) {
        int which = -1;
        const char* value = nullptr;
        switch (read_argument(argc, argv, &i, names, 4, &which, &value, message, message_size)) {
        case argument_help:
            out->help = 1;
            // Goes on with the next argument, so a bad argument after --help still makes the call
            // fail.
            continue;
        case argument_version:
            out->version = 1;
            continue;
        case argument_option:
            // Leaves just this switch; the value is handled by the next one.
            break;
        default:
            // `message` is not written here: read_argument was given the buffer for its own
            // errors.
            return 1;
        }
        uint64_t number = 0;
        switch (which) {
        case 0: {
            const int preset = mapgen_find_preset(value);
            if (preset < 0) {
                std::snprintf(message, message_size, "unknown preset \"%s\" (see --help)", value);
                return 1;
            }
            out->options.preset = preset;
            break;
        }
        case 1:
            if (!parse_seed(value, &number)) {
                std::snprintf(message, message_size,
                              "--seed needs a whole number -9223372036854775808.."
                              "18446744073709551615, not \"%s\"",
                              value);
                return 1;
            }
            out->options.seed = number;
            break;
        case 2:
            // The range is checked in 64 bits before the cast to int. 4294967312, which is 2^32 +
            // 16, is therefore refused and not cut down to 16.
            if (!parse_number(value, &number) || number < mapgen_min_size ||
                number > mapgen_max_size) {
                std::snprintf(message, message_size,
                              "--size needs a whole number %d..%d, not \"%s\"", mapgen_min_size,
                              mapgen_max_size, value);
                return 1;
            }
            out->options.size = static_cast<int>(number);
            break;
        default:
            if (*value == '\0') {
                std::snprintf(message, message_size, "--out needs a directory name");
                return 1;
            }
            // Keeps the pointer without copying the text, so the string must outlive `out`.
            out->out_dir = value;
            break;
        }
    }
    return 0;
}

void mapgen_print_usage(void* stream) {
    FILE* f = static_cast<FILE*>(stream);
    // Defaults, limits and preset names in the text are read from the program, so they follow
    // changes there.
    const mapgen_options d = mapgen_default_options();
    std::fprintf(f,
                 "usage: flyover-mapgen [--preset NAME] [--seed N] [--size N] [--out DIR]\n"
                 "\n"
                 "Makes a landscape for flyover: SKY.PCX, ALTITUDE.PCX and COLOR.PCX in DIR.\n"
                 "The same options always give the same files, on any machine.\n"
                 "\n"
                 "  --preset NAME  the kind of landscape (default %s):\n",
                 mapgen_preset_name(d.preset));
    for (int i = 0; i < mapgen_preset_count(); ++i) {
        std::fprintf(f, "                   %-8s %s\n", mapgen_preset_name(i),
                     mapgen_preset_about(i));
    }
    // The memory figures are plain text and must be edited by hand when mapgen_memory_needed
    // changes. For 1024 it gives 42 x 1048576 bytes plus 8 MB, which is 50 MB.
    std::fprintf(
        f,
        "  --seed N       which landscape of that kind (default %llu): any 64-bit whole\n"
        "                 number, -9223372036854775808..18446744073709551615; a negative\n"
        "                 seed -K is the seed 2^64 - K, so -1 is 18446744073709551615\n"
        "  --size N       the maps are N x N cells, %d..%d, any N (default %d); they tile\n"
        "                 seamlessly (the viewer shows about 160 cells ahead). Making them\n"
        "                 takes about 42 bytes of memory a cell: 50 MB for 1024, 180 MB for\n"
        "                 2048, 680 MB for 4096, 2.7 GB for 8192 (and over a minute)\n"
        "  --out DIR      the directory to write into, made if missing (default .)\n"
        "  -h, --help     this text\n"
        "  --version      the version of flyover\n"
        "\n"
        "While it works, a progress line goes to standard error when that is a terminal.\n"
        "\n"
        "Exit status: 0 when the three files are written, 2 for a bad argument, too little\n"
        "memory, or when the files cannot be written (then the folder keeps the files it had,\n"
        "and a folder that --out made is removed again; a signal does the same) or the summary\n"
        "cannot be printed (the files are written then).\n",
        static_cast<unsigned long long>(d.seed), mapgen_min_size, mapgen_max_size, d.size);
}
