// The headless machine: display memory and DAC in memory, keyboard bytes from a script (or
// from a test), pictures of the screen as PNG files. Nothing waits and nothing is shown.
#include "platform/headless/headless_machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "files/safe_file.h"
#include "files/std_streams.h"
#include "platform/headless/command_line.h"
#include "platform/headless/png_shot.h"
#include "platform/headless/script_reader.h"
#include "platform/headless/video_capture.h"
#include "platform/landscape_hint.h"
#include "platform/pc_hardware.h"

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
    const int written = write_png_shot(entry.file.c_str(), pc_display_memory, machine_dac());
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

std::string read_whole_file(std::FILE* file, bool* ok) {
    std::string text;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    *ok = std::ferror(file) == 0;
    return text;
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
    // Back to text at shutdown: the film is over.
    if ((mode & 0x7F) != 0x13 && video_capture_running()) video_capture_end();
}

void pc_frame_presented() {
    frames_presented = static_cast<int32_t>(static_cast<uint32_t>(frames_presented) + 1u);
    if (video_capture_running()) video_capture_picture(true);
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
    if (video_capture_running()) video_capture_picture(false);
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
    const char* name = nullptr;
    const headless_start start = headless_read_command_line(static_cast<int>(args.size()),
                                                            args.data(), &name, stdout, stderr);
    if (start == headless_done) std::exit(finish_standard_output("flyover-headless", 0, 2));
    if (start != headless_run) std::exit(2);
    // The name as messages show it, control characters escaped.
    const std::string shown = script_printable(name);
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "flyover-headless: cannot read the script \"%s\"\n", shown.c_str());
        std::exit(2);
    }
    bool ok = false;
    const std::string text = read_whole_file(file, &ok);
    std::fclose(file);
    if (!ok) {
        std::fprintf(stderr, "flyover-headless: cannot read the script \"%s\"\n", shown.c_str());
        std::exit(2);
    }
    std::vector<script_entry> entries;
    script_error error{};
    if (read_script(text, &entries, &error) != 0) {
        std::fprintf(stderr, "flyover-headless: %s: line %d: %s\n", shown.c_str(),
                     static_cast<int>(error.line), error.message.c_str());
        std::exit(2);
    }
    use_schedule(std::move(entries));
    if (!video.file.empty()) {
        // The run ends at the frame after the last entry, when the machine presses Esc.
        const int64_t frames = schedule.empty() ? 1 : int64_t{schedule.back().frame} + 1;
        if (video_capture_start(video, frames, &problem) != 0) {
            std::fprintf(stderr, "flyover-headless: %s\n", problem.c_str());
            std::exit(2);
        }
    }
    machine_hint_missing_landscape_at_exit("flyover-headless");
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

void headless_reset() {
    machine_reset();
    recording = false;
    port_log.clear();
    frames_presented = 0;
    idle_calls = 0;
    schedule.clear();
    next_entry = 0;
    queued_groups.clear();
}
