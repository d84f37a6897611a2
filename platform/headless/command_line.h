#pragma once
// The command line of flyover-headless:
//     flyover-headless SCRIPT
//     flyover-headless -h | --help | --version
#include <cstdio>

enum headless_start : int {
    headless_run = 0,              // `*script` is the script to run
    headless_done = 1,             // --help or --version was printed: exit 0
    headless_bad_command_line = 2, // the usage went to `err`: exit 2
};

// Reads argv[1..argc-1]. --help (or -h) prints the usage with every key name of the scripts
// to `out`, --version prints the program's version to `out`.
headless_start headless_read_command_line(int argc, char** argv, const char** script,
                                          std::FILE* out, std::FILE* err);

// The usage text, with every key name of the scripts.
void headless_print_usage(std::FILE* stream);
