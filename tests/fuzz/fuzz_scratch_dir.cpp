/*
 * Creates and enters a uniquely named directory, then stores its path for an exit handler that
 * deletes the tree; a failed step aborts before that handler is registered.
 */
#include "fuzz_scratch_dir.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {
std::string scratch_path;

void remove_scratch_dir() {
    std::error_code error;
    std::filesystem::remove_all(scratch_path, error);
}
} // namespace

void enter_fuzz_scratch_dir() {
    char pattern[] = "/tmp/flyover-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) {
        std::perror("flyover fuzz: scratch directory");
        std::abort();
    }
    scratch_path = pattern;
    std::atexit(remove_scratch_dir);
}
