#pragma once
// Reading flyover-import's command line one argument at a time: --help (or -h), --version, and
// the options that take a value, written "--name value" or "--name=value". The older reader,
// kept for the importer until it reads its line with args/ (args/args.h) as the generator does.
#include <cstddef>

enum argument_kind {
    argument_help,     // --help or -h
    argument_version,  // --version
    argument_option,   // one of the option names: `which` and `value` are set
    argument_unknown,  // none of those: `message` says so
    argument_no_value, // an option name last on the line: `message` says so
};

// Reads argv[*i] and, for "--name value", the value after it (moving *i on to it). `names`
// holds `count` option names with their dashes; `which` receives the index of the one found.
argument_kind read_argument(int argc, const char* const* argv, int* i, const char* const* names,
                            int count, int* which, const char** value, char* message,
                            size_t message_size);
