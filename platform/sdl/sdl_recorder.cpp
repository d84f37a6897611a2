// The recorder of the SDL2 machine: the run as a script for flyover-headless. Every keyboard
// byte the machine delivers goes in, at the frame in which it was delivered ("at N bytes"),
// or, when the program was waiting for a key after frame N (the sky view), as one line per
// look at the keyboard that found input ("at N idle bytes") and one for each frame's time of
// looks that found none ("at N idle wait"). The frames are a pure function of the maps and these
// bytes, so the headless machine replays the run frame for frame.
//
// Nothing is lost and nothing is replaced before its time:
// 1. The name is checked when the machine boots (a folder that is not there, a device, a FIFO,
//    a file of the landscape are refused then), but nothing is created until the window opens,
//    that is once the landscape has been read.
// 2. The recording is written beside its name as NAME.XXXXXX.part (files/safe_file.h) and takes
//    its name when the window closes; a file of that name that was there before stays as it was
//    until then.
// 3. Each line goes to the file in one write of its own, at once: a run that is killed or
//    crashes leaves the .part file ending in a whole line, and it replays up to there.
// 4. A write that fails (a full disk) takes back any part of a line it wrote, gives the
//    recording up with one message that names the .part file holding what was recorded, leaves
//    the name as it was, and makes the run's end a failure (exit status 3).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "files/safe_file.h"
#include "platform/pc_hardware.h"
#include "platform/printable_name.h"
#include "platform/sdl/sdl_machine.h"

namespace {
std::string target;      // the recording's name, absolute
std::string folder_name; // the landscape's folder, for the header
std::string shown_name;  // the name as the user gave it, for messages
safe_file file;
bool open = false;
off_t written = 0; // bytes in the file, all of them whole lines

// A write that failed: what it may have written of the line is taken back, and the recording
// is given up, kept under its temporary name.
void give_up(int error) {
    const int fd = fileno(file.stream);
    if (ftruncate(fd, written) != 0) {
        // Nothing more can be done; the reader takes a last line without its end as cut short.
    }
    char* const kept = safe_file_keep_partial(&file);
    open = false;
    if (kept != nullptr && written > 0) {
        std::fprintf(stderr,
                     "flyover: cannot write the recording \"%s\" (%s): what was recorded is in "
                     "\"%s\", and \"%s\" is left as it was\n",
                     shown_name.c_str(), std::strerror(error), printable_name(kept, false).c_str(),
                     shown_name.c_str());
    } else {
        if (kept != nullptr) unlink(kept);
        std::fprintf(stderr, "flyover: cannot write the recording \"%s\" (%s)\n",
                     shown_name.c_str(), std::strerror(error));
    }
    std::free(kept);
    machine_output_lost();
}

// One whole line in one write.
void put_line(const std::string& line) {
    if (!open) return;
    const int fd = fileno(file.stream);
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            give_up(n < 0 ? errno : ENOSPC);
            return;
        }
        done += static_cast<size_t>(n);
    }
    written += static_cast<off_t>(line.size());
}
} // namespace

int sdl_recorder_check(const char* name, const char* shown, const char* folder) {
    target = name;
    shown_name = shown;
    folder_name = folder;
    const int code = safe_file_check_target(name);
    if (code != 0) return code;
    for (const char* landscape : {"SKY.PCX", "ALTITUDE.PCX", "COLOR.PCX"}) {
        const std::string own = std::string(folder) + "/" + landscape;
        if (safe_file_same(name, own.c_str())) return sdl_recorder_landscape_file;
    }
    return 0;
}

int sdl_recorder_start() {
    if (target.empty() || open) return 0;
    const int code = safe_file_open(&file, target.c_str());
    if (code != 0) return code;
    open = true;
    written = 0;
    char date[64] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr) {
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    }
    // flyover-headless knows a recording by the words this comment starts with.
    put_line(std::string("# flyover run recorded on ") + date + " over the landscape in " +
             printable_name(folder_name, false) + "\n");
    put_line("# replay it there: flyover-headless THIS-FILE\n");
    return 0;
}

void sdl_recorder_bytes(int32_t frame, bool idle, const uint8_t* bytes, size_t count) {
    if (!open || count == 0) return;
    char word[16];
    std::snprintf(word, sizeof word, "at %d ", static_cast<int>(frame));
    std::string line = word;
    line += idle ? "idle bytes" : "bytes";
    for (size_t n = 0; n < count; ++n) {
        std::snprintf(word, sizeof word, " %02X", bytes[n]);
        line += word;
    }
    line += '\n';
    put_line(line);
}

void sdl_recorder_wait(int32_t frame) {
    if (!open) return;
    char line[32];
    std::snprintf(line, sizeof line, "at %d idle wait\n", static_cast<int>(frame));
    put_line(line);
}

void sdl_recorder_finish() {
    if (!open) return;
    open = false;
    const int code = safe_file_commit(&file);
    if (code != 0) {
        std::fprintf(stderr, "flyover: cannot write the recording \"%s\" (%s)\n",
                     shown_name.c_str(), safe_file_reason(code));
        machine_output_lost();
    }
}
