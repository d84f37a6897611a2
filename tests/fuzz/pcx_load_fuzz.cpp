// pcx_load on arbitrary file bytes, checked against a plain model of the reader: the result code,
// pcx_status, the result record, the pixels and the palette must be what the model gives.
//
// Inputs whose header claims an image of more than 64 MiB are skipped, so that the fuzzer's
// memory stays bounded; the reader itself is unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "assets/pcx_reader.h"
#include "fuzz_scratch_dir.h"

namespace {

constexpr size_t header_size = 128;
constexpr size_t trailer_size = 769;
constexpr size_t largest_claim = size_t{64} << 20;
constexpr int status_untouched = 12345;
constexpr uint8_t untouched_byte = 0xEE;

uint16_t word_at(const uint8_t* data, size_t at) {
    return static_cast<uint16_t>(data[at] | (data[at + 1] << 8));
}

// What a load of these file bytes must give.
struct expected_load {
    int result;
    int status;
    uint16_t width;
    uint16_t height;
    std::vector<uint8_t> pixels;
    uint8_t palette[768];
};

// Expands the pixel data line by line from offset 128 up to the end of the file (the decoder
// knows nothing of the trailer). Returns false when the data ends before the last line.
bool model_decode(const uint8_t* data, size_t size, expected_load* e) {
    size_t at = header_size;
    e->pixels.assign(static_cast<size_t>(e->width) * e->height, 0);
    for (size_t row = 0; row < e->height; ++row) {
        uint8_t* line = e->pixels.data() + row * e->width;
        size_t produced = 0;
        while (produced < e->width) {
            if (at >= size) return false;
            const uint8_t b = data[at++];
            if ((b & 0xC0) == 0xC0) {
                if (at >= size) return false;
                const uint8_t value = data[at++];
                for (size_t n = 0; n < (b & 0x3Fu) && produced < e->width; ++n)
                    line[produced++] = value;
            } else {
                line[produced++] = b;
            }
        }
    }
    return true;
}

expected_load model_load(const uint8_t* data, size_t size) {
    expected_load e{};
    if (size < header_size) {
        e.result = 3;
        e.status = -2;
        return e;
    }
    if (data[0] != 10 || data[1] != 5 || data[2] != 1) {
        e.result = 1;
        e.status = 4;
        return e;
    }
    if (data[65] != 1 || data[3] != 8) {
        e.result = 1;
        e.status = 1;
        return e;
    }
    if (size < trailer_size || data[size - trailer_size] != 12) {
        e.result = 1;
        e.status = 2;
        return e;
    }
    e.width = word_at(data, 66);
    e.height = static_cast<uint16_t>(word_at(data, 10) - word_at(data, 6) + 1);
    if (e.width == 0 || e.height == 0) {
        e.result = 2;
        e.status = -4;
        return e;
    }
    if (!model_decode(data, size, &e)) {
        e.result = 3;
        e.status = -5;
        return e;
    }
    e.result = 0;
    e.status = status_untouched;
    for (size_t i = 0; i < 768; ++i) e.palette[i] = static_cast<uint8_t>(data[size - 768 + i] >> 2);
    return e;
}

size_t claimed_bytes(const uint8_t* data, size_t size) {
    if (size < header_size) return 0;
    const size_t height = static_cast<uint16_t>(word_at(data, 10) - word_at(data, 6) + 1);
    return size_t{word_at(data, 66)} * height;
}

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "pcx_load fuzz: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    enter_fuzz_scratch_dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (claimed_bytes(data, size) > largest_claim) return 0;

    std::FILE* file = std::fopen("FUZZ.PCX", "wb");
    check(file != nullptr, "cannot create FUZZ.PCX");
    check(size == 0 || std::fwrite(data, 1, size, file) == size, "cannot write FUZZ.PCX");
    check(std::fclose(file) == 0, "cannot close FUZZ.PCX");

    const expected_load e = model_load(data, size);
    uint8_t marker_pixel = 0;
    pcx_desc desc{0xAAAA, 0xBBBB, &marker_pixel};
    uint8_t palette_area[768];
    std::memset(palette_area, untouched_byte, sizeof palette_area);
    pcx_status = status_untouched;

    const int result = pcx_load("FUZZ.PCX", &desc, palette_area);

    check(result == e.result, "result code differs from the model");
    check(pcx_status == e.status, "pcx_status differs from the model");
    if (result == 0) {
        check(desc.width == e.width && desc.height == e.height, "size differs from the header");
        check(desc.pixels != nullptr && desc.pixels != &marker_pixel, "no pixel block");
        check(std::memcmp(desc.pixels, e.pixels.data(), e.pixels.size()) == 0, "pixels differ");
        check(std::memcmp(palette_area, e.palette, sizeof palette_area) == 0, "palette differs");
        std::free(desc.pixels);
    } else {
        check(desc.width == 0xAAAA && desc.height == 0xBBBB && desc.pixels == &marker_pixel,
              "a failed load changed the result record");
        for (const uint8_t b : palette_area)
            check(b == untouched_byte, "a failed load changed the palette");
    }
    return 0;
}
