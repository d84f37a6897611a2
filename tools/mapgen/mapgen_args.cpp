// Command-line options of flyover-mapgen.
#include "mapgen_args.h"

#include <cstdint>
#include <cstdio>

#include "args/args.h"

namespace {
// A seed: a whole decimal number from -2^63 to 2^64 - 1. A negative seed -k is the seed
// 2^64 - k (its 64-bit two's complement), so -1 and 18446744073709551615 are the same seed.
bool parse_seed(const char* s, uint64_t* out) {
    const bool negative = *s == '-';
    uint64_t v = 0;
    // The minus sign is stripped first, so only the size of the number is checked, against a limit
    // that depends on the sign: 2^63 for a negative seed, 2^64 - 1 otherwise. For "-5" v is 5, and
    // the unsigned subtraction 0 - 5 wraps to 18446744073709551611.
    if (!args_whole_number(negative ? s + 1 : s, uint64_t{0},
                           negative ? uint64_t{1} << 63 : UINT64_MAX, &v))
        return false;
    *out = negative ? uint64_t{0} - v : v;
    return true;
}

// The order must match the rows of the options table below, because the parser casts a row's index
// to this enum. A new option goes at the same position in both.
enum option_id { o_help, o_short_help, o_version, o_preset, o_seed, o_size, o_out };
// The flag is true for the options that take a value; only their cases in the parser read it.
constexpr args_option options[] = {
    {"--help", false}, {"-h", false},    {"--version", false}, {"--preset", true},
    {"--seed", true},  {"--size", true}, {"--out", true},
};
constexpr int option_count = static_cast<int>(sizeof options / sizeof options[0]);
} // namespace

// Sets the defaults, then lets every option found overwrite its own field. The first bad argument
// ends the parse with `out` partly filled, so callers use it only after a 0. --help does not stop
// the loop: a bad argument after it still fails the run.
int mapgen_parse_args(int argc, const char* const* argv, mapgen_args* out, args_error* error) {
    // The caller may pass an uninitialised struct, so all four fields are set before the loop,
    // which touches only those named on the command line.
    out->options = mapgen_default_options();
    out->out_dir = ".";
    out->help = 0;
    out->version = 0;
    args_reader reader = args_start(argc, argv, 1, args_dash_dash_refused);
    args_item item;
    while (args_next(&reader, options, option_count, &item)) {
        // Past this line item.which is a row of the options table, which the cast in the switch
        // relies on.
        if (item.kind != args_option_found) return args_fail_item(error, item, options);
        const char* const value = item.value;
        uint64_t number = 0;
        switch (static_cast<option_id>(item.which)) {
        case o_help:
        case o_short_help:
            out->help = 1;
            break;
        case o_version:
            out->version = 1;
            break;
        case o_preset: {
            // The index found here is what is stored; a negative one means no preset has that
            // name.
            const int preset = mapgen_find_preset(value);
            if (preset < 0) return args_fail(error, "unknown preset \"%s\" (see --help)", value);
            out->options.preset = preset;
            break;
        }
        case o_seed:
            if (!parse_seed(value, &number)) {
                return args_fail(error,
                                 "--seed needs a whole number -9223372036854775808.."
                                 "18446744073709551615, not \"%s\"",
                                 value);
            }
            out->options.seed = number;
            break;
        case o_size:
            // The range check comes before the narrowing to int below, so the cast cannot lose
            // digits.
            if (!args_whole_number(value, uint64_t{mapgen_min_size}, uint64_t{mapgen_max_size},
                                   &number)) {
                return args_fail(error, "--size needs a whole number %d..%d, not \"%s\"",
                                 mapgen_min_size, mapgen_max_size, value);
            }
            out->options.size = static_cast<int>(number);
            break;
        case o_out:
            if (*value == '\0') return args_fail(error, "--out needs a directory name");
            // Only the pointer is kept, so the text must outlive `out`; main still reads it for
            // the summary after the maps are written.
            out->out_dir = value;
            break;
        }
    }
    return 0;
}

void mapgen_print_usage(void* stream) {
    FILE* f = static_cast<FILE*>(stream);
    // Taken from the same function as the parser's defaults, so the help text cannot disagree with
    // them.
    const mapgen_options d = mapgen_default_options();
    std::fprintf(f,
                 "usage: flyover-mapgen [--preset NAME] [--seed N] [--size N] [--out DIR]\n"
                 "\n"
                 "Makes a landscape for flyover: SKY.PCX, ALTITUDE.PCX and COLOR.PCX in DIR,\n"
                 "and beside them the same at full precision for the HD picture: HEIGHTS.PNG,\n"
                 "GROUND.PNG and SKY.PNG.\n"
                 "The same options always give the same files, on any machine.\n"
                 "\n"
                 "  --preset NAME  the kind of landscape (default %s):\n",
                 mapgen_preset_name(d.preset));
    // Names are padded to 8 columns to line up the descriptions; a longer name is not cut but
    // pushes its description right.
    for (int i = 0; i < mapgen_preset_count(); ++i) {
        std::fprintf(f, "                   %-8s %s\n", mapgen_preset_name(i),
                     mapgen_preset_about(i));
    }
    // The arguments after the text follow its placeholders in order: seed, smallest, largest and
    // default size. The memory figures are fixed text, while main's error message calls
    // mapgen_memory_needed, so a change in memory use must be carried over here by hand.
    std::fprintf(
        f,
        "  --seed N       which landscape of that kind (default %llu): any 64-bit whole\n"
        "                 number, -9223372036854775808..18446744073709551615; a negative\n"
        "                 seed -K is the seed 2^64 - K, so -1 is 18446744073709551615\n"
        "  --size N       the maps are N x N cells, %d..%d, any N (default %d); they tile\n"
        "                 seamlessly (the viewer shows about 160 cells ahead). Making them\n"
        "                 takes about 48 bytes of memory a cell: 58 MB for 1024, 210 MB for\n"
        "                 2048, 810 MB for 4096, 3.2 GB for 8192 (and over a minute)\n"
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
