// The VGA DAC. An index port selects an entry; the data port then takes red, green and
// blue in turn, 6 bits each, and after the blue component the DAC moves on to the next
// entry by itself. Reading works the same way from its own index.
#include "platform/vga_dac.h"

#include <cstring>

#include "platform/pc_hardware.h"

namespace {
uint8_t entries[768];
uint8_t write_index = 0;
uint8_t write_component = 0; // 0 red, 1 green, 2 blue
uint8_t read_index = 0;
uint8_t read_component = 0;
} // namespace

const uint8_t* machine_dac() {
    return entries;
}

void dac_set_write_index(uint8_t index) {
    write_index = index;
    write_component = 0;
}

void dac_write_data(uint8_t value) {
    entries[3 * write_index + write_component] = static_cast<uint8_t>(value & 0x3F);
    if (++write_component == 3) {
        write_component = 0;
        write_index = static_cast<uint8_t>(write_index + 1);
    }
}

void dac_set_read_index(uint8_t index) {
    read_index = index;
    read_component = 0;
}

uint8_t dac_read_data() {
    const uint8_t value = entries[3 * read_index + read_component];
    if (++read_component == 3) {
        read_component = 0;
        read_index = static_cast<uint8_t>(read_index + 1);
    }
    return value;
}

uint8_t dac_write_index() {
    return write_index;
}

// The BIOS default: a grey ramp from black (entry 0) to white (entry 255).
void dac_load_default() {
    for (int n = 0; n < 256; ++n) {
        const uint8_t grey = static_cast<uint8_t>(n >> 2);
        entries[3 * n] = grey;
        entries[3 * n + 1] = grey;
        entries[3 * n + 2] = grey;
    }
    dac_set_write_index(0);
    dac_set_read_index(0);
}

void dac_clear() {
    std::memset(entries, 0, sizeof entries);
    dac_set_write_index(0);
    dac_set_read_index(0);
}
