#pragma once
// From the file's heights (any unit) to the maps' 0..255: filling cells without data, and the
// linear mapping of a height range with the water below the sea level laid flat.
#include <cstdint>
#include <vector>

// Fills every NaN cell of the width x height grid from the cells with data around it, near ones
// weighing most: each hole gets a smooth surface that meets its rim (pull-push over a pyramid
// of halved grids). Returns false, and changes nothing, when no cell has data.
bool fill_no_data(std::vector<double>* cells, int width, int height);

struct height_mapping {
    double low, high; // these become 0 and 255
    bool has_sea;
    double sea; // cells at or below it are water at height 0
};

// The range: `low`..`high` as given, or the data's lowest and highest cell; with a sea level
// and no range given, the range starts at the sea level, so that the shore meets the water
// without a step. Returns false when the range is empty (high <= low).
bool choose_mapping(const std::vector<double>& cells, bool has_range, double range_lo,
                    double range_hi, bool has_sea, double sea, height_mapping* out);

// The width x height grid of filled heights enlarged to out_width x out_height (each at least
// as large) by a cubic B-spline, which smooths as it enlarges; finite heights stay finite.
std::vector<double> enlarge_heights(const std::vector<double>& cells, int width, int height,
                                    int out_width, int out_height);

// Each cell in 1/256 height units, 0..65280 (255 x 256), and the depth of the water below the
// sea level in the same units (0 on land).
void map_heights(const std::vector<double>& cells, const height_mapping& m,
                 std::vector<int32_t>* land, std::vector<int32_t>* depth);
