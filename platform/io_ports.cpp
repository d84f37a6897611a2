// The I/O ports of the PC's chipset that the system uses: the keyboard controller's data
// port, the system control port through which the keyboard is acknowledged, the interrupt
// controller's command port and the VGA DAC's ports.
#include <cstdint>

#include "platform/pc_hardware.h"
#include "platform/vga_dac.h"

namespace {
constexpr uint16_t keyboard_data_port = 0x60;
constexpr uint16_t system_control_port = 0x61;
constexpr uint16_t interrupt_command_port = 0x20;
constexpr uint16_t dac_read_index_port = 0x3C7;
constexpr uint16_t dac_write_index_port = 0x3C8;
constexpr uint16_t dac_data_port = 0x3C9;

// Port 61h as it reads at power-on: timer 2 output and refresh bits set, keyboard enabled.
constexpr uint8_t system_control_power_on = 0x30;

uint8_t keyboard_latch = 0;
uint8_t system_control = system_control_power_on;
} // namespace

uint8_t machine_port_in(uint16_t port) {
    switch (port) {
    case keyboard_data_port:
        return keyboard_latch;
    case system_control_port:
        return system_control;
    case dac_write_index_port:
        return dac_write_index();
    case dac_data_port:
        return dac_read_data();
    default:
        return 0xFF;
    }
}

void machine_port_out(uint16_t port, uint8_t value) {
    switch (port) {
    case system_control_port:
        system_control = value;
        break;
    case interrupt_command_port:
        break; // end of interrupt: nothing is queued behind it here
    case dac_read_index_port:
        dac_set_read_index(value);
        break;
    case dac_write_index_port:
        dac_set_write_index(value);
        break;
    case dac_data_port:
        dac_write_data(value);
        break;
    default:
        break;
    }
}

void machine_latch_key_byte(uint8_t byte) {
    keyboard_latch = byte;
}

void machine_ports_power_on() {
    keyboard_latch = 0;
    system_control = system_control_power_on;
}
