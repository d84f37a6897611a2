/*
 * Turns a line of UTF-8 into placed glyph bitmaps and blends them into a frame. Layout uses the
 * one font face held here and adds to the line's own store of bitmaps, so it must not run on two
 * threads at once. Drawing only reads the finished line and writes the rows it is given, so bands
 * can be drawn together. Without an open font, layout leaves an empty line and drawing does
 * nothing.
 */
#include "tour/profile_text.h"

#include <freetype/freetype.h>
#include <ft2build.h>

#include <algorithm>

const char* const profile_font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

namespace {

FT_Library library = nullptr;
FT_Face face = nullptr;

// The next code point of UTF-8 text (a broken byte stands for itself).
uint32_t next_code_point(const char** text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(*text);
    uint32_t c = *p++;
    // The lead byte tells how many bytes follow: E2 96 B2 has two, and gives 2, then 0x96, then
    // 0x25B2. A zero byte is no continuation, so a sequence cut short stops at the end of the
    // text.
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (more) c &= 0x3Fu >> more;
    for (; more > 0 && (*p & 0xC0) == 0x80; --more) c = c << 6 | (*p++ & 0x3Fu);
    *text = reinterpret_cast<const char*>(p);
    return c;
}

// Clips columns only; the caller must have clipped y to the frame.
void blend(hd_frame* f, int32_t x, int32_t y, uint32_t colour, uint32_t cover) {
    if (x < 0 || x >= f->width || cover == 0) return;
    uint32_t* p =
        f->pixels + static_cast<size_t>(y) * static_cast<size_t>(f->pitch) + static_cast<size_t>(x);
    // Stretches 255 to 256, so that full cover replaces the pixel exactly.
    const uint32_t w = cover + (cover >> 7); // 0..256
    const uint32_t rb = ((*p & 0xFF00FFu) * (256 - w) + (colour & 0xFF00FFu) * w + 0x800080u) >> 8;
    const uint32_t g = ((*p & 0xFF00u) * (256 - w) + (colour & 0xFF00u) * w + 0x8000u) >> 8;
    *p = (rb & 0xFF00FFu) | (g & 0xFF00u);
}

} // namespace

int profile_text_begin() {
    if (face) return 0;
    if (FT_Init_FreeType(&library) != 0) return 1;
    if (FT_New_Face(library, profile_font_path, 0, &face) != 0) {
        // Both pointers go back to null, so a later call can try again.
        FT_Done_FreeType(library);
        library = nullptr;
        face = nullptr;
        return 1;
    }
    return 0;
}

void profile_text_end() {
    // The face goes first, because closing the library would free it too.
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
    face = nullptr;
    library = nullptr;
}

void profile_text_layout(const char* text, int32_t pixels, text_line* out) {
    out->glyphs.clear();
    out->width = 0;
    out->shadow = std::max(1, pixels / 14);
    if (!face || pixels < 4) return;
    int32_t pen = 0;
    while (*text) {
        const uint32_t c = next_code_point(&text);
        const rendered_glyph* found = nullptr;
        for (const rendered_glyph& r : out->rendered)
            if (r.code == c && r.pixels == pixels) found = &r;
        if (!found) {
            FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));
            // A glyph that fails to load is skipped without moving the pen, and is not stored, so
            // the next layout tries it again.
            if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) continue;
            const FT_GlyphSlot g = face->glyph;
            const FT_Bitmap& b = g->bitmap;
            const rendered_glyph r{c,
                                   pixels,
                                   g->bitmap_left,
                                   g->bitmap_top,
                                   static_cast<int32_t>(b.width),
                                   static_cast<int32_t>(b.rows),
                                   static_cast<int32_t>(g->advance.x >> 6),
                                   static_cast<uint32_t>(out->coverage.size())};
            // Copied row by row, as FreeType's rows may be padded; the stored ones are exactly
            // width bytes apart.
            for (unsigned row = 0; row < b.rows; ++row)
                out->coverage.insert(out->coverage.end(),
                                     b.buffer + row * static_cast<unsigned>(b.pitch),
                                     b.buffer + row * static_cast<unsigned>(b.pitch) + b.width);
            out->rendered.push_back(r);
            found = &out->rendered.back();
        }
        out->glyphs.push_back(
            text_glyph{pen + found->left, found->top, found->width, found->rows, found->offset});
        pen += found->advance;
    }
    out->width = pen;
}

void profile_text_draw(const text_line& line, hd_frame* f, int32_t left, int32_t baseline,
                       int32_t y0, int32_t y1) {
    y0 = std::max(y0, 0);
    y1 = std::min(y1, f->height);
    // The whole line's shadow is drawn before any white, so no glyph's shadow darkens its
    // neighbour.
    for (int pass = 0; pass < 2; ++pass) {
        const int32_t d = pass == 0 ? line.shadow : 0;
        const uint32_t colour = pass == 0 ? 0x101010u : 0xFFFFFFu;
        for (const text_glyph& g : line.glyphs)
            for (int32_t row = 0; row < g.rows; ++row) {
                // With baseline 100 and top 22, the bitmap's first row falls on row 78, plus the
                // shadow's offset in the first pass.
                const int32_t y = baseline - g.top + row + d;
                if (y < y0 || y >= y1) continue;
                const uint8_t* cover = line.coverage.data() + g.offset +
                                       static_cast<size_t>(row) * static_cast<size_t>(g.width);
                for (int32_t col = 0; col < g.width; ++col)
                    blend(f, left + g.x + col + d, y, colour, cover[col]);
            }
    }
}
