/*
 * Decides at process exit whether to print a hint about missing image files. The two public
 * functions only record state and register the handler; the files are looked up in the folder that
 * is current at exit.
 */
#include "platform/landscape_hint.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Keeps the caller's pointer, not a copy, so that text must live until exit.
const char* program_name = "flyover";
bool reached_graphics = false;

bool exists(const char* name) {
    struct stat info {};
    return stat(name, &info) == 0;
}

void hint() {
    if (reached_graphics) return;
    if (exists("SKY.PCX") && exists("ALTITUDE.PCX") && exists("COLOR.PCX")) return;
    char folder[PATH_MAX];
    if (getcwd(folder, sizeof folder) == nullptr) folder[0] = '\0';
    // The program's own messages come first.
    std::fflush(stdout);
    std::fprintf(stderr,
                 "%s: no landscape in %s (it needs SKY.PCX, ALTITUDE.PCX and COLOR.PCX): make one "
                 "with \"flyover-mapgen --out DIR\", or run ./run.sh in flyover's source folder\n",
                 program_name, folder);
}
} // namespace

void machine_hint_missing_landscape_at_exit(const char* program) {
    program_name = program;
    std::atexit(hint);
}

void machine_note_graphics_mode() {
    reached_graphics = true;
}
