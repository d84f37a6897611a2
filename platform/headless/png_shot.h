#pragma once
// A picture of the whole mode 13h screen as a PNG file.
#include <cstdint>

// Writes the 320 x 200 bytes of `screen` as an 8-bit palettised PNG (colour type 3) whose
// pixel values are the screen bytes and whose 256-entry palette is the DAC's, each 6-bit
// component shown as 8 bits. Returns 0, or 1 when the file could not be written whole
// (nothing is left behind then).
int write_png_shot(const char* name, const uint8_t* screen, const uint8_t* dac);
