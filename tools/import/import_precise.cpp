// Carrying the import's full precision through to the PNG files.
#include "import_precise.h"

#include "height_field.h"
#include "mapgen.h"
#include "palette.h"

namespace {

// `context` is the import_precise that import_precise_files put into its record. `rgb` needs room
// for 3 x sky.width bytes: pixel 2 fills bytes 6, 7 and 8. The alpha is dropped.
void user_sky_row(const void* context, int32_t y, uint8_t* rgb) {
    const picture& sky = static_cast<const import_precise*>(context)->sky;
    const rgba* row = sky.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(sky.width);
    for (int x = 0; x < sky.width; ++x) {
        rgb[3 * x] = row[x].r;
        rgb[3 * x + 1] = row[x].g;
        rgb[3 * x + 2] = row[x].b;
    }
}

void look_sky_row(const void* context, int32_t y, uint8_t* rgb) {
    sky_true_colour_row(static_cast<const import_precise*>(context)->look_sky, y, rgb);
}

} // namespace

// The result is allocated here and deleted by import_free. Heights, colours and a user's sky are
// copied, so the caller may release its own.
import_precise* import_keep_precise(const std::vector<int32_t>& land, int32_t size,
                                    const picture* colour,
                                    const std::vector<uint32_t>& painted_ground,
                                    const picture* user_sky, const preset& look, bool metres,
                                    double low, double high) {
    auto* p = new import_precise;
    const size_t cells = static_cast<size_t>(size) * static_cast<size_t>(size);
    p->size = size;
    p->heights.resize(cells);
    for (size_t i = 0; i < cells; ++i) {
        const int32_t v = land[i];
        // Held to 16 bits, since the cast alone would wrap: -1 would become 65535, a pit turned
        // into a peak.
        p->heights[i] = static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
    }
    p->ground.resize(cells);
    for (size_t i = 0; i < cells; ++i) {
        if (colour != nullptr) {
            const rgba c = colour->pixels[i];
            // Packed as 0x00RRGGBB: 255, 128, 0 gives 0xFF8000.
            p->ground[i] = uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
        } else {
            p->ground[i] = painted_ground[i];
        }
    }
    // The span low..high is 255 map steps of height_unit values each. With 0..2550 metres and 256
    // values a step, one value is 10 / 256 = 0.0390625 metres. Otherwise both fields stay 0, for
    // heights not known in metres.
    if (metres && high > low) {
        p->metres_per_value = (high - low) / (255.0 * height_unit);
        p->metres_at_zero = low;
    }
    if (user_sky != nullptr) {
        p->sky = *user_sky;
    } else {
        uint8_t palette[768];
        build_palette(look.palette, palette);
        p->look_sky =
            make_sky_true_colour(look.sky, landscape_salts_of(1).sky, palette, mapgen_sky_width,
                                 mapgen_sky_height, mapgen_sky_png_scale);
    }
    return p;
}

// The record points into `p`, which must stay alive and unchanged until the files are written. One
// test picks width, height and row function, so the three belong to the same sky.
landscape_precise import_precise_files(const import_precise& p) {
    const bool user = !p.sky.pixels.empty();
    return landscape_precise{p.size,
                             p.size,
                             p.heights.data(),
                             p.ground.data(),
                             p.metres_per_value,
                             user ? p.sky.width : p.look_sky.width,
                             user ? p.sky.height : p.look_sky.height,
                             user ? user_sky_row : look_sky_row,
                             &p,
                             p.metres_at_zero,
                             0};
}
