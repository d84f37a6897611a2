#include "input/keyboard.h"

// The keyboard service. kbd_isr runs once for every byte that the keyboard controller
// delivers (scan code set 1): it acknowledges the byte to the keyboard and to the interrupt
// controller, then records presses and releases in key_down and the pressed key's character
// in last_char. It never passes an interrupt on to the handler that was in force before it.

uint8_t key_down[128];
volatile uint8_t last_char;
pc_vector old_kbd_vector;

// The character that a press of each key puts into last_char: printable keys give their
// ASCII character (letters in upper case), Esc, Backspace, Tab and Enter their control
// codes, the keypad's cursor block 80h plus its scan code, every other key 0.
const uint8_t scan_to_char[128] = {
    0,   27,  '1', '2', '3', '4', '5', '6', '7',  '8', '9', '0',  '-', '=', 8,   9,   //   0.. 15
    'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O',  'P', '[', ']',  13,  0,   'A', 'S', //  16.. 31
    'D', 'F', 'G', 'H', 'J', 'K', 'L', ';', '\'', '`', 0,   '\\', 'Z', 'X', 'C', 'V', //  32.. 47
    'B', 'N', 'M', ',', '.', '/', 0,   0,   0,    ' ', 0,   0,    0,   0,   0,   0,   //  48.. 63
    0,   0,   0,   0,   0,   0,   0,   199, 200,  201, 0,   203,  204, 205, '+', 207, //  64.. 79
    208, 209, 210, 211, 0,   0,   0,   0,   0,    0,   0,   0,    0,   0,   0,   0,   //  80.. 95
    0,   0,   0,   0,   0,   0,   0,   0,   0,    0,   0,   0,    0,   0,   0,   0,   //  96..111
    0,   0,   0,   0,   0,   0,   0,   0,   0,    0,   0,   0,    0,   0,   0,   0,   // 112..127
};

namespace {
constexpr uint8_t keyboard_vector = 9;
constexpr uint16_t keyboard_data_port = 0x60;
constexpr uint16_t system_control_port = 0x61;
constexpr uint16_t interrupt_controller_port = 0x20;
constexpr uint8_t end_of_interrupt = 0x20;
constexpr uint8_t keyboard_ack_bit = 0x80;
constexpr uint8_t extended_prefix = 0xE0;
constexpr uint8_t release_bit = 0x80;
} // namespace

void kbd_install() {
    old_kbd_vector = pc_get_vector(keyboard_vector);
    pc_set_vector(keyboard_vector, pc_vector{pc_code_selector(), kbd_isr});
}

void kbd_remove() {
    pc_set_vector(keyboard_vector, old_kbd_vector);
}

void kbd_isr() {
    const uint8_t b = pc_port_in(keyboard_data_port);

    // Acknowledge the byte to the keyboard by pulsing bit 7 of the system control port,
    // and end the interrupt, before the byte is interpreted.
    const uint8_t p = pc_port_in(system_control_port);
    pc_port_out(system_control_port, static_cast<uint8_t>(p | keyboard_ack_bit));
    pc_port_out(system_control_port, p);
    pc_port_out(interrupt_controller_port, end_of_interrupt);

    // The extended keys' prefix: the code that follows arrives with the next interrupt and
    // acts like the keypad key with the same scan code.
    if (b == extended_prefix) return;

    const uint8_t c = static_cast<uint8_t>(b & 0x7F);
    if ((b & release_bit) != 0) {
        key_down[c] = 0;
        last_char = 0;
    } else {
        key_down[c] = 1;
        last_char = scan_to_char[c];
    }
}
