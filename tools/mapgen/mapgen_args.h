#pragma once
// The command line of flyover-mapgen:
//     flyover-mapgen [--preset NAME] [--seed N] [--size N] [--out DIR]
// also as --name=value; --help (or -h) prints the usage, --version the version.
#include "args/args.h"
#include "mapgen.h"

struct mapgen_args {
    mapgen_options options;
    const char* out_dir; // "." unless --out is given
    int help;            // 1 when --help was asked for
    int version;         // 1 when --version was asked for
};

// Reads argv[1..argc-1] (args/args.h). Returns 0 with `out` filled, or 1 with a one-line message
// (no newline) in `error` when an argument is unknown, lacks its value, or has a bad value.
int mapgen_parse_args(int argc, const char* const* argv, mapgen_args* out, args_error* error);

// The usage text for --help, with the list of presets.
void mapgen_print_usage(void* stream); // a FILE*
