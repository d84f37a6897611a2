// flyover-import: writes the user's own terrain for the viewer into a directory.
#include <cstdio>
#include <ctime>

#include <unistd.h>

#include "files/safe_file.h"
#include "files/std_streams.h"
#include "import.h"
#include "import_args.h"
#include "landscape_files.h"

namespace {

// A progress line on a terminal, shown once an import has taken more than half a second (large
// inputs) and rewritten in place; wiped before the summary.
struct progress_line {
    timespec start;
    bool shown;
};

double seconds_since(const timespec& t) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - t.tv_sec) + (now.tv_nsec - t.tv_nsec) * 1e-9;
}

void show_progress(const char* stage, int percent, void* user) {
    progress_line* line = static_cast<progress_line*>(user);
    if (!line->shown && seconds_since(line->start) < 0.5) return;
    line->shown = true;
    if (percent < 0)
        std::fprintf(stderr, "\rflyover-import: %s...\033[K", stage);
    else
        std::fprintf(stderr, "\rflyover-import: %s %d%%\033[K", stage, percent);
    std::fflush(stderr);
}

int run(int argc, char** argv) {
    import_args args;
    char message[512];
    if (import_parse_args(argc, argv, &args, message, sizeof message) != 0) {
        std::fprintf(stderr, "flyover-import: %s\n", message);
        return 2;
    }
    if (args.help) {
        import_print_usage(stdout);
        return 0;
    }
    if (args.version) {
        std::printf("flyover-import %s\n", FLYOVER_VERSION);
        return 0;
    }
    progress_line line{};
    clock_gettime(CLOCK_MONOTONIC, &line.start);
    if (isatty(STDERR_FILENO)) {
        args.options.progress = show_progress;
        args.options.progress_user = &line;
    }
    mapgen_result maps;
    import_summary s;
    const int made = import_make(args.options, &maps, &s, message, sizeof message);
    if (line.shown) std::fprintf(stderr, "\r\033[K");
    if (made != import_ok) {
        std::fprintf(stderr, "flyover-import: %s\n",
                     made == import_no_memory ? "not enough memory for maps of that size"
                                              : message);
        return 2;
    }
    landscape_failure failure{};
    const int written = mapgen_write(maps, args.out_dir, &failure);
    mapgen_free(&maps);
    if (written != mapgen_ok) {
        std::fprintf(stderr, "flyover-import: %s\n", landscape_failure_message(failure).c_str());
        return 2;
    }
    const char* unit = s.unit[0] ? s.unit : "units";
    char water[32] = "";
    if (args.options.has_sea) std::snprintf(water, sizeof water, ", %d%% water", s.water_percent);
    std::printf(
        "%s (%d x %d): %d x %d maps, heights %g..%g %s as 0..255%s, colours %s, sky %s, "
        "%d palette entries: SKY.PCX, ALTITUDE.PCX, COLOR.PCX in %s\n",
        args.options.height_file, s.source_width, s.source_height, s.size, s.size, s.low, s.high,
        unit, water,
        args.options.color_file ? args.options.color_file : mapgen_preset_name(args.options.look),
        args.options.sky_file ? args.options.sky_file : mapgen_preset_name(args.options.look),
        s.palette_used, args.out_dir);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    guard_standard_streams();
    // A signal while the files are written leaves the folder as it was.
    signal_cleanup_install();
    // The files are written; a summary that cannot be printed still fails the run.
    return finish_standard_output("flyover-import", run(argc, argv), 2);
}
