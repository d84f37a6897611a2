// Command-line options of flyover-import.
#include "import_args.h"

#include "args/args.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// In the order of options.
enum option_id {
    // item.which is an index into `options` and is read as one of these values, so both lists need
    // the same entries at the same positions: --height is the fourth entry and o_height is 3. A
    // new option goes into both and gets a case in import_parse_args.
    o_help,
    o_short_help,
    o_version,
    o_height,
    o_color,
    o_sky,
    o_look,
    o_size,
    o_range,
    o_sea,
    o_edges,
    o_out,
    o_around,
    o_margin
};
// The flag is true where a value belongs to the option. The three entries with false are dealt
// with in import_parse_args before item.value is looked at.
constexpr args_option options[] = {
    {"--help", false},  {"-h", false},      {"--version", false}, {"--height", true},
    {"--color", true},  {"--sky", true},    {"--look", true},     {"--size", true},
    {"--range", true},  {"--sea", true},    {"--edges", true},    {"--out", true},
    {"--around", true}, {"--margin", true},
};
constexpr int option_count = sizeof options / sizeof options[0];

// The position of a name is the number kept in options.edges: blend 0, mirror 1, none 2. The loop
// that looks a name up counts to 3 by hand, so a further name needs that bound changed too.
const char* const edge_names[] = {"blend", "mirror", "none"};

// A finite decimal number, all of `s` (leading sign and exponent allowed).
bool parse_height(const char* s, double* out) {
    // For an empty text strtod returns 0 and leaves `end` on the terminator, which the check below
    // would take for a complete number. This also refuses a range without its HI, like "5:".
    if (*s == '\0') return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // make a good number fail.
    errno = 0;
    const double v = std::strtod(s, &end);
    // Refuses text left over ("12m" stops at the m), numbers outside the range of a double like
    // 1e999, and the inf and nan that strtod accepts. `out` is written only after this, so a
    // refused text leaves the caller's value as it was.
    if (*end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// LO:HI, two heights.
bool parse_range(const char* s, double* lo, double* hi) {
    // The colon that separates them is the one not part of a number: the first after a digit.
    const char* colon = nullptr;
    // Begins at the second character, so `s` must not be empty; import_parse_args turns empty
    // values away first. In "-100:4000" the colon is found at index 4, which leaves "-100" and
    // "4000".
    for (const char* p = s + 1; *p && !colon; ++p)
        if (*p == ':') colon = p;
    if (!colon || *s == ':') return false;
    char first[64];
    const size_t len = static_cast<size_t>(colon - s);
    // LO is copied to get a terminator behind it, and 63 characters are the most that fit. A
    // longer one is refused and not cut, because a cut number could still be read, as another
    // value.
    if (len >= sizeof first) return false;
    std::memcpy(first, s, len);
    first[len] = '\0';
    // HI is read only when LO was good, so `lo` may have changed although the result is false. A
    // second colon lands in HI and fails there: "0:10:20" leaves "10:20", which is not used up as
    // a number.
    return parse_height(first, lo) && parse_height(colon + 1, hi);
}

bool parse_size(const char* s, int* out) {
    return args_whole_number(s, int32_t{import_min_size}, int32_t{import_max_size}, out);
}

} // namespace

// Resets `out`, goes through the arguments once in their order, and then checks what depends on
// several of them. A later option replaces an earlier one (of two --color the second counts),
// except --height, which collects. File names are kept as the pointers args_next gives, so the
// argument texts must live as long as `out` is used.
int import_parse_args(int argc, const char* const* argv, import_args* out, args_error* error) {
    out->options = import_default_options();
    out->out_dir = ".";
    out->help = 0;
    out->version = 0;
    out->more_height_files.clear();
    out->around_file = nullptr;
    out->has_margin = false;
    import_options& o = out->options;
    args_reader reader = args_start(argc, argv, 1, args_dash_dash_refused);
    args_item item;
    while (args_next(&reader, options, option_count, &item)) {
        if (item.kind != args_option_found) return args_fail_item(error, item, options);
        // Only sets a flag and reads on, so a bad argument after --help is still an error. run
        // looks at help before version, so both together print the usage.
        if (item.which == o_help || item.which == o_short_help) {
            out->help = 1;
            continue;
        }
        if (item.which == o_version) {
            out->version = 1;
            continue;
        }
        const char* const value = item.value;
        // One check for every option with a value, as in "--out=". parse_range depends on it,
        // since it starts reading at the second character.
        if (*value == '\0')
            return args_fail(error, "option %s needs a value", options[item.which].name);
        // Without a default, a compiler that warns about enum values missing from a switch can
        // point out an option that has no case. The first three cases are there for that alone:
        // the loop has already gone on for them.
        switch (static_cast<option_id>(item.which)) {
        case o_help:
        case o_short_help:
        case o_version:
            break;
        case o_height:
            // The first file goes into height_file and the others into the vector, so the number
            // taken so far is size() + 1. It is compared before adding: once it equals
            // import_max_height_files, the next file is refused.
            if (!o.height_file) {
                o.height_file = value;
            } else if (static_cast<int>(out->more_height_files.size()) + 1 <
                       import_max_height_files) {
                out->more_height_files.push_back(value);
            } else {
                return args_fail(error, "at most %d height files (--height)",
                                 import_max_height_files);
            }
            break;
        case o_around:
            out->around_file = value;
            break;
        case o_margin:
            if (!parse_height(value, &o.margin_km) || !(o.margin_km > 0) ||
                o.margin_km > import_max_margin_km) {
                args_fail(error,
                          "--margin needs a distance in kilometres, more than 0 and at most %g, "
                          "not \"%s\"",
                          import_max_margin_km, value);
                return 1;
            }
            // margin_km holds a default even without --margin, so its value cannot tell whether
            // the option was given. The check after the loop needs this flag.
            out->has_margin = true;
            break;
        case o_color:
            o.color_file = value;
            break;
        case o_sky:
            o.sky_file = value;
            break;
        case o_out:
            out->out_dir = value;
            break;
        case o_look:
            o.look = mapgen_find_preset(value);
            if (o.look < 0) {
                args_fail(error, "unknown look \"%s\" (see --help)", value);
                return 1;
            }
            break;
        case o_size:
            if (!parse_size(value, &o.size) || o.size < import_min_size ||
                o.size > import_max_size) {
                args_fail(error, "--size needs a whole number %d..%d, not \"%s\"", import_min_size,
                          import_max_size, value);
                return 1;
            }
            break;
        case o_range:
            if (!parse_range(value, &o.range_lo, &o.range_hi)) {
                args_fail(error, "--range needs two heights LO:HI (like 0:4000), not \"%s\"",
                          value);
                return 1;
            }
            // Equal heights are refused as well: 100:100 has no span that could be spread over
            // 0..255.
            if (!(o.range_hi > o.range_lo)) {
                args_fail(error, "--range %s is empty: HI must be above LO", value);
                return 1;
            }
            o.has_range = true;
            break;
        case o_sea:
            // has_sea and no_sea are set together, so the last --sea decides alone: "--sea none
            // --sea 5" ends with a sea at 5. Without the option both stay as
            // import_default_options set them.
            if (std::strcmp(value, "none") == 0) {
                o.has_sea = false;
                o.no_sea = true;
                break;
            }
            if (!parse_height(value, &o.sea)) {
                args_fail(error, "--sea needs a height or none, not \"%s\"", value);
                return 1;
            }
            o.has_sea = true;
            o.no_sea = false;
            break;
        case o_edges: {
            // Stays -1 when no name matches; "mirror" gives 1.
            int e = -1;
            for (int k = 0; k < 3; ++k)
                if (std::strcmp(value, edge_names[k]) == 0) e = k;
            if (e < 0) {
                args_fail(error, "--edges is blend, mirror or none, not \"%s\"", value);
                return 1;
            }
            o.edges = e;
            break;
        }
        }
    }
    // Can be judged only after the loop, since --height may stand anywhere. --help and --version
    // are answered by run before a file is needed, so they do without it.
    if (!o.height_file && !out->help && !out->version) {
        args_fail(error, "no height map given: --height FILE (see --help)");
        return 1;
    }
    // --margin may come before --around, so this too waits for the end. The reverse, --around
    // without --margin, is allowed and uses the default distance.
    if (out->has_margin && !out->around_file && !out->help && !out->version) {
        args_fail(error, "--margin is the margin around the route of --around TRACK, not given");
        return 1;
    }
    // Taken after the last push_back, which may move the vector's storage and leave an earlier
    // pointer dangling. The pointer belongs to this very `out`: a copy of the struct would still
    // point into the vector of the original.
    o.more_height_files = out->more_height_files.data();
    o.more_height_count = static_cast<int>(out->more_height_files.size());
    o.around_file = out->around_file;
    return 0;
}

void import_print_usage(FILE* f) {
    std::fprintf(
        f, "usage: flyover-import --height FILE [--height FILE...] [--around TRACK [--margin KM]]\n"
           "                      [--color FILE] [--sky FILE] [--look alpine|islands|canyon]\n"
           "                      [--size N] [--range LO:HI] [--sea H|none]\n"
           "                      [--edges blend|mirror|none] [--out DIR]\n"
           "\n"
           "Makes SKY.PCX, ALTITUDE.PCX and COLOR.PCX in DIR for flyover from your own terrain,\n"
           "the same at full precision for the HD picture (HEIGHTS.PNG, GROUND.PNG, SKY.PNG)\n"
           "and, where the heights say where they lie, their georeference (HEIGHTS.PGW,\n"
           "HEIGHTS.PRJ).\n"
           "\n"
           "  --height FILE  the heights: a GeoTIFF, SRTM .hgt, ASCII grid, 8- or 16-bit grey\n"
           "                 PNG, PGM or JPEG (a colour picture by its luminance); no-data cells\n"
           "                 are filled in. Given again, the georeferenced files (SRTM tiles a\n"
           "                 route crosses) are joined into one map\n"
           "  --around TRACK only the heights around a GPS track (GPX, KML, GeoJSON, CSV, IGC)\n"
           "  --margin KM    how far around it, in kilometres (default 2, at most 200)\n"
           "  --color FILE   a picture for the colour map (photo, orthophoto, painted texture),\n"
           "                 stretched over the same ground; without it the terrain is painted\n"
           "                 and lit in the look\n"
           "  --sky FILE     a picture for the sky, any size: its width becomes the whole turn,\n"
           "                 its bottom row the horizon (a 360-degree panorama fits best; one\n"
           "                 whose left and right edges do not meet is cross-faded into one,\n"
           "                 its middle ahead); without it the look's sky\n"
           "  --look NAME    the look of the painted terrain and the sky (default alpine):\n");
    // The looks are listed from mapgen, so a new preset appears here by itself, while the usage
    // line at the top names them by hand.
    for (int i = 0; i < mapgen_preset_count(); ++i)
        std::fprintf(f, "                   %-8s %s\n", mapgen_preset_name(i),
                     mapgen_preset_about(i));
    // The three %d take the smallest size, the largest size and the largest default in this order.
    // The 32768 x 32768 further down is plain text and has to be kept in step with
    // raster_max_cells.
    std::fprintf(
        f,
        "  --size N       the maps are N x N cells, %d..%d (default: the larger side of the\n"
        "                 height map, rounded to a multiple of 16, at most %d)\n"
        "  --range LO:HI  heights LO..HI (the file's units) become 0..255, those outside are\n"
        "                 clipped (default: the lowest and highest height in the file)\n"
        "  --sea H        heights at or below H become flat water at the lowest height; with\n"
        "                 no --range the heights above it then start at H (default: 0, sea\n"
        "                 level, for a GeoTIFF, SRTM tile or ASCII grid; none: no water)\n"
        "  --edges KIND   how the edges meet where the viewer wraps around the map:\n"
        "                 blend (default) joins the far side to the near one along a seam\n"
        "                 where they differ least, mirror makes a 2N x 2N map of the map and\n"
        "                 its mirror images, none leaves the edges as they are\n"
        "  --out DIR      the directory to write into, made if missing (default .)\n"
        "  --help         this text\n"
        "  --version      the version\n"
        "\n"
        "Only the files named are read, never through the network: VRT and the other formats\n"
        "that can name further files or URLs are refused, and so are GDAL's virtual file\n"
        "systems (/vsi...), FIFOs and devices, and files claiming more than 32768 x 32768\n"
        "cells; a warning while a file is read (a truncated JPEG) fails the import.\n"
        "\n"
        "Exit status: 0 when the three files are written and the summary printed; 2 for a bad\n"
        "argument, an input that cannot be used, too little memory, or files that cannot be\n"
        "written (then the folder keeps what it held before), and also when the summary cannot\n"
        "be written to standard output (the files are written then).\n",
        import_min_size, import_max_size, import_largest_default);
}
