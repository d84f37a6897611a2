// Writes the seed corpus of the fuzz targets:
//   flyover-fuzz-corpus DIR   ->  DIR/pcx_load/*.pcx and DIR/whole_system/*.flight
// The PCX seeds are files of our own writer (pcx_save), some of them cut short or changed in
// one header field afterwards; the whole-system seeds are settings blocks (whole_system_input.h)
// with keyboard bytes that reach every control.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "assets/pcx_writer.h"
#include "whole_system_input.h"

namespace {

using bytes = std::vector<uint8_t>;

bytes pattern(size_t count, uint32_t seed) {
    bytes out(count);
    uint32_t s = seed * 2654435761u + 1;
    for (uint8_t& b : out) {
        s = s * 1103515245u + 12345u;
        b = static_cast<uint8_t>(s >> 16);
    }
    return out;
}

bytes saved(int width, int height, const bytes& pixels) {
    const bytes palette = pattern(768, 99);
    const char* scratch = "corpus-scratch.pcx";
    if (pcx_save(scratch, width, height, pixels.data(), palette.data()) != 0) {
        std::fprintf(stderr, "flyover-fuzz-corpus: pcx_save failed\n");
        std::exit(1);
    }
    std::ifstream in(scratch, std::ios::binary);
    bytes content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(scratch);
    return content;
}

void write(const std::filesystem::path& path, const bytes& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()),
              static_cast<std::streamsize>(content.size()));
    if (!out) {
        std::fprintf(stderr, "flyover-fuzz-corpus: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

void pcx_seeds(const std::filesystem::path& dir) {
    const bytes flat(64, 7);
    const bytes noisy = pattern(37 * 5, 1);
    write(dir / "flat_8x8.pcx", saved(8, 8, flat));
    write(dir / "noisy_37x5.pcx", saved(37, 5, noisy));
    write(dir / "one_pixel.pcx", saved(1, 1, bytes{200}));
    write(dir / "runs_130x2.pcx", saved(130, 2, bytes(260, 250)));

    bytes cut = saved(37, 5, noisy);
    cut.resize(128 + 20);
    write(dir / "cut_in_pixels.pcx", cut);
    bytes header_only = saved(8, 8, flat);
    header_only.resize(100);
    write(dir / "cut_in_header.pcx", header_only);
    bytes no_marker = saved(8, 8, flat);
    no_marker[no_marker.size() - 769] = 0;
    write(dir / "no_marker.pcx", no_marker);
    bytes padded = saved(8, 2, pattern(16, 3)); // xmax 6: an odd width padded to 8
    padded[8] = 6;
    write(dir / "padded_odd_width.pcx", padded);
    bytes wrapped = saved(8, 8, flat); // ymin 5, ymax 3: 65535 rows
    wrapped[6] = 5;
    wrapped[10] = 3;
    write(dir / "height_wraps.pcx", wrapped);
    bytes planes = saved(8, 8, flat);
    planes[65] = 3;
    write(dir / "three_planes.pcx", planes);
}

// Presses (make codes) of these keys, one after the other.
bytes keys(std::initializer_list<uint8_t> codes) {
    return bytes(codes);
}

void flight_seeds(const std::filesystem::path& dir) {
    fuzz_flight plain;
    plain.picture = pattern(97, 5);
    plain.keys[0] = bytes{0x48};                   // Up held
    plain.keys[1] = bytes{0xE0, 0x4B};             // grey Left held
    plain.keys[2] = bytes{0xC8, 0xE0, 0xCB, 0x4E}; // both released, keypad plus held
    plain.keys[3] = keys({0x1E});                  // A: bank
    write(dir / "plain.flight", encode_flight(plain));

    // Every character command once, a few per frame (only the last of a frame acts).
    fuzz_flight settings = plain;
    settings.flags = flight_interlace;
    settings.keys[0] = keys({0x28, 0x27, 0x0D, 0x0C});
    settings.keys[1] = keys({0x1B, 0x1A, 0x33, 0x34, 0x06});
    settings.keys[2] = keys({0x1F, 0x20, 0x49, 0x51});
    settings.keys[3] = keys({0x1E, 0x1E, 0x4A});
    write(dir / "settings.flight", encode_flight(settings));

    // The sky view, ended by an arrow key, on a sky smaller than the screen.
    fuzz_flight sky_view = plain;
    sky_view.sky_w = 17;
    sky_view.sky_h = 9;
    sky_view.keys[0] = bytes{0x29};
    sky_view.keys[1] = bytes{0x2A, 0xA9, 0x48};
    write(dir / "sky_view.flight", encode_flight(sky_view));

    // Edges: widest field of view, strongest terrain, longest rays, lowest horizon, bank far out.
    fuzz_flight edges = plain;
    edges.fov = 4096;
    edges.height_div = 1;
    edges.steps = 199;
    edges.horizon = 255;
    edges.altitude = 511;
    edges.speed = 9;
    edges.heading = 2047;
    edges.bank = 2147483647;
    edges.sky_w = 1;
    edges.sky_h = 1;
    write(dir / "edges.flight", encode_flight(edges));

    // Small maps that wrap with a full reduction, a tall one, a wide one.
    fuzz_flight tiny = plain;
    tiny.map_w = 1;
    tiny.map_h = 1;
    tiny.speed = 9;
    tiny.keys[0] = bytes{0x48, 0x50};
    tiny.keys[1] = keys({0x33, 0x34});
    write(dir / "tiny_map.flight", encode_flight(tiny));
    fuzz_flight tall = plain;
    tall.flags = flight_tall_map;
    tall.map_w = 3;
    tall.map_h = 1030;
    tall.pos_y = 1029;
    write(dir / "tall_map.flight", encode_flight(tall));
    fuzz_flight wide = plain;
    wide.flags = flight_wide_map;
    wide.map_w = 1050;
    wide.map_h = 2;
    wide.pos_x = 1049;
    write(dir / "wide_map.flight", encode_flight(wide));

    // A colour map that does not fit: refused at load.
    fuzz_flight misfit = plain;
    misfit.flags = flight_colour_shorter;
    write(dir / "misfit.flight", encode_flight(misfit));

    // Raw noise on the keyboard.
    fuzz_flight noise = plain;
    for (int i = 0; i < 4; ++i) noise.keys[i] = pattern(63, 10 + static_cast<uint32_t>(i));
    write(dir / "key_noise.flight", encode_flight(noise));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: flyover-fuzz-corpus DIR\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    std::filesystem::create_directories(root / "pcx_load");
    std::filesystem::create_directories(root / "whole_system");
    pcx_seeds(root / "pcx_load");
    flight_seeds(root / "whole_system");
    return 0;
}
