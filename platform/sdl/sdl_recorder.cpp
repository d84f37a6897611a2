// The recorder of the SDL2 machine: the run as a script for flyover-headless. Every keyboard
// byte the machine delivers goes in, at the frame in which it was delivered ("at N bytes"),
// or, when the program was waiting for a key after frame N (the sky view), as one line per
// look at the keyboard that found input ("at N idle bytes") and one for each frame's time of
// looks that found none ("at N idle wait"). The frames are a pure function of the maps and these
// bytes, so the headless machine replays the run frame for frame. Lines are buffered and written
// about once a second, so a crash loses at most the last second.
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/sdl/sdl_machine.h"

namespace {
using clock_type = std::chrono::steady_clock;
constexpr clock_type::duration flush_interval = std::chrono::seconds(1);

std::FILE* file = nullptr;
std::string file_name;
clock_type::time_point last_flush{};
} // namespace

int sdl_recorder_open(const char* name, const char* folder) {
    // Only a file can hold a recording: a device, a FIFO (which would block until someone
    // reads it) or a folder of that name is left alone.
    struct stat info {};
    if (stat(name, &info) == 0 && !S_ISREG(info.st_mode)) {
        errno = EEXIST;
        return 1;
    }
    file = std::fopen(name, "w");
    if (file == nullptr) return 1;
    file_name = name;
    char date[64] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr) {
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    }
    std::fprintf(file,
                 "# flyover run recorded on %s over the landscape in %s\n"
                 "# replay it there: flyover-headless THIS-FILE\n",
                 date, folder);
    if (std::fflush(file) != 0) {
        const int error = errno;
        std::fclose(file);
        file = nullptr;
        errno = error;
        return 1;
    }
    last_flush = clock_type::now();
    return 0;
}

void sdl_recorder_bytes(int32_t frame, bool idle, const uint8_t* bytes, size_t count) {
    if (file == nullptr || count == 0) return;
    std::fprintf(file, "at %d %sbytes", static_cast<int>(frame), idle ? "idle " : "");
    for (size_t n = 0; n < count; ++n) std::fprintf(file, " %02X", bytes[n]);
    std::fputc('\n', file);
}

void sdl_recorder_wait(int32_t frame) {
    if (file != nullptr) std::fprintf(file, "at %d idle wait\n", static_cast<int>(frame));
}

namespace {
// A recording that cannot be written (a full disk) is given up with one message; the run
// goes on.
void give_up() {
    std::fprintf(stderr, "flyover: cannot write the recording \"%s\" (%s); it stops here\n",
                 file_name.c_str(), std::strerror(errno));
    std::fclose(file);
    file = nullptr;
}

} // namespace

void sdl_recorder_flush_if_due() {
    if (file == nullptr) return;
    const clock_type::time_point now = clock_type::now();
    if (now - last_flush < flush_interval) return;
    last_flush = now;
    if (std::fflush(file) != 0 || std::ferror(file) != 0) give_up();
}

void sdl_recorder_close() {
    if (file == nullptr) return;
    if (std::fflush(file) != 0 || std::ferror(file) != 0) {
        give_up();
        return;
    }
    std::fclose(file);
    file = nullptr;
}
