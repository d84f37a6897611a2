// flyover-import: writes the user's own terrain for the viewer into a directory.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include "files/safe_file.h"
#include "files/std_streams.h"
#include "import.h"
#include "import_args.h"
#include "landscape_files.h"
#include "precise_files.h"
#include "raster_source.h"
#include "track_reader.h"

namespace {

// Set while the import runs: a library that ends the process from within (libgomp when it
// cannot start a thread exits with status 1) ends it with status 2 instead, as every failure
// of the import does, after its own one line.
volatile bool importing = false;

void exit_from_a_library() {
    if (importing) _exit(2);
}

// libgomp (behind libimagequant) starts as many threads as there are processors and ends the
// process when it cannot. Starts that many here first, and tells it to use no more than could
// be started (down to none besides this one).
std::mutex hold_threads;
void* wait_for_release(void*) {
    std::lock_guard<std::mutex> wait(hold_threads);
    return nullptr;
}

template <typename function> function library_function(const char* name) {
    void* found = dlsym(RTLD_DEFAULT, name);
    function f = nullptr;
    static_assert(sizeof f == sizeof found);
    if (found) std::memcpy(&f, &found, sizeof f);
    return f;
}

void fit_threads_to_the_limits() {
    auto max_threads = library_function<int (*)()>("omp_get_max_threads");
    auto set_threads = library_function<void (*)(int)>("omp_set_num_threads");
    if (!max_threads || !set_threads) return;
    const int wanted = max_threads();
    std::vector<pthread_t> started;
    hold_threads.lock();
    for (int i = 1; i < wanted; ++i) {
        pthread_t t;
        if (pthread_create(&t, nullptr, wait_for_release, nullptr) != 0) break;
        started.push_back(t);
    }
    hold_threads.unlock();
    for (const pthread_t t : started) pthread_join(t, nullptr);
    if (static_cast<int>(started.size()) + 1 < wanted)
        set_threads(static_cast<int>(started.size()) + 1);
}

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

// The files an import writes (or removes, as an older landscape's) in its folder.
const char* const written_names[] = {"SKY.PCX",
                                     "ALTITUDE.PCX",
                                     "COLOR.PCX",
                                     precise_file_names[0],
                                     precise_file_names[1],
                                     precise_file_names[2],
                                     landscape_side_names[0],
                                     landscape_side_names[1],
                                     landscape_side_names[2]};

// An input that one of the outputs would replace (the same file, by its device and inode, also
// through links): one line and true. Looked at before any work, so nothing changes.
bool refuses_inputs_as_outputs(const import_args& args) {
    struct input {
        const char* file;
        const char* what;
    };
    std::vector<input> inputs = {{args.options.height_file, "the height map (--height)"},
                                 {args.options.color_file, "the colour picture (--color)"},
                                 {args.options.sky_file, "the sky picture (--sky)"},
                                 {args.around_file, "the route (--around)"}};
    for (const char* more : args.more_height_files)
        inputs.push_back({more, "a height map (--height)"});
    for (const char* name : written_names) {
        const std::string output = std::string(args.out_dir) + "/" + name;
        for (const input& in : inputs) {
            if (!in.file || !safe_file_same(output.c_str(), in.file)) continue;
            std::fprintf(stderr,
                         "flyover-import: \"%s\" would be written over \"%s\", %s: "
                         "flyover-import does not write over its own inputs\n",
                         output.c_str(), in.file, in.what);
            return true;
        }
    }
    return false;
}

int run(int argc, char** argv) {
    import_args args;
    char message[512];
    args_error error{message, sizeof message};
    if (import_parse_args(argc, argv, &args, &error) != 0) {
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
    if (refuses_inputs_as_outputs(args)) return 2;
    // The route to cut the heights to: its points' places.
    track route;
    std::vector<double> latitudes, longitudes;
    if (args.around_file) {
        char why[400];
        if (track_read(args.around_file, &route, why, sizeof why) != track_ok) {
            std::fprintf(stderr, "flyover-import: \"%s\": %s\n", args.around_file, why);
            return 2;
        }
        for (const track_point& p : route.points) {
            latitudes.push_back(p.latitude);
            longitudes.push_back(p.longitude);
        }
        route.points.clear();
        route.points.shrink_to_fit();
        args.options.around_latitudes = latitudes.data();
        args.options.around_longitudes = longitudes.data();
        args.options.around_count = latitudes.size();
    }
    progress_line line{};
    clock_gettime(CLOCK_MONOTONIC, &line.start);
    if (isatty(STDERR_FILENO)) {
        args.options.progress = show_progress;
        args.options.progress_user = &line;
    }
    fit_threads_to_the_limits();
    import_result maps;
    import_summary s;
    importing = true;
    const int made = import_make(args.options, &maps, &s, message, sizeof message);
    importing = false;
    if (line.shown) std::fprintf(stderr, "\r\033[K");
    if (made != import_ok) {
        std::fprintf(stderr, "flyover-import: %s\n",
                     made == import_no_memory ? "not enough memory for maps of that size"
                                              : message);
        return 2;
    }
    landscape_failure failure{};
    std::string names;
    const int written = import_write(maps, args.out_dir, &failure, &names);
    import_free(&maps);
    if (written != mapgen_ok) {
        std::fprintf(stderr, "flyover-import: %s\n", landscape_failure_message(failure).c_str());
        return 2;
    }
    const char* unit = s.unit[0] ? s.unit : "units";
    const char* from =
        s.heights_from == raster_rgb_luminance       ? " (the luminance of its RGB colours)"
        : s.heights_from == raster_palette_luminance ? " (the luminance of its palette colours)"
                                                     : "";
    char water[96] = ", no water";
    if (s.water != import_no_water)
        std::snprintf(water, sizeof water, ", %d%% water (at or below %g %s%s)", s.water_percent,
                      s.sea, unit, s.water == import_water_sea_zero ? ", sea level" : "");
    char source[600];
    if (args.more_height_files.empty())
        std::snprintf(source, sizeof source, "%s", args.options.height_file);
    else
        std::snprintf(source, sizeof source, "%s and %d more joined", args.options.height_file,
                      static_cast<int>(args.more_height_files.size()));
    if (args.around_file) {
        const size_t at = std::strlen(source);
        std::snprintf(source + at, sizeof source - at, " around %s (%g km)", args.around_file,
                      args.options.margin_km);
    }
    std::printf(
        "%s (%d x %d): %d x %d maps%s, heights %g..%g %s as 0..255%s%s, colours %s, sky %s%s, "
        "%d palette entries: %s in %s\n",
        source, s.source_width, s.source_height, s.size, s.size,
        s.edges_mirrored_for_walls
            ? " (mirrored: the opposite edges lie too far apart in height to be blended)"
            : "",
        s.low, s.high, unit, from, water,
        args.options.color_file ? args.options.color_file : mapgen_preset_name(args.options.look),
        args.options.sky_file ? args.options.sky_file : mapgen_preset_name(args.options.look),
        s.sky_crossfaded ? " (its edges did not meet: cross-faded, the seam behind the first view)"
                         : "",
        s.palette_used, names.c_str(), args.out_dir);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    guard_standard_streams();
    // A signal while the files are written leaves the folder as it was: taken on a thread of
    // its own, since libimagequant's OpenMP threads would take it anywhere, even in the middle
    // of the commit.
    signal_cleanup_install_thread();
    std::atexit(exit_from_a_library);
    // The files are written; a summary that cannot be printed still fails the run.
    int status = 2;
    try {
        status = run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "flyover-import: not enough memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "flyover-import: %s\n", e.what());
    }
    return finish_standard_output("flyover-import", status, 2);
}
