#pragma once
// A picture of the whole mode 13h screen, or of the HD frame buffer, as a PNG file.
#include <cstdint>

#include "platform/pc.h"

// Writes the 320 x 200 bytes of `screen` as an 8-bit palettised PNG (colour type 3) whose
// pixel values are the screen bytes and whose 256-entry palette is the DAC's, each 6-bit
// component shown as 8 bits. The file is written whole or not at all (files/safe_file.h):
// returns 0, or the failure code (safe_file_reason gives its words), and then `name` is as it
// was before the call.
int write_png_shot(const char* name, const uint8_t* screen, const uint8_t* dac);

// Writes the true-colour picture in `picture` (its width x height pixels, `pitch` apart) as an
// 8-bit RGB PNG (colour type 2), whole or not at all like write_png_shot.
int write_png_rgb_shot(const char* name, const pc_lfb& picture);
