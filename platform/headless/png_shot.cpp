/*
 * Encodes the classic palettised screen or the HD frame buffer as a PNG with libpng. Both public
 * functions hand their encoder to write_whole, which opens a safe_file, lets the encoder write
 * through a png_sink, and then commits or abandons the file. Failures come back as errno-style
 * codes, 0 meaning success. Inside the encoders libpng reports errors by a long jump, so objects
 * with destructors must be created before setjmp.
 */
#include "platform/headless/png_shot.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "files/safe_file.h"
#include "platform/pc_hardware.h"

namespace {
constexpr int screen_width = 320;
constexpr int screen_height = 200;

// Where libpng's output goes, and the first write error met on the way.
struct png_sink {
    // Borrowed from the safe_file in write_whole, which commits or abandons it; the encoders do
    // not close it.
    std::FILE* stream;
    int error;
};

void sink_write(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<png_sink*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, sink->stream) != length) {
        // Must be stored before png_error, which does not return. EIO stands in when errno is 0,
        // so a short write always leaves a nonzero code.
        sink->error = errno != 0 ? errno : EIO;
        png_error(png, "write failed");
    }
}

// Not passed as null, because libpng would then use its own flush, which takes the I/O pointer for
// a FILE* when here it is a png_sink.
void sink_flush(png_structp) {}

// libpng reports an error by jumping back here; everything it allocated goes with the struct.
// Returns 0 or the failure code.
int write_png(png_sink* sink, const uint8_t* screen, const uint8_t* dac) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return ENOMEM;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return ENOMEM;
    }
    // setjmp returns 0 at first and nonzero after an error. `png` and `info` are set before it and
    // not changed until the final destroy, so they are still valid here. A libpng failure without
    // a write error is reported as ENOMEM.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return sink->error != 0 ? sink->error : ENOMEM;
    }
    png_set_write_fn(png, sink, sink_write, sink_flush);
    png_set_IHDR(png, info, screen_width, screen_height, 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    // Each DAC entry is three 6-bit values, widened to the 8 bits PNG expects; entry 255 reads
    // bytes 765 to 767, so `dac` must hold 768.
    for (int n = 0; n < 256; ++n) {
        colours[n].red = dac_to_8bit(dac[3 * n]);
        colours[n].green = dac_to_8bit(dac[3 * n + 1]);
        colours[n].blue = dac_to_8bit(dac[3 * n + 2]);
    }
    png_set_PLTE(png, info, colours, 256);
    png_write_info(png, info);
    // One byte per pixel and no padding: row 199 starts at 63680, so `screen` must hold 64000
    // bytes.
    for (int y = 0; y < screen_height; ++y) png_write_row(png, screen + y * screen_width);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return 0;
}

// The same for a true-colour picture of 0x00RRGGBB words, as 8-bit RGB.
int write_png_rgb(png_sink* sink, const pc_lfb& picture) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return ENOMEM;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return ENOMEM;
    }
    // One row of bytes, made before the jump point so that nothing escapes a jump back.
    std::vector<png_byte> row(static_cast<size_t>(picture.width) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return sink->error != 0 ? sink->error : ENOMEM;
    }
    png_set_write_fn(png, sink, sink_write, sink_flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < picture.height; ++y) {
        // `pitch` counts 32-bit pixels, not bytes, since it is added to a uint32_t pointer.
        const uint32_t* from = picture.pixels + static_cast<size_t>(y) * picture.pitch;
        for (int32_t x = 0; x < picture.width; ++x) {
            // Each cast keeps the low 8 bits: 0x00123456 gives 0x12, 0x34, 0x56.
            row[3 * x] = static_cast<png_byte>(from[x] >> 16);
            row[3 * x + 1] = static_cast<png_byte>(from[x] >> 8);
            row[3 * x + 2] = static_cast<png_byte>(from[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return 0;
}

// Writes through `write` into a file that is whole or not there at all.
template <typename writer> int write_whole(const char* name, writer write) {
    safe_file file;
    const int opened = safe_file_open(&file, name);
    if (opened != 0) return opened;
    png_sink sink{file.stream, 0};
    const int written = write(&sink);
    // The encoder has already released its libpng structs, so only the file is left to discard.
    if (written != 0) {
        safe_file_abandon(&file);
        return written;
    }
    // The commit can fail too, so a picture counts as written only once this returns 0.
    return safe_file_commit(&file);
}
} // namespace

int write_png_rgb_shot(const char* name, const pc_lfb& picture) {
    return write_whole(name, [&](png_sink* sink) { return write_png_rgb(sink, picture); });
}

int write_png_shot(const char* name, const uint8_t* screen, const uint8_t* dac) {
    return write_whole(name, [&](png_sink* sink) { return write_png(sink, screen, dac); });
}
