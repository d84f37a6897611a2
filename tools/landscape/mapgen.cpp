// Making a landscape: relief, erosion, water, light, paint, sky, palette; and writing the files.
#include "mapgen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "fixed_math.h"
#include "height_field.h"
#include "landscape_files.h"
#include "noise.h"
#include "precise_files.h"
#include "presets.h"
#include "sky_true_colour.h"
#include "start_view.h"
#include "terrain_paint.h"

int mapgen_preset_count() {
    return preset_table_count;
}

const char* mapgen_preset_name(int preset) {
    return preset >= 0 && preset < preset_table_count ? preset_table[preset].name : nullptr;
}

const char* mapgen_preset_about(int preset) {
    return preset >= 0 && preset < preset_table_count ? preset_table[preset].about : nullptr;
}

int mapgen_find_preset(const char* name) {
    for (int i = 0; i < preset_table_count; ++i) {
        if (std::strcmp(preset_table[i].name, name) == 0) return i;
    }
    return -1;
}

mapgen_options mapgen_default_options() {
    // The order is preset, seed, size. Index 0 has to stay alpine in the preset table for the
    // default to be what the header says.
    return mapgen_options{0, 1, 1024};
}

// free accepts null, so a partly filled record works as well, and the zeroing makes a second call
// harmless. The record must have been zeroed or filled before: uninitialized pointers would be
// freed.
void mapgen_free(mapgen_result* maps) {
    std::free(maps->altitude);
    std::free(maps->color);
    std::free(maps->sky);
    std::free(maps->heights);
    std::free(maps->ground);
    std::memset(maps, 0, sizeof *maps);
}

namespace {

// Rescales the working heights so that the water level lands on p.sea_level and the highest cell
// on p.top. With water 1000, highest cell 5000, sea_level 40 and top 240, a cell of 3000 becomes
// land of 140 height units; a cell of 0 would come to -10, so it becomes land of 40 with a depth
// of 50.
finished_terrain finish(const height_field& f, int32_t water, const preset& p) {
    // Starting one above the water keeps the divisor in `map` at 1 or more, even when no cell
    // rises above the water.
    int32_t top = water + 1;
    for (const int32_t v : f.h) top = v > top ? v : top;
    finished_terrain t;
    t.land.resize(f.h.size());
    t.depth.resize(f.h.size());
    const int64_t sea = static_cast<int64_t>(p.sea_level) * height_unit;
    const int64_t span = static_cast<int64_t>(p.top - p.sea_level) * height_unit;
    // Multiplied in 64 bits before dividing, so that the fraction of a height unit survives.
    auto map = [&](int64_t v) { return sea + (v - water) * span / (top - water); };
    for (size_t i = 0; i < f.h.size(); ++i) {
        const int64_t v = map(f.h[i]);
        // Land under water is flat at sea level and the part below goes to `depth`, so a cell
        // above the sea has depth 0.
        t.land[i] = static_cast<int32_t>(v > sea ? v : sea);
        t.depth[i] = static_cast<int32_t>(v < sea ? sea - v : 0);
    }
    return t;
}

} // namespace

uint64_t mapgen_memory_needed(int size) {
    // Measured: the largest address space a run takes grows by 42 bytes a cell (the working
    // fields of relief, erosion, drainage and light), and 6 more for the full-precision heights
    // and ground, over a few megabytes of its own.
    const uint64_t cells = static_cast<uint64_t>(size) * static_cast<uint64_t>(size);
    // Size 1024 gives 48 MiB + 8 MiB = 56 MiB. Size 8192 gives 3 GiB + 8 MiB, too much for a
    // signed 32-bit number, hence the widening before the multiplication.
    return 48 * cells + (8u << 20);
}

namespace {
int make_maps(const mapgen_options& opt, mapgen_result* out, mapgen_progress progress);
} // namespace

landscape_salts landscape_salts_of(uint64_t seed) {
    uint64_t stream = seed;
    landscape_salts salts{};
    // Each draw moves the stream on, so swapping, adding or dropping a draw before another changes
    // the landscape that every seed stands for.
    salts.shape = static_cast<uint32_t>(next_random(&stream));
    salts.paint = static_cast<uint32_t>(next_random(&stream));
    salts.sky = static_cast<uint32_t>(next_random(&stream));
    return salts;
}

int mapgen_make(const mapgen_options& opt, mapgen_result* out, mapgen_progress progress) {
    // Cleared before the options are checked, so that a refused call also leaves a record
    // mapgen_free can take. Blocks from an earlier run are not released here: free a used record
    // before passing it again.
    std::memset(out, 0, sizeof *out);
    if (opt.preset < 0 || opt.preset >= preset_table_count) return mapgen_bad_options;
    if (opt.size < mapgen_min_size || opt.size > mapgen_max_size) return mapgen_bad_options;
    // Whether the memory is there at all is asked once, before any work. The answer is kept in
    // a volatile: a block that is freed unused may otherwise be taken for granted by the
    // compiler (Clang drops the request and the test), and the run would fail half-way.
    void* volatile const room = std::malloc(static_cast<size_t>(mapgen_memory_needed(opt.size)));
    if (room == nullptr) return mapgen_no_memory;
    std::free(room);
    // The working vectors in make_maps report a lack of memory by throwing, the output blocks by a
    // null malloc. Both ways end with an emptied record and the same code.
    try {
        return make_maps(opt, out, progress);
    } catch (const std::bad_alloc&) {
        mapgen_free(out);
        return mapgen_no_memory;
    }
}

namespace {
int make_maps(const mapgen_options& opt, mapgen_result* out, mapgen_progress progress) {
    const preset& p = preset_table[opt.preset];
    const int n = opt.size;
    const size_t cells = static_cast<size_t>(n) * static_cast<size_t>(n);
    int step = 0;
    // Reports the steps finished so far, then counts the new one: "relief" is told as 0 of 7. The
    // number of begin calls below must equal mapgen_make_steps, or the last report does not read 7
    // of 7.
    auto begin = [&](const char* what) {
        if (progress) progress(step, mapgen_make_steps, what);
        ++step;
    };

    const landscape_salts salts = landscape_salts_of(opt.seed);
    const uint32_t shape_salt = salts.shape;
    const uint32_t paint_salt = salts.paint;
    const uint32_t sky_salt = salts.sky;

    // Plain malloc, because these blocks outlive the call and mapgen_free releases them with free.
    out->altitude = static_cast<uint8_t*>(std::malloc(cells));
    out->color = static_cast<uint8_t*>(std::malloc(cells));
    out->sky = static_cast<uint8_t*>(
        std::malloc(static_cast<size_t>(mapgen_sky_width) * mapgen_sky_height));
    out->heights = static_cast<uint16_t*>(std::malloc(cells * sizeof(uint16_t)));
    out->ground = static_cast<uint32_t*>(std::malloc(cells * sizeof(uint32_t)));
    if (!out->altitude || !out->color || !out->sky || !out->heights || !out->ground) {
        mapgen_free(out);
        return mapgen_no_memory;
    }
    out->size = n;
    out->sky_width = mapgen_sky_width;
    out->sky_height = mapgen_sky_height;
    // The preset and the sky salt are kept so that mapgen_write can make the same sky again in
    // true colour.
    out->preset = opt.preset;
    out->sky_salt = sky_salt;

    begin("relief");
    height_field f;
    f.size = n;
    f.h.assign(cells, 0);
    p.shape(n, shape_salt, &f);
    normalize_field(&f, work_top);
    // The level is fixed once, before erosion. Erosion, reshaping, drainage and the final scaling
    // all measure from this one value, although the relief changes in between.
    const int32_t water = height_percentile(f, p.sea_fraction_q16);
    begin("erosion");
    erode(&f, water, p.erosion);
    if (p.reshape) p.reshape(&f, water);
    begin("rivers");
    // Taken from the working field while it still has its shape under water: finish flattens the
    // sea, and the field is released right after.
    std::vector<int32_t> area = drainage_area(f, water);
    finished_terrain t = finish(f, water, p);
    // clear alone keeps the capacity; shrink_to_fit asks for the block to be given back before
    // light and paint need memory.
    f.h.clear();
    f.h.shrink_to_fit();
    begin("start view");
    const cell_shift start = choose_start(t.land, n, p.start_from_above);
    // All three fields move by the same shift, so that an index still means the same cell in each.
    // The light is baked afterwards, from the land already moved.
    shift_cells(&t.land, n, start);
    shift_cells(&t.depth, n, start);
    shift_cells(&area, n, start);

    for (size_t i = 0; i < cells; ++i) {
        // Half a unit is added so that the division rounds to nearest: land of 3.5 height units
        // gives altitude 4, while `heights` below keeps the 3.5.
        out->altitude[i] =
            static_cast<uint8_t>(clamp64((t.land[i] + height_unit / 2) / height_unit, 0, 255));
        out->heights[i] = static_cast<uint16_t>(clamp64(t.land[i], 0, 65535));
    }
    begin("light");
    const terrain_light light = bake_light(t.land, n, p.light);
    begin("colours");
    // The palette has to be complete before paint_terrain, which is handed it.
    build_palette(p.palette, out->palette);
    paint_terrain(p, n, t, area, light, paint_salt, out->color, out->palette, out->ground);
    begin("sky");
    make_sky(p.sky, sky_salt, out->sky_width, out->sky_height, out->sky);
    if (progress) progress(step, mapgen_make_steps, nullptr);
    return mapgen_ok;
}
} // namespace

namespace {
// Fits sky_true_colour_row to the row callback of landscape_precise; `context` must be the
// sky_true_colour that mapgen_write sets beside it.
void sky_png_row(const void* context, int32_t y, uint8_t* rgb) {
    sky_true_colour_row(*static_cast<const sky_true_colour*>(context), y, rgb);
}
} // namespace

namespace {
// Whether mapgen_write writes the full-precision files beside the PCX files.
bool writes_precise(const mapgen_result& maps) {
    // A record with only the 8-bit maps is still writable; it gives the PCX files alone.
    return maps.heights != nullptr && maps.ground != nullptr && precise_files_available();
}
} // namespace

const char* mapgen_file_names(const mapgen_result& maps) {
    return writes_precise(maps)
               ? "SKY.PCX, ALTITUDE.PCX, COLOR.PCX, HEIGHTS.PNG, GROUND.PNG, SKY.PNG"
               : "SKY.PCX, ALTITUDE.PCX, COLOR.PCX";
}

int mapgen_write(const mapgen_result& maps, const char* dir, landscape_failure* failure) {
    // Both refusals return before anything touches `failure`, so its contents mean something only
    // with the directory and write codes.
    if (!maps.altitude || !maps.color || !maps.sky) return mapgen_bad_options;
    if (maps.preset < 0 || maps.preset >= preset_table_count) return mapgen_bad_options;
    // Zeroed, so that a null `heights` at the end tells that no full-precision set was prepared.
    landscape_precise precise{};
    // Declared outside the block below because `precise` keeps a pointer to it, which must stay
    // valid until landscape_write_set returns.
    sky_true_colour sky;
    if (writes_precise(maps)) {
        sky = make_sky_true_colour(preset_table[maps.preset].sky, maps.sky_salt, maps.palette,
                                   maps.sky_width, maps.sky_height, mapgen_sky_png_scale);
        precise =
            landscape_precise{maps.size,  maps.size,   maps.heights, maps.ground, 0.0, sky.width,
                              sky.height, sky_png_row, &sky,         0.0,         0};
    }
    // The result needs no translation: the mapgen codes for success, directory and write failure
    // have the values of the landscape ones.
    return landscape_write_set(dir, {maps.sky_width, maps.sky_height, maps.sky},
                               {maps.size, maps.size, maps.altitude},
                               {maps.size, maps.size, maps.color}, maps.palette,
                               precise.heights != nullptr ? &precise : nullptr, failure);
}
