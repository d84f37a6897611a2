#pragma once
// The working height field of the generator and the erosion that shapes it.
// Heights are int32 in 1/256 of a map height unit (the maps' 0..255 is 0..65280 here); the field is
// size x size cells, row-major, and wraps around both edges like the maps it becomes.
#include <cstdint>
#include <vector>

struct height_field {
    int size;
    std::vector<int32_t> h;
};

constexpr int32_t height_unit = 256;    // one step of the maps' 0..255
constexpr int32_t work_top = 250 * 256; // working heights are spread over 0..work_top

// The eight neighbours of cell i (E, SE, S, SW, W, NW, N, NE), wrapping around the edges.
void neighbours(int size, int i, int out[8]);

// Spreads the field linearly over 0..top.
void normalize_field(height_field* f, int32_t top);

// The height below which `fraction_q16` of the cells lie.
int32_t height_percentile(const height_field& f, int32_t fraction_q16);

// Gives every cell above `base_level` a way down to a cell below it (or, when there is none, to
// the lowest cell): a priority flood from those cells outwards that, where it finds a
// depression, cuts the way it came by down below the depression's floor, as a river cutting
// through the rim would. Afterwards every cell above the base level has a lower neighbour.
void drain_depressions(height_field* f, int32_t base_level);

struct erosion_params {
    int iterations;       // rounds of river erosion, each followed by one slope collapse pass
    int32_t river_q16;    // river incision per round for a drainage area of one cell, Q16
    int32_t talus;        // steepest stable height difference between neighbours, working units
    int32_t collapse_q16; // share of the excess moved per slope collapse pass, Q16
    int thermal_only;     // extra slope collapse passes at the end
};

// River erosion (stream power, solved implicitly so any strength is stable: each cell moves
// towards the height of its downhill neighbour by sqrt(drainage area) x strength) and thermal
// erosion (material above the talus slope slides to the lower neighbours). Depressions are
// drained first.
void erode(height_field* f, int32_t base_level, const erosion_params& p);

// Drainage area of every cell (cells whose water passes through it, itself included), by the
// steepest-descent routing of the field as it stands.
std::vector<int32_t> drainage_area(const height_field& f, int32_t base_level);
