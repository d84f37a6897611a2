/*
 * Turns parsed arguments into a video that is built under a temporary name and committed to its
 * real one only once all frames are encoded and the container is closed. run_tour checks the
 * inputs, enters the landscape's folder and plans route, timing and cameras; its loop then has
 * tour_draw_frame fill one hd_frame after another and hands each to the encoder, through
 * convert_band when the encoder takes YUV. The signal handler only stores a number, which run_tour
 * polls between stages and before each frame. Output names must be made absolute before the chdir,
 * and once the writer is open, failures leave through one lambda that undoes things in order.
 */
#include "tour/tour_run.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <png.h>

#include "assets/asset_set.h"
#include "assets/precise_maps.h"
#include "files/safe_file.h"
#include "render/hd/hd_landscape_files.h"
#include "render/tables.h"
#include "tools/track/track_reader.h"
#include "tour/band_workers.h"
#include "tour/frame_encoder.h"
#include "tour/frame_yuv.h"
#include "tour/profile_text.h"
#include "tour/tour_camera.h"
#include "video/video_export.h"

namespace {

// Returned by the checks and planning that come before the renderer starts; from hd_begin on, a
// failure returns status_not_written.
constexpr int status_bad_input = 2;
constexpr int status_not_written = 3;

// Zero means no signal so far, since signal numbers start at 1. A later signal overwrites an
// earlier one, so the message names the latest.
std::atomic<int> stop_signal{0};

// Only stores the number: printing, freeing or removing files is not allowed in a handler, so
// run_tour does that when it next polls.
void on_signal(int signal) {
    stop_signal.store(signal);
}

// Resolves against the folder the process is in at the call: from "/data", "out/a.mp4" gives
// "/data/out/a.mp4". It joins text only, so ".." and links stay in the path, and the path comes
// back as given if getcwd fails.
std::string absolute(const char* path) {
    if (path[0] == '/') return path;
    char here[4096];
    if (!getcwd(here, sizeof here)) return path;
    return std::string(here) + "/" + path;
}

// Goes by the ending alone, ignoring case: "A.WEBM" is WebM, and a name with another ending or
// none is MP4. The length tests keep the pointer from starting before the name.
video_kind kind_of(const char* name) {
    const size_t n = std::strlen(name);
    if (n >= 5 && strcasecmp(name + n - 5, ".webm") == 0) return video_webm;
    if (n >= 4 && strcasecmp(name + n - 4, ".mkv") == 0) return video_mkv;
    return video_mp4;
}

// The frame as an 8-bit RGB PNG through the safe file's stream.
bool write_png(std::FILE* out, const hd_frame& f) {
    // With no handlers of our own, libpng reports an error by jumping back to the setjmp below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Covers both failures, as info is also null when png is; libpng's destroy call accepts a null
    // png.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Allocated before setjmp, so a jump back does not skip its construction or destruction and
    // both returns free it.
    std::vector<png_byte> row(static_cast<size_t>(f.width) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(f.width), static_cast<png_uint_32>(f.height),
                 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < f.height; ++y) {
        // The pitch counts pixels, not bytes, because it is added to a uint32_t pointer.
        const uint32_t* p = f.pixels + static_cast<size_t>(y) * static_cast<size_t>(f.pitch);
        for (int32_t x = 0; x < f.width; ++x) {
            // Splits a 0RGB word into bytes in R, G, B order and drops the top byte: 0x00123456
            // becomes 0x12, 0x34, 0x56.
            row[3 * static_cast<size_t>(x)] = static_cast<png_byte>(p[x] >> 16);
            row[3 * static_cast<size_t>(x) + 1] = static_cast<png_byte>(p[x] >> 8);
            row[3 * static_cast<size_t>(x) + 2] = static_cast<png_byte>(p[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The state of the progress line; `shown` is false when standard error is not a terminal, which
// keeps control codes out of logs.
struct progress {
    bool shown;
    std::chrono::steady_clock::time_point started, last;
};

void show_progress(progress* p, int64_t done, int64_t total, bool final_line) {
    if (!p->shown) return;
    const auto now = std::chrono::steady_clock::now();
    // At most four updates a second, so the terminal does not slow the drawing; the final line is
    // exempt so that the bar always ends full.
    if (!final_line && now - p->last < std::chrono::milliseconds(250)) return;
    p->last = now;
    const double seconds = std::chrono::duration<double>(now - p->started).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    // Assumes the average rate so far holds: 100 of 400 frames in 20 s is 5 frames/s, so 300 / 5 =
    // 60 s, shown as 1:00. A rate of 0 gives 0 rather than a division by zero.
    const long long left =
        rate > 0 ? static_cast<long long>(static_cast<double>(total - done) / rate + 0.5) : 0;
    const int width = 30;
    // Rounds down, so the bar is full only when all frames are done: 100 of 400 fills 7 of the 30
    // places.
    const int filled = total > 0 ? static_cast<int>(done * width / total) : width;
    char bar[width + 1];
    for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '-';
    bar[width] = '\0';
    // The carriage return overwrites the previous line, and the escape at the end clears what a
    // longer one left behind.
    std::fprintf(stderr,
                 "\rflyover-tour: [%s] frame %lld of %lld, %.1f frames/s, %lld:%02lld left\033[K",
                 bar, static_cast<long long>(done), static_cast<long long>(total), rate, left / 60,
                 left % 60);
    if (final_line) std::fputc('\n', stderr);
}

// The frame into the encoder's YUV planes, in bands of row pairs on the band workers.
struct yuv_job {
    // Shared by all bands and only read by them; the bands write to the memory that `planes`
    // points to.
    const hd_frame* f;
    yuv_planes planes;
};

// Works in row pairs because 4:2:0 has one chroma row for two picture rows: a band edge inside a
// pair would have two bands writing the same chroma row. An odd last row counts as a pair.
void convert_band(void* context, int32_t band, int32_t bands) {
    const yuv_job& job = *static_cast<const yuv_job*>(context);
    const int64_t pairs = (job.f->height + 1) / 2;
    frame_to_yuv420(job.f->pixels, job.f->pitch, job.f->width, job.f->height,
                    static_cast<int32_t>(pairs * band / bands),
                    static_cast<int32_t>(pairs * (band + 1) / bands), job.planes);
}

} // namespace

void tour_draw_frame(const tour_route& route, route_overlay* overlay, const tour_timing& timing,
                     const std::vector<tour_camera>& cameras, const view& base,
                     const hd_settings& settings, int64_t frame, hd_frame* f) {
    const tour_camera& c = cameras[static_cast<size_t>(frame)];
    const hd_camera camera = tour_hd_camera(c, base, settings.smooth != 0);
    // The search hint starts afresh for each frame, so frames need not be drawn in order.
    size_t seg = 0;
    // The overlay planned first, so that the renderer writes the depths of only the columns and
    // blocks it tests.
    overlay_plan(overlay, route, c, base, route_metres_of_frame(route, timing, frame, &seg),
                 f->width, f->height);
    overlay->depth_columns.resize(static_cast<size_t>(f->width));
    // Rounded up so that a partial block at the right or bottom edge has its entry: with blocks of
    // 16, a width of 1000 would take 63.
    overlay->depth_blocks.resize(
        static_cast<size_t>((f->width + hd_depth_block - 1) / hd_depth_block) *
        static_cast<size_t>((f->height + hd_depth_block - 1) / hd_depth_block));
    overlay_depth_columns(*overlay, f->width, f->height, overlay->depth_columns.data(),
                          overlay->depth_blocks.data());
    // Lends the overlay's own arrays to the frame. They are set after the resizes, which may move
    // the storage, and must be in place before the render.
    f->depth_columns = overlay->depth_columns.data();
    f->depth_blocks = overlay->depth_blocks.data();
    hd_render_with(&camera, &settings, f);
    overlay_draw_planned(overlay, f);
}

int run_tour(const tour_args& args) {
    char message[512];
    // Signals are taken from the start (reading a large landscape takes a while): the run stops
    // at the next place it can, with its one line and nothing left behind.
    struct sigaction action {};
    // The handler stays installed after a signal, so a second Ctrl-C does not kill the run before
    // it has cleaned up.
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
    track t;
    if (track_read(args.track, &t, message, sizeof message) != track_ok) {
        std::fprintf(stderr, "flyover-tour: %s: %s\n", args.track, message);
        return status_bad_input;
    }
    const std::string video_name = absolute(args.video);
    // An empty name stands for no poster in the checks below.
    const std::string poster_name = args.poster ? absolute(args.poster) : "";
    // Nothing the run writes may replace what it reads, nor the video its own poster.
    const std::string track_name = absolute(args.track);
    for (const std::string* out : {&video_name, &poster_name}) {
        if (out->empty()) continue;
        const char* what = out == &video_name ? "the video" : "the poster";
        if (safe_file_same(out->c_str(), track_name.c_str())) {
            std::fprintf(stderr, "flyover-tour: %s would replace the track %s\n", what, args.track);
            return status_bad_input;
        }
        for (const char* map : {"SKY.PCX", "ALTITUDE.PCX", "COLOR.PCX", "HEIGHTS.PGW",
                                "HEIGHTS.PRJ", "HEIGHTS.PNG", "HEIGHTS.PNG.aux.xml"}) {
            // args.dir may be relative to the starting folder, so this check has to come before
            // the chdir.
            const std::string in = std::string(args.dir) + "/" + map;
            if (safe_file_same(out->c_str(), in.c_str())) {
                std::fprintf(stderr, "flyover-tour: %s would replace the landscape's %s\n", what,
                             map);
                return status_bad_input;
            }
        }
    }
    if (!poster_name.empty() && safe_file_same(video_name.c_str(), poster_name.c_str())) {
        std::fprintf(
            stderr,
            "flyover-tour: the poster and the video are one file: give each its own name\n");
        return status_bad_input;
    }
    // From here on "." is the landscape, and a relative path from the command line no longer leads
    // where the user meant.
    if (chdir(args.dir) != 0) {
        std::fprintf(stderr, "flyover-tour: %s: cannot enter the landscape's folder (%s)\n",
                     args.dir, std::strerror(errno));
        return status_bad_input;
    }
    if (load_assets() != 0) {
        std::fprintf(stderr,
                     "flyover-tour: %s: no landscape here (SKY.PCX, ALTITUDE.PCX and COLOR.PCX): "
                     "make one with flyover-import\n",
                     args.dir);
        return status_bad_input;
    }
    // The landscape's full-precision files, where the folder has them: the HD picture's light
    // from the fine heights and the terrain's own colours, and its true-colour sky, as the
    // viewer's; without them (or with one that cannot be taken) the tour flies on the PCX maps.
    if (hd_take_landscape_files(message, sizeof message) != precise_ok) {
        std::fprintf(stderr,
                     "flyover-tour: %s: the PNG files are not used, the tour flies on the PCX "
                     "maps\n",
                     message);
    }
    build_sin_table();
    build_row_offsets();
    tour_route route;
    // Needs the altitude map loaded, since its size sets the cells the route is placed in.
    if (place_route(t, ".", altitude_map.width, altitude_map.height, &route, message,
                    sizeof message) != 0) {
        std::fprintf(stderr, "flyover-tour: %s: %s\n", args.track, message);
        return status_bad_input;
    }
    double metres_per_unit = 0, metres_at_zero = 0;
    read_vertical_scale(".", &metres_per_unit, &metres_at_zero);
    // Done before the timing and cameras are planned, so that they see the route with its flight
    // flag and recorded heights.
    mark_flight(&route, metres_per_unit, metres_at_zero);
    tour_timing timing;
    if (plan_timing(route, args.settings, &timing, message, sizeof message) != 0) {
        std::fprintf(stderr, "flyover-tour: %s\n", message);
        return status_bad_input;
    }
    view base;
    view_init(&base);
    // The classic frame buffer view_init makes is not drawn into here; it goes with the run.
    struct frame_release {
        // Frees the buffer on every return after this point, early ones included.
        view* v;
        ~frame_release() { std::free(v->frame); }
    } release{&base};
    std::vector<tour_camera> cameras;
    plan_cameras(route, timing, args.settings, base, &cameras);
    route_overlay overlay;
    overlay_prepare(route, &overlay);

    if (profile_text_begin() != 0)
        std::fprintf(
            stderr, "flyover-tour: the font %s cannot be read: the profile goes without its text\n",
            profile_font_path);
    const int32_t threads = tour_threads(args);
    const hd_light light = tour_light(args);
    const hd_options options{args.smooth, args.fog, threads, light};
    band_workers_begin(threads);
    if (hd_begin(&options) != 0) {
        std::fprintf(stderr, "flyover-tour: the HD renderer's threads could not be started\n");
        return status_not_written;
    }
    // One depth plane serves all frames.
    std::vector<uint32_t> depth(static_cast<size_t>(args.width) * static_cast<size_t>(args.height));
    // The pixels stay null until the loop points them at each frame's buffer; rows are packed,
    // with the pitch equal to the width.
    hd_frame frame{nullptr, args.width, args.height, args.width, depth.data()};
    const hd_settings drawing{args.smooth, args.fog, light};

    // A signal while the landscape was read and the renderer started: nothing is written yet.
    if (stop_signal.load() != 0) {
        std::fprintf(stderr, "flyover-tour: the video \"%s\" was not written: stopped by %s\n",
                     args.video, strsignal(stop_signal.load()));
        hd_end();
        band_workers_end();
        return status_not_written;
    }

    safe_file file{nullptr, nullptr, nullptr, -1};
    int code = safe_file_open(&file, video_name.c_str());
    if (code != 0) {
        std::fprintf(stderr, "flyover-tour: cannot create the video \"%s\": %s\n", args.video,
                     safe_file_reason(code));
        return status_not_written;
    }
    video_settings settings{kind_of(args.video),  args.settings.fps, 1,
                            tour_encoder_threads, args.width,        args.height};
    settings.same_bytes = 1;
    std::string reason;
    // The writer opens the temporary name itself. When it fails it has already freed its own
    // state, so only the file is left to abandon.
    video_writer* writer = video_open(file.temp_name, settings, &reason);
    if (!writer) {
        safe_file_abandon(&file);
        std::fprintf(stderr, "flyover-tour: cannot make the video \"%s\": %s\n", args.video,
                     reason.c_str());
        return status_not_written;
    }
    frame_encoder encoder;
    // True while the encoder still has to be stopped; cleared wherever encoder_stop is called, so
    // that `fail` does not stop it twice.
    bool encoding = false;
    progress shown{isatty(STDERR_FILENO) == 1, std::chrono::steady_clock::now(), {}};
    // The order matters: the encoder's thread uses the writer, so it is stopped before the writer
    // is discarded, and the file goes last. A null writer means video_finish has already freed it.
    const auto fail = [&](const std::string& why) {
        if (encoding) {
            std::string ignored;
            encoder_stop(&encoder, &ignored);
            encoding = false;
        }
        if (writer) video_discard(writer);
        writer = nullptr;
        safe_file_abandon(&file);
        // Below the progress line, where there is one.
        std::fprintf(stderr, "%sflyover-tour: the video \"%s\" was not written: %s\n",
                     shown.shown ? "\n" : "", args.video, why.c_str());
        hd_end();
        band_workers_end();
        return status_not_written;
    };
    if (encoder_start(&encoder, writer, args.width, args.height) != 0)
        return fail("the encoder's thread could not be started");
    encoding = true;
    shown.started = std::chrono::steady_clock::now();
    // The poster: the frame a third of the way along the route.
    const int64_t poster_frame =
        timing.opening + (timing.frames - timing.opening - timing.closing) / 3;
    // H.264 and VP9: the frame drawn into a buffer of its own, then converted into the encoder's
    // next YUV buffer; FFV1: drawn into the encoder's next buffer itself.
    std::vector<uint32_t> drawn;
    if (encoder.yuv)
        drawn.resize(static_cast<size_t>(args.width) * static_cast<size_t>(args.height));
    for (int64_t n = 0; n < timing.frames; ++n) {
        if (stop_signal.load() != 0)
            return fail(std::string("stopped by ") + strsignal(stop_signal.load()));
        frame.pixels = encoder.yuv ? drawn.data() : encoder_next_buffer(&encoder);
        // Only the encoder's own buffer can be null here; the reason then comes from encoder_stop.
        if (!frame.pixels) {
            std::string why;
            encoder_stop(&encoder, &why);
            encoding = false;
            return fail(why);
        }
        tour_draw_frame(route, &overlay, timing, cameras, base, drawing, n, &frame);
        // Taken before the submit, while the pixels are still this loop's: without YUV they lie in
        // the encoder's buffer.
        if (args.poster && n == poster_frame) {
            safe_file png{nullptr, nullptr, nullptr, -1};
            code = safe_file_open(&png, poster_name.c_str());
            if (code != 0)
                return fail(std::string("the poster cannot be created: ") + safe_file_reason(code));
            if (!write_png(png.stream, frame)) {
                safe_file_abandon(&png);
                return fail("the poster could not be written");
            }
            code = safe_file_commit(&png);
            if (code != 0) return fail(std::string("the poster: ") + safe_file_reason(code));
        }
        if (encoder.yuv) {
            yuv_job job{&frame, {}};
            if (!encoder_next_planes(&encoder, &job.planes)) {
                std::string why;
                encoder_stop(&encoder, &why);
                encoding = false;
                return fail(why);
            }
            // Four bands for each thread, so that a thread done early can take another band: 8
            // threads share 32.
            band_workers_run(convert_band, &job, 4 * band_workers_threads());
        }
        encoder_submit(&encoder);
        show_progress(&shown, n + 1, timing.frames, false);
    }
    // Catches a signal that came during the last frame, before the time is spent on draining the
    // encoder.
    if (stop_signal.load() != 0)
        return fail(std::string("stopped by ") + strsignal(stop_signal.load()));
    {
        std::string why;
        encoding = false;
        if (encoder_stop(&encoder, &why) != 0) return fail(why);
    }
    video_writer* finishing = writer;
    // video_finish frees the writer even when it fails, so the pointer is cleared first; otherwise
    // `fail` would free it a second time.
    writer = nullptr;
    if (video_finish(finishing, &reason) != 0) return fail(reason);
    // A signal while the encoder was drained: the video is not given its name.
    if (stop_signal.load() != 0)
        return fail(std::string("stopped by ") + strsignal(stop_signal.load()));
    code = safe_file_commit(&file);
    if (code != 0) return fail(safe_file_reason(code));
    // Only after the commit, so a full bar with its line ended means the video has its name.
    show_progress(&shown, timing.frames, timing.frames, true);
    hd_end();
    band_workers_end();
    return 0;
}
