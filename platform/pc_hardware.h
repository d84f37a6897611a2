#pragma once
// The devices of the PC that every machine shares: the VGA DAC, the keyboard controller with
// the system control port, the interrupt controller, the interrupt vector table and the BIOS
// video mode switch with its display memory. A machine routes its pc.h calls here and adds
// what is its own (a window, a script, shots).
#include <cstdint>

#include "platform/pc.h"

// I/O ports as the devices answer them: 60h, 61h, 20h, 3C7h, 3C8h, 3C9h. Other ports read
// FFh and ignore writes.
uint8_t machine_port_in(uint16_t port);
void machine_port_out(uint16_t port, uint8_t value);

// The DAC: 256 entries of red, green, blue, 6 bits each (768 bytes).
const uint8_t* machine_dac();
// A DAC component as 8 bits, the way the monitor shows it: 0 -> 0, 63 -> 255.
inline uint8_t dac_to_8bit(uint8_t v) {
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

// The BIOS mode switch: records the mode; 13h clears display memory to 0; every switch
// loads the BIOS default palette into the DAC.
void machine_set_video_mode(uint8_t mode);
uint8_t machine_video_mode();

// One keyboard byte: latched in the controller (port 60h reads it), then one interrupt 9
// through whatever vector 9 holds at that moment.
void machine_deliver_key_byte(uint8_t byte);

// Runs of the machine's own keyboard handler, the power-on vector 9.
int32_t machine_bios_keyboard_calls();

// Power-on state of every device: display memory, DAC and latch zero, mode 03h,
// initial vectors, system control port at its power-on value.
void machine_reset();

// Something the machine was to write for the run could not be written: the run goes on, and
// machine_exit_status makes its end a failure.
void machine_output_lost();

// Between the devices: the latch behind port 60h, and the power-on state of each part.
void machine_latch_key_byte(uint8_t byte);
void machine_ports_power_on();
void machine_vectors_power_on();
void machine_status_power_on();
