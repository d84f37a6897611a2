// The rounds in which a machine with a real keyboard delivers its waiting bytes: a release
// never goes in with its own key's press, and nothing overtakes anything.
#include <gtest/gtest.h>

#include <vector>

#include "platform/key_rounds.h"

namespace {
using byte_list = std::vector<uint8_t>;

// Pushes scan code bytes into a key_queue and checks how key_queue_take_round hands them back. The
// table test empties the queue round by round and compares the whole list of rounds; the other two
// test the limits, a queue with one place left and an output buffer too small for the next key.
struct round_case {
    const char* name;
    byte_list queued;
    std::vector<byte_list> rounds; // what each round delivers until the queue is empty
};

// Bit 7 marks a release, so A0h releases key 20h. In the case of three taps the first round stops
// before A0h; the next takes A0h and the new press 20h, then stops again, which makes four rounds.
TEST(key_rounds, a_release_waits_for_the_round_after_its_press) {
    const round_case cases[] = {
        {"a tap of A: press now, release next", {0x1E, 0x9E}, {{0x1E}, {0x9E}}},
        {"a tap of the grey Up keeps its prefix with each byte",
         {0xE0, 0x48, 0xE0, 0xC8},
         {{0xE0, 0x48}, {0xE0, 0xC8}}},
        {"keypad 8 and the grey Up are one key to the program",
         {0x48, 0xE0, 0xC8},
         {{0x48}, {0xE0, 0xC8}}},
        {"the release of another key goes in at once", {0x1E, 0x9F}, {{0x1E, 0x9F}}},
        {"a release of a key pressed in an earlier round goes in at once",
         {0x9E, 0x1F},
         {{0x9E, 0x1F}}},
        {"everything behind a waiting release waits too, in order",
         {0x1E, 0x9E, 0x1F, 0x9F},
         {{0x1E}, {0x9E, 0x1F}, {0x9F}}},
        {"three taps of one key take six rounds",
         {0x20, 0xA0, 0x20, 0xA0, 0x20, 0xA0},
         {{0x20}, {0xA0, 0x20}, {0xA0, 0x20}, {0xA0}}},
        {"a repeat and the release: the release waits", {0x1E, 0x1E, 0x9E}, {{0x1E, 0x1E}, {0x9E}}},
        {"Pause goes in whole",
         {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5},
         {{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}}},
        {"a lone prefix at the end goes in", {0x1E, 0xE0}, {{0x1E, 0xE0}}},
    };
    for (const round_case& c : cases) {
        SCOPED_TRACE(c.name);
        key_queue queue{};
        ASSERT_EQ(key_queue_push(&queue, c.queued.data(), c.queued.size()), 0);
        std::vector<byte_list> rounds;
        // The limit of ten turns a queue that never empties into a failed comparison instead of an
        // endless loop.
        for (int n = 0; n < 10 && queue.count != 0; ++n) {
            uint8_t out[key_queue_capacity];
            const size_t count = key_queue_take_round(&queue, out, sizeof out);
            rounds.emplace_back(out, out + count);
        }
        EXPECT_EQ(rounds, c.rounds);
    }
}

// With one place left the two bytes of the grey Up are refused together, so no lone E0h stays to
// change the next key. The single 1Eh still fits.
TEST(key_rounds, a_key_event_that_does_not_fit_is_dropped_whole) {
    key_queue queue{};
    const byte_list fill(key_queue_capacity - 1, 0x1E);
    ASSERT_EQ(key_queue_push(&queue, fill.data(), fill.size()), 0);
    const uint8_t grey_up[] = {0xE0, 0x48};
    EXPECT_EQ(key_queue_push(&queue, grey_up, sizeof grey_up), 1);
    EXPECT_EQ(queue.count, fill.size());
    const uint8_t a[] = {0x1E};
    EXPECT_EQ(key_queue_push(&queue, a, 1), 0);
    EXPECT_EQ(queue.count, key_queue_capacity);
}

// After 1Eh one place is left, too little for E0h 48h. 1Fh would fit but must not overtake, so
// three bytes stay.
TEST(key_rounds, a_round_stops_at_the_room_given_without_splitting_a_key) {
    key_queue queue{};
    const uint8_t bytes[] = {0x1E, 0xE0, 0x48, 0x1F};
    ASSERT_EQ(key_queue_push(&queue, bytes, sizeof bytes), 0);
    uint8_t out[2];
    EXPECT_EQ(key_queue_take_round(&queue, out, sizeof out), 1u);
    EXPECT_EQ(queue.count, 3u);
}
} // namespace
