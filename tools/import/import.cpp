// Importing terrain: open every input first (so that a bad one is reported before any work),
// read the heights onto the map's grid, fill the holes, treat the edges, map the heights, turn
// the map for a good first view, colour it (from the user's picture or the look's painter),
// make the sky, and give both pictures one palette.
#include "import.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <vector>

#include "edges.h"
#include "fixed_math.h"
#include "height_field.h"
#include "heights.h"
#include "presets.h"
#include "raster_source.h"
#include "shared_palette.h"
#include "start_view.h"
#include "terrain_paint.h"

import_options import_default_options() {
    import_options o{};
    o.look = 0;
    o.edges = import_edges_blend;
    return o;
}

int import_size_for(int width, int height) {
    const int side = width > height ? width : height;
    const int rounded = (side + 8) / 16 * 16;
    return rounded < import_min_size
               ? import_min_size
               : (rounded > import_largest_default ? import_largest_default : rounded);
}

namespace {

// The inputs, open; closed at the end whatever happens.
struct open_inputs {
    raster_file height{}, color{}, sky{};
    ~open_inputs() {
        raster_close(&height);
        raster_close(&color);
        raster_close(&sky);
    }
};

struct reporter {
    const import_options& opt;
    const char* stage;
    void at(const char* s, int percent) {
        stage = s;
        if (opt.progress) opt.progress(s, percent, opt.progress_user);
    }
};

void report_read(double done, void* user) {
    reporter* r = static_cast<reporter*>(user);
    r->at(r->stage, static_cast<int>(done * 100));
}

// Whether a picture's last column runs on into its first as its columns run on into each
// other: the mean step across the wrap at most twice the mean step between neighbours, plus
// two levels.
bool sky_edges_meet(const std::vector<rgba>& p, int w, int rows) {
    auto step = [](rgba a, rgba b) {
        return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
    };
    int64_t inside = 0, wrap = 0;
    for (int y = 0; y < rows; ++y) {
        const rgba* row = &p[static_cast<size_t>(y) * static_cast<size_t>(w)];
        for (int x = 1; x < w; ++x) inside += step(row[x - 1], row[x]);
        wrap += step(row[w - 1], row[0]);
    }
    // wrap / rows <= 2 * inside / (rows * (w - 1)) + 2 * 3
    return wrap * (w - 1) <= 2 * inside + 6 * static_cast<int64_t>(rows) * (w - 1);
}

// The sky from the user's picture: its width becomes one turn (the generator's sky width) and
// its height is scaled alike; its bottom row is the horizon. A picture too short to reach the
// top is continued with its top row, one too tall loses its top; below the horizon (mostly
// hidden by the terrain) its bottom row goes on. A picture whose left and right edges do not
// meet is read an eighth of a turn wider and that eighth cross-faded into its first columns,
// which makes it seamless, and turned half a turn, so that the cross-fade lies behind the first
// view (which looks at sky column 0) and the picture's middle ahead.
int read_sky(const raster_file& f, picture* sky, bool* crossfaded, char* why, size_t why_size) {
    const int w = mapgen_sky_width, h = mapgen_sky_height, above = sky_horizon_row + 1;
    int rows = static_cast<int>((static_cast<int64_t>(f.height) * w + f.width / 2) / f.width);
    rows = rows < 1 ? 1 : rows;
    int src_y = 0, src_rows = f.height;
    if (rows > above) {
        src_rows = static_cast<int>((static_cast<int64_t>(above) * f.width + w / 2) / w);
        src_rows = src_rows < 1 ? 1 : (src_rows > f.height ? f.height : src_rows);
        src_y = f.height - src_rows;
        rows = above;
    }
    std::vector<rgba> part;
    if (raster_read_colors(f, src_y, src_rows, w, rows, &part, why, why_size) != 0) return 1;
    *crossfaded = !sky_edges_meet(part, w, rows);
    if (*crossfaded) {
        const int band = w / 8, wide = w + band;
        std::vector<rgba> more;
        if (raster_read_colors(f, src_y, src_rows, wide, rows, &more, why, why_size) != 0) return 1;
        for (int y = 0; y < rows; ++y) {
            const rgba* from = &more[static_cast<size_t>(y) * static_cast<size_t>(wide)];
            rgba* to = &part[static_cast<size_t>(y) * static_cast<size_t>(w)];
            for (int x = 0; x < w; ++x) {
                const rgba c =
                    x < band ? mix_cells(from[x + w], from[x], (x + 0.5) / band) : from[x];
                to[(x + w / 2) % w] = c;
            }
        }
    }
    sky->width = w;
    sky->height = h;
    sky->pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        int from = y - (above - rows);
        from = from < 0 ? 0 : (from >= rows ? rows - 1 : from);
        std::memcpy(&sky->pixels[static_cast<size_t>(y) * static_cast<size_t>(w)],
                    &part[static_cast<size_t>(from) * static_cast<size_t>(w)],
                    static_cast<size_t>(w) * sizeof(rgba));
    }
    return 0;
}

// The generator's palette indices as colours.
picture as_colours(const uint8_t* indices, int width, int height, const uint8_t palette[768]) {
    picture p{width, height, {}};
    p.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (size_t i = 0; i < p.pixels.size(); ++i) {
        const uint8_t* c = palette + 3 * indices[i];
        p.pixels[i] = rgba{c[0], c[1], c[2], 255};
    }
    return p;
}

template <typename cell>
std::vector<cell> treat_edges(const std::vector<cell>& in, int n, int edges,
                              const edge_seams& seams) {
    if (edges == import_edges_blend) return blend_edges(in, seams);
    if (edges == import_edges_mirror) return mirror_edges(in, n);
    return in;
}

int make(const import_options& opt, mapgen_result* out, import_summary* summary, char* message,
         size_t message_size) {
    char why[400];
    auto refuse = [&](const char* file, const char* reason) {
        if (file)
            std::snprintf(message, message_size, "\"%s\": %s", file, reason);
        else
            std::snprintf(message, message_size, "%s", reason);
        return import_bad_input;
    };
    if (!opt.height_file) return refuse(nullptr, "no height map given (--height FILE)");
    if (opt.look < 0 || opt.look >= preset_table_count) return refuse(nullptr, "unknown look");
    if (opt.size != 0 && (opt.size < import_min_size || opt.size > import_max_size)) {
        std::snprintf(why, sizeof why, "size %d is out of range (%d..%d)", opt.size,
                      import_min_size, import_max_size);
        return refuse(nullptr, why);
    }
    if (opt.edges < import_edges_blend || opt.edges > import_edges_none)
        return refuse(nullptr, "unknown kind of edges");
    if (opt.has_range && !(opt.range_hi > opt.range_lo)) {
        std::snprintf(why, sizeof why, "the height range %g:%g is empty", opt.range_lo,
                      opt.range_hi);
        return refuse(nullptr, why);
    }
    const preset& look = preset_table[opt.look];
    reporter progress{opt, "opening"};

    raster_setup();
    open_inputs in;
    if (raster_open(opt.height_file, &in.height, why, sizeof why) != 0)
        return refuse(opt.height_file, why);
    if (opt.color_file && raster_open(opt.color_file, &in.color, why, sizeof why) != 0)
        return refuse(opt.color_file, why);
    if (opt.sky_file && raster_open(opt.sky_file, &in.sky, why, sizeof why) != 0)
        return refuse(opt.sky_file, why);

    // Heights on the grid the edges need, holes filled, edges treated: a map_n x map_n field.
    const int n = opt.size != 0 ? opt.size : import_size_for(in.height.width, in.height.height);
    const int grid = opt.edges == import_edges_blend ? n + blend_band(n) : n;
    const int map_n = opt.edges == import_edges_mirror ? 2 * n : n;
    const size_t cells = static_cast<size_t>(map_n) * static_cast<size_t>(map_n);
    summary->source_width = in.height.width;
    summary->source_height = in.height.height;
    summary->size = map_n;
    summary->heights_from = in.height.heights_from;
    std::vector<double> source;
    progress.at("reading heights", 0);
    const read_progress on_read{report_read, &progress};
    int read_w = 0, read_h = 0;
    if (raster_read_heights(in.height, grid, grid, &source, &read_w, &read_h, summary->unit,
                            on_read, why, sizeof why) != 0)
        return refuse(opt.height_file, why);
    // Holes filled at the resolution read, then enlarged: no hole spreads.
    progress.at("filling holes", -1);
    if (!fill_no_data(&source, read_w, read_h))
        return refuse(opt.height_file, "holds no data (every cell is a no-data cell)");
    if (read_w != grid || read_h != grid)
        source = enlarge_heights(source, read_w, read_h, grid, grid);

    // The water: at or below --sea, or for elevation data at or below sea level, 0, when some
    // ground lies above it.
    bool has_sea = opt.has_sea;
    double sea_level = opt.sea;
    summary->water = opt.has_sea ? import_water_given : import_no_water;
    if (!opt.has_sea && !opt.no_sea && in.height.elevation) {
        bool above = false;
        for (const double c : source) above = above || c > 0;
        if (above) {
            has_sea = true;
            sea_level = 0;
            summary->water = import_water_sea_zero;
        }
    }
    summary->sea = sea_level;
    edge_seams seams{};
    if (opt.edges == import_edges_blend) seams = find_seams(source, n, has_sea, sea_level);
    source = treat_edges(source, n, opt.edges, seams);

    progress.at("mapping heights", -1);
    height_mapping mapping;
    if (!choose_mapping(source, opt.has_range, opt.range_lo, opt.range_hi, has_sea, sea_level,
                        &mapping)) {
        if (has_sea && !(mapping.high > sea_level))
            std::snprintf(why, sizeof why,
                          "every height lies at or below the sea level %g (highest %g)", sea_level,
                          mapping.high);
        else
            std::snprintf(why, sizeof why,
                          "the height range is empty (every cell is %g); give --range LO:HI",
                          mapping.high);
        return refuse(opt.height_file, why);
    }
    summary->low = mapping.low;
    summary->high = mapping.high;
    std::vector<int32_t> land, depth;
    map_heights(source, mapping, &land, &depth);
    if (has_sea) {
        int64_t water = 0;
        for (const double c : source) water += c <= sea_level;
        summary->water_percent = static_cast<int>(water * 100 / static_cast<int64_t>(cells));
    }
    source.clear();
    source.shrink_to_fit();

    // The painter's terrain: the look's own height span above its sea level, so that its snow
    // lines and beaches fall where they fall on the generator's maps.
    const int32_t sea = look.sea_level * height_unit;
    const int64_t span = static_cast<int64_t>(look.top - look.sea_level);
    finished_terrain t;
    t.land.resize(cells);
    t.depth.resize(cells);
    for (size_t i = 0; i < cells; ++i) {
        t.land[i] = static_cast<int32_t>(sea + land[i] * span / 255);
        t.depth[i] = static_cast<int32_t>(depth[i] * span / 255);
    }
    const cell_shift start = choose_start(t.land, map_n, look.start_from_above);
    summary->start_x = start.x;
    summary->start_y = start.y;
    shift_cells(&t.land, map_n, start);
    shift_cells(&t.depth, map_n, start);
    shift_cells(&land, map_n, start);

    const landscape_salts salts = landscape_salts_of(1); // the generator's, for seed 1
    const uint32_t paint_salt = salts.paint;
    const uint32_t sky_salt = salts.sky;
    uint8_t look_palette[768];
    build_palette(look.palette, look_palette);

    picture colour{map_n, map_n, {}};
    if (opt.color_file) {
        progress.at("reading colours", -1);
        if (raster_read_colors(in.color, 0, in.color.height, grid, grid, &colour.pixels, why,
                               sizeof why) != 0)
            return refuse(opt.color_file, why);
        colour.pixels = treat_edges(colour.pixels, n, opt.edges, seams);
        shift_cells(&colour.pixels, map_n, start);
    } else {
        progress.at("lighting", -1);
        height_field routed{map_n, t.land};
        const std::vector<int32_t> area = drainage_area(routed, sea + 1);
        routed.h.clear();
        const terrain_light light = bake_light(t.land, map_n, look.light);
        progress.at("painting", -1);
        std::vector<uint8_t> painted(cells);
        paint_terrain(look, map_n, t, area, light, paint_salt, painted.data());
        colour = as_colours(painted.data(), map_n, map_n, look_palette);
    }

    picture sky{};
    if (opt.sky_file) {
        progress.at("reading the sky", -1);
        if (read_sky(in.sky, &sky, &summary->sky_crossfaded, why, sizeof why) != 0)
            return refuse(opt.sky_file, why);
    } else {
        std::vector<uint8_t> made(static_cast<size_t>(mapgen_sky_width) * mapgen_sky_height);
        make_sky(look.sky, sky_salt, mapgen_sky_width, mapgen_sky_height, made.data());
        sky = as_colours(made.data(), mapgen_sky_width, mapgen_sky_height, look_palette);
    }

    progress.at("making the palette", -1);
    out->altitude = static_cast<uint8_t*>(std::malloc(cells));
    out->color = static_cast<uint8_t*>(std::malloc(cells));
    out->sky = static_cast<uint8_t*>(std::malloc(sky.pixels.size()));
    if (!out->altitude || !out->color || !out->sky) {
        mapgen_free(out);
        return import_no_memory;
    }
    out->size = map_n;
    out->sky_width = sky.width;
    out->sky_height = sky.height;
    if (make_shared_palette(colour, sky, out->color, out->sky, out->palette,
                            &summary->palette_used) != 0) {
        mapgen_free(out);
        return refuse(nullptr, "the palette could not be made (libimagequant failed)");
    }
    for (size_t i = 0; i < cells; ++i)
        out->altitude[i] = static_cast<uint8_t>((land[i] + height_unit / 2) / height_unit);
    return import_ok;
}

} // namespace

int import_make(const import_options& opt, mapgen_result* out, import_summary* summary,
                char* message, size_t message_size) {
    std::memset(out, 0, sizeof *out);
    std::memset(summary, 0, sizeof *summary);
    // The libraries' and the standard containers' exceptions end here.
    try {
        const int made = make(opt, out, summary, message, message_size);
        if (made != import_ok) mapgen_free(out);
        return made;
    } catch (const std::bad_alloc&) {
        mapgen_free(out);
        return import_no_memory;
    } catch (const std::length_error&) {
        mapgen_free(out);
        return import_no_memory;
    } catch (const std::exception& e) {
        mapgen_free(out);
        std::snprintf(message, message_size, "the import failed (%s)", e.what());
        return import_bad_input;
    }
}
