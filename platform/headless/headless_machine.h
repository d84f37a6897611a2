#pragma once
// What the headless machine shows to tests and benchmarks besides the PC itself:
// its DAC, its port traffic and ways to raise keyboard interrupts by hand or on schedule.
//
// Keyboard input reaches the program at two moments only, as on the SDL2 machine: in
// pc_frame_presented (after the frame went to display memory) and in pc_idle (the sky view's
// wait). Input comes from the script read by machine_boot or headless_load_script, and from
// groups queued with headless_queue_bytes. A script's "idle" input for frame N goes in only
// while the program waits for a key after frame N, one line per pc_idle. Once nothing is pending
// any more, the machine presses Esc (byte 01h) at the next pc_frame_presented or pc_idle, so every
// run ends.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/pc.h"

// The most a script may hold: 64 MiB, some hours of a recorded flight.
constexpr int64_t headless_script_limit = int64_t{64} << 20;

struct port_event {
    bool is_write; // true: pc_port_out, false: pc_port_in
    uint16_t port;
    uint8_t value; // the value written, or the value the read returned
};

// Starts (and clears) or stops recording every port access.
void headless_record_ports(bool on);
const std::vector<port_event>& headless_port_log();

// The DAC's 256 entries of 6-bit red, green, blue.
const uint8_t* headless_dac();

// The current video mode (03h at power-on).
uint8_t headless_video_mode();

// Puts `byte` in the keyboard controller and raises one interrupt 9 through the installed vector.
void headless_keyboard_byte(uint8_t byte);

// Number of pc_frame_presented calls so far.
int32_t headless_frames_presented();

// Number of pc_idle calls so far.
int32_t headless_idle_calls();

// Queues `count` keyboard bytes as one group. pc_frame_presented delivers every queued group;
// pc_idle delivers the oldest group only (one group per call, like one script frame), before
// anything the script has pending. Each byte is one interrupt.
void headless_queue_bytes(const uint8_t* bytes, size_t count);

// Number of times the machine's own keyboard handler (the initial vector 9) has run: it runs
// only for bytes delivered while no other handler is installed.
int32_t headless_bios_keyboard_calls();

// Reads a script from `text` (the format of `flyover-headless SCRIPT`) and makes it the
// machine's schedule, and starts a fresh frame count: the next pc_frame_presented is frame 1.
// Returns 0, or the number of the first malformed line (nothing is changed then).
int32_t headless_load_script(const char* text);

// Offers the HD frame buffer of pc.h at `width` x `height` with these settings, as --hd does:
// the program draws its HD picture there and shots are true-colour pictures of it.
void headless_offer_hd(int32_t width, int32_t height, uint8_t smooth, uint8_t fog, int32_t threads);

// Back to power-on: display memory and DAC zero, mode 03h, initial vectors, no schedule,
// empty queue, counters zero, port recording off, no HD frame buffer.
void headless_reset();
