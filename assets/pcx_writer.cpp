// Writes the kind of PCX file the reader takes: version 5, run-length encoded, one plane of
// 8 bits per pixel, bytes per line equal to the width, and the 769-byte palette trailer.
//
// Runs hold at most 63 copies and never cross the end of a line. A single pixel below 192 is
// written as itself; a single pixel of 192 or more needs a run of count 1, since a byte with both
// top bits set opens a run.
#include "assets/pcx_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/safe_file.h"

namespace {

constexpr int max_side = 65535;
constexpr size_t header_size = 128;
constexpr size_t palette_size = 768;
constexpr uint8_t palette_marker = 12;
constexpr uint8_t run_flags = 0xC0;
constexpr size_t max_run = 63;
constexpr uint16_t dots_per_inch = 72;

void put_word(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void fill_header(uint8_t* header, uint16_t width, uint16_t height) {
    std::memset(header, 0, header_size);
    header[0] = 10;                                           // manufacturer
    header[1] = 5;                                            // version: 256-colour palette trailer
    header[2] = 1;                                            // encoding: run-length
    header[3] = 8;                                            // bits per pixel per plane
    put_word(header + 4, 0);                                  // xmin
    put_word(header + 6, 0);                                  // ymin
    put_word(header + 8, static_cast<uint16_t>(width - 1));   // xmax
    put_word(header + 10, static_cast<uint16_t>(height - 1)); // ymax
    put_word(header + 12, dots_per_inch);                     // horizontal resolution
    put_word(header + 14, dots_per_inch);                     // vertical resolution
    header[65] = 1;                                           // planes
    put_word(header + 66, width);                             // bytes per line
    put_word(header + 68, 1);                                 // palette information: colour
}

// Encodes one line of `width` pixels into `out` (room for 2 x width bytes); returns its length.
size_t encode_line(const uint8_t* line, size_t width, uint8_t* out) {
    size_t length = 0;
    size_t x = 0;
    while (x < width) {
        const uint8_t value = line[x];
        size_t count = 1;
        while (x + count < width && count < max_run && line[x + count] == value) ++count;
        if (count == 1 && (value & run_flags) != run_flags) {
            out[length++] = value;
        } else {
            out[length++] = static_cast<uint8_t>(run_flags | count);
            out[length++] = value;
        }
        x += count;
    }
    return length;
}

// Writes header, lines and trailer to an open file. Returns 0, or the error of the failed write.
int write_image(std::FILE* file, uint16_t width, uint16_t height, const uint8_t* pixels,
                const uint8_t* palette_rgb8, uint8_t* line_buffer) {
    auto put = [file](const uint8_t* bytes, size_t count) {
        errno = 0;
        if (std::fwrite(bytes, 1, count, file) == count) return 0;
        return errno != 0 ? errno : EIO;
    };
    uint8_t header[header_size];
    fill_header(header, width, height);
    if (const int error = put(header, header_size)) return error;
    for (size_t row = 0; row < height; ++row) {
        const size_t length = encode_line(pixels + row * width, width, line_buffer);
        if (const int error = put(line_buffer, length)) return error;
    }
    if (const int error = put(&palette_marker, 1)) return error;
    return put(palette_rgb8, palette_size);
}

} // namespace

int pcx_write_stream(std::FILE* file, int width, int height, const uint8_t* pixels,
                     const uint8_t* palette_rgb8) {
    if (file == nullptr || pixels == nullptr || palette_rgb8 == nullptr) return EINVAL;
    if (width < 1 || width > max_side || height < 1 || height > max_side) return EINVAL;
    auto* const line_buffer = static_cast<uint8_t*>(std::malloc(2 * static_cast<size_t>(width)));
    if (line_buffer == nullptr) return ENOMEM;
    const int written =
        write_image(file, static_cast<uint16_t>(width), static_cast<uint16_t>(height), pixels,
                    palette_rgb8, line_buffer);
    std::free(line_buffer);
    return written;
}

// Returns 0 when written; 1 for arguments out of range (nothing written), 2 when the line buffer
// cannot be had, 3 when the file cannot be created, 4 when a write failed. The file is written
// whole or not at all (files/safe_file.h): on failure `name` is as it was.
int pcx_save(const char* name, int width, int height, const uint8_t* pixels,
             const uint8_t* palette_rgb8) {
    if (name == nullptr || pixels == nullptr || palette_rgb8 == nullptr) return 1;
    if (width < 1 || width > max_side || height < 1 || height > max_side) return 1;
    safe_file file;
    if (safe_file_open(&file, name) != 0) return 3;
    const int written = pcx_write_stream(file.stream, width, height, pixels, palette_rgb8);
    if (written != 0) {
        safe_file_abandon(&file);
        return written == ENOMEM ? 2 : 4;
    }
    return safe_file_commit(&file) == 0 ? 0 : 4;
}
