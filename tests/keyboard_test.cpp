// The keyboard service: what each scan-code byte does to key_down and last_char, the port
// traffic of one interrupt, and hooking the routine in and out of vector 9.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <set>
#include <vector>

#include "input/keyboard.h"
#include "platform/headless/headless_machine.h"
#include "platform/pc.h"

namespace {

// Scan codes (set 1) used below.
constexpr uint8_t sc_esc = 0x01;
constexpr uint8_t sc_equals = 0x0D;
constexpr uint8_t sc_ctrl = 0x1D;
constexpr uint8_t sc_a = 0x1E;
constexpr uint8_t sc_s = 0x1F;
constexpr uint8_t sc_b = 0x30;
constexpr uint8_t sc_lshift = 0x2A;
constexpr uint8_t sc_numlock = 0x45;
constexpr uint8_t sc_up = 0x48;
constexpr uint8_t extended = 0xE0;
// Sets bit 7, the mark of a released key: A is 0x1E when pressed and 0x9E when let go.
constexpr uint8_t release(uint8_t code) {
    return static_cast<uint8_t>(code | 0x80);
}

// Clears the whole table, since key_down is an array here and sizeof gives its full size. Only
// these two variables are reset, so table rows that run one after another also rely on the earlier
// bytes leaving nothing pending in the handler.
void clear_key_state() {
    std::memset(key_down, 0, sizeof key_down);
    last_char = 0;
}

void deliver(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) headless_keyboard_byte(b);
}

// Collects the indices of the nonzero entries over all 128 scan codes, so a comparison also
// catches a key that should not be held. Being a set, the result ignores press order: {42, 30} and
// {30, 42} are equal.
std::set<int> held_keys() {
    std::set<int> held;
    for (int c = 0; c < 128; ++c) {
        if (key_down[c] != 0) held.insert(c);
    }
    return held;
}

class keyboard : public ::testing::Test {
  protected:
    void SetUp() override {
        // The reset comes first, so that kbd_install finds and saves the vector of a fresh
        // machine, and the key state is cleared before the handler can write to it. TearDown puts
        // the saved vector back.
        headless_reset();
        clear_key_state();
        kbd_install();
    }
    void TearDown() override { kbd_remove(); }
};

struct byte_case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::set<int> held;
    int last_char;
};

TEST_F(keyboard, byte_sequences_set_key_down_and_last_char) {
    const byte_case cases[] = {
        {"press A", {sc_a}, {30}, 'A'},
        {"press and release A", {sc_a, release(sc_a)}, {}, 0},
        {"Esc gives 27", {sc_esc}, {1}, 27},
        {"letters stay upper case under Shift", {sc_lshift, sc_a}, {42, 30}, 'A'},
        {"release of another held key clears the character", {sc_a, sc_s, release(sc_s)}, {30}, 0},
        {"release of a key never pressed clears the character", {sc_a, release(sc_b)}, {30}, 0},
        {"E0 alone changes nothing", {extended}, {}, 0},
        {"E0 after a press keeps its character", {sc_a, extended}, {30}, 'A'},
        {"keypad 8", {sc_up}, {72}, 200},
        {"grey Up acts like keypad 8", {extended, sc_up}, {72}, 200},
        {"grey Up released", {extended, sc_up, extended, release(sc_up)}, {}, 0},
        {"grey Page Up", {extended, 0x49}, {73}, 201},
        {"grey Page Down", {extended, 0x51}, {81}, 209},
        {"E1 is the release of 61h", {0x61, 0xE1}, {}, 0},
        {"E1 clears the character of a held key", {sc_a, 0xE1}, {30}, 0},
        {"Pause sequence leaves nothing held",
         {0xE1, sc_ctrl, sc_numlock, 0xE1, release(sc_ctrl), release(sc_numlock)},
         {},
         0},
        {"repeat sets the character again", {sc_a, sc_lshift, sc_a}, {30, 42}, 'A'},
        {"keypad plus gives +", {0x4E}, {78}, '+'},
        {"equals after A: the later press wins", {sc_a, sc_equals}, {30, 13}, '='},
    };
    for (const byte_case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole table, so each row has to start by dropping the keys and
        // the character that the row before it left.
        clear_key_state();
        deliver(c.bytes);
        EXPECT_EQ(held_keys(), c.held);
        EXPECT_EQ(int{last_char}, c.last_char);
    }
}

struct zero_key {
    const char* name;
    uint8_t code;
};

// Keys that are tracked in key_down but deliver no character: pressing one after A
// loses the A.
TEST_F(keyboard, keys_without_a_character_are_held_and_clear_last_char) {
    const zero_key keys[] = {
        {"left Shift", 0x2A},  {"right Shift", 0x36}, {"Ctrl", 0x1D},         {"Alt", 0x38},
        {"Caps Lock", 0x3A},   {"F1", 0x3B},          {"F2", 0x3C},           {"F3", 0x3D},
        {"F4", 0x3E},          {"F5", 0x3F},          {"F6", 0x40},           {"F7", 0x41},
        {"F8", 0x42},          {"F9", 0x43},          {"F10", 0x44},          {"Num Lock", 0x45},
        {"Scroll Lock", 0x46}, {"keypad *", 0x37},    {"keypad minus", 0x4A},
    };
    for (const zero_key& k : keys) {
        SCOPED_TRACE(k.name);
        clear_key_state();
        // A goes first to put 'A' in last_char; the 0 expected below can then come only from the
        // second press, not from the cleared state.
        deliver({sc_a, k.code});
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(held_keys(), (std::set<int>{30, k.code}));
        EXPECT_EQ(int{last_char}, 0);
    }
}

struct char_row {
    const char* keys;
    int first_code;
    std::vector<int> chars; // one per scan code from first_code on
};

// The characters of every key, by keyboard row; every code not listed gives 0.
TEST_F(keyboard, scan_to_char_gives_each_keys_character) {
    const char_row rows[] = {
        {"Esc", 1, {27}},
        {"digits, minus, equals, Backspace, Tab",
         2,
         {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', 8, 9}},
        {"Q to P, brackets, Enter",
         16,
         {'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '[', ']', 13}},
        {"A to L, semicolon, apostrophe, grave",
         30,
         {'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', ';', '\'', '`'}},
        {"backslash, Z to M, comma, full stop, slash",
         43,
         {'\\', 'Z', 'X', 'C', 'V', 'B', 'N', 'M', ',', '.', '/'}},
        {"space", 57, {' '}},
        {"Home, Up, Page Up", 71, {199, 200, 201}},
        {"Left, keypad 5, Right, keypad plus, End, Down, Page Down, Insert, Delete",
         75,
         {203, 204, 205, '+', 207, 208, 209, 210, 211}},
    };
    // Starts as all zeros, so codes outside the rows expect 0. Each row fills consecutive entries:
    // the one starting at 75 has '+' at index 3, which lands on code 78, the 0x4E of keypad plus.
    int expected[128] = {};
    for (const char_row& r : rows) {
        for (size_t i = 0; i < r.chars.size(); ++i) expected[r.first_code + i] = r.chars[i];
    }
    for (int code = 0; code < 128; ++code) {
        EXPECT_EQ(scan_to_char[code], expected[code]) << "scan code " << code;
    }
}

// Every byte the controller can deliver: a press or a release of its low seven bits,
// never an index past entry 127 (the address sanitizer watches the 128-entry tables).
TEST_F(keyboard, every_byte_acts_on_its_low_seven_bits) {
    for (int b = 0; b < 256; ++b) {
        // E0 changes neither variable, so last_char would keep the 99 set below and fail the
        // release branch.
        if (b == extended) continue;
        SCOPED_TRACE(b);
        clear_key_state();
        // 99 is not the character of any key, so a handler that fails to write last_char is caught
        // even where the expected value is 0.
        last_char = 99;
        headless_keyboard_byte(static_cast<uint8_t>(b));
        // 0x1E and 0x9E both give 30, and 0xE1 gives 97, so the whole byte range maps to entries 0
        // to 127.
        const int c = b & 0x7F;
        if (b < 0x80) {
            EXPECT_EQ(held_keys(), std::set<int>{c});
            EXPECT_EQ(int{last_char}, scan_to_char[c]);
        } else {
            EXPECT_EQ(held_keys(), std::set<int>{});
            EXPECT_EQ(int{last_char}, 0);
        }
    }
}

TEST_F(keyboard, a_held_key_sets_last_char_with_every_repeat) {
    headless_keyboard_byte(sc_a);
    last_char = 0; // as the frame loop clears it
    headless_keyboard_byte(sc_a);
    EXPECT_EQ(int{last_char}, 'A');
    EXPECT_EQ(key_down[30], 1);
}

// One interrupt: read the byte, pulse bit 7 of the system control port, end the interrupt,
// all in this order and nothing else, whatever the byte means.
TEST_F(keyboard, one_interrupt_reads_acknowledges_and_ends_in_order) {
    const uint8_t bytes[] = {sc_a, release(sc_a), extended, 0xE1};
    for (uint8_t b : bytes) {
        SCOPED_TRACE(static_cast<int>(b));
        // Recording is switched on only around the one byte and must begin with an empty log, or
        // the count of five below would fail from the second byte on. The log is copied before
        // recording stops.
        headless_record_ports(true);
        headless_keyboard_byte(b);
        const std::vector<port_event> log = headless_port_log();
        headless_record_ports(false);
        ASSERT_EQ(log.size(), 5u);
        // The value read from port 61h is taken from the log, not assumed. If it is 30h, the two
        // writes that follow must be B0h and then 30h again, so the other bits of the port stay as
        // they were.
        const uint8_t p = log[1].value;
        const port_event expected[] = {
            {false, 0x60, b}, {false, 0x61, p},   {true, 0x61, static_cast<uint8_t>(p | 0x80)},
            {true, 0x61, p},  {true, 0x20, 0x20},
        };
        for (size_t i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(log[i].is_write, expected[i].is_write);
            EXPECT_EQ(log[i].port, expected[i].port);
            EXPECT_EQ(log[i].value, expected[i].value);
        }
    }
}

// Uses TEST and not the fixture, because the vector has to be read before the first kbd_install.
TEST(keyboard_hook, install_and_remove_swap_vector_9_and_keep_the_key_state) {
    headless_reset();
    clear_key_state();
    const pc_vector before = pc_get_vector(9);

    kbd_install();
    const pc_vector installed = pc_get_vector(9);
    EXPECT_EQ(installed.selector, pc_code_selector());
    EXPECT_EQ(installed.offset, &kbd_isr);
    EXPECT_EQ(old_kbd_vector.selector, before.selector);
    EXPECT_EQ(old_kbd_vector.offset, before.offset);
    headless_keyboard_byte(sc_a);

    kbd_remove();
    const pc_vector after = pc_get_vector(9);
    EXPECT_EQ(after.selector, before.selector);
    EXPECT_EQ(after.offset, before.offset);
    EXPECT_EQ(key_down[30], 1);
    EXPECT_EQ(int{last_char}, 'A');

    // With the previous handler back, bytes no longer reach the key state.
    const int32_t bios_calls = headless_bios_keyboard_calls();
    // A release of A is the telling byte: had kbd_isr still been hooked, it would have cleared
    // both key_down[30] and last_char.
    headless_keyboard_byte(release(sc_a));
    EXPECT_EQ(headless_bios_keyboard_calls(), bios_calls + 1);
    EXPECT_EQ(key_down[30], 1);
    EXPECT_EQ(int{last_char}, 'A');

    // Installing again keeps what the last interrupt left.
    kbd_install();
    EXPECT_EQ(key_down[30], 1);
    EXPECT_EQ(int{last_char}, 'A');
    kbd_remove();
}

} // namespace
