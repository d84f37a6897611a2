// Importing terrain, in named stages (import_stages, below): check the options, open every input
// first (so that a bad one is reported before any work), read the heights onto the map's grid
// and fill the holes, choose the water, treat the edges, map the heights, turn the map for a
// good first view, colour it (from the user's picture or the look's painter), make the sky, and
// give both pictures one palette.
#include "import.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <strings.h>
#include <utility>
#include <vector>

#include "edges.h"
#include "fixed_math.h"
#include "height_field.h"
#include "heights.h"
#include "import_precise.h"
#include "presets.h"
#include "raster_source.h"
#include "shared_palette.h"
#include "start_view.h"
#include "terrain_paint.h"

import_options import_default_options() {
    import_options o{};
    o.look = 0;
    o.edges = import_edges_blend;
    o.margin_km = import_default_margin_km;
    return o;
}

// Rounds the longer side to the nearest multiple of 16, halves going up, then clamps it: 1201
// gives 1209 / 16 = 75, so 1200, while 1208 gives 1216.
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
    std::vector<raster_file> more_heights; // the other height files, until joined
    ~open_inputs() {
        raster_close(&height);
        raster_close(&color);
        raster_close(&sky);
        for (raster_file& f : more_heights) raster_close(&f);
    }
};

// Remembers the stage last announced, so that report_read, which is told only a fraction, can
// report under the same name. Stages that cannot measure themselves pass -1 as the percentage.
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
        // Three bytes per colour: index 5 reads bytes 15, 16 and 17.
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

// One import on its way through the stages: what each stage leaves for the next.
struct import_work {
    import_work(const import_options& o, import_summary* s, import_result* r, char* m,
                size_t m_size)
        : opt(o), summary(s), out(r), message(m), message_size(m_size), progress{o, "opening"} {}
    const import_options& opt;
    import_summary* summary;
    import_result* out;
    char* message;
    size_t message_size;
    reporter progress;
    const preset* look = nullptr;
    open_inputs in;
    int edges = import_edges_blend; // as asked for, or mirror where a blend would make a wall
    int n = 0, grid = 0, map_n = 0; // the map's side, the grid read for it, the side written
    size_t cells = 0;               // map_n x map_n
    std::vector<double> source;     // heights in the file's units, grid x grid, then map_n x map_n
    bool has_sea = false;
    double sea_level = 0;
    edge_seams seams{};
    std::vector<int32_t> land, depth; // 1/256 height units
    finished_terrain terrain;         // the painter's heights, in the look's span
    cell_shift start{};
    picture colour{}, sky{};
    std::vector<uint32_t> ground; // the look's paint without its light (import_precise.h)
};

int refuse(import_work& w, const char* file, const char* reason) {
    if (file)
        std::snprintf(w.message, w.message_size, "\"%s\": %s", file, reason);
    else
        std::snprintf(w.message, w.message_size, "%s", reason);
    return import_bad_input;
}

int check_options(import_work& w) {
    const import_options& opt = w.opt;
    char why[160];
    if (!opt.height_file) return refuse(w, nullptr, "no height map given (--height FILE)");
    if (opt.look < 0 || opt.look >= preset_table_count) return refuse(w, nullptr, "unknown look");
    if (opt.size != 0 && (opt.size < import_min_size || opt.size > import_max_size)) {
        std::snprintf(why, sizeof why, "size %d is out of range (%d..%d)", opt.size,
                      import_min_size, import_max_size);
        return refuse(w, nullptr, why);
    }
    if (opt.edges < import_edges_blend || opt.edges > import_edges_none)
        return refuse(w, nullptr, "unknown kind of edges");
    if (opt.more_height_count < 0 || opt.more_height_count >= import_max_height_files) {
        std::snprintf(why, sizeof why, "more than %d height files", import_max_height_files);
        return refuse(w, nullptr, why);
    }
    if (opt.around_count > 0 && !(opt.margin_km > 0 && opt.margin_km <= import_max_margin_km)) {
        std::snprintf(why, sizeof why,
                      "the margin %g km around the route is out of range (more than 0, at most "
                      "%g km)",
                      opt.margin_km, import_max_margin_km);
        return refuse(w, nullptr, why);
    }
    if (opt.has_range && !(opt.range_hi > opt.range_lo)) {
        std::snprintf(why, sizeof why, "the height range %g:%g is empty", opt.range_lo,
                      opt.range_hi);
        return refuse(w, nullptr, why);
    }
    w.look = &preset_table[opt.look];
    return import_ok;
}

// The grid the heights are read on and the map's side for a kind of edges.
void use_edges(import_work& w, int edges) {
    w.edges = edges;
    w.grid = edges == import_edges_blend ? w.n + blend_band(w.n) : w.n;
    w.map_n = edges == import_edges_mirror ? 2 * w.n : w.n;
    w.cells = static_cast<size_t>(w.map_n) * static_cast<size_t>(w.map_n);
    w.summary->size = w.map_n;
    w.summary->edges = edges;
}

// Every input opened before any work, so that a bad one is reported at once.
int open_every_input(import_work& w) {
    char why[400];
    raster_setup();
    if (raster_open(w.opt.height_file, &w.in.height, why, sizeof why) != 0)
        return refuse(w, w.opt.height_file, why);
    for (int k = 0; k < w.opt.more_height_count; ++k) {
        const char* name = w.opt.more_height_files[k];
        w.in.more_heights.push_back(raster_file{});
        if (raster_open(name, &w.in.more_heights.back(), why, sizeof why) != 0)
            return refuse(w, name, why);
    }
    if (w.opt.color_file && raster_open(w.opt.color_file, &w.in.color, why, sizeof why) != 0)
        return refuse(w, w.opt.color_file, why);
    if (w.opt.sky_file && raster_open(w.opt.sky_file, &w.in.sky, why, sizeof why) != 0)
        return refuse(w, w.opt.sky_file, why);
    return import_ok;
}

// Several height files joined into one raster in memory, or the heights cut to the route's
// surroundings; then the map's size from what is read.
int join_the_height_files(import_work& w) {
    const import_options& opt = w.opt;
    if (opt.more_height_count > 0 || opt.around_count > 0) {
        char why[400];
        std::vector<raster_file> all = {w.in.height};
        all.insert(all.end(), w.in.more_heights.begin(), w.in.more_heights.end());
        raster_grid grid{};
        int which = 0;
        if (raster_join_grid(all.data(), static_cast<int>(all.size()), &grid, &which, why,
                             sizeof why) != 0)
            return refuse(w, which < 0 ? nullptr : all[static_cast<size_t>(which)].name, why);
        raster_window window{0, 0, grid.width, grid.height};
        if (opt.around_count > 0) {
            double km = 0;
            const int placed =
                raster_window_around(w.in.height, grid, opt.around_latitudes, opt.around_longitudes,
                                     opt.around_count, opt.margin_km, &window, &km);
            if (placed == raster_no_system)
                return refuse(w, opt.height_file,
                              "names no coordinate system: --around needs height data that "
                              "says where it lies");
            if (placed == raster_outside) {
                std::snprintf(why, sizeof why,
                              "the route lies outside the height data (about %.1f km from it, "
                              "with a margin of %g km)",
                              km, opt.margin_km);
                return refuse(w, opt.around_file, why);
            }
        }
        raster_file joined{};
        w.progress.at(opt.more_height_count > 0 ? "joining the height files"
                                                : "cutting the heights to the route",
                      0);
        const read_progress on_join{report_read, &w.progress};
        if (raster_join(all.data(), static_cast<int>(all.size()), grid, window.x0, window.y0,
                        window.width, window.height, &joined, on_join, why, sizeof why) != 0)
            return refuse(w, nullptr, why);
        raster_close(&w.in.height);
        for (raster_file& f : w.in.more_heights) raster_close(&f);
        w.in.height = joined;
    }
    w.n = opt.size != 0 ? opt.size : import_size_for(w.in.height.width, w.in.height.height);
    use_edges(w, opt.edges);
    w.summary->source_width = w.in.height.width;
    w.summary->source_height = w.in.height.height;
    w.summary->heights_from = w.in.height.heights_from;
    return import_ok;
}

// The heights on the grid the edges need: read (averaged where the file is finer), the holes
// filled at the resolution read, then enlarged where the file is coarser: no hole spreads.
int read_the_heights(import_work& w) {
    char why[400];
    const read_progress on_read{report_read, &w.progress};
    int read_w = 0, read_h = 0;
    if (raster_read_heights(w.in.height, w.grid, w.grid, &w.source, &read_w, &read_h,
                            w.summary->unit, on_read, why, sizeof why) != 0)
        return refuse(w, w.opt.height_file, why);
    w.progress.at("filling holes", -1);
    if (!fill_no_data(&w.source, read_w, read_h))
        return refuse(w, w.opt.height_file, "holds no data (every cell is a no-data cell)");
    if (read_w != w.grid || read_h != w.grid)
        w.source = enlarge_heights(w.source, read_w, read_h, w.grid, w.grid);
    return import_ok;
}

// The water: at or below --sea, or for elevation data at or below sea level, 0, when some
// ground lies above it.
int choose_the_water(import_work& w) {
    w.has_sea = w.opt.has_sea;
    w.sea_level = w.opt.sea;
    w.summary->water = w.opt.has_sea ? import_water_given : import_no_water;
    if (!w.opt.has_sea && !w.opt.no_sea && w.in.height.elevation) {
        bool above = false;
        for (const double c : w.source) above = above || c > 0;
        if (above) {
            w.has_sea = true;
            w.sea_level = 0;
            w.summary->water = import_water_sea_zero;
        }
    }
    w.summary->sea = w.sea_level;
    return import_ok;
}

// Blended where the two sides can be joined; where a blend would leave a wall (a coast against
// mountains, edges far apart in height), mirrored instead, which keeps the terrain whole: the
// heights are read again on the mirror's grid.
int treat_the_edges(import_work& w) {
    if (w.edges == import_edges_blend) {
        w.seams = find_seams(w.source, w.n, w.has_sea, w.sea_level);
        std::vector<double> blended = blend_edges(w.source, w.seams);
        if (!seams_make_walls(blended, w.n, w.seams.band, w.has_sea, w.sea_level)) {
            w.source = std::move(blended);
            return import_ok;
        }
        blended.clear();
        blended.shrink_to_fit();
        w.seams = edge_seams{};
        use_edges(w, import_edges_mirror);
        w.summary->edges_mirrored_for_walls = true;
        w.progress.at("reading heights", 0);
        const int read = read_the_heights(w);
        if (read != import_ok) return read;
        w.progress.at("treating the edges", -1);
    }
    w.source = treat_edges(w.source, w.n, w.edges, w.seams);
    return import_ok;
}

int map_the_heights(import_work& w) {
    char why[400];
    height_mapping mapping;
    if (!choose_mapping(w.source, w.opt.has_range, w.opt.range_lo, w.opt.range_hi, w.has_sea,
                        w.sea_level, &mapping)) {
        // In the file's unit where it is known: " m".
        char unit[20] = "";
        if (w.summary->unit[0]) std::snprintf(unit, sizeof unit, " %s", w.summary->unit);
        if (w.has_sea && !(mapping.high > w.sea_level))
            std::snprintf(why, sizeof why,
                          "every height lies at or below the sea level %g%s (highest %g%s)",
                          w.sea_level, unit, mapping.high, unit);
        else
            std::snprintf(why, sizeof why,
                          "the height range is empty (every cell is %g%s); give --range LO:HI",
                          mapping.high, unit);
        return refuse(w, w.opt.height_file, why);
    }
    w.summary->low = mapping.low;
    w.summary->high = mapping.high;
    map_heights(w.source, mapping, &w.land, &w.depth);
    if (w.has_sea) {
        int64_t water = 0;
        for (const double c : w.source) water += c <= w.sea_level;
        w.summary->water_percent = static_cast<int>(water * 100 / static_cast<int64_t>(w.cells));
    }
    w.source.clear();
    w.source.shrink_to_fit();
    return import_ok;
}

// The painter's terrain: the look's own height span above its sea level, so that its snow
// lines and beaches fall where they fall on the generator's maps; and the map turned for a
// good first view, unless it is georeferenced.
int turn_for_the_first_view(import_work& w) {
    const preset& look = *w.look;
    const int32_t sea = look.sea_level * height_unit;
    const int64_t span = static_cast<int64_t>(look.top - look.sea_level);
    finished_terrain& t = w.terrain;
    t.land.resize(w.cells);
    t.depth.resize(w.cells);
    for (size_t i = 0; i < w.cells; ++i) {
        t.land[i] = static_cast<int32_t>(sea + w.land[i] * span / 255);
        t.depth[i] = static_cast<int32_t>(w.depth[i] * span / 255);
    }
    // A map that knows where it lies keeps its cells in place, so that its georeference holds
    // for every cell as GIS tools and tours read it (no wrap to undo).
    w.start = raster_place_of(w.in.height).known
                  ? cell_shift{0, 0}
                  : choose_start(t.land, w.map_n, look.start_from_above);
    w.summary->start_x = w.start.x;
    w.summary->start_y = w.start.y;
    shift_cells(&t.land, w.map_n, w.start);
    shift_cells(&t.depth, w.map_n, w.start);
    shift_cells(&w.land, w.map_n, w.start);
    return import_ok;
}

// Metres in one of the height file's units: 1 for metres, 0 when the unit is unknown.
double metres_per_unit_of(const char* unit) {
    if (std::strcmp(unit, "m") == 0) return 1;
    for (const char* foot : {"ft", "foot", "feet", "international foot"})
        if (strcasecmp(unit, foot) == 0) return 0.3048;
    for (const char* survey : {"US survey foot", "us-ft", "ftUS"})
        if (strcasecmp(unit, survey) == 0) return 1200.0 / 3937;
    return 0;
}

// Where the map's cells lie: the map's cell (0, 0) is the grid's cell `start` (the grid read
// over the whole file, w.grid cells a side), and a grid cell spans width / grid of the file's
// cells across and height / grid down.
int place_the_map(import_work& w) {
    import_georeference& g = w.out->where;
    const double per_unit = metres_per_unit_of(w.summary->unit);
    if (per_unit > 0) {
        g.metres_per_unit = (w.summary->high / 2 - w.summary->low / 2) / 255 * 2 * per_unit;
        g.metres_at_zero = w.summary->low * per_unit;
    }
    const raster_place place = raster_place_of(w.in.height);
    if (!place.known) return import_ok;
    const double* t = place.transform;
    const double kx = static_cast<double>(w.in.height.width) / w.grid;
    const double ky = static_cast<double>(w.in.height.height) / w.grid;
    const double a = t[1] * kx, b = t[2] * ky, d = t[4] * kx, e = t[5] * ky;
    const double x0 = t[0] + a * w.start.x + b * w.start.y;
    const double y0 = t[3] + d * w.start.x + e * w.start.y;
    g.known = true;
    const double world[6] = {a, d, b, e, x0 + a / 2 + b / 2, y0 + d / 2 + e / 2};
    std::memcpy(g.world, world, sizeof world);
    if (!place.wkt.empty()) {
        g.wkt = static_cast<char*>(std::malloc(place.wkt.size() + 1));
        if (!g.wkt) return import_no_memory;
        std::memcpy(g.wkt, place.wkt.c_str(), place.wkt.size() + 1);
    }
    return import_ok;
}

// The colour map: the user's picture over the same ground, or painted and lit in the look.
int colour_the_map(import_work& w) {
    const preset& look = *w.look;
    w.colour = picture{w.map_n, w.map_n, {}};
    if (w.opt.color_file) {
        char why[400];
        w.progress.at("reading colours", -1);
        if (raster_read_colors(w.in.color, 0, w.in.color.height, w.grid, w.grid, &w.colour.pixels,
                               why, sizeof why) != 0)
            return refuse(w, w.opt.color_file, why);
        w.colour.pixels = treat_edges(w.colour.pixels, w.n, w.edges, w.seams);
        shift_cells(&w.colour.pixels, w.map_n, w.start);
        return import_ok;
    }
    w.progress.at("lighting", -1);
    const landscape_salts salts = landscape_salts_of(1); // the generator's, for seed 1
    uint8_t look_palette[768];
    build_palette(look.palette, look_palette);
    height_field routed{w.map_n, w.terrain.land};
    const std::vector<int32_t> area = drainage_area(routed, look.sea_level * height_unit + 1);
    routed.h.clear();
    const terrain_light light = bake_light(w.terrain.land, w.map_n, look.light);
    w.progress.at("painting", -1);
    std::vector<uint8_t> painted(w.cells);
    w.ground.resize(w.cells);
    paint_terrain(look, w.map_n, w.terrain, area, light, salts.paint, painted.data(), look_palette,
                  w.ground.data());
    w.colour = as_colours(painted.data(), w.map_n, w.map_n, look_palette);
    return import_ok;
}

// The sky: the user's picture, or the look's.
int make_the_sky(import_work& w) {
    if (w.opt.sky_file) {
        char why[400];
        w.progress.at("reading the sky", -1);
        if (read_sky(w.in.sky, &w.sky, &w.summary->sky_crossfaded, why, sizeof why) != 0)
            return refuse(w, w.opt.sky_file, why);
        return import_ok;
    }
    const preset& look = *w.look;
    uint8_t look_palette[768];
    build_palette(look.palette, look_palette);
    std::vector<uint8_t> made(static_cast<size_t>(mapgen_sky_width) * mapgen_sky_height);
    make_sky(look.sky, landscape_salts_of(1).sky, mapgen_sky_width, mapgen_sky_height, made.data());
    w.sky = as_colours(made.data(), mapgen_sky_width, mapgen_sky_height, look_palette);
    return import_ok;
}

// One palette for the colour map and the sky, and the three pictures in `out`.
int share_the_palette(import_work& w) {
    import_result* out = w.out;
    out->altitude = static_cast<uint8_t*>(std::malloc(w.cells));
    out->color = static_cast<uint8_t*>(std::malloc(w.cells));
    out->sky = static_cast<uint8_t*>(std::malloc(w.sky.pixels.size()));
    if (!out->altitude || !out->color || !out->sky) return import_no_memory;
    out->size = w.map_n;
    out->sky_width = w.sky.width;
    out->sky_height = w.sky.height;
    if (make_shared_palette(w.colour, w.sky, out->color, out->sky, out->palette,
                            &w.summary->palette_used) != 0)
        return refuse(w, nullptr, "the palette could not be made (libimagequant failed)");
    for (size_t i = 0; i < w.cells; ++i)
        out->altitude[i] = static_cast<uint8_t>((w.land[i] + height_unit / 2) / height_unit);
    out->precise = import_keep_precise(w.land, w.map_n, w.opt.color_file ? &w.colour : nullptr,
                                       w.ground, w.opt.sky_file ? &w.sky : nullptr, *w.look,
                                       std::strcmp(w.summary->unit, "m") == 0, w.summary->low,
                                       w.summary->high);
    return import_ok;
}

// The stages in order, each with what the progress line says while it runs (null: the line
// keeps what it said).
struct import_stage {
    const char* doing;
    int (*run)(import_work& w);
};
const import_stage import_stages[] = {
    {nullptr, check_options},
    {"opening", open_every_input},
    {nullptr, join_the_height_files},
    {"reading heights", read_the_heights},
    {nullptr, choose_the_water},
    {"treating the edges", treat_the_edges},
    {"mapping heights", map_the_heights},
    {nullptr, turn_for_the_first_view},
    {nullptr, place_the_map},
    {nullptr, colour_the_map},
    {nullptr, make_the_sky},
    {"making the palette", share_the_palette},
};

int make(const import_options& opt, import_result* out, import_summary* summary, char* message,
         size_t message_size) {
    import_work w(opt, summary, out, message, message_size);
    for (const import_stage& stage : import_stages) {
        if (stage.doing) w.progress.at(stage.doing, stage.run == read_the_heights ? 0 : -1);
        const int result = stage.run(w);
        if (result != import_ok) return result;
    }
    return import_ok;
}

} // namespace

int import_make(const import_options& opt, import_result* out, import_summary* summary,
                char* message, size_t message_size) {
    *out = import_result{};
    std::memset(summary, 0, sizeof *summary);
    // The libraries' and the standard containers' exceptions end here.
    try {
        const int made = make(opt, out, summary, message, message_size);
        if (made != import_ok) import_free(out);
        return made;
    } catch (const std::bad_alloc&) {
        import_free(out);
        return import_no_memory;
    } catch (const std::length_error&) {
        import_free(out);
        return import_no_memory;
    } catch (const std::exception& e) {
        import_free(out);
        std::snprintf(message, message_size, "the import failed (%s)", e.what());
        return import_bad_input;
    }
}
