#pragma once
// PCX files for tests, built in a few readable lines, and a scratch directory to put them in.
//
//     temp_dir dir;                                  // unique folder under /tmp, made current
//     pcx_fixture f = image_fixture(4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
//     f.palette = test_palette8(3);                  // the trailer's 8-bit components
//     write_pcx("SKY.PCX", f);
//
//     pcx_fixture g = lines_fixture(4, 1, {run(5), 7});  // pixel data byte for byte
//     g.planes = 3;                                       // any header field can be changed
//
// These encoders are the tests' own, written plainly and independent of the system's writer.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using bytes = std::vector<uint8_t>;

// The first byte of a run of `count` copies (0..63): both top bits set, the count below them.
constexpr uint8_t run(int count) {
    return static_cast<uint8_t>(0xC0 | count);
}

// 256 entries of red, green, blue with 8-bit components, different for each seed, and with
// non-zero low bits so that a missing shift to 6 bits shows.
bytes test_palette8(uint8_t seed);
// The same palette as the reader hands it over: every component shifted right by 2 bits.
bytes shifted_palette(const bytes& palette8);

// Everything that makes a PCX file. The header fields keep their PCX names; the defaults are
// those of a valid 8-bit, one-plane, run-length encoded file of size 0 x 1.
struct pcx_fixture {
    uint8_t manufacturer = 10;
    uint8_t version = 5;
    uint8_t encoding = 1;
    uint8_t bits_per_pixel = 8;
    uint16_t xmin = 0;
    uint16_t ymin = 0;
    uint16_t xmax = 0;
    uint16_t ymax = 0;
    uint8_t planes = 1;
    uint16_t bytes_per_line = 0;
    bytes data;                       // the pixel data as stored behind the 128-byte header
    bytes between;                    // bytes after the pixel data, before the trailer
    bool trailer = true;              // false: the file ends with the pixel data (and `between`)
    uint8_t marker = 12;              // the trailer's first byte
    bytes palette = test_palette8(0); // the trailer's palette bytes as stored; fewer than 768
                                      // make a short trailer
};

// A fixture of `width` x `height` (bytes per line = width, xmax = width - 1, ymax = height - 1)
// with `data` as the pixel data, byte for byte.
pcx_fixture lines_fixture(uint16_t width, uint16_t height, bytes data);
// A valid fixture holding these row-major pixels, run-length encoded.
pcx_fixture image_fixture(uint16_t width, uint16_t height, const bytes& pixels);

// Run-length encodes row-major pixels line by line: runs of at most 63 within a line, single
// bytes of 192 or more as runs of one.
bytes pcx_encode(uint16_t width, uint16_t height, const bytes& pixels);
// Pixels from a rule: pixel (x, y) of a width x height picture, row-major.
bytes pixels_of(int32_t width, int32_t height,
                const std::function<uint8_t(int32_t x, int32_t y)>& rule);

// The whole file: header, data, `between`, trailer.
bytes pcx_bytes(const pcx_fixture& fixture);
// Writes `content` to the file `name` (relative to the current directory), replacing it.
void write_file(const char* name, const bytes& content);
void write_pcx(const char* name, const pcx_fixture& fixture);

// Writes a valid PCX file quickly. `palette` holds 768 components of `palette_bits` bits
// (6: as the reader hands them over, stored shifted left by 2 so they load back unchanged;
// 8: stored as they are).
void write_image_file(const char* name, uint16_t width, uint16_t height, const bytes& pixels,
                      const bytes& palette, int palette_bits);

// The bytes of the file `name`, empty when it cannot be read.
bytes read_file(const char* name);

// Third-party tools, for the tests that check our files against other programs.
// True when `program` is on the PATH.
bool tool_installed(const char* program);
// Runs the shell `command` and takes its standard output as a binary PPM (P6, maxval 255).
bool read_ppm(const char* command, int* width, int* height, bytes* rgb);

// A unique directory under /tmp, made the current directory for the lifetime of this record;
// afterwards the previous current directory is restored and the directory removed with all
// its files. Every test that touches files makes one, since tests run in parallel.
struct temp_dir {
    std::string path;
    std::string previous;
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
};
