// The browser machine's keyboard: KeyboardEvent.code to the bytes of pc_keys.h, the rounds in
// which the bytes reach the program (a release never in the round of its press, the order of
// all bytes kept), and the release of held keys when the page loses the keyboard.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "input/keyboard.h"
#include "platform/headless/headless_machine.h"
#include "platform/key_rounds.h"
#include "platform/pc_hardware.h"
#include "platform/pc_keys.h"
#include "platform/web/web_keyboard.h"

namespace {

using byte_list = std::vector<uint8_t>;

byte_list sent;
void record(uint8_t byte) {
    sent.push_back(byte);
}

byte_list deliver_round() {
    sent.clear();
    web_keyboard_deliver(record);
    return sent;
}

// One thing that happens on the page: a key event, the loss of the keyboard, or a round of
// input for the program (a frame).
enum step_kind { press, repeat, release, blur, frame };
struct step {
    step_kind kind;
    const char* code; // KeyboardEvent.code, for the key events
};

struct rounds_case {
    const char* name;
    std::vector<step> steps;
    std::vector<byte_list> rounds; // the bytes of each frame step, in order
};

void PrintTo(const rounds_case& c, std::ostream* os) {
    *os << c.name;
}

// Runs the steps, then frames until nothing is left (at most a few), and returns the bytes of
// every frame that sent some, or that a step asked for.
std::vector<byte_list> run(const std::vector<step>& steps) {
    web_keyboard_reset();
    std::vector<byte_list> rounds;
    for (const step& s : steps) {
        switch (s.kind) {
        case press:
        case repeat:
        case release:
            web_keyboard_event(s.code, s.kind != release, s.kind == repeat);
            break;
        case blur:
            web_keyboard_release_all();
            break;
        case frame:
            rounds.push_back(deliver_round());
            break;
        }
    }
    for (int n = 0; n < 8; ++n) {
        byte_list more = deliver_round();
        if (more.empty()) break;
        rounds.push_back(more);
    }
    return rounds;
}

const rounds_case rounds_cases[] = {
    {"a_tap_reaches_the_program_in_two_frames",
     {{press, "KeyA"}, {release, "KeyA"}},
     {{0x1E}, {0x9E}}},
    {"what_comes_after_a_waiting_release_waits_with_it",
     {{press, "KeyA"}, {release, "KeyA"}, {press, "KeyS"}},
     {{0x1E}, {0x9E, 0x1F}}},
    {"a_release_of_a_key_pressed_in_an_earlier_frame_goes_at_once",
     {{press, "KeyA"}, {frame, nullptr}, {release, "KeyA"}, {press, "KeyS"}, {release, "KeyS"}},
     {{0x1E}, {0x9E, 0x1F}, {0x9F}}},
    {"another_key_released_in_the_frame_of_a_press_goes_with_it",
     {{press, "KeyA"}, {frame, nullptr}, {press, "KeyS"}, {release, "KeyA"}},
     {{0x1E}, {0x1F, 0x9E}}},
    {"two_taps_of_one_key_in_one_frame_take_three_frames",
     {{press, "KeyD"}, {release, "KeyD"}, {press, "KeyD"}, {release, "KeyD"}},
     {{0x20}, {0xA0, 0x20}, {0xA0}}},
    {"a_grey_key_sends_its_prefix_with_each_code",
     {{press, "ArrowUp"}, {release, "ArrowUp"}},
     {{0xE0, 0x48}, {0xE0, 0xC8}}},
    {"q_and_z_climb_and_sink_as_the_keypad_plus_and_minus",
     {{press, "KeyQ"}, {release, "KeyQ"}, {press, "KeyZ"}, {release, "KeyZ"}},
     {{0x4E}, {0xCE, 0x4A}, {0xCA}}},
    {"the_keypad_key_of_the_same_code_has_no_prefix",
     {{press, "Numpad8"}, {release, "Numpad8"}},
     {{0x48}, {0xC8}}},
    {"a_repeat_sends_the_make_code_again",
     {{press, "ArrowLeft"}, {repeat, "ArrowLeft"}, {release, "ArrowLeft"}},
     {{0xE0, 0x4B, 0xE0, 0x4B}, {0xE0, 0xCB}}},
    {"pause_sends_its_sequence_on_the_press_only",
     {{press, "Pause"}, {repeat, "Pause"}, {release, "Pause"}},
     {{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}}},
    {"a_release_with_no_press_sends_nothing", {{release, "KeyA"}, {frame, nullptr}}, {{}}},
    {"a_key_the_pc_lacks_sends_nothing", {{press, "Fn"}, {release, "Fn"}, {frame, nullptr}}, {{}}},
    {"losing_the_keyboard_releases_held_keys_in_the_order_of_the_key_table",
     {{press, "ArrowUp"}, {press, "KeyA"}, {frame, nullptr}, {blur, nullptr}, {release, "KeyA"}},
     {{0xE0, 0x48, 0x1E}, {0x9E, 0xE0, 0xC8}}},
    {"losing_the_keyboard_keeps_a_tap_in_two_frames",
     {{press, "Escape"}, {blur, nullptr}},
     {{0x01}, {0x81}}},
};

class web_keyboard_rounds : public ::testing::TestWithParam<rounds_case> {};

TEST_P(web_keyboard_rounds, bytes_per_frame) {
    EXPECT_EQ(run(GetParam().steps), GetParam().rounds);
}

INSTANTIATE_TEST_SUITE_P(cases, web_keyboard_rounds, ::testing::ValuesIn(rounds_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(web_keyboard, tells_the_page_which_keys_are_the_pcs) {
    web_keyboard_reset();
    EXPECT_EQ(web_keyboard_event("ArrowDown", true, false), 1);
    EXPECT_EQ(web_keyboard_event("NumpadAdd", true, false), 1);
    EXPECT_EQ(web_keyboard_event("Fn", true, false), 0);
    EXPECT_EQ(web_keyboard_event("", true, false), 0);
    EXPECT_EQ(web_keyboard_event(nullptr, true, false), 0);
}

TEST(web_keyboard, each_code_names_one_key_and_finds_it) {
    for (size_t n = 0; n < pc_key_count; ++n) {
        if (pc_keys[n].dom_code == nullptr) continue;
        EXPECT_EQ(web_key_index(pc_keys[n].dom_code), static_cast<int>(n)) << pc_keys[n].dom_code;
    }
}

// A page that sends more events than the queue holds before the program takes any: the newest
// are refused, and a refused release is not forgotten: the next loss of the keyboard sends it.
TEST(web_keyboard, a_release_refused_by_a_full_queue_is_sent_when_the_keyboard_is_lost) {
    web_keyboard_reset();
    web_keyboard_event("KeyA", true, false);
    for (size_t n = 1; n < key_queue_capacity; ++n) web_keyboard_event("KeyA", true, true);
    web_keyboard_event("KeyA", false, false); // no room
    EXPECT_EQ(deliver_round(), byte_list(key_queue_capacity, 0x1E));
    EXPECT_EQ(deliver_round(), byte_list{});
    web_keyboard_release_all();
    EXPECT_EQ(deliver_round(), byte_list{0x9E});
}

// Through the system's own keyboard service: the character of a tap is there for the frame
// loop after the first round, and gone after the second.
TEST(web_keyboard, a_tap_is_seen_by_the_frame_loop_as_its_character) {
    headless_reset();
    std::memset(key_down, 0, sizeof key_down);
    last_char = 0;
    kbd_install();
    web_keyboard_reset();
    web_keyboard_event("KeyD", true, false);
    web_keyboard_event("KeyD", false, false);
    web_keyboard_deliver(machine_deliver_key_byte);
    EXPECT_EQ(last_char, 'D');
    EXPECT_EQ(key_down[0x20], 1);
    web_keyboard_deliver(machine_deliver_key_byte);
    EXPECT_EQ(last_char, 0);
    EXPECT_EQ(key_down[0x20], 0);
    kbd_remove();
}

} // namespace
