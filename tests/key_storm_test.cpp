// Key storms: every keyboard byte value in shuffled order, and long seeded random streams, through
// the installed keyboard interrupt. After every byte the whole key state must match a model
// written from the rules of the keyboard service (E0h changes nothing; bit 7 set releases the
// key c = b & 7Fh and clears the character; otherwise c is pressed and the character is the key's
// entry in the model's own character table). Between frames the flight controls run on that
// state, and every view field must stay in its range.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <iterator>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "assets/image.h"
#include "input/flight.h"
#include "input/keyboard.h"
#include "map_fixture.h"
#include "platform/headless/headless_machine.h"

namespace {

// The character of each scan code, written out from the keyboard's layout.
std::array<uint8_t, 128> model_characters() {
    std::array<uint8_t, 128> t{};
    const char* digits = "1234567890-=";
    for (int i = 0; i < 12; ++i) t[2 + i] = static_cast<uint8_t>(digits[i]);
    t[1] = 27;
    t[14] = 8;
    t[15] = 9;
    const char* top = "QWERTYUIOP[]";
    for (int i = 0; i < 12; ++i) t[16 + i] = static_cast<uint8_t>(top[i]);
    t[28] = 13;
    const char* middle = "ASDFGHJKL;'`";
    for (int i = 0; i < 12; ++i) t[30 + i] = static_cast<uint8_t>(middle[i]);
    t[43] = '\\';
    const char* bottom = "ZXCVBNM,./";
    for (int i = 0; i < 10; ++i) t[44 + i] = static_cast<uint8_t>(bottom[i]);
    t[57] = ' ';
    for (int code : {71, 72, 73, 75, 76, 77, 79, 80, 81, 82, 83})
        t[code] = static_cast<uint8_t>(0x80 + code);
    t[78] = '+';
    return t;
}

struct key_model {
    std::array<uint8_t, 128> down{};
    uint8_t character = 0;
    std::array<uint8_t, 128> characters = model_characters();

    void apply(uint8_t b) {
        if (b == 0xE0) return;
        const uint8_t c = b & 0x7F;
        if ((b & 0x80) != 0) {
            down[c] = 0;
            character = 0;
        } else {
            down[c] = 1;
            character = characters[c];
        }
    }
};

class key_storm : public testing::Test {
  protected:
    key_model model;

    void SetUp() override {
        headless_reset();
        std::memset(key_down, 0, sizeof key_down);
        last_char = 0;
        kbd_install();
    }
    void TearDown() override { kbd_remove(); }

    // One byte through the keyboard controller and interrupt 9; false when the state differs.
    bool deliver_and_compare(uint8_t b) {
        headless_keyboard_byte(b);
        model.apply(b);
        const bool same = std::memcmp(key_down, model.down.data(), sizeof key_down) == 0 &&
                          last_char == model.character;
        EXPECT_TRUE(same) << "after byte " << int{b};
        return same;
    }
};

TEST_F(key_storm, every_byte_value_in_shuffled_order) {
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        std::vector<int> order(256);
        std::iota(order.begin(), order.end(), 0);
        std::mt19937 random(seed);
        std::shuffle(order.begin(), order.end(), random);
        for (const int b : order) {
            if (!deliver_and_compare(static_cast<uint8_t>(b))) return;
        }
    }
}

TEST_F(key_storm, a_long_random_stream) {
    std::mt19937 random(2024);
    for (int i = 0; i < 300000; ++i) {
        if (!deliver_and_compare(static_cast<uint8_t>(random()))) return;
    }
}

void check_view_ranges(const view& v) {
    ASSERT_GE(v.pos_x, 0);
    ASSERT_LT(v.pos_x, altitude_map.width);
    ASSERT_GE(v.pos_y, 0);
    ASSERT_LT(v.pos_y, altitude_map.height);
    ASSERT_GE(v.heading, 0);
    ASSERT_LE(v.heading, 2047);
    ASSERT_GE(v.altitude, 5);
    ASSERT_LE(v.altitude, 511);
    ASSERT_GE(v.speed, 1);
    ASSERT_LE(v.speed, 9);
    ASSERT_TRUE(v.interlace == 0 || v.interlace == 1);
    ASSERT_GE(v.fov, 1);
    ASSERT_LE(v.fov, 4096);
    ASSERT_GE(v.height_div, 1);
    ASSERT_LE(v.height_div, 32767);
    ASSERT_GE(v.steps, 1);
    ASSERT_LE(v.steps, 199);
    ASSERT_GE(v.horizon, 4);
    ASSERT_LE(v.horizon, 255);
    for (int32_t k = 0; k < v.steps; ++k) ASSERT_EQ(v.ground_row[k], v.persp[k] + v.horizon) << k;
}

struct storm_case {
    const char* name;
    uint32_t seed;
    int32_t map_w, map_h; // the map flown over
    bool realistic;       // mostly make/break pairs of the control keys, else any byte
};
void PrintTo(const storm_case& c, std::ostream* os) {
    *os << c.name;
}

// clang-format off
const storm_case storm_cases[] = {
    {"any byte over a 12 x 10 map", 11, 12, 10, false},
    {"control keys over a 12 x 10 map", 12, 12, 10, true},
    {"any byte over a 3 x 2 map", 13, 3, 2, false},
    {"control keys over a 1 x 1 map", 14, 1, 1, true},
    {"control keys over a 9 x 40 map", 15, 9, 40, true},
};
// clang-format on

class key_storm_flight : public key_storm, public testing::WithParamInterface<storm_case> {};

// The keys that steer: held moves and turns, and every character command.
constexpr uint8_t control_codes[] = {0x48, 0x50, 0x4B, 0x4D, 0x4A, 0x4E, 0x02, 0x06, 0x0A,
                                     0x1E, 0x1F, 0x20, 0x1A, 0x1B, 0x27, 0x28, 0x0C, 0x0D,
                                     0x33, 0x34, 0x49, 0x51, 0x29, 0x2A, 0x1D, 0x0B};

TEST_P(key_storm_flight, the_state_follows_every_byte_and_the_view_stays_in_range) {
    const storm_case& c = GetParam();
    install_flat_maps(c.map_w, c.map_h, 40, 3);
    test_view t;
    std::mt19937 random(c.seed);
    for (int32_t frame = 0; frame < 4000; ++frame) {
        last_char = 0; // the top of the frame loop
        model.character = 0;
        const int count = static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) {
            uint8_t b = static_cast<uint8_t>(random());
            if (c.realistic) {
                const uint32_t pick = random();
                b = control_codes[pick % std::size(control_codes)];
                if ((pick >> 8) % 3 == 0) b |= 0x80;
                if ((pick >> 12) % 5 == 0 && !deliver_and_compare(0xE0)) return;
            }
            if (!deliver_and_compare(b)) return;
        }
        // In the sky view the machine, having nothing else to deliver, presses Esc; the storm
        // then goes on as if the program had not ended.
        const bool sky_view = model.character == 96;
        handle_keys(&t.v);
        if (sky_view) model.apply(0x01);
        ASSERT_EQ(last_char, model.character) << "frame " << frame;
        check_view_ranges(t.v);
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(table, key_storm_flight, testing::ValuesIn(storm_cases),
                         [](const auto& info) {
                             std::string id;
                             for (const char* p = info.param.name; *p != '\0'; ++p)
                                 id += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return id;
                         });

} // namespace
