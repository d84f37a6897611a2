// The interrupt vector table and the machine's own ("BIOS") handlers that it holds at
// power-on. A keyboard byte raises interrupt 9 through whatever vector 9 holds.
#include <array>
#include <cstdint>

#include "platform/pc_hardware.h"

namespace {
constexpr uint16_t bios_selector = 0xF000;
constexpr uint16_t program_code_selector = 0x0008;
constexpr uint8_t keyboard_vector = 9;

int32_t bios_keyboard_calls = 0;

// The BIOS keyboard handler: takes the byte from the controller and acknowledges the
// interrupt. What it would make of the byte is no concern of the system, which replaces it.
void bios_keyboard_handler() {
    (void)machine_port_in(0x60);
    machine_port_out(0x20, 0x20);
    ++bios_keyboard_calls;
}

void bios_unused_interrupt() {}

constexpr std::array<pc_vector, 256> power_on_vectors() {
    std::array<pc_vector, 256> table{};
    for (pc_vector& v : table) v = {bios_selector, bios_unused_interrupt};
    table[keyboard_vector] = {bios_selector, bios_keyboard_handler};
    return table;
}

// Filled before any code of the program runs.
constinit std::array<pc_vector, 256> vectors = power_on_vectors();
} // namespace

pc_vector pc_get_vector(uint8_t number) {
    return vectors[number];
}

void pc_set_vector(uint8_t number, pc_vector vector) {
    vectors[number] = vector;
}

uint16_t pc_code_selector() {
    return program_code_selector;
}

void machine_deliver_key_byte(uint8_t byte) {
    machine_latch_key_byte(byte);
    const pc_handler handler = vectors[keyboard_vector].offset;
    if (handler != nullptr) handler();
}

int32_t machine_bios_keyboard_calls() {
    return bios_keyboard_calls;
}

void machine_vectors_power_on() {
    vectors = power_on_vectors();
    bios_keyboard_calls = 0;
}
