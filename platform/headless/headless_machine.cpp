// The headless machine: display memory and DAC in memory, keyboard bytes from a script (or
// from a test), pictures of the screen as PNG files. Nothing waits and nothing is shown.
#include "platform/headless/headless_machine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "files/safe_file.h"
#include "files/std_streams.h"
#include "platform/hd_options.h"
#include "platform/headless/command_line.h"
#include "platform/headless/png_shot.h"
#include "platform/headless/script_reader.h"
#include "platform/headless/video_capture.h"
#include "platform/landscape_hint.h"
#include "platform/lfb_device.h"
#include "platform/pc_hardware.h"
#include "platform/run_clock.h"

namespace {
constexpr uint8_t esc_make = 0x01;

bool recording = false;
std::vector<port_event> port_log;
int32_t frames_presented = 0;
int32_t idle_calls = 0;

// The script's entries ordered by frame (file order within a frame), and the first one
// not yet carried out.
std::vector<script_entry> schedule;
size_t next_entry = 0;

// Groups queued by tests, oldest first.
std::deque<std::vector<uint8_t>> queued_groups;

void deliver(const std::vector<uint8_t>& bytes) {
    for (uint8_t byte : bytes) machine_deliver_key_byte(byte);
}

void carry_out(const script_entry& entry) {
    if (entry.action == script_keyboard_bytes) {
        deliver(entry.bytes);
        return;
    }
    // A shot that cannot be written is reported at once; the run goes on and ends in failure.
    // The HD frame buffer when the program's picture is there, the screen otherwise.
    const pc_lfb* hd = machine_lfb_showing();
    const int written = hd != nullptr
                            ? write_png_rgb_shot(entry.file.c_str(), *hd)
                            : write_png_shot(entry.file.c_str(), pc_display_memory, machine_dac());
    if (written != 0) {
        std::fprintf(stderr, "flyover-headless: cannot write the shot %s (frame %d): %s\n",
                     script_quoted(entry.file).c_str(), static_cast<int>(entry.frame),
                     safe_file_reason(written));
        machine_output_lost();
    }
}

bool input_pending() {
    return !queued_groups.empty() || next_entry < schedule.size();
}

void use_schedule(std::vector<script_entry> entries) {
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const script_entry& a, const script_entry& b) { return a.frame < b.frame; });
    schedule = std::move(entries);
    next_entry = 0;
}

// Reads the script `name` ("-": standard input) into `text`. A named script must be a regular
// file (a FIFO or a device is refused without waiting on it), and no script may be larger than
// headless_script_limit. Returns 0, or 1 with the reason in `problem`; fills `identity` with the
// script's file, so that nothing the run writes can replace it.
int read_script_file(const char* name, std::string* text, struct stat* identity,
                     std::string* problem) {
    const bool standard_input = std::strcmp(name, "-") == 0;
    const int fd = standard_input ? 0 : open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *problem = std::strerror(errno);
        return 1;
    }
    const auto fail = [&](std::string reason) {
        if (!standard_input) close(fd);
        *problem = std::move(reason);
        return 1;
    };
    if (fstat(fd, identity) != 0) return fail(std::strerror(errno));
    if (!standard_input && !S_ISREG(identity->st_mode)) {
        return fail(S_ISDIR(identity->st_mode) ? "it is a folder" : "it is not a regular file");
    }
    const std::string too_large = "it is larger than " +
                                  std::to_string(headless_script_limit >> 20) +
                                  " MiB, the most a script may hold";
    if (S_ISREG(identity->st_mode) && identity->st_size > headless_script_limit) {
        return fail(too_large);
    }
    // Blocking reads from here on (a pipe on standard input waits for its writer).
    if (!standard_input) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(std::strerror(errno));
        }
        if (static_cast<int64_t>(text->size()) + got > headless_script_limit) {
            return fail(too_large);
        }
        text->append(buffer, static_cast<size_t>(got));
    }
    if (!standard_input) close(fd);
    return 0;
}

// What a shot or the video must never replace: the script, and the landscape's files.
struct kept_input {
    struct stat file;
    std::string what;
};

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Returns what `name` would replace, or nullptr when it replaces none of them.
const kept_input* replaces_input(const std::vector<kept_input>& inputs, const std::string& name) {
    struct stat info {};
    if (stat(name.c_str(), &info) != 0) return nullptr; // a new file is none of them
    for (const kept_input& input : inputs) {
        if (same_file(input.file, info)) return &input;
    }
    return nullptr;
}
} // namespace

uint8_t pc_port_in(uint16_t port) {
    const uint8_t value = machine_port_in(port);
    if (recording) port_log.push_back({false, port, value});
    return value;
}

void pc_port_out(uint16_t port, uint8_t value) {
    if (recording) port_log.push_back({true, port, value});
    machine_port_out(port, value);
}

void pc_set_video_mode(uint8_t mode) {
    machine_set_video_mode(mode);
    if ((mode & 0x7F) == 0x13) {
        run_clock_start(frames_presented);
        return;
    }
    run_clock_stop(frames_presented);
    // Back to text at shutdown: the film is over.
    if (video_capture_running()) video_capture_end();
}

void pc_frame_presented() {
    frames_presented = static_cast<int32_t>(static_cast<uint32_t>(frames_presented) + 1u);
    if (video_capture_running()) video_capture_picture();
    if (!input_pending()) {
        machine_deliver_key_byte(esc_make);
        return;
    }
    while (!queued_groups.empty()) {
        const std::vector<uint8_t> group = std::move(queued_groups.front());
        queued_groups.pop_front();
        deliver(group);
    }
    while (next_entry < schedule.size() && schedule[next_entry].frame <= frames_presented) {
        // Input for a wait after this frame is left for that wait.
        const script_entry& entry = schedule[next_entry];
        if (entry.idle && entry.frame == frames_presented) break;
        carry_out(schedule[next_entry++]);
    }
}

void pc_idle() {
    idle_calls = static_cast<int32_t>(static_cast<uint32_t>(idle_calls) + 1u);
    if (video_capture_running()) video_capture_picture();
    if (!queued_groups.empty()) {
        const std::vector<uint8_t> group = std::move(queued_groups.front());
        queued_groups.pop_front();
        deliver(group);
        return;
    }
    // A recorded wait: one line per test of it.
    if (next_entry < schedule.size() && schedule[next_entry].idle &&
        schedule[next_entry].frame == frames_presented) {
        carry_out(schedule[next_entry++]);
        return;
    }
    if (next_entry < schedule.size()) {
        const int32_t frame = schedule[next_entry].frame;
        while (next_entry < schedule.size() && schedule[next_entry].frame == frame) {
            carry_out(schedule[next_entry++]);
        }
        return;
    }
    machine_deliver_key_byte(esc_make);
}

void machine_boot(int argc, char** argv) {
    // SIGINT, SIGTERM and SIGHUP end the run as before, but never leave a partial shot.
    signal_cleanup_install();
    // The video options are the camera's; the rest is the command line of the machine.
    video_request video{};
    std::vector<char*> args{argc > 0 ? argv[0] : nullptr};
    std::string problem;
    if (read_video_options(argc - 1, argv + 1, &video, &args, &problem) != 0) {
        std::fprintf(stderr, "flyover-headless: %s\n", problem.c_str());
        std::exit(2);
    }
    // The HD picture's options are the second display's.
    hd_request hd = hd_request_default();
    if (hd_options_take(&args, &hd, &problem) != 0) {
        std::fprintf(stderr, "flyover-headless: %s\n", problem.c_str());
        std::exit(2);
    }
    if (hd.on) {
        // A GIF is the screen's own 256 colours; true colour would have to be cut down to them.
        if (!video.file.empty() && video.settings.kind == video_gif) {
            std::fprintf(stderr, "flyover-headless: a GIF shows the classic screen only; with "
                                 "--hd make an .mp4, .webm or .mkv\n");
            std::exit(2);
        }
        // The HD video is the frame buffer's size; --video-scale sizes the classic screen's.
        if (video.scale_given) {
            std::fprintf(stderr, "flyover-headless: --video-scale sizes the classic screen's "
                                 "video only: not with --hd (the video is the --hd size)\n");
            std::exit(2);
        }
        // H.264 and VP9 keep colour at half the size each way.
        if (!video.file.empty() && video.settings.kind != video_mkv &&
            (hd.width % 2 != 0 || hd.height % 2 != 0)) {
            std::fprintf(stderr,
                         "flyover-headless: an .mp4 or .webm video wants an even width and "
                         "height, not --hd %dx%d (an .mkv takes any)\n",
                         static_cast<int>(hd.width), static_cast<int>(hd.height));
            std::exit(2);
        }
        machine_lfb_enable(hd.smooth, hd.fog, hd.threads);
        machine_lfb_light(hd.light, hd.sun_azimuth, hd.sun_elevation);
        machine_lfb_offer(hd.width, hd.height);
        video.settings.hd_width = hd.width;
        video.settings.hd_height = hd.height;
    }
    const char* name = nullptr;
    const headless_start start = headless_read_command_line(static_cast<int>(args.size()),
                                                            args.data(), &name, stdout, stderr);
    if (start == headless_done) std::exit(finish_standard_output("flyover-headless", 0, 2));
    if (start != headless_run) std::exit(2);
    // The name as messages show it, control characters escaped.
    const std::string shown =
        std::strcmp(name, "-") == 0 ? "standard input" : script_printable(name);
    std::string text;
    struct stat script_file {};
    if (read_script_file(name, &text, &script_file, &problem) != 0) {
        std::fprintf(stderr, "flyover-headless: cannot read the script \"%s\" (%s)\n",
                     shown.c_str(), problem.c_str());
        std::exit(2);
    }
    std::vector<script_entry> entries;
    script_error error{};
    int32_t cut_short = 0;
    if (read_script(text, &entries, &error, &cut_short) != 0) {
        std::fprintf(stderr, "flyover-headless: %s: line %d: %s\n", shown.c_str(),
                     static_cast<int>(error.line), error.message.c_str());
        std::exit(2);
    }
    if (cut_short != 0) {
        std::fprintf(stderr,
                     "flyover-headless: %s: line %d is cut short (the file ends inside it, as a "
                     "recording whose run was killed does): the run stops before it\n",
                     shown.c_str(), static_cast<int>(cut_short));
    }
    // Nothing the run writes may replace what it reads: its script, its landscape.
    std::vector<kept_input> inputs;
    if (S_ISREG(script_file.st_mode)) inputs.push_back({script_file, "the script itself"});
    for (const char* landscape : {"SKY.PCX", "ALTITUDE.PCX", "COLOR.PCX"}) {
        struct stat info {};
        if (stat(landscape, &info) == 0) {
            inputs.push_back({info, std::string("the landscape's ") + landscape});
        }
    }
    if (!video.file.empty()) {
        if (const kept_input* input = replaces_input(inputs, video.file)) {
            std::fprintf(stderr, "flyover-headless: the video %s is %s\n",
                         script_quoted(video.file).c_str(), input->what.c_str());
            std::exit(2);
        }
    }
    for (const script_entry& entry : entries) {
        if (entry.action != script_shot) continue;
        const kept_input* input = replaces_input(inputs, entry.file);
        const bool is_video =
            !video.file.empty() && safe_file_same(entry.file.c_str(), video.file.c_str());
        if (input != nullptr || is_video) {
            std::fprintf(stderr, "flyover-headless: %s: line %d: the shot %s is %s\n",
                         shown.c_str(), static_cast<int>(entry.line),
                         script_quoted(entry.file).c_str(),
                         input != nullptr ? input->what.c_str() : "the video");
            std::exit(2);
        }
    }
    use_schedule(std::move(entries));
    if (!video.file.empty()) {
        // The run ends at the frame after the last entry, when the machine presses Esc; each
        // recorded round of waiting (an idle line) adds a picture of its own.
        const int64_t frames = (schedule.empty() ? 1 : int64_t{schedule.back().frame} + 1) +
                               std::count_if(schedule.begin(), schedule.end(),
                                             [](const script_entry& entry) { return entry.idle; });
        if (video_capture_start(video, frames, &problem) != 0) {
            std::fprintf(stderr, "flyover-headless: %s\n", problem.c_str());
            std::exit(2);
        }
    }
    machine_hint_missing_landscape_at_exit("flyover-headless");
    run_clock_report_at_exit("flyover-headless");
}

void headless_record_ports(bool on) {
    recording = on;
    if (on) port_log.clear();
}

const std::vector<port_event>& headless_port_log() {
    return port_log;
}

const uint8_t* headless_dac() {
    return machine_dac();
}

uint8_t headless_video_mode() {
    return machine_video_mode();
}

void headless_keyboard_byte(uint8_t byte) {
    machine_deliver_key_byte(byte);
}

int32_t headless_frames_presented() {
    return frames_presented;
}

int32_t headless_idle_calls() {
    return idle_calls;
}

void headless_queue_bytes(const uint8_t* bytes, size_t count) {
    queued_groups.emplace_back(bytes, bytes + count);
}

int32_t headless_bios_keyboard_calls() {
    return machine_bios_keyboard_calls();
}

int32_t headless_load_script(const char* text) {
    std::vector<script_entry> entries;
    script_error error{};
    if (read_script(text, &entries, &error) != 0) return error.line;
    use_schedule(std::move(entries));
    frames_presented = 0;
    return 0;
}

void headless_offer_hd(int32_t width, int32_t height, uint8_t smooth, uint8_t fog,
                       int32_t threads) {
    machine_lfb_enable(smooth, fog, threads);
    machine_lfb_offer(width, height);
}

void headless_reset() {
    machine_reset();
    machine_lfb_power_on();
    recording = false;
    port_log.clear();
    frames_presented = 0;
    idle_calls = 0;
    schedule.clear();
    next_entry = 0;
    queued_groups.clear();
}
