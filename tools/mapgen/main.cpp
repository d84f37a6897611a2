// flyover-mapgen: writes a generated landscape for the viewer into a directory.
#include <cstdio>
#include <new>

#include <unistd.h>

#include "files/safe_file.h"
#include "files/std_streams.h"
#include "landscape_files.h"
#include "mapgen.h"
#include "mapgen_args.h"

namespace {
constexpr int failure_status = 2;

// What the progress line says before the step, e.g. "alpine, 8192 x 8192".
char progress_title[96];

// One line on standard error, rewritten in place as the steps go by and cleared at the end.
void show_progress(int done, int total, const char* next) {
    if (next != nullptr) {
        std::fprintf(stderr, "\rflyover-mapgen: %s: step %d of %d, %s ...\033[K", progress_title,
                     done + 1, total + 1, next);
    } else {
        std::fprintf(stderr, "\rflyover-mapgen: %s: step %d of %d, writing the files ...\033[K",
                     progress_title, total + 1, total + 1);
    }
    std::fflush(stderr);
}

void clear_progress() {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

int run(int argc, char** argv) {
    mapgen_args args;
    char message[256];
    args_error error{message, sizeof message};
    if (mapgen_parse_args(argc, argv, &args, &error) != 0) {
        std::fprintf(stderr, "flyover-mapgen: %s\n", message);
        return failure_status;
    }
    if (args.help) {
        mapgen_print_usage(stdout);
        return 0;
    }
    if (args.version) {
        std::printf("flyover-mapgen %s\n", FLYOVER_VERSION);
        return 0;
    }
    // The progress line only where a person watches: on a terminal, never into a file or pipe.
    const bool progress = isatty(STDERR_FILENO) == 1;
    std::snprintf(progress_title, sizeof progress_title, "%s, %d x %d",
                  mapgen_preset_name(args.options.preset), args.options.size, args.options.size);
    mapgen_result maps;
    const int made = mapgen_make(args.options, &maps, progress ? show_progress : nullptr);
    if (progress && made != mapgen_ok) clear_progress();
    if (made == mapgen_no_memory) {
        std::fprintf(
            stderr,
            "flyover-mapgen: not enough memory for maps of %d x %d (they need about "
            "%llu MB)\n",
            args.options.size, args.options.size,
            static_cast<unsigned long long>(mapgen_memory_needed(args.options.size) >> 20));
        return failure_status;
    }
    if (made != mapgen_ok) {
        std::fprintf(stderr, "flyover-mapgen: bad options\n");
        return failure_status;
    }
    landscape_failure failure{};
    const int written = mapgen_write(maps, args.out_dir, &failure);
    const char* names = mapgen_file_names(maps);
    mapgen_free(&maps);
    if (progress) clear_progress();
    if (written != mapgen_ok) {
        std::fprintf(stderr, "flyover-mapgen: %s\n", landscape_failure_message(failure).c_str());
        return failure_status;
    }
    std::printf("%s, seed %llu, %d x %d: %s in %s\n", mapgen_preset_name(args.options.preset),
                static_cast<unsigned long long>(args.options.seed), args.options.size,
                args.options.size, names, args.out_dir);
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    guard_standard_streams();
    // A signal while the files are written leaves the folder as it was.
    signal_cleanup_install();
    int status = failure_status;
    try {
        status = run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "flyover-mapgen: not enough memory\n");
        return failure_status;
    }
    // The files are written; a summary (or usage) that cannot be printed still fails the run.
    return finish_standard_output("flyover-mapgen", status, failure_status);
}
