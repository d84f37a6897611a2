#include "platform/headless/png_shot.h"

#include <png.h>

#include <cstdio>

#include "platform/pc_hardware.h"

namespace {
constexpr int screen_width = 320;
constexpr int screen_height = 200;

// libpng reports an error by jumping back here; everything it allocated goes with the struct.
int write_png(std::FILE* file, const uint8_t* screen, const uint8_t* dac) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return 1;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return 1;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 1;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, screen_width, screen_height, 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    for (int n = 0; n < 256; ++n) {
        colours[n].red = dac_to_8bit(dac[3 * n]);
        colours[n].green = dac_to_8bit(dac[3 * n + 1]);
        colours[n].blue = dac_to_8bit(dac[3 * n + 2]);
    }
    png_set_PLTE(png, info, colours, 256);
    png_write_info(png, info);
    for (int y = 0; y < screen_height; ++y) png_write_row(png, screen + y * screen_width);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return 0;
}
} // namespace

int write_png_shot(const char* name, const uint8_t* screen, const uint8_t* dac) {
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) return 1;
    const int written = write_png(file, screen, dac);
    const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
    const bool closed = std::fclose(file) == 0;
    if (written != 0 || !flushed || !closed) {
        std::remove(name);
        return 1;
    }
    return 0;
}
