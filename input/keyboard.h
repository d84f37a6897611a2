#pragma once
// The keyboard service: an interrupt routine that keeps the state of every key.
#include <cstdint>

#include "platform/pc.h"

extern uint8_t key_down[128];      // 1 while the key with that scan code is held
extern volatile uint8_t last_char; // character of the latest press; 0 after any release
extern const uint8_t scan_to_char[128];
extern pc_vector old_kbd_vector; // the handler in force before kbd_install

void kbd_install();
void kbd_remove();
void kbd_isr();
