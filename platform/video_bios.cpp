// The BIOS video mode switch and the mode 13h display memory.
#include <cstdint>
#include <cstring>

#include "platform/landscape_hint.h"
#include "platform/pc_hardware.h"
#include "platform/vga_dac.h"

uint8_t pc_display_memory[64000];

namespace {
constexpr uint8_t text_mode = 0x03;
constexpr uint8_t graphics_mode = 0x13;
constexpr uint8_t keep_memory_bit = 0x80; // mode number bit 7: do not clear display memory

uint8_t current_mode = text_mode;
} // namespace

void machine_set_video_mode(uint8_t mode) {
    const uint8_t number = static_cast<uint8_t>(mode & ~keep_memory_bit);
    if (number == graphics_mode && (mode & keep_memory_bit) == 0) {
        std::memset(pc_display_memory, 0, sizeof pc_display_memory);
    }
    dac_load_default();
    current_mode = number;
    if (number == graphics_mode) machine_note_graphics_mode();
}

uint8_t machine_video_mode() {
    return current_mode;
}

void machine_reset() {
    std::memset(pc_display_memory, 0, sizeof pc_display_memory);
    current_mode = text_mode;
    dac_clear();
    machine_ports_power_on();
    machine_vectors_power_on();
    machine_status_power_on();
}
