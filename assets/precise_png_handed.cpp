// PNG decoding for the precise maps in a build without libpng (the browser's): the page decodes
// the PNG files it was given and writes each one's pixels beside it, as "<name>.pixels", before
// the program starts (web/png_decode.js says how); this reads them back through the same checks
// as a decoder's. A PNG with no pixels beside it is reported as precise_no_decoder, so that the
// landscape flies from its PCX files. The pixels of a large SKY.PNG come box-filtered down by the
// page, so their size may be the file's halved or quartered: the sky is placed by SKY.PCX's size.
//
// "<name>.pixels": a header of 32 bytes, little-endian: "flypixel", width and height (int32),
// the kind (int32: 0 = 16-bit grey, 1 = 0x00RRGGBB), 4 bytes of zero, the metres per value
// (float64, 0 = unknown); then width x height samples, row by row, of 2 bytes (grey) or 4 bytes
// (colour) each.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "assets/precise_maps.h"
#include "assets/precise_png.h"

namespace {

constexpr size_t header_size = 32;

void say(char* message, size_t size, const char* what) {
    if (message != nullptr && size > 0) std::snprintf(message, size, "%s", what);
}

int32_t int32_at(const unsigned char* bytes) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | bytes[i];
    return static_cast<int32_t>(v);
}

} // namespace

int precise_png_decode(const char* path, precise_png_kind kind, const precise_png_limits& limits,
                       precise_png_picture* out, char* message, size_t message_size) {
    std::memset(out, 0, sizeof *out);
    struct stat st;
    if (stat(path, &st) != 0) return -1;
    const std::string pixels_path = std::string(path) + ".pixels";
    std::FILE* file = std::fopen(pixels_path.c_str(), "rb");
    if (file == nullptr) {
        say(message, message_size, "this build reads no PNG files");
        return precise_no_decoder;
    }
    unsigned char header[header_size];
    struct stat pst;
    if (fstat(fileno(file), &pst) != 0 || std::fread(header, 1, header_size, file) != header_size ||
        std::memcmp(header, "flypixel", 8) != 0) {
        std::fclose(file);
        say(message, message_size, "its decoded pixels are damaged");
        return precise_not_png;
    }
    const int32_t width = int32_at(header + 8), height = int32_at(header + 12);
    const int32_t got_kind = int32_at(header + 16);
    double metres = 0;
    std::memcpy(&metres, header + 24, sizeof metres);
    if (width < 1 || height < 1 || width > limits.max_width || height > limits.max_height ||
        int64_t{width} * height > limits.max_pixels) {
        std::fclose(file);
        char what[96];
        std::snprintf(what, sizeof what, "%d x %d pixels, more than this reader takes", width,
                      height);
        say(message, message_size, what);
        return precise_too_large;
    }
    if (got_kind != static_cast<int32_t>(kind)) {
        std::fclose(file);
        say(message, message_size,
            kind == precise_png_grey16 ? "not a 16-bit grey PNG" : "not a colour PNG");
        return precise_wrong_kind;
    }
    const size_t sample = kind == precise_png_grey16 ? 2 : 4;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * sample;
    if (static_cast<uint64_t>(pst.st_size) != header_size + bytes) {
        std::fclose(file);
        say(message, message_size, "its decoded pixels are cut short");
        return precise_not_png;
    }
    void* pixels = std::malloc(bytes);
    if (pixels == nullptr) {
        std::fclose(file);
        say(message, message_size, "not enough memory");
        return precise_no_memory;
    }
    const bool read = std::fread(pixels, 1, bytes, file) == bytes;
    std::fclose(file);
    if (!read) {
        std::free(pixels);
        say(message, message_size, "its decoded pixels cannot be read");
        return precise_unreadable;
    }
    out->width = width;
    out->height = height;
    out->metres_per_unit = metres > 0 && metres < 1e300 ? metres : 0;
    if (kind == precise_png_grey16) {
        out->grey = static_cast<uint16_t*>(pixels); // little-endian, as WebAssembly is
    } else {
        out->rgb = static_cast<uint32_t*>(pixels);
    }
    return 0;
}
