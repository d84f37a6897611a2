#include "platform/headless/video_capture.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "args/cores.h"
#include "files/safe_file.h"
#include "platform/lfb_device.h"
#include "platform/pc_hardware.h"

namespace {
using progress_clock = std::chrono::steady_clock;
constexpr progress_clock::duration progress_interval = std::chrono::milliseconds(250);

video_writer* writer = nullptr;
std::string target;                            // the name the video gets when complete
safe_file file{nullptr, nullptr, nullptr, -1}; // where it is written until then

// An HD video films the HD frame buffer, of this size, instead of the screen.
bool hd_video = false;
int32_t hd_width = 0;
int32_t hd_height = 0;

bool show_progress = false;
int64_t frames_expected = 0;
int64_t frames_done = 0;
progress_clock::time_point started{};
progress_clock::time_point last_progress{};

// However the process ends before the video is complete, the temporary file goes with it.
void remove_at_exit() {
    // The writer has the temporary file open, so it is closed before that file is abandoned.
    if (writer != nullptr) video_discard(writer);
    writer = nullptr;
    safe_file_abandon(&file);
}

// Leaves through std::exit so that remove_at_exit runs. The newline first keeps the message off
// the progress line.
[[noreturn]] void fail(const std::string& reason) {
    if (show_progress) std::fputc('\n', stderr);
    std::fprintf(stderr, "flyover-headless: cannot write the video \"%s\": %s\n", target.c_str(),
                 reason.c_str());
    std::exit(video_write_failed);
}

void print_progress(progress_clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - started).count();
    const double rate = seconds > 0 ? static_cast<double>(frames_done) / seconds : 0;
    // A run longer than the script implied raises the total, so the time left cannot go negative:
    // 120 done of 100 expected shows 120 of 120.
    const int64_t total = frames_done > frames_expected ? frames_done : frames_expected;
    // Rounded to the nearest second: 330 frames left at 60 a second is 5.5, shown as 0:06.
    const int64_t left =
        rate > 0 ? static_cast<int64_t>(static_cast<double>(total - frames_done) / rate + 0.5) : 0;
    std::fprintf(stderr,
                 "\rflyover-headless: frame %lld of %lld, %.0f frames/s, %lld:%02lld left\033[K",
                 static_cast<long long>(frames_done), static_cast<long long>(total), rate,
                 static_cast<long long>(left / 60), static_cast<long long>(left % 60));
    last_progress = now;
}
} // namespace

int video_capture_start(const video_request& request, int64_t expected, std::string* message) {
    target = request.file;
    const int opened = safe_file_open(&file, target.c_str());
    if (opened != 0) {
        *message = "cannot create the video \"" + target + "\": " + safe_file_reason(opened);
        return 1;
    }
    std::atexit(remove_at_exit);
    video_settings settings = request.settings;
    hd_video = settings.hd_width > 0;
    hd_width = settings.hd_width;
    hd_height = settings.hd_height;
    settings.threads = cores_allowed(); // the encoder's threads
    // The encoder writes the temporary file under its name; the stream of `file` stays unused.
    std::string reason;
    writer = video_open(file.temp_name, settings, &reason);
    if (writer == nullptr) {
        safe_file_abandon(&file);
        *message = "cannot make the video \"" + target + "\": " + reason;
        return 1;
    }
    show_progress = isatty(STDERR_FILENO) == 1;
    frames_expected = expected;
    frames_done = 0;
    started = progress_clock::now();
    last_progress = started;
    return 0;
}

bool video_capture_running() {
    return writer != nullptr;
}

void video_capture_picture() {
    std::string reason;
    if (hd_video) {
        // The HD frame buffer as the program left it (it holds the sky view while that waits).
        const pc_lfb* picture = machine_lfb_last();
        if (picture == nullptr || picture->width != hd_width || picture->height != hd_height) {
            fail("the HD picture was not drawn");
        }
        if (video_add_rgb_picture(writer, picture->pixels, picture->pitch, &reason) != 0) {
            fail(reason);
        }
    } else if (video_add_picture(writer, pc_display_memory, machine_dac(), &reason) != 0) {
        fail(reason);
    }
    ++frames_done;
    if (!show_progress) return;
    const progress_clock::time_point now = progress_clock::now();
    if (now - last_progress >= progress_interval) print_progress(now);
}

void video_capture_end() {
    std::string reason;
    video_writer* finishing = writer;
    // Cleared before finishing because video_finish frees the writer even when it fails; otherwise
    // the exit handler would free it again.
    writer = nullptr;
    if (video_finish(finishing, &reason) != 0) fail(reason);
    // Only after video_finish has written the trailer and closed the file may it take the target
    // name.
    const int committed = safe_file_commit(&file);
    if (committed != 0) fail(safe_file_reason(committed));
    if (show_progress) {
        // The run may have ended before the frame the script implied (an Esc of its own).
        frames_expected = frames_done;
        print_progress(progress_clock::now());
        std::fputc('\n', stderr);
    }
}
