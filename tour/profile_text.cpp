#include "tour/profile_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

const char* const profile_font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

namespace {

FT_Library library = nullptr;
FT_Face face = nullptr;

// The next code point of UTF-8 text (a broken byte stands for itself).
uint32_t next_code_point(const char** text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(*text);
    uint32_t c = *p++;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (more) c &= 0x3Fu >> more;
    for (; more > 0 && (*p & 0xC0) == 0x80; --more) c = c << 6 | (*p++ & 0x3Fu);
    *text = reinterpret_cast<const char*>(p);
    return c;
}

void blend(hd_frame* f, int32_t x, int32_t y, uint32_t colour, uint32_t cover) {
    if (x < 0 || y < 0 || x >= f->width || y >= f->height || cover == 0) return;
    uint32_t* p =
        f->pixels + static_cast<size_t>(y) * static_cast<size_t>(f->pitch) + static_cast<size_t>(x);
    uint32_t out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        const uint32_t a = (*p >> shift) & 255, b = (colour >> shift) & 255;
        out |= ((a * (255 - cover) + b * cover + 127) / 255) << shift;
    }
    *p = out;
}

// Draws (or, without a frame, measures) the line; returns its advance in pixels.
int32_t lay_out(hd_frame* f, const char* text, int32_t pixels, int32_t left, int32_t baseline) {
    if (!face || pixels < 4) return 0;
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));
    int32_t pen = left;
    const int32_t shadow = std::max(1, pixels / 14);
    while (*text) {
        const uint32_t c = next_code_point(&text);
        if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot g = face->glyph;
        if (f) {
            const FT_Bitmap& b = g->bitmap;
            for (int pass = 0; pass < 2; ++pass) {
                const int32_t dx = pass == 0 ? shadow : 0;
                const uint32_t colour = pass == 0 ? 0x101010u : 0xFFFFFFu;
                for (unsigned row = 0; row < b.rows; ++row)
                    for (unsigned col = 0; col < b.width; ++col)
                        blend(f, pen + g->bitmap_left + static_cast<int32_t>(col) + dx,
                              baseline - g->bitmap_top + static_cast<int32_t>(row) + dx, colour,
                              b.buffer[row * static_cast<unsigned>(b.pitch) + col]);
            }
        }
        pen += static_cast<int32_t>(g->advance.x >> 6);
    }
    return pen - left;
}

} // namespace

int profile_text_begin() {
    if (face) return 0;
    if (FT_Init_FreeType(&library) != 0) return 1;
    if (FT_New_Face(library, profile_font_path, 0, &face) != 0) {
        FT_Done_FreeType(library);
        library = nullptr;
        face = nullptr;
        return 1;
    }
    return 0;
}

void profile_text_end() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
    face = nullptr;
    library = nullptr;
}

int32_t profile_text_width(const char* text, int32_t pixels) {
    return lay_out(nullptr, text, pixels, 0, 0);
}

void profile_text_draw(hd_frame* f, const char* text, int32_t pixels, int32_t left,
                       int32_t baseline) {
    lay_out(f, text, pixels, left, baseline);
}
