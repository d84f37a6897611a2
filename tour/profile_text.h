#pragma once
// Text on the HD frame, for the profile strip: a line in DejaVu Sans Bold (the Debian package
// fonts-dejavu-core) rendered by FreeType, in white with a dark shadow, at a pixel size that
// follows the frame's height. The font is opened once. A line is laid out (its glyphs rendered)
// on one thread, into storage the line keeps from one frame to the next, and then drawn into
// bands of the frame on any number of threads at once; the same bytes on every run.
#include <cstdint>
#include <vector>

#include "render/hd/hd_render.h"

// Where the font is looked for.
extern const char* const profile_font_path;

// Opens the font. Returns 0, or 1 when it cannot be opened (the frames then go without text).
int profile_text_begin();
void profile_text_end();

struct text_glyph {
    int32_t x, top; // the bitmap's left column from the line's start, its top above the baseline
    int32_t width, rows;
    uint32_t offset; // into text_line::coverage
};

// A glyph rendered once: its code point and size, where its bitmap lies, its advance.
struct rendered_glyph {
    uint32_t code;
    int32_t pixels;
    int32_t left, top, width, rows, advance;
    uint32_t offset;
};

struct text_line {
    std::vector<text_glyph> glyphs;
    std::vector<rendered_glyph> rendered; // every glyph this line has needed, rendered once
    std::vector<uint8_t> coverage;        // their bitmaps, 0..255, row by row
    int32_t width;                        // the advance of the whole line, pixels
    int32_t shadow;                       // the shadow's offset, pixels
};

// Lays out `text` (UTF-8) at `pixels` high into `out` (empty without the font). Glyphs `out`
// rendered before are taken as they are: a line that changes only its digits renders nothing.
void profile_text_layout(const char* text, int32_t pixels, text_line* out);

// Draws the line with its baseline at row `baseline` from column `left`, only into rows
// y0 .. y1 - 1.
void profile_text_draw(const text_line& line, hd_frame* f, int32_t left, int32_t baseline,
                       int32_t y0, int32_t y1);
