/*
 * Turns a byte string into bounded flight settings and back again. Decoding reduces the settings
 * by remainder, so an input of at least 34 bytes is accepted whatever it holds, and what follows
 * the settings is split into four keyboard groups and the picture bytes. Encoding subtracts the
 * same lower bounds, so the base values in the two functions must change together.
 */
#include "whole_system_input.h"

namespace {

// Walks from the highest byte down, so the first byte ends up lowest: 34 12 gives 0x1234. The
// caller makes sure that the bytes exist.
uint32_t get(const uint8_t* data, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | data[at + static_cast<size_t>(i)];
    return v;
}

void put(std::vector<uint8_t>& out, size_t at, int bytes, uint32_t v) {
    for (int i = 0; i < bytes; ++i)
        out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// The remainder is taken unsigned, so the result lies in low to low + count - 1. A horizon byte of
// 255 gives 4 + 255 % 252 = 7.
int32_t in_range(uint32_t v, int32_t low, int32_t count) {
    return low + static_cast<int32_t>(v % static_cast<uint32_t>(count));
}

} // namespace

bool decode_flight(const uint8_t* data, size_t size, fuzz_flight* f) {
    if (size < fuzz_flight_settings_size) return false;
    f->flags = data[4];
    const uint32_t raw_w = get(data, 0, 2);
    const uint32_t raw_h = get(data, 2, 2);
    // The tall flag wins when both are set; encode_flight follows the same precedence.
    if ((f->flags & flight_tall_map) != 0) {
        f->map_w = in_range(raw_w, 1, 4);
        f->map_h = in_range(raw_h, 1025, 64);
    } else if ((f->flags & flight_wide_map) != 0) {
        f->map_w = in_range(raw_w, 1000, 100);
        f->map_h = in_range(raw_h, 1, 4);
    } else {
        f->map_w = in_range(raw_w, 1, 48);
        f->map_h = in_range(raw_h, 1, 48);
    }
    f->colour_extra_rows = in_range(data[5], 0, 4);
    f->sky_w = in_range(get(data, 6, 2), 1, 400);
    f->sky_h = in_range(get(data, 8, 2), 1, 240);
    f->fov = in_range(get(data, 10, 2), 1, 4096);
    f->height_div = in_range(get(data, 12, 2), 1, 32767);
    f->steps = in_range(data[14], 1, 199);
    f->horizon = in_range(data[15], 4, 252);
    f->altitude = in_range(get(data, 16, 2), 5, 507);
    f->speed = in_range(data[18], 1, 9);
    f->heading = in_range(get(data, 19, 2), 0, 2048);
    f->bank = static_cast<int32_t>(get(data, 21, 4));
    // The position depends on the map size, so map_w and map_h must be set before this.
    f->pos_x = in_range(get(data, 25, 2), 0, f->map_w);
    f->pos_y = in_range(get(data, 27, 2), 0, f->map_h);
    f->frames = in_range(data[29], 1, 4);

    size_t at = fuzz_flight_settings_size;
    for (int i = 0; i < 4; ++i) {
        size_t count = data[30 + i] % 64u;
        // A short input cuts the group to what is left; at never passes size, so the subtraction
        // cannot wrap.
        if (count > size - at) count = size - at;
        f->keys[i].assign(data + at, data + at + count);
        at += count;
    }
    f->picture.assign(data + at, data + size);
    return true;
}

std::vector<uint8_t> encode_flight(const fuzz_flight& f) {
    std::vector<uint8_t> out(fuzz_flight_settings_size, 0);
    const bool tall = (f.flags & flight_tall_map) != 0;
    const bool wide = !tall && (f.flags & flight_wide_map) != 0;
    put(out, 0, 2, static_cast<uint32_t>(f.map_w - (wide ? 1000 : 1)));
    put(out, 2, 2, static_cast<uint32_t>(f.map_h - (tall ? 1025 : 1)));
    out[4] = f.flags;
    out[5] = static_cast<uint8_t>(f.colour_extra_rows);
    put(out, 6, 2, static_cast<uint32_t>(f.sky_w - 1));
    put(out, 8, 2, static_cast<uint32_t>(f.sky_h - 1));
    put(out, 10, 2, static_cast<uint32_t>(f.fov - 1));
    put(out, 12, 2, static_cast<uint32_t>(f.height_div - 1));
    out[14] = static_cast<uint8_t>(f.steps - 1);
    out[15] = static_cast<uint8_t>(f.horizon - 4);
    put(out, 16, 2, static_cast<uint32_t>(f.altitude - 5));
    out[18] = static_cast<uint8_t>(f.speed - 1);
    put(out, 19, 2, static_cast<uint32_t>(f.heading));
    put(out, 21, 4, static_cast<uint32_t>(f.bank));
    put(out, 25, 2, static_cast<uint32_t>(f.pos_x));
    put(out, 27, 2, static_cast<uint32_t>(f.pos_y));
    out[29] = static_cast<uint8_t>(f.frames - 1);
    for (int i = 0; i < 4; ++i) {
        // A group may hold at most 63 bytes, because the count is read back modulo 64.
        out[30 + i] = static_cast<uint8_t>(f.keys[i].size());
        out.insert(out.end(), f.keys[i].begin(), f.keys[i].end());
    }
    out.insert(out.end(), f.picture.begin(), f.picture.end());
    return out;
}
