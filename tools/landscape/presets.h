#pragma once
// The landscape kinds the generator makes: for each, how the relief is shaped, how hard it is
// eroded, where the water stands, how it is lit and painted, and its palette and sky.
#include <cstdint>

#include "height_field.h"
#include "palette.h"
#include "sky_picture.h"
#include "terrain_light.h"

// What the painter knows about one cell of the finished terrain.
struct cell_info {
    int x, y;
    int32_t height;  // above the water, 1/256 height units (0 in the water)
    int32_t depth;   // below the water, 1/256 height units (0 on land)
    int32_t slope;   // steepness: rise along the steepest direction, 1/256 height units per cell
    int32_t hollow;  // how much lower the cell lies than its neighbours, 1/256 units
    int32_t area;    // drainage area, cells
    int32_t sun;     // Q16: facing the sun
    int32_t shadow;  // Q16: in shadow
    int32_t detail;  // Q16 -1..1: noise of a few cells
    int32_t patch;   // Q16 -1..1: noise of some tens of cells
    uint32_t random; // a random value of the cell
};

// The material (0..material_count-1) and its shade (Q16 0..65536, dark to sunlit) of a cell.
struct paint {
    int material;
    int32_t shade;
};

struct preset {
    const char* name;
    const char* about;
    void (*shape)(int size, uint32_t salt, height_field* out); // raw relief, any range
    int32_t sea_fraction_q16; // share of the cells under water before erosion
    int32_t sea_level;        // height of the water in the maps, 0..255
    int32_t top;              // height of the highest cell in the maps
    erosion_params erosion;
    void (*reshape)(height_field* f, int32_t water); // after erosion, or null
    bool start_from_above; // the first view looks down into low ground (see start_view.h)
    light_recipe light;
    paint (*painter)(const cell_info& c);
    palette_recipe palette;
    sky_recipe sky;
};

extern const preset preset_table[];
extern const int preset_table_count;
