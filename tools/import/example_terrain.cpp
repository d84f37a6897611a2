// flyover-import-examples [DIR]: writes the made-up terrain of the two examples of
// flyover-import in docs/landscapes.md, from the generator's noise (which repeats only after
// 8192 cells, so neither map tiles by itself), into DIR (default maps/examples, made if missing):
//   DIR/hills.png     1024 x 1024 16-bit grey PNG: an archipelago, sea level at about 24000
//   DIR/N45E006.hgt   an SRTM tile: 1201 x 1201 big-endian 16-bit metres, mountains from
//                     about 400 m to 4000 m with voids (-32768) scattered on the steep slopes
// Both files are written whole or not at all (files/safe_file.h); GDAL only encodes the PNG,
// in memory, and its own messages are kept back: every failure is one line of ours.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal.h>

#include "args/args.h"
#include "files/safe_file.h"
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

// The PNG file's bytes for an n x n 16-bit grey picture, encoded by GDAL in memory; empty when
// GDAL cannot make it.
std::vector<unsigned char> png16_bytes(int n, const std::vector<uint16_t>& v) {
    std::vector<unsigned char> bytes;
    GDALDriverH mem = GDALGetDriverByName("MEM"), png = GDALGetDriverByName("PNG");
    if (!mem || !png) return bytes;
    GDALDatasetH ds = GDALCreate(mem, "", n, n, 1, GDT_UInt16, nullptr);
    if (!ds) return bytes;
    const char* name = "/vsimem/flyover-import-examples.png";
    bool ok = GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, n, n,
                           const_cast<uint16_t*>(v.data()), n, n, GDT_UInt16, 0, 0) == CE_None;
    GDALDatasetH copy =
        ok ? GDALCreateCopy(png, name, ds, FALSE, nullptr, nullptr, nullptr) : nullptr;
    ok = copy != nullptr;
    if (copy) GDALClose(copy);
    GDALClose(ds);
    vsi_l_offset size = 0;
    GByte* data = VSIGetMemFileBuffer(name, &size, TRUE);
    if (ok && data) bytes.assign(data, data + size);
    CPLFree(data);
    return bytes;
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

// The bytes of the SRTM tile.
std::vector<unsigned char> mountain_tile_bytes() {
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
            const int64_t v = (r * (16000 + (m * 49000 >> 16)) >> 16) +
                              (fbm(hills, wx, wy) * 8000 >> 16) + (m * 13000 >> 16);
            h[static_cast<size_t>(y * n + x)] = static_cast<int32_t>(450 + v * 2000 / one_q16);
        }
    }
    std::vector<unsigned char> bytes;
    bytes.reserve(static_cast<size_t>(n) * n * 2);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            int32_t v = h[static_cast<size_t>(y * n + x)];
            // Radar shadows on the steepest slopes leave holes in real tiles.
            const int32_t dx = h[static_cast<size_t>(y * n + (x + 1 < n ? x + 1 : x))] - v;
            const int32_t dy = h[static_cast<size_t>((y + 1 < n ? y + 1 : y) * n + x)] - v;
            if (dx * dx + dy * dy > 70 * 70 && fbm(voids, q16(x), q16(y)) > 30000) v = -32768;
            const uint16_t s = static_cast<uint16_t>(static_cast<int16_t>(v));
            bytes.push_back(static_cast<unsigned char>(s >> 8));
            bytes.push_back(static_cast<unsigned char>(s & 0xff));
        }
    }
    return bytes;
}

constexpr const char* usage_line = "usage: flyover-import-examples [DIR]\n";

void print_help() {
    std::printf("%s", usage_line);
    std::printf(
        "\n"
        "Writes two made-up height maps to try flyover-import on into DIR (default\n"
        "maps/examples), made if missing:\n"
        "  hills.png     a 1024 x 1024 16-bit grey PNG: an archipelago, sea level at about 24000\n"
        "  N45E006.hgt   an SRTM tile: 1201 x 1201 heights in metres, about 400 to 4000 m,\n"
        "                with voids on the steepest slopes\n"
        "The same files every time, on any machine.\n"
        "\n"
        "  -h, --help     this text\n"
        "  --version      the version of flyover\n"
        "\n"
        "Exit status: 0 when both files are written, 2 for a bad argument or when they\n"
        "cannot be written (then DIR keeps the files it had, and a folder that was made\n"
        "for them is removed again).\n");
}

// Makes `dir` and the folders above it that are missing, the way `mkdir -p` does; the folders
// it made go into `made`, the deepest last. Returns 0 or an errno value; ENOTDIR when a part
// of the path is something else than a folder.
int make_folders(const std::string& dir, std::vector<std::string>* made) {
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT) return errno;
    const size_t slash = dir.find_last_of('/', dir.find_last_not_of('/'));
    if (slash != std::string::npos && slash > 0) {
        const int code = make_folders(dir.substr(0, slash), made);
        if (code != 0) return code;
    }
    if (mkdir(dir.c_str(), 0777) != 0) return errno == EEXIST ? 0 : errno;
    made->push_back(dir);
    return 0;
}

void remove_folders(const std::vector<std::string>& made) {
    for (size_t i = made.size(); i-- > 0;) rmdir(made[i].c_str());
}

} // namespace

int main(int argc, char** argv) {
    // The command line, read by the one reader of every program (args/args.h): -h, --help,
    // --version, and one folder, after "--" too.
    enum option_index : int { option_h, option_help, option_version };
    static constexpr args_option options[] = {
        {"-h", false}, {"--help", false}, {"--version", false}};
    std::string dir = "maps/examples";
    int given = 0;
    args_reader reader = args_start(argc, argv, 1, args_dash_dash_ends_options);
    args_item item{};
    while (args_next(&reader, options, 3, &item)) {
        if (item.kind == args_option_found && item.which == option_version) {
            std::printf("flyover-import-examples %s\n", FLYOVER_VERSION);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 2;
        }
        if (item.kind == args_option_found) {
            print_help();
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 2;
        }
        char message[256];
        args_error error{message, sizeof message};
        if (item.kind != args_operand) {
            args_fail_item(&error, item, options);
        } else if (item.value[0] == '\0') {
            args_fail(&error, "the folder's name is empty");
        } else if (++given > 1) {
            args_fail(&error, "one folder only");
        } else {
            dir = item.value;
            continue;
        }
        std::fprintf(stderr, "flyover-import-examples: %s\n%s", message, usage_line);
        return 2;
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();

    signal_cleanup_install();
    std::vector<std::string> made;
    const int made_code = make_folders(dir, &made);
    for (const std::string& folder : made) signal_cleanup_add(folder.c_str(), true);
    if (made_code != 0) {
        std::fprintf(
            stderr, "flyover-import-examples: cannot make the folder \"%s\": %s\n", dir.c_str(),
            made_code == ENOTDIR ? "a file of that name is in the way" : std::strerror(made_code));
        remove_folders(made);
        return 2;
    }

    // GDAL would print its own lines for a failure; the one line below says it instead.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALAllRegister();
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    const std::string names[2] = {dir + "/hills.png", dir + "/N45E006.hgt"};
    const std::vector<unsigned char> contents[2] = {png16_bytes(1024, archipelago(1024)),
                                                    mountain_tile_bytes()};
    int failed = 0, code = contents[0].empty() ? EIO : 0;
    safe_file files[2];
    for (int i = 0; code == 0 && i < 2; ++i) {
        failed = i;
        code = safe_file_open(&files[i], names[i].c_str());
        if (code == 0) std::fwrite(contents[i].data(), 1, contents[i].size(), files[i].stream);
    }
    if (code == 0) {
        code = safe_file_commit_all(files, 2, &failed);
    } else {
        for (safe_file& file : files) safe_file_abandon(&file);
    }
    if (code != 0) {
        if (contents[0].empty()) {
            std::fprintf(stderr, "flyover-import-examples: GDAL cannot make a PNG picture (%s)\n",
                         CPLGetLastErrorMsg());
        } else {
            std::fprintf(stderr, "flyover-import-examples: cannot write \"%s\": %s\n",
                         names[failed].c_str(), safe_file_reason(code));
        }
        remove_folders(made);
        return 2;
    }
    std::printf("Wrote %s and %s\n", names[0].c_str(), names[1].c_str());
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 2;
}
