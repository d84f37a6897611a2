#pragma once
// What the headless machine shows to tests and benchmarks besides the PC itself:
// its DAC, its port traffic and a way to raise keyboard interrupts by hand.
#include <cstdint>
#include <vector>

#include "platform/pc.h"

struct port_event {
    bool is_write;  // true: pc_port_out, false: pc_port_in
    uint16_t port;
    uint8_t value;  // the value written, or the value the read returned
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
