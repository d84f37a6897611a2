// The flight controls: held keys, the character commands with their bounds and
// recomputations, and the sky view with its wait for a key.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "assets/image.h"
#include "display/vga_display.h"
#include "input/flight.h"
#include "input/keyboard.h"
#include "platform/headless/headless_machine.h"
#include "render/tables.h"
#include "render/view.h"

namespace {

// Scan codes of the held keys.
constexpr int up = 72;
constexpr int down = 80;
constexpr int left = 75;
constexpr int right = 77;
constexpr int kp_minus = 74;
constexpr int kp_plus = 78;

// The controls read only the size of the altitude map.
void use_map(int32_t width, int32_t height) {
    // The pixel pointer stays null, so a control that read terrain heights instead of the map's
    // width and height would dereference null here.
    altitude_map = {width, height, nullptr};
}

// A view record through view_init (position 0, 0, heading 0, altitude 260, speed 3);
// its frame buffer comes from the C heap.
struct flight_view {
    // The destructor frees v.frame, so copying is deleted: two owners would free the same buffer
    // twice. Tests that need a snapshot copy the inner view instead, which shares the frame
    // pointer but never frees it.
    view v;
    flight_view() { view_init(&v); }
    ~flight_view() { std::free(v.frame); }
    flight_view(const flight_view&) = delete;
    flight_view& operator=(const flight_view&) = delete;
};

// Both inputs of handle_keys live in globals and outlast a test or a loop pass. A key left at 1
// would go on moving the camera in the next case, and a leftover last_char would act as a command.
void clear_key_state() {
    std::memset(key_down, 0, sizeof key_down);
    last_char = 0;
}

// Only adds keys: codes already held stay held, so call it after clear_key_state when the set has
// to be exact.
void hold(std::initializer_list<int> codes) {
    for (int c : codes) key_down[c] = 1;
}

// One frame's controls with character v.
void command(view* v, uint8_t c) {
    // Keys marked in key_down act in the same call as the character. Tests of characters alone
    // therefore rely on the cleared state from SetUp.
    last_char = c;
    handle_keys(v);
}

class flight : public ::testing::Test {
  protected:
    // Runs before each test, so a map size changed by an earlier test does not carry over. The
    // sine table has to be built before the moves that use it. The sky picture is not reset here,
    // so the sky view tests set it themselves.
    void SetUp() override {
        headless_reset();
        build_sin_table();
        use_map(64, 64);
        clear_key_state();
    }
};

struct camera {
    // The order matters because the cases fill this by position: {10, 7, 0, 260, 3} is x 10, y 7,
    // heading 0, altitude 260, speed 3.
    int32_t pos_x, pos_y, heading, altitude, speed;
};

// Holds the start and the expected position and heading. Altitude and speed have no expected value
// because the loop requires them to equal the start.
struct held_case {
    const char* name;
    int32_t map_w, map_h;
    camera start;
    std::vector<int> keys;
    int32_t pos_x, pos_y, heading;
};

TEST_F(flight, held_keys_move_and_turn) {
    // A full turn is 2048 heading units and a turn key changes it by 16, so Left from 0 gives
    // 2032. Steps are speed times a 16.16 sine or cosine, rounded down: 3 x 65535 / 65536 gives 2,
    // its negative gives -3. Holding Up and Down therefore drifts back by one cell, 10 + 2 - 3 =
    // 9. On the 3 x 3 map 1 - 9 = -8 must become 1; adding the width just once would leave -5.
    const held_case cases[] = {
        // cos_table[0] = 65535: x 3 rounds down to 2 forward and to -3 backward.
        {"Up at heading 0", 64, 64, {10, 10, 0, 260, 3}, {up}, 12, 10, 0},
        {"Down at heading 0", 64, 64, {10, 10, 0, 260, 3}, {down}, 7, 10, 0},
        {"Up and Down together", 64, 64, {10, 10, 0, 260, 3}, {up, down}, 9, 10, 0},
        {"Up at heading 512 moves along y", 64, 64, {10, 10, 512, 260, 3}, {up}, 10, 12, 512},
        {"Up at heading 256", 64, 64, {10, 10, 256, 260, 3}, {up}, 12, 12, 256},
        {"Up at heading 768: -2.1 rounds to -3", 64, 64, {10, 10, 768, 260, 3}, {up}, 7, 12, 768},
        // sin_table[2047] = -201: y moves by -1.
        {"Up at heading 2047", 64, 64, {10, 10, 2047, 260, 3}, {up}, 12, 9, 2047},
        {"Up at speed 9", 64, 64, {10, 10, 0, 260, 9}, {up}, 18, 10, 0},
        {"Down at speed 1", 64, 64, {10, 10, 0, 260, 1}, {down}, 9, 10, 0},
        {"Left from 0", 64, 64, {10, 10, 0, 260, 3}, {left}, 10, 10, 2032},
        {"Right from 2032", 64, 64, {10, 10, 2032, 260, 3}, {right}, 10, 10, 0},
        {"Left from 16", 64, 64, {10, 10, 16, 260, 3}, {left}, 10, 10, 0},
        {"Left and Right together", 64, 64, {10, 10, 0, 260, 3}, {left, right}, 10, 10, 0},
        {"moves use the old heading", 64, 64, {10, 10, 0, 260, 3}, {up, left}, 12, 10, 2032},
        // Wrapping on a map of 64 x 48.
        {"+2 from x = W - 1 lands on 1", 64, 48, {63, 10, 0, 260, 3}, {up}, 1, 10, 0},
        {"-3 from x = 0 lands on W - 3", 64, 48, {0, 10, 0, 260, 3}, {down}, 61, 10, 0},
        {"+2 from y = H - 1 lands on 1", 64, 48, {10, 47, 512, 260, 3}, {up}, 10, 1, 512},
        {"-3 from y = 0 lands on H - 3", 64, 48, {10, 0, 512, 260, 3}, {down}, 10, 45, 512},
        {"+8 from x = W - 1 on a 9-cell map", 9, 9, {8, 0, 0, 260, 9}, {up}, 7, 0, 0},
        {"-9 from x = 0 on a 9-cell map", 9, 9, {0, 0, 0, 260, 9}, {down}, 0, 0, 0},
        // Maps smaller than one step: a full reduction modulo the size.
        {"1 x 1 map: forward", 1, 1, {0, 0, 0, 260, 9}, {up}, 0, 0, 0},
        {"1 x 1 map: backward", 1, 1, {0, 0, 0, 260, 9}, {down}, 0, 0, 0},
        {"3 x 3 map: +8 from 2", 3, 3, {2, 1, 0, 260, 9}, {up}, 1, 1, 0},
        {"3 x 3 map: -9 from 1", 3, 3, {1, 1, 0, 260, 9}, {down}, 1, 1, 0},
        {"3 x 3 map: -9 along y from 0", 3, 3, {1, 0, 512, 260, 9}, {down}, 1, 0, 512},
        {"8 x 8 map: -9 from 0", 8, 8, {0, 0, 0, 260, 9}, {down}, 7, 0, 0},
        {"8 x 8 map: +8 from 7", 8, 8, {7, 0, 0, 260, 9}, {up}, 7, 0, 0},
        {"8 x 2 map: -3 along y from 0", 8, 2, {0, 0, 512, 260, 3}, {down}, 0, 1, 512},
    };
    for (const held_case& c : cases) {
        SCOPED_TRACE(c.name);
        use_map(c.map_w, c.map_h);
        // A new view for each case keeps position and heading from leaking between cases. The
        // fields are set afterwards because view_init writes its own start values.
        flight_view f;
        f.v.pos_x = c.start.pos_x;
        f.v.pos_y = c.start.pos_y;
        f.v.heading = c.start.heading;
        f.v.altitude = c.start.altitude;
        f.v.speed = c.start.speed;
        // Releases the keys of the previous case and sets last_char to 0, so that nothing but the
        // held keys listed in this case acts.
        clear_key_state();
        for (int k : c.keys) key_down[k] = 1;
        handle_keys(&f.v);
        EXPECT_EQ(f.v.pos_x, c.pos_x);
        EXPECT_EQ(f.v.pos_y, c.pos_y);
        EXPECT_EQ(f.v.heading, c.heading);
        EXPECT_EQ(f.v.altitude, c.start.altitude);
        EXPECT_EQ(f.v.speed, c.start.speed);
    }
}

struct altitude_case {
    const char* name;
    int key;
    int32_t altitude, speed;
    // Number of handle_keys calls made with the key held throughout.
    int frames;
    int32_t expected;
};

TEST_F(flight, keypad_minus_and_plus_stay_within_5_and_511) {
    // A step that would cross a limit is refused whole, not shortened to fit. From 260 at speed 3,
    // 83 steps up reach 509 and the next would be 512, so the altitude stays at 509. Going down,
    // 85 steps land exactly on 5. The 200 frames are more than either climb or descent needs.
    const altitude_case cases[] = {
        {"minus sinks by speed", kp_minus, 260, 3, 1, 257},
        {"plus climbs by speed", kp_plus, 260, 3, 1, 263},
        {"minus from 260 at speed 3 stops at 5", kp_minus, 260, 3, 200, 5},
        {"plus from 260 at speed 3 stops at 509", kp_plus, 260, 3, 200, 509},
        {"minus to exactly 5", kp_minus, 8, 3, 1, 5},
        {"minus refused below 5", kp_minus, 7, 3, 1, 7},
        {"minus refused at 5", kp_minus, 5, 1, 1, 5},
        {"plus to exactly 511", kp_plus, 508, 3, 1, 511},
        {"plus refused above 511", kp_plus, 509, 3, 1, 509},
        {"plus refused at 511", kp_plus, 511, 1, 1, 511},
    };
    for (const altitude_case& c : cases) {
        SCOPED_TRACE(c.name);
        flight_view f;
        f.v.altitude = c.altitude;
        f.v.speed = c.speed;
        clear_key_state();
        key_down[c.key] = 1;
        for (int i = 0; i < c.frames; ++i) handle_keys(&f.v);
        EXPECT_EQ(f.v.altitude, c.expected);
    }
}

TEST_F(flight, both_altitude_keys_held_cancel_out) {
    flight_view f;
    // At 260 both steps of 3 stay within the limits, so neither is refused and the sum is 260
    // whichever key is handled first.
    hold({kp_minus, kp_plus});
    handle_keys(&f.v);
    EXPECT_EQ(f.v.altitude, 260);
}

// Which derived tables a command rebuilt: the entries are poisoned before the call.
enum class rebuilt { nothing, ground, everything };
// Has to be a value that no rebuilt entry takes, since an entry that came out as -7 would count as
// untouched.
constexpr int32_t poison = -7;

// Marks entry 0 of each table, so the check shows that a table was written again, not that every
// entry of it is right.
void poison_derived(view* v) {
    v->angle_step = poison;
    v->scale[0] = poison;
    v->persp[0] = poison;
    v->ground_row[0] = poison;
}

// Compares the marked entries with the poison after the command. Ground rows are the projection
// rows plus the horizon, so new projection tables with old ground rows would be inconsistent; that
// combination is reported as a failure of its own.
rebuilt what_was_rebuilt(const view* v) {
    const bool projection =
        v->angle_step != poison && v->scale[0] != poison && v->persp[0] != poison;
    const bool ground = v->ground_row[0] != poison;
    if (projection && ground) return rebuilt::everything;
    if (!projection && ground) return rebuilt::ground;
    if (!projection && !ground) return rebuilt::nothing;
    ADD_FAILURE() << "projection tables rebuilt without the ground rows";
    return rebuilt::nothing;
}

struct setting_case {
    const char* name;
    uint8_t character;
    // A pointer to member lets one loop set and check a different field of the view in each case.
    int32_t view::*field;
    int32_t before, after;
    rebuilt expected;
};

TEST_F(flight, setting_commands_respect_their_bounds_and_rebuild_only_on_change) {
    // Each command is tried in mid-range, on the step that reaches its bound and at the bound
    // itself. The ranges are 1 to 32767 for height_div, 1 to 199 for steps, 1 to 4096 for fov and
    // 4 to 255 for horizon. A refused change must leave the poison in place. The horizon only
    // shifts the ground rows, so its commands leave the projection tables alone.
    const setting_case cases[] = {
        {"apostrophe raises height_div", '\'', &view::height_div, 255, 256, rebuilt::everything},
        {"apostrophe to 32767", '\'', &view::height_div, 32766, 32767, rebuilt::everything},
        {"apostrophe at 32767", '\'', &view::height_div, 32767, 32767, rebuilt::nothing},
        {"semicolon lowers height_div", ';', &view::height_div, 255, 254, rebuilt::everything},
        {"semicolon to 1", ';', &view::height_div, 2, 1, rebuilt::everything},
        {"semicolon at 1", ';', &view::height_div, 1, 1, rebuilt::nothing},
        {"equals raises steps", '=', &view::steps, 160, 161, rebuilt::everything},
        {"equals to 199", '=', &view::steps, 198, 199, rebuilt::everything},
        {"equals at 199", '=', &view::steps, 199, 199, rebuilt::nothing},
        {"minus lowers steps", '-', &view::steps, 160, 159, rebuilt::everything},
        {"minus to 1", '-', &view::steps, 2, 1, rebuilt::everything},
        {"minus at 1", '-', &view::steps, 1, 1, rebuilt::nothing},
        {"right bracket widens fov", ']', &view::fov, 60, 61, rebuilt::everything},
        {"right bracket to 4096", ']', &view::fov, 4095, 4096, rebuilt::everything},
        {"right bracket at 4096", ']', &view::fov, 4096, 4096, rebuilt::nothing},
        {"left bracket narrows fov", '[', &view::fov, 60, 59, rebuilt::everything},
        {"left bracket to 1", '[', &view::fov, 2, 1, rebuilt::everything},
        {"left bracket at 1", '[', &view::fov, 1, 1, rebuilt::nothing},
        {"Page Up raises the horizon row", 201, &view::horizon, 75, 74, rebuilt::ground},
        {"Page Up to 4", 201, &view::horizon, 5, 4, rebuilt::ground},
        {"Page Up at 4", 201, &view::horizon, 4, 4, rebuilt::nothing},
        {"Page Down lowers the horizon row", 209, &view::horizon, 75, 76, rebuilt::ground},
        {"Page Down to 255", 209, &view::horizon, 254, 255, rebuilt::ground},
        {"Page Down at 255", 209, &view::horizon, 255, 255, rebuilt::nothing},
    };
    for (const setting_case& c : cases) {
        SCOPED_TRACE(c.name);
        flight_view f;
        f.v.*c.field = c.before;
        // Recompute first, so the tables belong to the starting value, and poison second: the
        // other way round the recomputation would overwrite the marks and every case would look
        // rebuilt.
        view_recompute(&f.v);
        poison_derived(&f.v);
        command(&f.v, c.character);
        EXPECT_EQ(f.v.*c.field, c.after);
        EXPECT_EQ(what_was_rebuilt(&f.v), c.expected);
    }
}

// The rebuilt tables are those of the new setting.
TEST_F(flight, a_rebuild_uses_the_changed_setting) {
    flight_view f;
    command(&f.v, ']');
    const int32_t angle_step = f.v.angle_step;
    // The copy already has fov 61, so recomputing it gives the reference value. A command that
    // rebuilt before changing the field would still have the angle step of fov 60.
    view fresh = f.v;
    view_recompute(&fresh);
    EXPECT_EQ(angle_step, fresh.angle_step);
    EXPECT_EQ(f.v.fov, 61);

    // Page Down moves the horizon from 75 to 76; ground rows left from before would still be the
    // projection row plus 75.
    command(&f.v, 209);
    EXPECT_EQ(f.v.ground_row[10], f.v.persp[10] + 76);
}

struct other_case {
    const char* name;
    uint8_t character;
    camera expected; // pos_x, pos_y, heading, altitude, speed after the command
};

// From the start of view_init moved to (10, 10): position, heading, altitude, speed.
TEST_F(flight, other_characters) {
    // Side steps use a turned heading for the move only, and the stored heading stays 0. Comma
    // moves along y by -3 (10 to 7) and full stop by +2 (10 to 12), with the same rounding down as
    // the held keys. Character 200 does nothing because movement comes from the held key, and none
    // is held here.
    const other_case cases[] = {
        {"comma steps left (heading + 1536)", ',', {10, 7, 0, 260, 3}},
        {"full stop steps right (heading + 512)", '.', {10, 12, 0, 260, 3}},
        {"1 sets speed 1", '1', {10, 10, 0, 260, 1}},
        {"5 sets speed 5", '5', {10, 10, 0, 260, 5}},
        {"9 sets speed 9", '9', {10, 10, 0, 260, 9}},
        {"0 does nothing", '0', {10, 10, 0, 260, 3}},
        {"Q does nothing", 'Q', {10, 10, 0, 260, 3}},
        {"lower case a does nothing", 'a', {10, 10, 0, 260, 3}},
        {"Up's character 200 does nothing", 200, {10, 10, 0, 260, 3}},
        {"Esc does nothing here", 27, {10, 10, 0, 260, 3}},
        {"keypad plus's + does nothing", '+', {10, 10, 0, 260, 3}},
    };
    for (const other_case& c : cases) {
        SCOPED_TRACE(c.name);
        flight_view f;
        f.v.pos_x = 10;
        f.v.pos_y = 10;
        // Snapshot for the fields that none of these characters may change.
        const view before = f.v;
        command(&f.v, c.character);
        EXPECT_EQ(f.v.pos_x, c.expected.pos_x);
        EXPECT_EQ(f.v.pos_y, c.expected.pos_y);
        EXPECT_EQ(f.v.heading, c.expected.heading);
        EXPECT_EQ(f.v.altitude, c.expected.altitude);
        EXPECT_EQ(f.v.speed, c.expected.speed);
        EXPECT_EQ(f.v.bank, before.bank);
        EXPECT_EQ(f.v.interlace, before.interlace);
        EXPECT_EQ(f.v.fov, before.fov);
        EXPECT_EQ(f.v.steps, before.steps);
        EXPECT_EQ(f.v.height_div, before.height_div);
        EXPECT_EQ(f.v.horizon, before.horizon);
    }
}

struct toggle_case {
    const char* name;
    // One per call, because last_char has room for a single character.
    std::vector<uint8_t> characters; // one per frame
    int32_t bank_before, bank_after;
    int32_t interlace_before, interlace_after;
};

TEST_F(flight, bank_and_interlace) {
    // Bank is in 16.16 fixed point, so 1.5 is 98304. For the wrap, INT32_MAX - 1000 + 98304 passes
    // the top by 97304, and the first value past it is INT32_MIN, which gives INT32_MIN + 97303.
    // Plain signed overflow is undefined in C++, so the sum must be formed in a way that wraps.
    const toggle_case cases[] = {
        {"A banks by 1.5", {'A'}, 0, 98304, 1, 1},
        {"S banks by -1.5", {'S'}, 0, -98304, 1, 1},
        {"A then S returns the bank", {'A', 'S'}, 12345, 12345, 1, 1},
        {"D turns interlacing off", {'D'}, 0, 0, 1, 0},
        {"D turns interlacing on", {'D'}, 0, 0, 0, 1},
        {"D twice returns interlacing", {'D', 'D'}, 0, 0, 1, 1},
        // The bank has no bound: it wraps around in two's complement.
        {"A past the largest bank wraps to negative",
         {'A'},
         INT32_MAX - 1000,
         INT32_MIN + 97303,
         1,
         1},
        {"S past the smallest bank wraps to positive",
         {'S'},
         INT32_MIN + 5,
         INT32_MAX - 98298,
         1,
         1},
        {"A then S across the wrap returns the bank", {'A', 'S'}, INT32_MAX, INT32_MAX, 1, 1},
    };
    for (const toggle_case& c : cases) {
        SCOPED_TRACE(c.name);
        flight_view f;
        f.v.bank = c.bank_before;
        f.v.interlace = c.interlace_before;
        for (uint8_t ch : c.characters) command(&f.v, ch);
        EXPECT_EQ(f.v.bank, c.bank_after);
        EXPECT_EQ(f.v.interlace, c.interlace_after);
    }
}

TEST_F(flight, a_speed_change_acts_from_the_next_frame) {
    flight_view f;
    f.v.pos_x = 10;
    hold({up});
    // Held keys are handled before the character. In the reverse order this frame would already
    // move 4 cells, to 14.
    command(&f.v, '5');
    EXPECT_EQ(f.v.pos_x, 12); // this frame's move: old speed 3
    EXPECT_EQ(f.v.speed, 5);
    // Character 0 means no command, so this frame has only the Up key, still held from before.
    command(&f.v, 0);
    EXPECT_EQ(f.v.pos_x, 16); // next frame: speed 5 gives 4 cells
}

struct typed_case {
    const char* name;
    // Raw scan codes: a release is the press code with the top bit set, so 0x9B releases 0x1B.
    std::vector<uint8_t> bytes; // delivered by the keyboard before handle_keys
    int32_t fov, steps;
};

// Only the character standing in last_char when handle_keys runs acts.
TEST_F(flight, only_the_latest_key_event_before_the_controls_acts) {
    // Each press or release replaces last_char, and one without a character sets it to 0, which is
    // why a later Shift or release cancels the bracket. An E0 prefix is no key event by itself and
    // leaves the character standing.
    const typed_case cases[] = {
        {"right bracket alone", {0x1B}, 61, 160},
        {"right bracket then equals: only equals", {0x1B, 0x0D}, 60, 161},
        {"right bracket then its release: nothing", {0x1B, 0x9B}, 60, 160},
        {"right bracket then another key's release: nothing", {0x1B, 0xAA}, 60, 160},
        {"right bracket then Shift: nothing", {0x1B, 0x2A}, 60, 160},
        {"right bracket then an E0 prefix: still acts", {0x1B, 0xE0}, 61, 160},
    };
    // With the keyboard handler installed, last_char comes from the bytes themselves and is not
    // set by hand as in command.
    kbd_install();
    for (const typed_case& c : cases) {
        SCOPED_TRACE(c.name);
        flight_view f;
        clear_key_state();
        for (uint8_t b : c.bytes) headless_keyboard_byte(b);
        handle_keys(&f.v);
        EXPECT_EQ(f.v.fov, c.fov);
        EXPECT_EQ(f.v.steps, c.steps);
    }
    kbd_remove();
}

// Sky view fixtures: a sky picture whose every pixel tells its place.
std::unique_ptr<uint8_t[]> sky_block;

// Values run from 1 to 250, so a picture pixel is never mistaken for the black around it. Pixel
// (3, 2) is 1 + 21 + 26 = 48. Moving one column changes the value by 7 and one row by 13, modulo
// 250, so a shifted copy shows up.
uint8_t sky_pixel(int32_t x, int32_t y) {
    return static_cast<uint8_t>(1 + (x * 7 + y * 13) % 250);
}

void use_sky(int32_t width, int32_t height) {
    // The block is owned at namespace scope because sky keeps a bare pointer to it after this
    // function returns. Replacing it frees the previous picture, so sky has to be set again below.
    sky_block = std::make_unique<uint8_t[]>(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x)
            sky_block[static_cast<size_t>(y) * width + x] = sky_pixel(x, y);
    }
    sky = {width, height, sky_block.get()};
}

// The bytes form one group and arrive together in a single pc_idle call.
void queue(std::initializer_list<uint8_t> group) {
    headless_queue_bytes(group.begin(), group.size());
}

struct sky_size_case {
    const char* name;
    int32_t width, height;
};

TEST_F(flight, sky_view_copies_the_top_left_of_the_sky_clipped_and_black_elsewhere) {
    // The sizes cover larger, equal and smaller in each direction, including mixed cases where
    // only one direction is clipped and the picture's row length differs from the screen's 320.
    const sky_size_case cases[] = {
        {"larger than the screen", 400, 250},    {"exactly the screen", 320, 200},
        {"smaller in both directions", 100, 50}, {"wider but shorter", 500, 10},
        {"narrower but taller", 7, 300},         {"one pixel", 1, 1},
    };
    kbd_install();
    for (const sky_size_case& c : cases) {
        SCOPED_TRACE(c.name);
        use_sky(c.width, c.height);
        // Fills all 320 x 200 bytes with a non-black value, so that pixels the sky view fails to
        // clear are noticed.
        std::memset(screen, 0xEE, 64000);
        flight_view f;
        // Queued before the command because the wait runs inside handle_keys and needs a key to
        // return.
        queue({0x39}); // space ends the wait
        command(&f.v, '`');
        int wrong = 0;
        for (int32_t y = 0; y < 200; ++y) {
            for (int32_t x = 0; x < 320; ++x) {
                const uint8_t expected = x < c.width && y < c.height ? sky_pixel(x, y) : 0;
                // The counter rises for every wrong pixel, but only the first five are printed;
                // the check after the loops catches the rest.
                if (screen[y * 320 + x] != expected && wrong++ < 5) {
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": " << int{screen[y * 320 + x]}
                                  << " instead of " << int{expected};
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    kbd_remove();
}

TEST_F(flight, sky_view_without_a_sky_picture_is_black) {
    sky = {0, 0, nullptr};
    std::memset(screen, 0xEE, 64000);
    kbd_install();
    flight_view f;
    queue({0x39});
    command(&f.v, '`');
    // Removed before the assertions, because a failed ASSERT leaves the test at once and would
    // skip it.
    kbd_remove();
    for (int i = 0; i < 64000; ++i) ASSERT_EQ(screen[i], 0) << "byte " << i;
}

struct sky_wait_case {
    const char* name;
    std::vector<std::vector<uint8_t>> groups; // one group per pc_idle
    // Compared as an int so that a failure prints a number and not a character.
    int last_char;                            // the character that ended the wait
    int32_t idle_calls;
    std::vector<int> held_after;
};

TEST_F(flight, sky_view_waits_for_a_key_with_a_character) {
    // Each group takes one pc_idle call, so the expected count is the number of groups up to the
    // closing key. In the long case Shift is pressed and released again, so 42 is missing from the
    // held keys. A press and release in one group leave last_char at 0 by the time the wait looks,
    // so that case needs Q in the second group.
    const sky_wait_case cases[] = {
        {"space ends it", {{0x39}}, ' ', 1, {57}},
        {"Esc ends it and stays in last_char", {{0x01}}, 27, 1, {1}},
        {"grey Up ends it and stays held", {{0xE0, 0x48}}, 200, 1, {72}},
        {"releases, E0 and keys without a character do not end it",
         {{0xB9}, {0xE0}, {0x2A}, {0x1D}, {0x38}, {0x3B}, {0x44}, {0x4A}, {0xAA}, {0x1E}},
         'A',
         10,
         {29, 56, 59, 68, 74, 30}},
        {"a press released in the same moment does not end it",
         {{0x1E, 0x9E}, {0x10}},
         'Q',
         2,
         {16}},
    };
    use_sky(320, 200);
    for (const sky_wait_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Idle calls and presented frames are checked per case, so each case starts from a reset
        // machine.
        headless_reset();
        kbd_install();
        clear_key_state();
        for (const std::vector<uint8_t>& g : c.groups) headless_queue_bytes(g.data(), g.size());
        flight_view f;
        f.v.pos_x = 10;
        const view before = f.v;
        command(&f.v, '`');
        EXPECT_EQ(int{last_char}, c.last_char);
        EXPECT_EQ(headless_idle_calls(), c.idle_calls);
        // The sky view writes to the screen directly and does not count as a presented frame.
        EXPECT_EQ(headless_frames_presented(), 0);
        std::vector<int> held;
        for (int k = 0; k < 128; ++k) {
            if (key_down[k] != 0) held.push_back(k);
        }
        std::vector<int> expected_held = c.held_after;
        // The cases list keys in the order they were pressed, while the scan above collects them
        // in ascending order.
        std::sort(expected_held.begin(), expected_held.end());
        EXPECT_EQ(held, expected_held);
        // Nothing in the view changes, and the closing key is not acted upon now.
        EXPECT_EQ(f.v.pos_x, before.pos_x);
        EXPECT_EQ(f.v.heading, before.heading);
        EXPECT_EQ(f.v.speed, before.speed);
        EXPECT_EQ(f.v.fov, before.fov);
        kbd_remove();
    }
}

// A key that closes the sky view is not taken as this frame's command.
TEST_F(flight, the_key_closing_the_sky_view_is_not_a_command) {
    // Each of these would leave a visible change if it were obeyed: speed 5, fov 61, interlace off
    // or bank 98304.
    const uint8_t closing[] = {0x06 /* 5 */, 0x1B /* ] */, 0x20 /* D */, 0x1E /* A */};
    use_sky(320, 200);
    for (uint8_t code : closing) {
        SCOPED_TRACE(static_cast<int>(code));
        headless_reset();
        kbd_install();
        clear_key_state();
        queue({code});
        flight_view f;
        const view before = f.v;
        command(&f.v, '`');
        // Shows that the key did arrive and ended the wait, so the unchanged fields below cannot
        // come from a missing key.
        EXPECT_NE(int{last_char}, 0);
        EXPECT_EQ(f.v.speed, before.speed);
        EXPECT_EQ(f.v.fov, before.fov);
        EXPECT_EQ(f.v.interlace, before.interlace);
        EXPECT_EQ(f.v.bank, before.bank);
        kbd_remove();
    }
}

} // namespace
