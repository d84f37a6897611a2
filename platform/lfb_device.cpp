// The linear true-colour frame buffer that every machine offers the same way (lfb_device.h):
// one block of memory, resized at a request for a new size and otherwise used again, so that
// the program's frames take no allocation.
#include "platform/lfb_device.h"

#include <cstddef>
#include <string>
#include <vector>

#include "args/cores.h"

namespace {
// Rows start on 64-byte boundaries of the block, as a display adapter's rows often do: the
// pitch is the width rounded up to 16 pixels.
constexpr int32_t pitch_unit = 16;

// The settings the machine was given for this run's HD picture: kept here alone, handed out
// with the frame buffer at every request.
struct lfb_settings {
    uint8_t smooth = 1;
    uint8_t fog = 1;
    int32_t threads = 0;
    uint8_t light = 1;
    int16_t sun_azimuth = -1, sun_elevation = 0;
    bool track = false;
    std::string track_path, track_shown;
};

struct lfb_device {
    bool enabled = false;
    lfb_settings settings;
    int32_t offered_width = 0;
    int32_t offered_height = 0;
    std::vector<uint32_t> memory;
    pc_lfb given{nullptr, 0, 0, 0, 0, 0, 0}; // what the last request handed out
    bool presented = false;
    uint32_t pictures = 0; // pictures presented (pc_lfb_presented), not counting the same again
};
lfb_device device;

// PC_LFB_SIZES says the limits' numbers.
constexpr bool sizes_text_says_the_limits() {
    const auto digits = [](const char* text, int32_t* at) {
        int32_t value = 0;
        while (text[*at] >= '0' && text[*at] <= '9') value = value * 10 + (text[(*at)++] - '0');
        return value;
    };
    constexpr const char* text = PC_LFB_SIZES;
    int32_t at = 0;
    const int32_t w0 = digits(text, &at);
    if (text[at++] != 'x') return false;
    const int32_t h0 = digits(text, &at);
    for (const char c : {' ', 't', 'o', ' '}) {
        if (text[at++] != c) return false;
    }
    const int32_t w1 = digits(text, &at);
    if (text[at++] != 'x') return false;
    const int32_t h1 = digits(text, &at);
    return text[at] == '\0' && w0 == pc_lfb_min_size && h0 == pc_lfb_min_size &&
           w1 == pc_lfb_max_width && h1 == pc_lfb_max_height;
}
static_assert(sizes_text_says_the_limits());

int32_t clamped(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : (value > high ? high : value);
}
} // namespace

void machine_lfb_enable(uint8_t smooth_on, uint8_t fog_on, int32_t thread_count) {
    device.enabled = true;
    device.settings.smooth = static_cast<uint8_t>(smooth_on != 0 ? 1 : 0);
    device.settings.fog = static_cast<uint8_t>(fog_on != 0 ? 1 : 0);
    device.settings.threads = clamped(thread_count, 1, pc_lfb_max_threads);
}

void machine_lfb_light(uint8_t light_on, int32_t sun_azimuth, int32_t sun_elevation) {
    device.settings.light = static_cast<uint8_t>(light_on != 0 ? 1 : 0);
    const bool own =
        sun_azimuth < 0 || sun_azimuth > 360 || sun_elevation < 1 || sun_elevation > 90;
    device.settings.sun_azimuth = static_cast<int16_t>(own ? -1 : sun_azimuth);
    device.settings.sun_elevation = static_cast<int16_t>(own ? 0 : sun_elevation);
}

void machine_lfb_track(const char* path, const char* shown) {
    device.settings.track = path != nullptr;
    device.settings.track_path = path != nullptr ? path : "";
    device.settings.track_shown = path == nullptr ? "" : shown != nullptr ? shown : path;
}

bool machine_lfb_enabled() {
    return device.enabled;
}

void machine_lfb_offer(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) {
        device.offered_width = 0;
        device.offered_height = 0;
        return;
    }
    device.offered_width = clamped(width, pc_lfb_min_size, pc_lfb_max_width);
    device.offered_height = clamped(height, pc_lfb_min_size, pc_lfb_max_height);
}

pc_lfb pc_lfb_request() {
    lfb_device& d = device;
    d.presented = false;
    if (!d.enabled) return pc_lfb{nullptr, 0, 0, 0, 0, 0, 0};
    if (d.offered_width == 0) {
        d.given = pc_lfb{nullptr, 0, 0, 0, 0, 0, 0};
    } else if (d.offered_width != d.given.width || d.offered_height != d.given.height ||
               d.given.pixels == nullptr) {
        const int32_t pitch = (d.offered_width + pitch_unit - 1) / pitch_unit * pitch_unit;
        d.memory.assign(static_cast<size_t>(pitch) * static_cast<size_t>(d.offered_height), 0u);
        d.given = pc_lfb{d.memory.data(), d.offered_width, d.offered_height, pitch, 0, 0, 0};
    }
    d.given.smooth = d.settings.smooth;
    d.given.fog = d.settings.fog;
    d.given.threads = d.settings.threads;
    d.given.light = d.settings.light;
    d.given.sun_azimuth = d.settings.sun_azimuth;
    d.given.sun_elevation = d.settings.sun_elevation;
    d.given.track = d.settings.track ? d.settings.track_path.c_str() : nullptr;
    d.given.track_shown = d.settings.track ? d.settings.track_shown.c_str() : nullptr;
    return d.given;
}

void pc_lfb_presented() {
    device.presented = device.given.pixels != nullptr;
    ++device.pictures;
}

void pc_lfb_presented_again() {
    device.presented = device.given.pixels != nullptr;
}

uint32_t machine_lfb_pictures() {
    return device.pictures;
}

const pc_lfb* machine_lfb_showing() {
    return device.presented ? &device.given : nullptr;
}

const pc_lfb* machine_lfb_last() {
    return device.given.pixels != nullptr ? &device.given : nullptr;
}

void machine_lfb_power_on() {
    device = lfb_device{}; // its memory given back
}

int32_t machine_lfb_default_threads() {
    return default_threads();
}
