// The PNG files of a landscape, with libpng: the maps' rows filtered by libpng's choice among
// Sub, Up and Paeth (what suits smooth heights), the sky's by Up alone (its rows change slowly
// down the picture), all compressed at a low zlib level.
#include "precise_files.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include <png.h>

#include "args/cores.h"
#include "row_bands.h"

namespace {

// zlib's level. Measured on the whole of flyover-mapgen --size 16 (the sky, 16384 x 3200, is
// nearly all of it): level 1 11.8 MB in 1.31 s, 2 11.3 MB in 1.33 s, 3 11.0 MB in 1.69 s.
constexpr int compression_level = 2;

void quiet(png_structp, png_const_charp) {}

// A failure keeps the errno of the write that failed (ENOSPC on a full disk), when there is one.
[[noreturn]] void fail(png_structp png, png_const_charp) {
    int* error = static_cast<int*>(png_get_error_ptr(png));
    if (error != nullptr && *error == 0) *error = errno;
    png_longjmp(png, 1);
}

// The text of HEIGHTS.PNG's chunks.
struct height_texts {
    std::string comment;
    std::string metres;
};

height_texts texts_of(const landscape_precise& maps) {
    height_texts t;
    t.comment = "Heights of the landscape beside it: value v is v / 256 height units of "
                "ALTITUDE.PCX (which holds them rounded to whole units).";
    if (maps.metres_per_value > 0) {
        char number[64];
        std::snprintf(number, sizeof number, "%.9g", maps.metres_per_value);
        t.metres = number;
        char zero[64];
        std::snprintf(zero, sizeof zero, "%.9g", maps.metres_at_zero);
        t.comment += " One value is " + t.metres + " m; value 0 is " + zero + " m.";
    } else {
        t.comment += " What a unit is in metres is not known.";
    }
    return t;
}

// The writing itself; nothing here has a destructor, since libpng's failures return by longjmp.
// The sky's rows come from `sky_rows`, whose threads the caller waits for.
int write_png(std::FILE* out, int which, const landscape_precise& maps, const height_texts* texts,
              png_bytep row, row_bands* sky_rows, int* error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, fail, quiet);
    if (png == nullptr) return ENOMEM;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return ENOMEM;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return *error != 0 ? *error : EIO;
    }
    png_init_io(png, out);
    png_set_compression_level(png, compression_level);
    const bool sky = which == 2;
    png_set_filter(png, PNG_FILTER_TYPE_BASE,
                   sky ? PNG_FILTER_UP : PNG_FILTER_SUB | PNG_FILTER_UP | PNG_FILTER_PAETH);
    const png_uint_32 width = static_cast<png_uint_32>(sky ? maps.sky_width : maps.width);
    const png_uint_32 height = static_cast<png_uint_32>(sky ? maps.sky_height : maps.height);
    png_set_IHDR(png, info, width, height, which == 0 ? 16 : 8,
                 which == 0 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_text text[2] = {};
    if (which == 0) {
        text[0].compression = PNG_TEXT_COMPRESSION_NONE;
        text[0].key = const_cast<png_charp>("Comment");
        text[0].text = const_cast<png_charp>(texts->comment.c_str());
        text[1].compression = PNG_TEXT_COMPRESSION_NONE;
        text[1].key = const_cast<png_charp>(precise_metres_keyword);
        text[1].text = const_cast<png_charp>(texts->metres.c_str());
        png_set_text(png, info, text, texts->metres.empty() ? 1 : 2);
    }
    png_write_info(png, info);
    for (png_uint_32 y = 0; y < height; ++y) {
        if (sky) {
            png_write_row(png, row_bands_row(sky_rows, static_cast<int32_t>(y)));
            continue;
        }
        const size_t at = static_cast<size_t>(y) * width;
        if (which == 0) {
            for (png_uint_32 x = 0; x < width; ++x) { // big-endian samples
                row[2 * x] = static_cast<png_byte>(maps.heights[at + x] >> 8);
                row[2 * x + 1] = static_cast<png_byte>(maps.heights[at + x] & 255);
            }
        } else {
            for (png_uint_32 x = 0; x < width; ++x) {
                const uint32_t c = maps.ground[at + x];
                row[3 * x] = static_cast<png_byte>(c >> 16);
                row[3 * x + 1] = static_cast<png_byte>(c >> 8);
                row[3 * x + 2] = static_cast<png_byte>(c);
            }
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::ferror(out) ? EIO : 0;
}

} // namespace

bool precise_files_available() {
    return true;
}

int precise_file_write(std::FILE* out, int which, const landscape_precise& maps) {
    if (which < 0 || which >= precise_file_count) return EINVAL;
    const height_texts texts = texts_of(maps);
    std::vector<png_byte> row;
    row_bands sky_rows{};
    if (which == 2) {
        // A size libpng refuses reaches it as before, with nothing to make.
        const bool sized = maps.sky_width > 0 && maps.sky_height > 0;
        const int32_t threads = maps.sky_threads > 0 ? maps.sky_threads : default_threads();
        if (row_bands_open(&sky_rows, maps.sky_row, maps.sky_context,
                           sized ? static_cast<size_t>(maps.sky_width) * 3 : 0,
                           sized ? maps.sky_height : 0, threads) != 0) {
            return ENOMEM;
        }
    } else {
        row.resize(static_cast<size_t>(maps.width) * 3 + 16);
    }
    int error = 0;
    errno = 0;
    const int code = write_png(out, which, maps, &texts, row.data(), &sky_rows, &error);
    row_bands_close(&sky_rows);
    return code;
}
