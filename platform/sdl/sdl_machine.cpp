// The SDL2 machine: the PC of pc.h with a window for its screen and the host's keyboard and
// gamepads for its keyboard, everything on the program's one thread.
//
// 1. The machine keeps the program's pace, as an emulator keeps the speed of the PC it
//    emulates: when a frame has been presented, pc_frame_presented holds the program until
//    the frame's slot (70 a second by default, mode 13h's refresh; --fps sets another pace,
//    --fps max none), shows the frame in the window, and only then takes the host's events,
//    so keys reach handle_keys as late as they can. A machine too busy to keep the pace
//    skips showing a frame now and then rather than slow the flight down.
// 2. The keyboard bytes wait in a queue and go in by rounds, one interrupt each: one round
//    per presented frame and one per test of the sky view's wait. A release never goes in the
//    round of its key's press (platform/key_rounds.h), so no tap is lost.
// 3. Closing the window, its display going away, another program destroying it, SIGINT,
//    SIGTERM and SIGHUP act as a press of Esc, sent at the end of every round until the program
//    has ended, so the run ends the normal way and reports its frame rate. A signal before the
//    window opens (the images are still being read) ends the process at once.
// 4. At exit the machine adds its own measure of the run on stderr (platform/run_clock.h).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "files/safe_file.h"
#include "platform/landscape_hint.h"
#include "platform/lfb_device.h"
#include "platform/pc_hardware.h"
#include "platform/run_clock.h"
#include "platform/sdl/sdl_machine.h"

namespace {
constexpr uint8_t esc_make = 0x01;
constexpr uint8_t graphics_mode = 0x13;
// The sky view's wait looks for events this long at a time.
constexpr int idle_wait_ms = 2;

using pace_clock = std::chrono::steady_clock;
// The longest the pace catches up on; beyond it, it starts afresh.
constexpr pace_clock::duration catch_up_limit = std::chrono::milliseconds(250);
// Flat out, the window is still refreshed at the VGA's rate.
constexpr pace_clock::duration flat_out_refresh =
    std::chrono::duration_cast<pace_clock::duration>(std::chrono::nanoseconds(1000000000 / 70));

volatile std::sig_atomic_t signal_received = 0;
volatile std::sig_atomic_t window_running = 0;

sdl_options options;
std::string title;
std::string track_path; // --track's file, from where the user stood
bool window_open = false;
bool quit_asked = false; // the window was closed
key_queue keys;
int32_t frames_presented = 0;
pace_clock::duration frame_interval{};
pace_clock::time_point next_slot{};
pace_clock::time_point last_shown{};
bool shown_since_frame = false;
// The time the wait for a key is recorded in (one frame at the pace, 70 a second flat out).
pace_clock::duration recorded_wait = flat_out_refresh;
pace_clock::time_point last_wait_recorded{};

void on_signal(int number) {
    if (window_running != 0) {
        signal_received = 1;
        return;
    }
    // Start-up (or the window is gone): end at once, as the signal would have.
    std::signal(number, SIG_DFL);
    std::raise(number);
}

void catch_signals() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

// Delivers one round of the waiting bytes, then Esc when the run has been asked to end.
void deliver_round(bool idle) {
    uint8_t bytes[key_queue_capacity + 1];
    size_t count = key_queue_take_round(&keys, bytes, key_queue_capacity);
    if (quit_asked || signal_received != 0) bytes[count++] = esc_make;
    for (size_t n = 0; n < count; ++n) machine_deliver_key_byte(bytes[n]);
    sdl_recorder_bytes(frames_presented, idle, bytes, count);
    // A wait is recorded once a frame's time even while nothing comes, so that its replay
    // lasts as long.
    const pace_clock::time_point now = pace_clock::now();
    if (idle && (count != 0 || now - last_wait_recorded >= recorded_wait)) {
        if (count == 0) sdl_recorder_wait(frames_presented);
        last_wait_recorded = now;
    }
}

void pump(int wait_ms) {
    sdl_event_outcome outcome{false};
    if (!sdl_video_lost()) sdl_events_pump(&keys, &outcome, wait_ms);
    // A window closed, or its display gone: the run ends as with Esc.
    if (outcome.quit || sdl_video_lost()) quit_asked = true;
}

// What the window shows now: a frame that would show the same again is not sent (a camera
// standing still costs the host nothing).
uint8_t shown_memory[sizeof pc_display_memory];
uint8_t shown_dac[768];
bool shown_valid = false;
int32_t shown_hd_width = 0; // the size of the HD picture shown last
int32_t shown_hd_height = 0;
uint32_t shown_hd_picture = 0; // and its number (machine_lfb_pictures)
bool shown_hd_valid = false;

void show() {
    last_shown = pace_clock::now();
    shown_since_frame = true;
    // The HD picture, when the program drew it, unless it is the very picture shown last.
    if (const pc_lfb* hd = machine_lfb_showing()) {
        shown_valid = false;
        if (shown_hd_valid && machine_lfb_pictures() == shown_hd_picture &&
            hd->width == shown_hd_width && hd->height == shown_hd_height) {
            return;
        }
        shown_hd_valid = true;
        shown_hd_picture = machine_lfb_pictures();
        shown_hd_width = hd->width;
        shown_hd_height = hd->height;
        sdl_video_show_hd(*hd);
        return;
    }
    shown_hd_valid = false;
    const uint8_t* dac = machine_dac();
    if (shown_valid && std::memcmp(shown_memory, pc_display_memory, sizeof shown_memory) == 0 &&
        std::memcmp(shown_dac, dac, sizeof shown_dac) == 0) {
        return;
    }
    std::memcpy(shown_memory, pc_display_memory, sizeof shown_memory);
    std::memcpy(shown_dac, dac, sizeof shown_dac);
    shown_valid = true;
    sdl_video_show(pc_display_memory, dac);
}

// Holds the program until the frame's slot and returns true, or returns false at once when
// the program is more than a frame behind its pace (a busy machine): that frame is not shown,
// so the program catches up and the flight keeps its speed, as an emulator skips frames.
// After a long stall (the sky view, a window being dragged) the rhythm starts afresh instead.
bool wait_for_slot() {
    const pace_clock::time_point now = pace_clock::now();
    bool on_time = true;
    if (now < next_slot) {
        std::this_thread::sleep_until(next_slot);
    } else if (now - next_slot > catch_up_limit) {
        next_slot = now;
    } else if (now - next_slot > frame_interval) {
        on_time = false;
    }
    next_slot += frame_interval;
    return on_time;
}

void close_window();

void open_window() {
    if (sdl_video_open(options, title.c_str()) != 0) {
        std::fprintf(stderr, "flyover: no window can be opened (%s)\n", SDL_GetError());
        std::exit(2);
    }
    // The window is on the screen: from now on a signal ends the run as Esc does.
    window_running = 1;
    // Gamepads plugged in now or later; a failure leaves the keyboard alone.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "flyover: gamepads are not available (%s)\n", SDL_GetError());
    }
    sdl_keyboard_reset();
    key_queue_clear(&keys);
    shown_valid = false;
    shown_hd_valid = false;
    window_open = true;
    next_slot = pace_clock::now();
    last_shown = pace_clock::time_point{};
    // The landscape is read and the window is up: the recording begins.
    const int code = sdl_recorder_start();
    if (code != 0) {
        std::fprintf(stderr, "flyover: cannot create the recording \"%s\" (%s)\n",
                     options.record.c_str(), safe_file_reason(code));
        close_window();
        std::exit(2);
    }
}

void close_window() {
    window_running = 0;
    window_open = false;
    sdl_recorder_finish();
    // Without its display, SDL is left as it is: the process ends next.
    if (sdl_video_lost()) return;
    sdl_gamepad_close_all();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    sdl_video_close();
    SDL_Quit();
}

// At exit: a lost display or window is told. (A recording still open here, the program having
// ended some other way than back through text mode, stays under its temporary name.)
void at_exit() {
    if (sdl_video_destroyed()) {
        std::fprintf(stderr, "flyover: the window has gone away (another program closed it)\n");
    } else if (sdl_video_lost()) {
        std::fprintf(stderr, "flyover: the display has gone away\n");
    }
}

std::string absolute_folder() {
    char folder[PATH_MAX];
    if (getcwd(folder, sizeof folder) == nullptr) return ".";
    return folder;
}

[[noreturn]] void refuse(const std::string& message) {
    std::fprintf(stderr, "%s\n%s\n", message.c_str(), sdl_usage());
    std::exit(2);
}

// Starts the program in the folder it is to fly over. A folder that is not there (or not a
// folder) is refused like a bad option: one line, then the usage line.
void enter_folder(const std::string& folder) {
    if (folder.empty()) return;
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) {
        refuse("flyover: no folder \"" + folder + "\" (" + std::strerror(errno) + ")");
    }
    if (!S_ISDIR(info.st_mode)) refuse("flyover: \"" + folder + "\" is not a folder");
    if (chdir(folder.c_str()) != 0) {
        refuse("flyover: cannot enter \"" + folder + "\" (" + std::strerror(errno) + ")");
    }
}
} // namespace

uint8_t pc_port_in(uint16_t port) {
    return machine_port_in(port);
}

void pc_port_out(uint16_t port, uint8_t value) {
    machine_port_out(port, value);
}

void pc_set_video_mode(uint8_t mode) {
    machine_set_video_mode(mode);
    if ((mode & 0x7F) != graphics_mode) {
        run_clock_stop(frames_presented);
        if (window_open) close_window();
        return;
    }
    if (!window_open) open_window();
    run_clock_start(frames_presented);
}

void pc_frame_presented() {
    frames_presented = static_cast<int32_t>(static_cast<uint32_t>(frames_presented) + 1u);
    if (!window_open) return;
    if (options.fps != 0) {
        if (wait_for_slot()) show();
    } else if (pace_clock::now() - last_shown >= flat_out_refresh) {
        show();
    }
    shown_since_frame = false;
    pump(0);
    deliver_round(false);
}

void pc_idle() {
    if (!window_open) {
        machine_deliver_key_byte(esc_make);
        return;
    }
    // The picture the program waits over (the sky view) goes to the window once.
    if (!shown_since_frame) {
        show();
        last_wait_recorded = pace_clock::now();
    } else if (const pc_lfb* hd = machine_lfb_showing();
               hd != nullptr && (hd->width != shown_hd_width || hd->height != shown_hd_height)) {
        show(); // the window was resized meanwhile: the sky view drawn again at its new size
    }
    pump(keys.count == 0 ? idle_wait_ms : 0);
    deliver_round(true);
}

void machine_boot(int argc, char** argv) {
    std::string message;
    switch (read_sdl_options(argc - 1, argv + 1, &options, &message)) {
    case sdl_options_help:
        std::printf("%s\n\n%s", sdl_usage(), sdl_help());
        std::exit(0);
    case sdl_options_version:
        std::printf("flyover %s\n", FLYOVER_VERSION);
        std::exit(0);
    case sdl_options_bad:
        refuse(message);
    case sdl_options_run:
        break;
    }
    // The recording's name is taken from where the user stands, before the folder changes.
    const std::string here = absolute_folder();
    enter_folder(options.folder);
    const std::string folder = absolute_folder();
    if (!options.record.empty()) {
        // Checked now, created once the landscape is read and the window open.
        const std::string name =
            options.record[0] == '/' ? options.record : here + "/" + options.record;
        const int code = sdl_recorder_check(name.c_str(), options.record.c_str(), folder.c_str());
        if (code != 0) {
            std::fprintf(stderr, "flyover: cannot create the recording \"%s\" (%s)\n",
                         options.record.c_str(),
                         code == sdl_recorder_landscape_file ? "it is a file of the landscape"
                         : code == safe_file_not_regular || code == EISDIR
                             ? "it exists and is not a file"
                             : safe_file_reason(code));
            std::exit(2);
        }
    }
    title = "flyover - " + folder;
    if (options.hd.on) {
        // The second display: a fixed size now, or the window's pixels once it is open.
        machine_lfb_enable(options.hd.smooth, options.hd.fog, options.hd.threads);
        machine_lfb_light(options.hd.light, options.hd.sun_azimuth, options.hd.sun_elevation);
        machine_lfb_offer(options.hd.width, options.hd.height);
        // The track is taken where the user stands, as the recording is; the program reads it
        // (and says what is wrong with it) before the window opens.
        if (!options.track.empty()) {
            track_path = options.track[0] == '/' ? options.track : here + "/" + options.track;
            machine_lfb_track(track_path.c_str(), options.track.c_str());
        }
    }
    if (options.fps != 0) {
        frame_interval = std::chrono::duration_cast<pace_clock::duration>(
            std::chrono::nanoseconds(1000000000 / options.fps));
        recorded_wait = frame_interval;
    }
    catch_signals();
    std::atexit(at_exit);
    machine_hint_missing_landscape_at_exit("flyover");
    run_clock_report_at_exit("flyover");
}
