// flyover-mapgen: the library that makes the maps, its command line, and the program.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/pcx_reader.h"
#include "mapgen.h"
#include "mapgen_args.h"

namespace {

// The order is fixed by the read-back test, whose arrays of expected pixels, widths and heights
// use the same index: 0 is the sky, 1 the altitude map, 2 the colour map.
const char* const map_files[3] = {"SKY.PCX", "ALTITUDE.PCX", "COLOR.PCX"};

// A fresh directory of our own under /tmp, removed with everything in it at the end.
struct temp_dir {
    std::string path;
    temp_dir() {
        // mkdtemp replaces the six X characters in place, so the template has to be a writable
        // array and not a pointer to a literal. On failure the path stays empty, which tells the
        // destructor that there is nothing to remove.
        char name[] = "/tmp/flyover-mapgen-test-XXXXXX";
        path = mkdtemp(name) ? name : "";
    }
    ~temp_dir() {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string file(const char* name) const { return path + "/" + name; }
};

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A file that cannot be opened gives the same empty vector as an empty file, so two unreadable
// files compare equal. Check the size, or the exit status of the program that wrote them, before
// trusting a comparison.
std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        // This must be an int: fgetc returns EOF as a value outside the range of a byte, and in a
        // signed char a data byte of 255 would look like the end of the file.
        int c;
        while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
    }
    return bytes;
}

// The flyover-mapgen program, next to this test program in bin/.
std::string mapgen_program() {
    char self[4096];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0) return "flyover-mapgen";
    std::string path(self, static_cast<size_t>(len));
    // Cutting just after the last slash keeps the directory: for "/x/bin/test" the slash is at
    // index 6, and the first 7 characters are "/x/bin/".
    return path.substr(0, path.rfind('/') + 1) + "flyover-mapgen";
}

// Runs the program with `args`, its output thrown away; returns its exit status.
int run_mapgen(const std::string& args) {
    // The program path is quoted, but args goes in bare so that the shell splits it into separate
    // arguments. Callers must put their own quotes around paths inside args.
    const std::string command = "'" + mapgen_program() + "' " + args + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code itself, so the code has to be
    // extracted. Anything but a normal exit becomes -1, which matches neither the 0 nor the 2 that
    // the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Holds one generated result for a scope: the constructor makes it and the destructor frees it,
// even when making it failed. Check code before reading any of the arrays in r.
struct made_maps {
    mapgen_result r;
    int code;
    made_maps(int preset, uint64_t seed, int size) {
        code = mapgen_make(mapgen_options{preset, seed, size}, &r);
    }
    ~made_maps() { mapgen_free(&r); }
    // Cells are stored row by row: at size 48, x = 2 and y = 1 read index 1 * 48 + 2 = 50.
    // Returning int lets callers subtract two heights and get a negative difference.
    int height(int x, int y) const { return r.altitude[y * r.size + x]; }
};

// The tests loop up to this count instead of a fixed number, so a newly added preset is put
// through the same checks without editing them.
int presets() {
    return mapgen_preset_count();
}

} // namespace

TEST(mapgen, presets_are_found_by_name) {
    // Only a lower bound, so presets can be added; the three named below must stay.
    ASSERT_GE(presets(), 3);
    for (const char* name : {"alpine", "islands", "canyon"}) {
        const int i = mapgen_find_preset(name);
        ASSERT_GE(i, 0) << name;
        EXPECT_STREQ(mapgen_preset_name(i), name);
        EXPECT_NE(mapgen_preset_about(i), nullptr);
    }
    EXPECT_EQ(mapgen_find_preset("moon"), -1);
    EXPECT_EQ(mapgen_find_preset(""), -1);
}

TEST(mapgen, same_options_make_the_same_bytes) {
    for (int p = 0; p < presets(); ++p) {
        // Both results are alive at once and come from two separate calls, so the comparisons
        // below are between different buffers.
        const made_maps a(p, 7, 48), b(p, 7, 48);
        ASSERT_EQ(a.code, mapgen_ok);
        ASSERT_EQ(b.code, mapgen_ok);
        const size_t cells = 48 * 48,
                     sky = static_cast<size_t>(a.r.sky_width) * static_cast<size_t>(a.r.sky_height);
        EXPECT_EQ(std::memcmp(a.r.altitude, b.r.altitude, cells), 0) << mapgen_preset_name(p);
        EXPECT_EQ(std::memcmp(a.r.color, b.r.color, cells), 0) << mapgen_preset_name(p);
        EXPECT_EQ(std::memcmp(a.r.sky, b.r.sky, sky), 0) << mapgen_preset_name(p);
        // The palette is 256 entries of 3 bytes, 768 in all.
        EXPECT_EQ(std::memcmp(a.r.palette, b.r.palette, 768), 0) << mapgen_preset_name(p);
    }
    const made_maps a(0, 7, 48), c(0, 8, 48);
    // Without this check a generator that ignored its seed would pass the whole loop above.
    EXPECT_NE(std::memcmp(a.r.altitude, c.r.altitude, 48 * 48), 0) << "another seed, another map";
}

// The viewer wraps rays around the edges: the last row and column must continue into the first
// as smoothly as neighbouring cells inside the map continue into each other. The largest step
// across the seam is no larger than the largest step inside (where the seam has enough cells
// for that to be a fair comparison), and the steps across it are no larger on average.
TEST(mapgen, maps_tile_across_both_edges_at_any_size) {
    struct row {
        const char* name;
        int size;
        // Size 16 has only 32 steps across the seams against 480 inside, too few to compare the
        // extremes; size 37 has 74 against 2664.
        bool compare_largest;
    };
    const row rows[] = {
        {"smallest", 16, false}, {"odd prime", 37, true}, {"not a power of two", 100, true}};
    for (const row& t : rows) {
        for (int p = 0; p < presets(); ++p) {
            const made_maps m(p, 3, t.size);
            ASSERT_EQ(m.code, mapgen_ok) << t.name;
            const int n = t.size;
            int inside = 0, seam = 0;
            // The sums are compared as means without dividing. Divided by 2n(n-1), the last
            // comparison allows a seam mean of up to twice the inside mean plus 1. For n = 16 and
            // an inside mean of 4, inside_sum is 1920, the right side is 3840 + 480 = 4320, and
            // seam_sum may reach 288, a mean of 9 over 32 steps.
            int64_t inside_sum = 0, seam_sum = 0;
            for (int a = 0; a < n; ++a) {
                // Stopping at n - 2 keeps each pair inside the map, leaving the wrapped pair to
                // the seam figures. Here a serves as the row for along and as the column for down,
                // so one pass covers both directions.
                for (int b = 0; b + 1 < n; ++b) {
                    const int along = std::abs(m.height(b + 1, a) - m.height(b, a));
                    const int down = std::abs(m.height(a, b + 1) - m.height(a, b));
                    inside = std::max({inside, along, down});
                    inside_sum += along + down;
                }
                // The wrapped neighbours: the first and last cell of row a, then the first and
                // last cell of column a.
                const int across = std::abs(m.height(0, a) - m.height(n - 1, a));
                const int over = std::abs(m.height(a, 0) - m.height(a, n - 1));
                seam = std::max({seam, across, over});
                seam_sum += across + over;
            }
            const std::string what = std::string(t.name) + ", " + mapgen_preset_name(p);
            if (t.compare_largest) {
                EXPECT_LE(seam, inside) << what;
            }
            // Means: seam_sum / (2n) against inside_sum / (2n(n-1)), with some slack.
            EXPECT_LE(seam_sum * (n - 1), 2 * inside_sum + 2 * n * (n - 1)) << what;
            // A completely flat map would satisfy both seam checks with zeros, so some relief is
            // required.
            EXPECT_GT(inside, 0) << what;
        }
    }
}

TEST(mapgen, heights_span_a_useful_range) {
    for (int p = 0; p < presets(); ++p) {
        const made_maps m(p, 1, 128);
        ASSERT_EQ(m.code, mapgen_ok);
        // lo and hi start at the opposite ends of the byte range, so the first cell sets both.
        int lo = 255, hi = 0, water = 0;
        for (int i = 0; i < 128 * 128; ++i) {
            lo = std::min(lo, static_cast<int>(m.r.altitude[i]));
            hi = std::max(hi, static_cast<int>(m.r.altitude[i]));
        }
        for (int i = 0; i < 128 * 128; ++i) water += m.r.altitude[i] == lo;
        // The two limits catch different failures: heights 0 to 160 span enough but never reach
        // 200, while 100 to 240 reach it but span only 140.
        EXPECT_GE(hi - lo, 150) << mapgen_preset_name(p);
        EXPECT_GE(hi, 200) << mapgen_preset_name(p);
        EXPECT_GT(water, 0) << mapgen_preset_name(p) << ": flat water at the lowest level";
    }
}

TEST(mapgen, palette_starts_black_and_its_ramps_differ_on_screen) {
    for (int p = 0; p < presets(); ++p) {
        const made_maps m(p, 1, 16);
        ASSERT_EQ(m.code, mapgen_ok);
        EXPECT_EQ(m.r.palette[0] | m.r.palette[1] | m.r.palette[2], 0) << mapgen_preset_name(p);
        // The screen shows 6 bits: no two entries next to each other in a ramp may look alike.
        int alike = 0;
        // Each entry is compared with the one after it, so e stops at 254 and the last pair is 254
        // and 255. Entry 0, the black one, is left out.
        for (int e = 1; e < 255; ++e) {
            const uint8_t* a = m.r.palette + 3 * e;
            const uint8_t* b = a + 3;
            // Dropping the low two bits gives what the screen shows: 100 and 103 both become 25,
            // while 104 becomes 26. A pair counts only if red, green and blue all coincide.
            alike += (a[0] >> 2) == (b[0] >> 2) && (a[1] >> 2) == (b[1] >> 2) &&
                     (a[2] >> 2) == (b[2] >> 2);
        }
        EXPECT_EQ(alike, 0) << mapgen_preset_name(p);
    }
}

TEST(mapgen, sky_is_a_whole_turn_wide_and_uses_the_sky_and_cloud_entries) {
    const made_maps m(0, 1, 16);
    ASSERT_EQ(m.code, mapgen_ok);
    EXPECT_EQ(m.r.sky_width, 2048);
    EXPECT_GE(m.r.sky_height, 350);
    const size_t pixels = static_cast<size_t>(m.r.sky_width) * static_cast<size_t>(m.r.sky_height);
    // The sky may use entries 1 to 47 only. There are at least 2048 * 350 = 716800 pixels, so the
    // checks are ASSERTs, which stop at the first bad one instead of reporting each.
    for (size_t i = 0; i < pixels; ++i) {
        ASSERT_GE(m.r.sky[i], 1);
        ASSERT_LT(m.r.sky[i], 48);
    }
}

// One sky column per angle unit: column 2047 is followed by column 0 as any column by the next.
TEST(mapgen, sky_repeats_around_the_turn) {
    for (int p = 0; p < presets(); ++p) {
        const made_maps m(p, 2, 16);
        ASSERT_EQ(m.code, mapgen_ok);
        const int w = m.r.sky_width, h = m.r.sky_height;
        // Counts the rows in which two columns are more than 2 palette entries apart. It compares
        // entry numbers, not colours, and lets small steps pass.
        auto differ = [&](int a, int b) {
            int count = 0;
            for (int r = 0; r < h; ++r)
                count += std::abs(m.r.sky[r * w + a] - m.r.sky[r * w + b]) > 2;
            return count;
        };
        // The limit for the seam is the worst pair of neighbours inside the same picture, so it
        // adapts to how busy each preset's sky is.
        int inside = 0;
        for (int c = 0; c + 1 < w; ++c) inside = std::max(inside, differ(c, c + 1));
        EXPECT_LE(differ(w - 1, 0), inside) << mapgen_preset_name(p);
    }
}

TEST(mapgen, sizes_out_of_range_and_unknown_presets_are_refused) {
    struct row {
        const char* name;
        mapgen_options opt;
    };
    // 15 and 8193 lie just outside the accepted sizes 16 to 8192, and presets() is the first index
    // past the last preset.
    const row rows[] = {{"size 15", {0, 1, 15}},
                        {"size 8193", {0, 1, 8193}},
                        {"size 0", {0, 1, 0}},
                        {"preset -1", {-1, 1, 64}},
                        {"preset past the end", {presets(), 1, 64}}};
    for (const row& t : rows) {
        mapgen_result r;
        EXPECT_EQ(mapgen_make(t.opt, &r), mapgen_bad_options) << t.name;
        // A refused call has to leave null pointers behind, since made_maps hands its result to
        // mapgen_free whatever the code was.
        EXPECT_EQ(r.altitude, nullptr) << t.name;
        EXPECT_EQ(r.color, nullptr) << t.name;
        EXPECT_EQ(r.sky, nullptr) << t.name;
    }
}

TEST(mapgen, written_files_read_back_with_the_viewer_reader_and_share_one_palette) {
    const temp_dir dir;
    const made_maps m(mapgen_find_preset("islands"), 5, 40);
    ASSERT_EQ(m.code, mapgen_ok);
    // Neither "made" nor "here" exists yet, so the writer has to create the parent directory as
    // well.
    ASSERT_EQ(mapgen_write(m.r, (dir.path + "/made/here").c_str()), mapgen_ok);
    const uint8_t* const expected[3] = {m.r.sky, m.r.altitude, m.r.color};
    const int width[3] = {m.r.sky_width, 40, 40}, height[3] = {m.r.sky_height, 40, 40};
    std::vector<uint8_t> trailers[3];
    for (int f = 0; f < 3; ++f) {
        const std::string path = dir.path + "/made/here/" + map_files[f];
        pcx_desc desc{};
        uint8_t pal[768];
        ASSERT_EQ(pcx_load(path.c_str(), &desc, pal), pcx_ok) << map_files[f];
        EXPECT_EQ(desc.width, width[f]);
        EXPECT_EQ(desc.height, height[f]);
        EXPECT_EQ(std::memcmp(desc.pixels, expected[f],
                              static_cast<size_t>(width[f]) * static_cast<size_t>(height[f])),
                  0)
            << map_files[f];
        // The reader allocates the pixels with malloc's family and the caller owns them, so each
        // pass releases its own.
        std::free(desc.pixels);
        const std::vector<uint8_t> bytes = read_file(path);
        // The size has to be checked first: the subtraction below is unsigned and would wrap for a
        // shorter file. The 769 bytes are a marker byte and the 768 palette bytes that end a
        // 256-colour PCX file.
        ASSERT_GT(bytes.size(), 769u);
        EXPECT_EQ(bytes[bytes.size() - 769], 12) << map_files[f];
        trailers[f].assign(bytes.end() - 768, bytes.end());
        EXPECT_EQ(std::memcmp(trailers[f].data(), m.r.palette, 768), 0) << map_files[f];
        // No file under the ".part" name may remain beside a finished one.
        EXPECT_FALSE(exists(path + ".part"));
    }
    EXPECT_EQ(trailers[0], trailers[1]);
    EXPECT_EQ(trailers[1], trailers[2]);
}

TEST(mapgen_args, options_are_read) {
    struct row {
        const char* name;
        std::vector<const char*> argv;
        int preset;
        uint64_t seed;
        int size;
        const char* out;
        int help;
        int version;
    };
    // Indices are looked up by name, so the presets may be reordered without touching the table.
    const int alpine = mapgen_find_preset("alpine"), canyon = mapgen_find_preset("canyon");
    const row rows[] = {
        {"defaults", {}, alpine, 1, 1024, ".", 0, 0},
        {"all four",
         {"--preset", "canyon", "--seed", "42", "--size", "100", "--out", "maps/c"},
         canyon,
         42,
         100,
         "maps/c",
         0,
         0},
        {"with =",
         {"--preset=canyon", "--seed=0", "--size=16", "--out=x"},
         canyon,
         0,
         16,
         "x",
         0,
         0},
        {"largest seed", {"--seed", "18446744073709551615"}, alpine, UINT64_MAX, 1024, ".", 0, 0},
        {"seed -1 counts back from 2^64", {"--seed", "-1"}, alpine, UINT64_MAX, 1024, ".", 0, 0},
        {"seed -5", {"--seed=-5"}, alpine, UINT64_MAX - 4, 1024, ".", 0, 0},
        {"seed -0", {"--seed", "-0"}, alpine, 0, 1024, ".", 0, 0},
        {"smallest seed",
         {"--seed", "-9223372036854775808"},
         alpine,
         uint64_t{1} << 63,
         1024,
         ".",
         0,
         0},
        {"largest size", {"--size", "8192"}, alpine, 1, 8192, ".", 0, 0},
        {"later wins", {"--size", "64", "--size", "65"}, alpine, 1, 65, ".", 0, 0},
        {"help", {"--help"}, alpine, 1, 1024, ".", 1, 0},
        {"short help", {"-h"}, alpine, 1, 1024, ".", 1, 0},
        {"version", {"--version"}, alpine, 1, 1024, ".", 0, 1},
    };
    for (const row& t : rows) {
        // The table rows omit the program name, which takes the place of argv[0] here. Unlike
        // main's argv this array has no null after the last argument, so parsing has to stop by
        // the count.
        std::vector<const char*> argv = {"flyover-mapgen"};
        argv.insert(argv.end(), t.argv.begin(), t.argv.end());
        mapgen_args a;
        char message[256] = "";
        // The parser writes its message into this caller-owned buffer, so message must outlive
        // error.
        args_error error{message, sizeof message};
        ASSERT_EQ(mapgen_parse_args(static_cast<int>(argv.size()), argv.data(), &a, &error), 0)
            << t.name << ": " << message;
        EXPECT_EQ(a.options.preset, t.preset) << t.name;
        EXPECT_EQ(a.options.seed, t.seed) << t.name;
        EXPECT_EQ(a.options.size, t.size) << t.name;
        EXPECT_STREQ(a.out_dir, t.out) << t.name;
        EXPECT_EQ(a.help, t.help) << t.name;
        EXPECT_EQ(a.version, t.version) << t.name;
    }
}

TEST(mapgen_args, bad_arguments_are_refused_with_a_message) {
    struct row {
        const char* name;
        std::vector<const char*> argv;
        // Text the message has to contain: the rejected value, or the option's name where the
        // value is absent or empty. For a lone sign the quotes are part of it, since a bare "-"
        // would also match any option name.
        const char* message_part;
    };
    const row rows[] = {
        {"unknown option", {"--colour", "red"}, "--colour"},
        {"stray word", {"alpine"}, "alpine"},
        {"option prefix", {"--sizes", "64"}, "--sizes"},
        {"missing value", {"--size"}, "--size"},
        {"unknown preset", {"--preset", "moon"}, "moon"},
        {"size too small", {"--size", "15"}, "15"},
        {"size too large", {"--size", "8193"}, "8193"},
        {"size not a number", {"--size", "1k"}, "1k"},
        {"size negative", {"--size", "-64"}, "-64"},
        {"size empty", {"--size="}, "--size"},
        {"seed not a number", {"--seed", "x1"}, "x1"},
        {"seed too large", {"--seed", "18446744073709551616"}, "18446744073709551616"},
        {"seed below -2^63", {"--seed", "-9223372036854775809"}, "-9223372036854775809"},
        {"seed of a sign only", {"--seed", "-"}, "\"-\""},
        {"seed with two signs", {"--seed", "--5"}, "--5"},
        {"seed with a plus", {"--seed", "+5"}, "+5"},
        {"empty directory", {"--out", ""}, "--out"},
    };
    for (const row& t : rows) {
        std::vector<const char*> argv = {"flyover-mapgen"};
        argv.insert(argv.end(), t.argv.begin(), t.argv.end());
        mapgen_args a;
        char message[256] = "";
        args_error error{message, sizeof message};
        EXPECT_EQ(mapgen_parse_args(static_cast<int>(argv.size()), argv.data(), &a, &error), 1)
            << t.name;
        EXPECT_NE(std::strstr(message, t.message_part), nullptr) << t.name << ": " << message;
    }
}

TEST(mapgen_program, writes_the_same_files_twice_and_exits_0) {
    const temp_dir dir;
    ASSERT_EQ(run_mapgen("--preset canyon --seed 9 --size 48 --out '" + dir.file("a") + "'"), 0);
    // The same options spelled with "=", so equal files also show that both spellings are read
    // alike.
    ASSERT_EQ(run_mapgen("--preset=canyon --seed=9 --size=48 --out='" + dir.file("b") + "'"), 0);
    for (const char* name : map_files) {
        const std::vector<uint8_t> a = read_file(dir.file("a") + "/" + name),
                                   b = read_file(dir.file("b") + "/" + name);
        // This rules out two unreadable files passing as equal. A PCX header of 128 bytes and the
        // 769-byte palette block make 897, so more than 900 also means that image data is present.
        EXPECT_GT(a.size(), 900u) << name;
        EXPECT_EQ(a, b) << name;
    }
    EXPECT_EQ(run_mapgen("--help"), 0);
    EXPECT_EQ(run_mapgen("--version"), 0);
}

TEST(mapgen_program, bad_arguments_exit_2_and_write_nothing) {
    const temp_dir dir;
    // With an empty path, file("plain") would name a file in the root directory.
    ASSERT_FALSE(dir.path.empty());
    // A plain file where a directory would have to be: the output directory cannot be made.
    FILE* f = std::fopen(dir.file("plain").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    struct row {
        const char* name;
        std::string args;
        std::string out;
    };
    const row rows[] = {
        {"unknown option", "--fast", dir.file("m1")},
        {"unknown preset", "--preset moon", dir.file("m2")},
        {"size out of range", "--size 9000", dir.file("m3")},
        {"bad seed", "--seed twelve", dir.file("m4")},
        {"directory under a file", "--size 16", dir.file("plain") + "/maps"},
    };
    for (const row& t : rows) {
        // The program exits with 2 both for arguments the parser rejects, where mapgen_parse_args
        // itself returns 1, and for an output directory that cannot be made.
        EXPECT_EQ(run_mapgen(t.args + " --out '" + t.out + "'"), 2) << t.name;
        for (const char* name : map_files)
            EXPECT_FALSE(exists(t.out + "/" + name)) << t.name << ": " << name;
    }
}

TEST(mapgen_program, a_negative_seed_gives_the_files_of_the_seed_2_to_the_64_less) {
    const temp_dir dir;
    struct row {
        const char* name;
        const char* seed_a;
        const char* seed_b;
        bool same;
    };
    const row rows[] = {
        {"-1 is 2^64 - 1", "-1", "18446744073709551615", true},
        {"-2^63 is 2^63", "-9223372036854775808", "9223372036854775808", true},
        {"-5 is not 5", "-5", "5", false},
    };
    for (const row& t : rows) {
        SCOPED_TRACE(t.name);
        const std::string a = dir.file("a"), b = dir.file("b");
        // Every row writes into the same two directories, so the runs must succeed before the
        // comparison; otherwise files left by the previous row would be compared.
        ASSERT_EQ(run_mapgen(std::string("--size 32 --seed ") + t.seed_a + " --out '" + a + "'"),
                  0);
        ASSERT_EQ(run_mapgen(std::string("--size 32 --seed ") + t.seed_b + " --out '" + b + "'"),
                  0);
        // Both files must match to count as the same, so for the -5 row a difference in either one
        // is enough.
        const bool same = read_file(a + "/ALTITUDE.PCX") == read_file(b + "/ALTITUDE.PCX") &&
                          read_file(a + "/COLOR.PCX") == read_file(b + "/COLOR.PCX");
        EXPECT_EQ(same, t.same);
    }
}

namespace {
// What the progress callback was told, in order.
struct progress_call {
    int done, total;
    std::string next; // "" for the end
};
// The callback below captures nothing, so it records into this shared vector, which the test
// clears before the first call.
std::vector<progress_call> progress_calls;
} // namespace

TEST(mapgen, progress_is_told_each_step_in_order_and_the_end) {
    progress_calls.clear();
    mapgen_result told, quiet;
    const mapgen_options options{mapgen_find_preset("islands"), 3, 32};
    ASSERT_EQ(mapgen_make(options, &told,
                          [](int done, int total, const char* next) {
                              // The final call passes a null pointer, from which a std::string
                              // must not be built, so it is stored as an empty string.
                              progress_calls.push_back({done, total, next ? next : ""});
                          }),
              mapgen_ok);
    ASSERT_EQ(mapgen_make(options, &quiet), mapgen_ok);
    // One call comes before each step and one after the last, so done runs from 0 to
    // mapgen_make_steps inclusive.
    ASSERT_EQ(progress_calls.size(), static_cast<size_t>(mapgen_make_steps) + 1);
    for (size_t i = 0; i < progress_calls.size(); ++i) {
        EXPECT_EQ(progress_calls[i].done, static_cast<int>(i));
        EXPECT_EQ(progress_calls[i].total, mapgen_make_steps);
        // Comparing the two conditions checks both directions: the last call names no next step,
        // and each earlier one does.
        EXPECT_EQ(progress_calls[i].next.empty(), i == progress_calls.size() - 1) << i;
    }
    // Being watched changes nothing that is made.
    const size_t cells = 32 * 32;
    EXPECT_EQ(std::memcmp(told.altitude, quiet.altitude, cells), 0);
    EXPECT_EQ(std::memcmp(told.color, quiet.color, cells), 0);
    // These results are not held by made_maps, whose constructor passes no callback, so they are
    // freed by hand.
    mapgen_free(&told);
    mapgen_free(&quiet);
}
