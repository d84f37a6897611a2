// The measured rate line of the machines (run_clock.h).
#include "platform/run_clock.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {
using clock_type = std::chrono::steady_clock;
// Only the pointer is kept, so a caller's string must stay valid until report runs at exit.
const char* program_name = "flyover";
bool started = false;
bool stopped = false;
clock_type::time_point start_time{};
clock_type::time_point stop_time{};
int32_t start_frames = 0;
int32_t stop_frames = 0;

void measured_line(const char* program, int64_t frames, int64_t nanoseconds, char* out,
                   unsigned size) {
    const double seconds = static_cast<double>(nanoseconds) / 1e9;
    const char* const noun = frames == 1 ? "frame" : "frames";
    // Two equal clock readings would make the rate below divide by zero.
    if (nanoseconds <= 0) {
        std::snprintf(out, size, "%s: %lld %s in 0.00 s (measured)", program,
                      static_cast<long long>(frames), noun);
        return;
    }
    std::snprintf(out, size, "%s: %lld %s in %.2f s, %.1f frames a second (measured)", program,
                  static_cast<long long>(frames), noun, seconds,
                  static_cast<double>(frames) / seconds);
}

void report() {
    if (!started || !stopped) return;
    // Unsigned subtraction gives the right count even when the frame counter wraps: from
    // 2147483647 to -2147483648 is 1 frame, where signed subtraction would overflow.
    const int64_t frames = static_cast<int64_t>(static_cast<uint32_t>(stop_frames) -
                                                static_cast<uint32_t>(start_frames));
    const int64_t nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(stop_time - start_time).count();
    char line[160];
    // A line longer than 159 characters is cut short, never written past the buffer.
    measured_line(program_name, frames, nanoseconds, line, sizeof line);
    std::fprintf(stderr, "%s\n", line);
}
} // namespace

void run_clock_start(int32_t frames) {
    // The first call fixes the starting point; later ones change nothing.
    if (started) return;
    started = true;
    start_frames = frames;
    start_time = clock_type::now();
}

void run_clock_stop(int32_t frames) {
    // Likewise the first stop after a start counts, so the measured span cannot grow afterwards.
    if (!started || stopped) return;
    stopped = true;
    stop_frames = frames;
    stop_time = clock_type::now();
}

void run_clock_report_at_exit(const char* program) {
    program_name = program;
    // Each call registers report once more, so a second call would print the line twice.
    std::atexit(report);
}
