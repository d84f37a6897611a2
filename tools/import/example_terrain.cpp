// flyover-import-examples DIR: writes the made-up terrain of the README's two examples of
// flyover-import, from the generator's noise (which repeats only after 8192 cells, so neither
// map tiles by itself):
//   DIR/hills.png     1024 x 1024 16-bit grey PNG: an archipelago, sea level at about 24000
//   DIR/N45E006.hgt   an SRTM tile: 1201 x 1201 big-endian 16-bit metres, mountains from
//                     about 400 m to 4000 m with voids (-32768) scattered on the steep slopes
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <cpl_conv.h>
#include <gdal.h>

#include "fixed_math.h"
#include "noise.h"

namespace {

// Computes two height grids in 16.16 fixed point and writes one through GDAL and the other byte by
// byte. Both sample their noise at coordinates that a further noise stack has bent, which breaks
// up regular shapes. main registers the GDAL drivers before write_png16 looks them up by name; a
// failure in either writer comes back as false and ends the program with code 2.
constexpr int period = 8192;

int64_t q16(int64_t cells) {
    return cells << 16;
}

// GDAL's PNG driver cannot create an empty file to draw into, only copy a finished dataset, so the
// cells go into an in-memory dataset first.
bool write_png16(const std::string& path, int n, const std::vector<uint16_t>& v) {
    GDALDriverH mem = GDALGetDriverByName("MEM"), png = GDALGetDriverByName("PNG");
    if (!mem || !png) return false;
    GDALDatasetH ds = GDALCreate(mem, "", n, n, 1, GDT_UInt16, nullptr);
    if (!ds) return false;
    bool ok = GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, n, n,
                           const_cast<uint16_t*>(v.data()), n, n, GDT_UInt16, 0, 0) == CE_None;
    GDALDatasetH copy =
        ok ? GDALCreateCopy(png, path.c_str(), ds, FALSE, nullptr, nullptr, nullptr) : nullptr;
    // copy is null both when filling the dataset failed and when the PNG could not be made, so
    // this one test covers both.
    ok = copy != nullptr;
    if (copy) GDALClose(copy);
    GDALClose(ds);
    return ok;
}

std::vector<uint16_t> archipelago(int n) {
    const noise_stack warp = make_noise_stack(period, 120, 4, 32000, 11);
    const noise_stack land = make_noise_stack(period, 180, 8, 34000, 12);
    const noise_stack peaks = make_noise_stack(period, 70, 6, 33000, 13);
    std::vector<uint16_t> v(static_cast<size_t>(n) * static_cast<size_t>(n));
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const int64_t px = q16(x), py = q16(y);
            // Swapping the coordinates draws a second, different offset from the same stack. A
            // noise value of 1.0 moves the sample by 40 cells.
            const int64_t wx = px + fbm(warp, px, py) * 40, wy = py + fbm(warp, py, px) * 40;
            const int64_t l = fbm(land, wx, wy);                 // -1..1
            const int64_t k = ridged(peaks, wx, wy);             // 0..1
            const int64_t high = smooth_between(l, 3000, 30000); // inland
            // With l at 0.5 the land alone gives 24000 + 15000 = 39000. Squaring k narrows the
            // peaks (0.5 counts as 0.25), and high fades them out towards the coast.
            const int64_t h =
                24000 + l * 30000 / one_q16 + (k * k >> 16) * high / one_q16 * 38000 / one_q16;
            // The sum can reach 24000 + 30000 + 38000 = 92000 or fall to -6000, so it must be
            // clamped before the cast to 16 bits.
            v[static_cast<size_t>(y * n + x)] = static_cast<uint16_t>(clamp64(h, 0, 65535));
        }
    }
    return v;
}

bool write_mountain_tile(const std::string& path) {
    const int n = 1201;
    const noise_stack warp = make_noise_stack(period, 90, 4, 32768, 21);
    const noise_stack ridges = make_noise_stack(period, 80, 8, 32768, 22);
    const noise_stack massif = make_noise_stack(period, 300, 3, 29500, 23);
    const noise_stack hills = make_noise_stack(period, 50, 5, 32768, 24);
    const noise_stack voids = make_noise_stack(period, 8, 2, 30000, 25);
    std::vector<int32_t> h(static_cast<size_t>(n) * n);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const int64_t px = q16(x), py = q16(y);
            const int64_t wx = px + fbm(warp, px, py) * 20, wy = py + fbm(warp, py, px) * 20;
            const int64_t r0 = ridged(ridges, wx, wy), r = r0 * (26000 + (r0 * 78000 >> 16)) >> 16;
            const int64_t m = smooth_between(fbm(massif, px, py), -23000, 13000);
            // At full ridge and massif r is 104000, so v is 103149 + 13000 = 116149 and the height
            // 450 + 3544 = 3994 m; the hills add or take up to about 244 m.
            const int64_t v = (r * (16000 + (m * 49000 >> 16)) >> 16) +
                              (fbm(hills, wx, wy) * 8000 >> 16) + (m * 13000 >> 16);
            h[static_cast<size_t>(y * n + x)] = static_cast<int32_t>(450 + v * 2000 / one_q16);
        }
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            // A void goes into this copy, not into h, or it would look like a cliff to the
            // neighbours whose slopes are measured next.
            int32_t v = h[static_cast<size_t>(y * n + x)];
            // Radar shadows on the steepest slopes leave holes in real tiles.
            const int32_t dx = h[static_cast<size_t>(y * n + (x + 1 < n ? x + 1 : x))] - v;
            const int32_t dy = h[static_cast<size_t>((y + 1 < n ? y + 1 : y) * n + x)] - v;
            // The squared slope saves a root: steps of 60 and 40 m give 5200, above 4900, so that
            // cell may become a void.
            if (dx * dx + dy * dy > 70 * 70 && fbm(voids, q16(x), q16(y)) > 30000) v = -32768;
            const uint16_t s = static_cast<uint16_t>(static_cast<int16_t>(v));
            std::fputc(s >> 8, f);
            std::fputc(s & 0xff, f);
        }
    }
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: flyover-import-examples DIR\n");
        return 2;
    }
    GDALAllRegister();
    // Keeps GDAL from writing an .aux.xml file beside the PNG.
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    const std::string dir = argv[1];
    if (!write_png16(dir + "/hills.png", 1024, archipelago(1024)) ||
        !write_mountain_tile(dir + "/N45E006.hgt")) {
        std::fprintf(stderr, "flyover-import-examples: cannot write into \"%s\"\n", argv[1]);
        return 2;
    }
    return 0;
}
