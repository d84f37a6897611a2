#pragma once
// The command line of flyover-import:
//     flyover-import --height FILE [--height FILE...] [--around TRACK [--margin KM]]
//                    [--color FILE] [--sky FILE] [--look alpine|islands|canyon] [--size N]
//                    [--range LO:HI] [--sea H|none] [--edges blend|mirror|none] [--out DIR]
// also as --name=value; --help (or -h) prints the usage, --version the version.
#include <cstddef>
#include <cstdio>
#include <vector>

#include "args/args.h"
#include "import.h"

struct import_args {
    import_options options;
    std::vector<const char*>
        more_height_files;   // the second --height and after (options points here)
    const char* around_file; // --around TRACK, or null
    bool has_margin;         // --margin was given
    const char* out_dir;     // "." unless --out is given
    int help;                // 1 when --help was asked for
    int version;             // 1 when --version was asked for
};

// Reads argv[1..argc-1]. Returns 0 with `out` filled, or 1 with a one-line message (no newline)
// in `message` when an argument is unknown, lacks its value, has a bad value, or --height is
// missing.
int import_parse_args(int argc, const char* const* argv, import_args* out, args_error* error);

void import_print_usage(FILE* stream);
