// The full-precision maps' reader (assets/precise_maps.h) on tiny PNG files made here: what it
// takes, and the files it refuses (wrong kind, wrong size, truncated, damaged, claiming huge
// sizes, not regular files) with a code and a message, never a crash or a hang.
#include <gtest/gtest.h>

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/precise_maps.h"

namespace {

// A fresh folder under /tmp for one test or one table case, deleted with its contents when the
// object goes out of scope. Files placed in it therefore last only as long as the object does.
struct temp_dir {
    std::string path;
    temp_dir() {
        char name[] = "/tmp/flyover-precise-test-XXXXXX";
        // mkdtemp replaces the X's in `name` in place, so the buffer must be a writable array. On
        // failure it returns null and the path stays empty.
        path = mkdtemp(name) ? name : "";
    }
    ~temp_dir() {
        // An empty path means no folder was made, so there is nothing to delete.
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string file(const char* name) const { return path + "/" + name; }
};

// A PNG of `width` x `height` with the given colour type and depth; samples from `value`.
struct png_spec {
    // `colour` is a PNG_COLOR_TYPE_ constant and `depth` the bits per sample. make_png lays out
    // rows for 16-bit grey, 8-bit RGB, and 8-bit grey or palette pictures.
    int width, height, depth, colour;
    bool interlaced = false;
    const char* metres = nullptr; // the "Metres per value" text
};

// Encodes the picture in memory with libpng. `value` gives one number per pixel, and the format
// decides how it is read: the low 16 bits for 16-bit grey, 0xRRGGBB for RGB, otherwise the low
// byte as a grey level or palette index.
std::vector<uint8_t> make_png(const png_spec& s, uint32_t (*value)(int x, int y)) {
    std::vector<uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &bytes,
        [](png_structp p, png_bytep data, png_size_t n) {
            // libpng hands over the output piece by piece. The pointer registered with
            // png_set_write_fn comes back here, so each piece is appended to `bytes`.
            auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            out->insert(out->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(s.width), static_cast<png_uint_32>(s.height),
                 s.depth, s.colour, s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_color palette[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // A palette picture needs its PLTE chunk before the image data. With four entries, `value`
    // must stay within 0..3 for this type.
    if (s.colour == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 4);
    png_text text{};
    if (s.metres != nullptr) {
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<png_charp>("Metres per value");
        text.text = const_cast<png_charp>(s.metres);
        // The text is set before png_write_info so that it lands ahead of the image data. libpng
        // copies the strings, so the local `text` need not outlive the call.
        png_set_text(png, info, &text, 1);
    }
    png_write_info(png, info);
    const int channels = s.colour == PNG_COLOR_TYPE_RGB ? 3 : 1;
    // Bytes per pixel: 2 for 16-bit grey, 3 for 8-bit RGB, 1 for 8-bit grey or palette.
    const int bytes_per = channels * (s.depth == 16 ? 2 : 1);
    // All rows are kept until png_write_image, because an interlaced picture is written in several
    // passes over the same rows. The outer vector has its final size from the start, so the
    // pointers collected below stay valid.
    std::vector<std::vector<png_byte>> rows(static_cast<size_t>(s.height));
    std::vector<png_bytep> pointers;
    for (int y = 0; y < s.height; ++y) {
        rows[y].assign(static_cast<size_t>(s.width * bytes_per), 0);
        for (int x = 0; x < s.width; ++x) {
            const uint32_t v = value(x, y);
            png_byte* at = rows[y].data() + x * bytes_per;
            if (s.depth == 16) {
                // PNG stores 16-bit samples high byte first: 0x3724 becomes 0x37, 0x24.
                at[0] = static_cast<png_byte>(v >> 8);
                at[1] = static_cast<png_byte>(v);
            } else if (channels == 3) {
                at[0] = static_cast<png_byte>(v >> 16);
                at[1] = static_cast<png_byte>(v >> 8);
                at[2] = static_cast<png_byte>(v);
            } else {
                at[0] = static_cast<png_byte>(v);
            }
        }
        pointers.push_back(rows[y].data());
    }
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// Returns void because ASSERT_NE leaves the function with a plain return. An empty vector still
// creates the file, with length 0.
void put(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Both bytes of the sample vary across the map, so swapped or dropped bytes show. For example, (3,
// 2) gives 12291 + 1822 + 3 = 14116, or 0x3724.
uint32_t height_at(int x, int y) {
    return static_cast<uint32_t>(x * 4097 + y * 911 + 3) & 0xffff;
}
// Each channel grows at its own rate along x, so exchanged channels show: (3, 2) gives 0x3090F +
// 0x40202 = 0x70B11, red 7, green 11, blue 17.
uint32_t colour_at(int x, int y) {
    return static_cast<uint32_t>(x * 0x10305 + y * 0x20101) & 0xffffff;
}

// 0.0625 is 1/16, which a double holds exactly, so the tests can compare the parsed value with
// EXPECT_EQ.
const png_spec heights_4x3{4, 3, 16, PNG_COLOR_TYPE_GRAY, false, "0.0625"};
const png_spec ground_4x3{4, 3, 8, PNG_COLOR_TYPE_RGB};

// Loads the folder as a landscape of `w` x `h` cells, by default the size of the sound fixtures.
// `message` is overwritten on success too.
int load(const temp_dir& dir, precise_maps* maps, std::string* message, int w = 4, int h = 3) {
    char text[256] = "";
    const int code = precise_maps_load(dir.path.c_str(), w, h, maps, text, sizeof text);
    *message = text;
    return code;
}

// A big-endian 32-bit value at `at`.
void put32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
    // The highest byte goes first: 100000 is 0x000186A0 and is stored as 00 01 86 A0.
    for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

} // namespace

TEST(precise_maps, a_folder_without_the_files_gives_no_precise_maps) {
    const temp_dir dir;
    precise_maps maps;
    std::string message;
    EXPECT_EQ(load(dir, &maps, &message), precise_ok);
    EXPECT_EQ(maps.heights, nullptr);
    EXPECT_EQ(maps.ground, nullptr);
    EXPECT_EQ(maps.sky, nullptr);
    EXPECT_EQ(maps.width, 0);
    EXPECT_EQ(maps.metres_per_unit, 0.0);
}

TEST(precise_maps, heights_ground_and_sky_are_read_as_written) {
    const temp_dir dir;
    put(dir.file("HEIGHTS.PNG"), make_png(heights_4x3, height_at));
    // The ground interlaced, the sky a palette picture: any PNG decodes to colour.
    png_spec ground = ground_4x3;
    ground.interlaced = true;
    put(dir.file("GROUND.PNG"), make_png(ground, colour_at));
    // 5 x 2 differs from the 4 x 3 maps on purpose: the sky has a size of its own.
    put(dir.file("SKY.PNG"), make_png(png_spec{5, 2, 8, PNG_COLOR_TYPE_PALETTE},
                                      [](int x, int y) { return uint32_t((x + y) % 4); }));
    precise_maps maps;
    std::string message;
    ASSERT_EQ(load(dir, &maps, &message), precise_ok) << message;
    ASSERT_NE(maps.heights, nullptr);
    ASSERT_NE(maps.ground, nullptr);
    ASSERT_NE(maps.sky, nullptr);
    EXPECT_EQ(maps.width, 4);
    EXPECT_EQ(maps.height, 3);
    EXPECT_EQ(maps.metres_per_unit, 0.0625);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(maps.heights[y * 4 + x], height_at(x, y)) << x << "," << y;
            EXPECT_EQ(maps.ground[y * 4 + x], colour_at(x, y)) << x << "," << y;
        }
    }
    EXPECT_EQ(maps.sky_width, 5);
    EXPECT_EQ(maps.sky_height, 2);
    const uint32_t entries[4] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    // Index i is pixel (i % 5, i / 5), whose palette index was (x + y) % 4. For i = 7 that is (2,
    // 1), entry 3, blue.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(maps.sky[i], entries[(i % 5 + i / 5) % 4]);
    precise_maps_free(&maps);
    EXPECT_EQ(maps.heights, nullptr);
}

TEST(precise_maps, each_file_is_optional) {
    const temp_dir dir;
    put(dir.file("GROUND.PNG"), make_png(ground_4x3, colour_at));
    precise_maps maps;
    std::string message;
    ASSERT_EQ(load(dir, &maps, &message), precise_ok) << message;
    EXPECT_EQ(maps.heights, nullptr);
    EXPECT_NE(maps.ground, nullptr);
    EXPECT_EQ(maps.sky, nullptr);
    precise_maps_free(&maps);
}

// Files that are refused: the code, the start of the message, and nothing kept.
TEST(precise_maps, unsound_files_are_refused_with_a_code_and_a_message) {
    // `make` fills an empty folder, and `message` is only the required beginning of the text.
    // Entries ending in the file name and a colon leave the reason open.
    struct refused {
        const char* what;
        void (*make)(const temp_dir& dir);
        int code;
        const char* message;
    };
    static const refused cases[] = {
        {"heights of 8 bits",
         [](const temp_dir& d) {
             put(d.file("HEIGHTS.PNG"),
                 make_png(png_spec{4, 3, 8, PNG_COLOR_TYPE_GRAY}, height_at));
         },
         precise_wrong_kind, "HEIGHTS.PNG: not a 16-bit grey PNG"},
        {"heights in colour",
         [](const temp_dir& d) { put(d.file("HEIGHTS.PNG"), make_png(ground_4x3, colour_at)); },
         precise_wrong_kind, "HEIGHTS.PNG: not a 16-bit grey PNG"},
        {"heights of another size",
         [](const temp_dir& d) {
             // 3 x 4 has the same 12 cells as 4 x 3, so comparing cell counts alone would not
             // catch it.
             put(d.file("HEIGHTS.PNG"),
                 make_png(png_spec{3, 4, 16, PNG_COLOR_TYPE_GRAY}, height_at));
         },
         precise_wrong_size, "HEIGHTS.PNG: 3 x 4, the maps are 4 x 3"},
        {"ground of another size, sound heights",
         [](const temp_dir& d) {
             // The heights are sound by themselves, yet the loop below expects them null: one
             // refused file discards the whole result.
             put(d.file("HEIGHTS.PNG"), make_png(heights_4x3, height_at));
             put(d.file("GROUND.PNG"), make_png(png_spec{4, 4, 8, PNG_COLOR_TYPE_RGB}, colour_at));
         },
         precise_wrong_size, "GROUND.PNG: 4 x 4, the maps are 4 x 3"},
        {"not a PNG",
         [](const temp_dir& d) {
             put(d.file("SKY.PNG"), {'P', 'C', 'X', 0, 1, 2});
         },
         precise_not_png, "SKY.PNG: not a PNG"},
        {"an empty file", [](const temp_dir& d) { put(d.file("GROUND.PNG"), {}); }, precise_not_png,
         "GROUND.PNG: not a PNG"},
        {"truncated in its image data",
         [](const temp_dir& d) {
             std::vector<uint8_t> b = make_png(heights_4x3, height_at);
             // The last 12 bytes are the IEND chunk, so 8 more come off the image data chunk: its
             // CRC and the checksum ending the compressed stream.
             b.resize(b.size() - 20);
             put(d.file("HEIGHTS.PNG"), b);
         },
         precise_not_png, "HEIGHTS.PNG: "},
        {"cut after its header",
         [](const temp_dir& d) {
             std::vector<uint8_t> b = make_png(ground_4x3, colour_at);
             // 8 bytes of signature and 25 of IHDR (length 4, type 4, data 13, CRC 4) remain, so
             // the header is intact but no image data follows.
             b.resize(8 + 25);
             put(d.file("GROUND.PNG"), b);
         },
         precise_not_png, "GROUND.PNG: "},
        {"a damaged header (bad CRC)",
         [](const temp_dir& d) {
             std::vector<uint8_t> b = make_png(ground_4x3, colour_at);
             b[8 + 8 + 3] ^= 1; // the width's low byte, under the IHDR's CRC
             put(d.file("GROUND.PNG"), b);
         },
         precise_not_png, "GROUND.PNG: "},
        {"a sky claiming 100000 x 100000 pixels",
         [](const temp_dir& d) {
             // A sound header (its CRC made again) over a few bytes of data.
             std::vector<uint8_t> b = make_png(png_spec{4, 3, 8, PNG_COLOR_TYPE_RGB}, colour_at);
             // Width sits at byte 16 and height at 20, after the signature and the chunk's length
             // and type. Their product, 10,000,000,000, does not fit in 32 bits.
             put32(&b, 16, 100000);
             put32(&b, 20, 100000);
             // The CRC at byte 29 covers the chunk type and its 13 data bytes, 17 bytes from byte
             // 12. Without renewing it, the file would be refused as damaged before its size
             // mattered.
             put32(&b, 29, static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), b.data() + 12, 17)));
             put(d.file("SKY.PNG"), b);
         },
         precise_too_large, "SKY.PNG: 100000 x 100000 pixels, more than this reader takes"},
        {"a sky within the limits, in a file far too short for it",
         [](const temp_dir& d) {
             std::vector<uint8_t> b = make_png(png_spec{4, 3, 8, PNG_COLOR_TYPE_RGB}, colour_at);
             // 16000 x 8000 RGB pixels are 384 MB of rows. Deflate shrinks data by about 1032 to 1
             // at best, so a sound file would need hundreds of kilobytes.
             put32(&b, 16, 16000);
             put32(&b, 20, 8000);
             put32(&b, 29, static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), b.data() + 12, 17)));
             put(d.file("SKY.PNG"), b);
         },
         precise_not_png, "SKY.PNG: too short for its size (truncated)"},
        {"heights claiming 20000 x 3 cells",
         [](const temp_dir& d) {
             std::vector<uint8_t> b = make_png(heights_4x3, height_at);
             // This width is wrong for the 4 x 3 maps as well; the expected code shows that the
             // size limit takes precedence over the mismatch.
             put32(&b, 16, 20000);
             put32(&b, 29, static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), b.data() + 12, 17)));
             put(d.file("HEIGHTS.PNG"), b);
         },
         precise_too_large, "HEIGHTS.PNG: 20000 x 3 pixels"},
        {"a FIFO",
         [](const temp_dir& d) { ASSERT_EQ(mkfifo(d.file("HEIGHTS.PNG").c_str(), 0600), 0); },
         precise_unreadable, "HEIGHTS.PNG: not a regular file"},
        {"a folder",
         [](const temp_dir& d) { ASSERT_EQ(mkdir(d.file("SKY.PNG").c_str(), 0700), 0); },
         precise_unreadable, "SKY.PNG: not a regular file"},
    };
    for (const refused& c : cases) {
        // A new folder for each case, so that no file from one case reaches the next.
        const temp_dir dir;
        c.make(dir);
        precise_maps maps;
        std::string message;
        EXPECT_EQ(load(dir, &maps, &message), c.code) << c.what << ": " << message;
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.what << ": " << message;
        EXPECT_EQ(maps.heights, nullptr) << c.what;
        EXPECT_EQ(maps.ground, nullptr) << c.what;
        EXPECT_EQ(maps.sky, nullptr) << c.what;
    }
}

TEST(precise_maps, every_prefix_of_a_sound_file_is_refused_or_read_whole) {
    // A truncation at each byte: never a crash, and a file read only when it is all there.
    const std::vector<uint8_t> whole = make_png(heights_4x3, height_at);
    // Starts with an empty file and stops one byte short of the whole.
    for (size_t n = 0; n < whole.size(); ++n) {
        const temp_dir dir;
        put(dir.file("HEIGHTS.PNG"), std::vector<uint8_t>(whole.begin(), whole.begin() + n));
        precise_maps maps;
        std::string message;
        const int code = load(dir, &maps, &message);
        // The IEND chunk (its last 12 bytes) is all that may go unread.
        if (n + 12 < whole.size()) {
            // Once everything before IEND is present, either answer is accepted; the check below
            // then applies only if the file was read.
            EXPECT_NE(code, precise_ok) << n << " bytes";
        }
        if (code == precise_ok) {
            ASSERT_NE(maps.heights, nullptr);
            // Cell 11 is (3, 2), the last one of the map, so a picture decoded only in part would
            // show here.
            EXPECT_EQ(maps.heights[11], height_at(3, 2));
        }
        precise_maps_free(&maps);
    }
}
