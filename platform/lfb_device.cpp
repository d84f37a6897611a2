// The linear true-colour frame buffer that every machine offers the same way (lfb_device.h):
// one block of memory, resized at a request for a new size and otherwise used again, so that
// the program's frames take no allocation.
#include "platform/lfb_device.h"

#include <thread>
#include <vector>

namespace {
// Rows start on 64-byte boundaries of the block, as a display adapter's rows often do: the
// pitch is the width rounded up to 16 pixels.
constexpr int32_t pitch_unit = 16;
constexpr int32_t default_threads_max = 8;

bool enabled = false;
uint8_t smooth = 1;
uint8_t fog = 1;
int32_t threads = 0;
int32_t offered_width = 0;
int32_t offered_height = 0;

std::vector<uint32_t> memory;
pc_lfb given{nullptr, 0, 0, 0, 0, 0, 0}; // what the last request handed out
bool presented = false;

int32_t clamped(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : (value > high ? high : value);
}
} // namespace

void machine_lfb_enable(uint8_t smooth_on, uint8_t fog_on, int32_t thread_count) {
    enabled = true;
    smooth = smooth_on != 0 ? 1 : 0;
    fog = fog_on != 0 ? 1 : 0;
    threads = clamped(thread_count, 1, pc_lfb_max_threads);
}

bool machine_lfb_enabled() {
    return enabled;
}

void machine_lfb_offer(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) {
        offered_width = 0;
        offered_height = 0;
        return;
    }
    offered_width = clamped(width, pc_lfb_min_size, pc_lfb_max_width);
    offered_height = clamped(height, pc_lfb_min_size, pc_lfb_max_height);
}

pc_lfb pc_lfb_request() {
    presented = false;
    if (!enabled) return pc_lfb{nullptr, 0, 0, 0, 0, 0, 0};
    if (offered_width == 0) {
        given = pc_lfb{nullptr, 0, 0, 0, smooth, fog, threads};
        return given;
    }
    if (offered_width != given.width || offered_height != given.height || given.pixels == nullptr) {
        const int32_t pitch = (offered_width + pitch_unit - 1) / pitch_unit * pitch_unit;
        memory.assign(static_cast<size_t>(pitch) * static_cast<size_t>(offered_height), 0u);
        given = pc_lfb{memory.data(), offered_width, offered_height, pitch, smooth, fog, threads};
    }
    given.smooth = smooth;
    given.fog = fog;
    given.threads = threads;
    return given;
}

void pc_lfb_presented() {
    presented = given.pixels != nullptr;
}

const pc_lfb* machine_lfb_showing() {
    return presented ? &given : nullptr;
}

const pc_lfb* machine_lfb_last() {
    return given.pixels != nullptr ? &given : nullptr;
}

void machine_lfb_power_on() {
    enabled = false;
    smooth = 1;
    fog = 1;
    threads = 0;
    offered_width = 0;
    offered_height = 0;
    std::vector<uint32_t>().swap(memory);
    given = pc_lfb{nullptr, 0, 0, 0, 0, 0, 0};
    presented = false;
}

int32_t machine_lfb_default_threads() {
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0) return 1;
    return cores > static_cast<unsigned>(default_threads_max) ? default_threads_max
                                                              : static_cast<int32_t>(cores);
}
