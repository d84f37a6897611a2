#include "platform/headless/video_capture.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/pc_hardware.h"

namespace {
using progress_clock = std::chrono::steady_clock;
constexpr progress_clock::duration progress_interval = std::chrono::milliseconds(250);

video_writer* writer = nullptr;
std::string target;    // the name the video gets when it is complete
std::string temporary; // where it is written until then
int temporary_fd = -1; // held open from its creation to its completion
// The temporary name again, for the signal handler, which may not touch a std::string.
char temporary_for_signal[4096];

bool show_progress = false;
int64_t frames_expected = 0;
int64_t frames_done = 0;
progress_clock::time_point started{};
progress_clock::time_point last_progress{};

// --- The temporary file and its rename: the video is either complete under its name or not
//     there at all.

void remove_temporary() {
    if (temporary_fd >= 0) close(temporary_fd);
    temporary_fd = -1;
    if (!temporary.empty()) unlink(temporary.c_str());
    temporary.clear();
    temporary_for_signal[0] = '\0';
}

// A signal ends the process as it would have, only without the half-written file.
void on_signal(int number) {
    if (temporary_for_signal[0] != '\0') unlink(temporary_for_signal);
    std::signal(number, SIG_DFL);
    std::raise(number);
}

void remove_at_exit() {
    if (writer != nullptr) video_discard(writer);
    writer = nullptr;
    remove_temporary();
}

// A new, empty file beside `name`, named after it; the permissions of a file made by fopen.
int create_temporary(const std::string& name, std::string* message) {
    struct stat st {};
    if (stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *message = "is not a regular file";
        return 1;
    }
    const size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    std::string pattern = folder + "." + base + ".XXXXXX";
    if (pattern.size() >= sizeof temporary_for_signal) {
        *message = std::strerror(ENAMETOOLONG);
        return 1;
    }
    temporary_fd = mkstemp(pattern.data());
    if (temporary_fd < 0) {
        *message = std::strerror(errno);
        return 1;
    }
    temporary = pattern;
    std::memcpy(temporary_for_signal, pattern.c_str(), pattern.size() + 1);
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(temporary_fd, 0666 & ~mask);
    return 0;
}

// Flushes the complete file to the disk and gives it its name.
int commit_temporary(std::string* message) {
    if (fsync(temporary_fd) != 0 || close(temporary_fd) != 0) {
        temporary_fd = -1;
        *message = std::strerror(errno);
        return 1;
    }
    temporary_fd = -1;
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        *message = std::strerror(errno);
        return 1;
    }
    temporary.clear();
    temporary_for_signal[0] = '\0';
    return 0;
}

[[noreturn]] void fail(const std::string& reason) {
    if (show_progress) std::fputc('\n', stderr);
    std::fprintf(stderr, "flyover-headless: cannot write the video \"%s\": %s\n", target.c_str(),
                 reason.c_str());
    std::exit(video_write_failed);
}

// The processors this process may run on: the encoder's threads.
int32_t processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int32_t>(online) : 1;
}

void print_progress(progress_clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - started).count();
    const double rate = seconds > 0 ? static_cast<double>(frames_done) / seconds : 0;
    const int64_t total = frames_done > frames_expected ? frames_done : frames_expected;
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
    std::string reason;
    if (create_temporary(target, &reason) != 0) {
        *message = "cannot create the video \"" + target + "\": " + reason;
        return 1;
    }
    std::atexit(remove_at_exit);
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::signal(SIGHUP, on_signal);
    video_settings settings = request.settings;
    settings.threads = processors();
    writer = video_open(temporary.c_str(), settings, &reason);
    if (writer == nullptr) {
        remove_temporary();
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

void video_capture_picture(bool program_frame) {
    std::string reason;
    if (video_add_picture(writer, pc_display_memory, machine_dac(), &reason) != 0) fail(reason);
    if (!program_frame) return;
    ++frames_done;
    if (!show_progress) return;
    const progress_clock::time_point now = progress_clock::now();
    if (now - last_progress >= progress_interval) print_progress(now);
}

void video_capture_end() {
    std::string reason;
    video_writer* finishing = writer;
    writer = nullptr;
    if (video_finish(finishing, &reason) != 0 || commit_temporary(&reason) != 0) fail(reason);
    if (show_progress) {
        // The run may have ended before the frame the script implied (an Esc of its own).
        frames_expected = frames_done;
        print_progress(progress_clock::now());
        std::fputc('\n', stderr);
    }
}
