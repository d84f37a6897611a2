// The files of an imported landscape, written into its folder as one set: the three pictures and,
// where the height file said where it lies, its georeference beside the full-precision heights
// "HEIGHTS.PNG": a world file, the coordinate system as WKT (as GIS tools read both beside a
// picture), and GDAL's own side file with the coordinate system and the heights in metres.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "import.h"
#include "import_precise.h"
#include "landscape_files.h"
#include "raster_source.h"

namespace {

std::string number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// HEIGHTS.PNG holds a map height h as h x 256.
std::string gdal_side_file(const import_georeference& g) {
    std::string xml = "<PAMDataset>\n";
    if (g.wkt) {
        const std::string srs = raster_srs_element(g.wkt);
        if (!srs.empty()) xml += "  " + srs + "\n";
    }
    if (g.metres_per_unit > 0) {
        xml += "  <PAMRasterBand band=\"1\">\n    <UnitType>m</UnitType>\n";
        xml += "    <Offset>" + number(g.metres_at_zero) + "</Offset>\n";
        xml += "    <Scale>" + number(g.metres_per_unit / 256) + "</Scale>\n";
        xml += "  </PAMRasterBand>\n";
    }
    return xml + "</PAMDataset>\n";
}

} // namespace

void import_free(import_result* maps) {
    std::free(maps->altitude);
    std::free(maps->color);
    std::free(maps->sky);
    std::free(maps->where.wkt);
    delete maps->precise;
    *maps = import_result{};
}

int import_write(const import_result& maps, const char* dir, landscape_failure* failure,
                 std::string* names) {
    if (!maps.altitude || !maps.color || !maps.sky) return mapgen_bad_options;
    const import_georeference& g = maps.where;
    std::string world, prj, side;
    std::vector<landscape_side_file> sides;
    if (g.known) {
        for (const double v : g.world) world += number(v) + "\n";
        sides.push_back({"HEIGHTS.PGW", world.data(), world.size()});
        if (g.wkt) {
            prj = std::string(g.wkt) + "\n";
            sides.push_back({"HEIGHTS.PRJ", prj.data(), prj.size()});
        }
    }
    if ((g.known && g.wkt) || g.metres_per_unit > 0) {
        side = gdal_side_file(g);
        sides.push_back({"HEIGHTS.PNG.aux.xml", side.data(), side.size()});
    }
    const landscape_precise precise =
        maps.precise != nullptr ? import_precise_files(*maps.precise) : landscape_precise{};
    const int code = landscape_write_with(dir, {maps.sky_width, maps.sky_height, maps.sky},
                                          {maps.size, maps.size, maps.altitude},
                                          {maps.size, maps.size, maps.color}, maps.palette,
                                          maps.precise != nullptr ? &precise : nullptr,
                                          sides.data(), static_cast<int>(sides.size()), failure);
    if (names) {
        *names = "SKY.PCX, ALTITUDE.PCX, COLOR.PCX";
        if (maps.precise != nullptr && precise_files_available())
            for (const char* name : precise_file_names) *names += std::string(", ") + name;
        for (const landscape_side_file& f : sides)
            if (std::string(f.name) != "HEIGHTS.PNG.aux.xml") *names += std::string(", ") + f.name;
    }
    return code;
}
