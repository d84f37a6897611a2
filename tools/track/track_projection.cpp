// Points to a map's system through OSR, in the traditional GIS order (x east, y north) on both
// sides, whatever order the systems' definitions give their axes.
#include "track_projection.h"

#include <cmath>
#include <cstdio>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <ogr_srs_api.h>

// Builds WGS84 and the map's system, then a transformation between them, and takes the points
// through it one at a time. Each stage runs only when those before it succeeded, and all paths
// meet at one clean-up. On failure `xy` may hold old or partly filled values, so the result must
// be looked at first.
int track_project(const track& t, const char* wkt, std::vector<double>* xy, char* message,
                  size_t message_size) {
    // GDAL's own error output is silenced, as the reason goes to the caller in `message`. This
    // push needs the pop at the end, so no path may return early.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLSetConfigOption("PROJ_NETWORK", "OFF");
    OSRSetPROJEnableNetwork(FALSE);
    OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
    OGRSpatialReferenceH map = OSRNewSpatialReference(nullptr);
    OSRSetWellKnownGeogCS(wgs84, "WGS84");
    OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
    int result = 0;
    OGRCoordinateTransformationH to_map = nullptr;
    if (OSRSetFromUserInput(map, wkt) != OGRERR_NONE) {
        std::snprintf(message, message_size, "names no coordinate system GDAL knows");
        result = 1;
    } else {
        OSRSetAxisMappingStrategy(map, OAMS_TRADITIONAL_GIS_ORDER);
        to_map = OCTNewCoordinateTransformation(wgs84, map);
        if (!to_map) {
            std::snprintf(message, message_size,
                          "names a coordinate system GDAL cannot take WGS84 places to");
            result = 1;
        }
    }
    if (result == 0) {
        xy->resize(2 * t.points.size());
        for (size_t i = 0; i < t.points.size(); ++i) {
            // OCTTransform works in place, so it gets copies, x the longitude and y the latitude,
            // as the axis order set above wants. One point per call lets the message name the
            // point that failed.
            double x = t.points[i].longitude, y = t.points[i].latitude;
            if (!OCTTransform(to_map, 1, &x, &y, nullptr) || !std::isfinite(x) ||
                !std::isfinite(y)) {
                std::snprintf(message, message_size,
                              "cannot take point %zu (%.6f, %.6f) into the landscape's system",
                              i + 1, t.points[i].latitude, t.points[i].longitude);
                result = 1;
                break;
            }
            (*xy)[2 * i] = x;
            (*xy)[2 * i + 1] = y;
        }
    }
    if (to_map) OCTDestroyCoordinateTransformation(to_map);
    OSRDestroySpatialReference(map);
    OSRDestroySpatialReference(wgs84);
    CPLPopErrorHandler();
    return result;
}
