#pragma once
// Text on the HD frame, for the profile strip: a line in DejaVu Sans (the Debian package
// fonts-dejavu-core) rendered by FreeType, in white with a dark shadow, at a pixel size that
// follows the frame's height. The font is opened once; glyphs are rendered per call (a line is
// a few dozen of them), the same bytes on every run.
#include <cstdint>

#include "render/hd/hd_render.h"

// Where the font is looked for.
extern const char* const profile_font_path;

// Opens the font. Returns 0, or 1 when it cannot be opened (the frames then go without text).
int profile_text_begin();
void profile_text_end();

// The width in pixels of `text` (ASCII and UTF-8) at `pixels` high, 0 without the font.
int32_t profile_text_width(const char* text, int32_t pixels);

// Draws `text` with its baseline at row `baseline`, starting at column `left`.
void profile_text_draw(hd_frame* f, const char* text, int32_t pixels, int32_t left,
                       int32_t baseline);
