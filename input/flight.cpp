#include "input/flight.h"

// The flight controls. Once per frame, handle_keys applies the keys that are held down
// (move, turn, climb, sink) and then at most one character command, taken from a single
// read of last_char. Settings that feed derived tables are recomputed right after they
// change, and never when a bound refuses the change.

#include <cstdint>
#include <string_view>

#include "assets/image.h"
#include "display/sky_view.h"
#include "input/keyboard.h"
#include "platform/pc.h"
#include "platform/pc_keys.h"
#include "render/tables.h"
#include "render/view.h"

namespace {

// The held keys, by their scan codes from the PC's one table of them (platform/pc_keys.h): the
// cursor block's share their codes with the keypad's digits, so either moves.
constexpr int code_of(std::string_view name) {
    for (const pc_key& key : pc_keys) {
        if (name == key.name) return key.code;
    }
    return -1;
}
constexpr int key_up = code_of("Up");
constexpr int key_down_arrow = code_of("Down");
constexpr int key_left = code_of("Left");
constexpr int key_right = code_of("Right");
constexpr int key_keypad_minus = code_of("KpMinus");
constexpr int key_keypad_plus = code_of("KpPlus");
static_assert(key_up > 0 && key_down_arrow > 0 && key_left > 0 && key_right > 0 &&
              key_keypad_minus > 0 && key_keypad_plus > 0);

constexpr int32_t full_turn = 2048;
constexpr int32_t turn_step = 16;
constexpr int32_t bank_step = 98304; // 1.5 rows in 16.16 fixed point

constexpr int32_t altitude_low = 5;
constexpr int32_t altitude_high = 511;
constexpr int32_t height_div_max = 32767;
constexpr int32_t steps_max = 199;
constexpr int32_t fov_max = 4096;
constexpr int32_t horizon_min = 4;
constexpr int32_t horizon_max = 255;

constexpr uint8_t char_page_up = 201;
constexpr uint8_t char_page_down = 209;
constexpr uint8_t char_grave = 96;

// Angle reduced to a table index 0..2047.
int32_t angle_index(int32_t a) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) & static_cast<uint32_t>(full_turn - 1));
}

// (table entry x speed) >> 16: a 32-bit two's-complement product, shifted arithmetically,
// so that it rounds toward minus infinity.
int32_t scaled_step(int32_t table_entry, int32_t speed) {
    const uint32_t product = static_cast<uint32_t>(table_entry) * static_cast<uint32_t>(speed);
    return static_cast<int32_t>(product) >> 16;
}

// Puts a coordinate back on a map axis of `size` cells. A step moves at most 9 cells, so one
// correction suffices on maps of 9 cells or more; smaller maps need a full reduction modulo
// their size, which gives the same result wherever one correction is enough.
int32_t wrap_on_map(int32_t p, int32_t size) {
    if (size <= 0) return p;
    if (p >= size) {
        p -= size;
    } else if (p < 0) {
        p += size;
    }
    if (p < 0 || p >= size) {
        p %= size;
        if (p < 0) p += size;
    }
    return p;
}

void step_along(view* v, int32_t angle) {
    const int32_t a = angle_index(angle);
    const int32_t dx = scaled_step(cos_table[a], v->speed);
    const int32_t dy = scaled_step(sin_table[a], v->speed);
    v->pos_x = wrap_on_map(v->pos_x + dx, altitude_map.width);
    v->pos_y = wrap_on_map(v->pos_y + dy, altitude_map.height);
}

// Shows the sky picture until a key with a character is pressed.
void show_sky() {
    sky_place place = sky_view_show(sky_nowhere);
    // Only the keyboard interrupt ends the wait; every test reads last_char from memory.
    last_char = 0;
    while (last_char == 0) {
        pc_idle();
        place = sky_view_show(place);
    }
}

} // namespace

void handle_keys(view* v) {
    // Held keys, in this order; moves use the heading from before this frame's turn.
    if (key_down[key_up] != 0) step_along(v, v->heading);
    if (key_down[key_down_arrow] != 0) step_along(v, v->heading + full_turn / 2);
    if (key_down[key_left] != 0) {
        v->heading -= turn_step;
        if (v->heading < 0) v->heading += full_turn;
    }
    if (key_down[key_right] != 0) {
        v->heading += turn_step;
        if (v->heading >= full_turn) v->heading -= full_turn;
    }
    if (key_down[key_keypad_minus] != 0) {
        const int32_t t = v->altitude - v->speed;
        if (t >= altitude_low) v->altitude = t;
    }
    if (key_down[key_keypad_plus] != 0) {
        const int32_t t = v->altitude + v->speed;
        if (t <= altitude_high) v->altitude = t;
    }

    // The character command: one read of last_char decides, whatever arrives meanwhile.
    const uint8_t c = last_char;
    switch (c) {
    case '\'':
        if (v->height_div < height_div_max) {
            ++v->height_div;
            view_recompute(v);
        }
        break;
    case ';':
        if (v->height_div > 1) {
            --v->height_div;
            view_recompute(v);
        }
        break;
    case '=':
        if (v->steps < steps_max) {
            ++v->steps;
            view_recompute(v);
        }
        break;
    case '-':
        if (v->steps > 1) {
            --v->steps;
            view_recompute(v);
        }
        break;
    case ']':
        if (v->fov < fov_max) {
            ++v->fov;
            view_recompute(v);
        }
        break;
    case '[':
        if (v->fov > 1) {
            --v->fov;
            view_recompute(v);
        }
        break;
    case ',':
        step_along(v, v->heading + full_turn * 3 / 4); // sideways to the left
        break;
    case '.':
        step_along(v, v->heading + full_turn / 4); // sideways to the right
        break;
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        v->speed = c - '0';
        break;
    case 'A':
        // The bank has no bound: it wraps around in two's complement after 21846 presses.
        v->bank =
            static_cast<int32_t>(static_cast<uint32_t>(v->bank) + static_cast<uint32_t>(bank_step));
        break;
    case 'S':
        v->bank =
            static_cast<int32_t>(static_cast<uint32_t>(v->bank) - static_cast<uint32_t>(bank_step));
        break;
    case 'D':
        v->interlace = v->interlace != 0 ? 0 : 1;
        break;
    case char_page_up:
        if (v->horizon > horizon_min) {
            --v->horizon;
            view_update_ground(v);
        }
        break;
    case char_page_down:
        if (v->horizon < horizon_max) {
            ++v->horizon;
            view_update_ground(v);
        }
        break;
    case char_grave:
        show_sky();
        break;
    default:
        break;
    }
}
