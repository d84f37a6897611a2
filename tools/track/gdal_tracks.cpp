// GPX, KML, GeoJSON and CSV tracks through GDAL's vector drivers. The file's bytes are given to
// GDAL as a file of its own in memory (/vsimem/), so the driver finds nothing beside it; only
// the one driver of the format may open it; every message GDAL has is kept from the terminal
// and the first one becomes the reason of a failed read.
//
// GPX: the points of its tracks (layer track_points: their ele and time), or else of its
// routes (route_points). KML: LineStrings, alone or in a MultiGeometry (GDAL's KML driver), and
// gx:Track with its <when> times, which that driver does not read: those through GDAL's XML
// parser. GeoJSON: LineString and MultiLineString features, taken to WGS84 when the file names
// another coordinate system. CSV: its lat, lon, ele and time columns by name (several spellings)
// or, without a header, in that order.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_minixml.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include "track_formats.h"

namespace {

const char* const no_siblings[] = {nullptr};

// GDAL's messages while one track is read: the first kept.
struct gdal_messages {
    int count, failures;
    char first[160];
};

void CPL_STDCALL keep_message(CPLErr level, CPLErrorNum, const char* text) {
    auto* m = static_cast<gdal_messages*>(CPLGetErrorHandlerUserData());
    if (!m || level < CE_Warning) return;
    if (level >= CE_Failure && m->failures++ == 0) m->count = 0;
    if (m->count++ == 0) {
        std::snprintf(m->first, sizeof m->first, "%s", text ? text : "");
        char* end = std::strchr(m->first, '\n');
        if (end) *end = '\0';
    }
}

// GDAL set up once: its drivers, and the same settings as the importer's: nothing read from
// beside a file or written beside it, and no network.
void gdal_setup() {
    static std::once_flag once;
    std::call_once(once, [] {
        GDALAllRegister();
        CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
        CPLSetConfigOption("GDAL_DISABLE_READDIR_ON_OPEN", "EMPTY_DIR");
        CPLSetConfigOption("GDAL_GEOREF_SOURCES", "INTERNAL");
        CPLSetConfigOption("CPL_VSIL_CURL_ALLOWED_EXTENSIONS", ".flyover-no-network");
        CPLSetConfigOption("GDAL_HTTP_TIMEOUT", "1");
        CPLSetConfigOption("GDAL_HTTP_MAX_RETRY", "0");
        CPLSetConfigOption("PROJ_NETWORK", "OFF");
        OSRSetPROJEnableNetwork(FALSE);
    });
}

const char* driver_of(track_format f) {
    switch (f) {
    case track_gpx:
        return "GPX";
    case track_kml:
        return "KML";
    case track_geojson:
        return "GeoJSON";
    case track_csv:
        return "CSV";
    case track_igc:
        break;
    }
    return "";
}

const char* extension_of(track_format f) {
    switch (f) {
    case track_gpx:
        return "gpx";
    case track_kml:
        return "kml";
    case track_geojson:
        return "geojson";
    case track_csv:
        return "csv";
    case track_igc:
        break;
    }
    return "txt";
}

void copy_name(raw_track* out, const char* name) {
    if (out->name[0] || !name) return;
    std::snprintf(out->name, sizeof out->name, "%s", name);
    for (char* c = out->name; *c; ++c)
        if (static_cast<unsigned char>(*c) < 0x20) *c = ' ';
}

int too_many(char* message, size_t message_size) {
    std::snprintf(message, message_size, "holds more than %zu points, the most a track may",
                  track_max_points);
    return track_too_many;
}

// Every line of `g` (a LineString, or lines inside a collection), point by point.
bool add_lines(OGRGeometryH g, OGRCoordinateTransformationH to_wgs84, raw_track* out, bool* full) {
    if (!g) return false;
    const OGRwkbGeometryType type = wkbFlatten(OGR_G_GetGeometryType(g));
    if (type == wkbMultiLineString || type == wkbGeometryCollection || type == wkbMultiLineString) {
        bool any = false;
        for (int i = 0; i < OGR_G_GetGeometryCount(g) && !*full; ++i)
            any = add_lines(OGR_G_GetGeometryRef(g, i), to_wgs84, out, full) || any;
        return any;
    }
    if (type != wkbLineString) return false;
    const bool z = OGR_G_CoordinateDimension(g) == 3;
    const int n = OGR_G_GetPointCount(g);
    for (int i = 0; i < n; ++i) {
        double x = OGR_G_GetX(g, i), y = OGR_G_GetY(g, i), e = OGR_G_GetZ(g, i);
        if (to_wgs84 && std::isfinite(x) && std::isfinite(y))
            OCTTransform(to_wgs84, 1, &x, &y, nullptr);
        if (!add_raw_point(out, raw_point{y, x, e, 0, z, false})) {
            *full = true;
            return true;
        }
    }
    return n > 0;
}

int field_index(OGRFeatureDefnH defn, const char* const* names) {
    for (int f = 0; f < OGR_FD_GetFieldCount(defn); ++f) {
        const char* have = OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, f));
        for (const char* const* n = names; *n; ++n)
            if (EQUAL(have, *n)) return f;
    }
    return -1;
}

double time_of_field(OGRFeatureH f, int field, bool* has) {
    int y, mo, d, h, mi, tz;
    float s;
    *has = false;
    if (field < 0 || !OGR_F_IsFieldSetAndNotNull(f, field)) return 0;
    if (!OGR_F_GetFieldAsDateTimeEx(f, field, &y, &mo, &d, &h, &mi, &s, &tz)) return 0;
    *has = true;
    // GDAL's zone flag: 100 is UTC, 100 + n is n quarters of an hour east; 0 and 1 (unknown,
    // local) are taken as UTC.
    const int offset = tz >= 2 ? (tz - 100) * 15 : 0;
    return seconds_of_date(y, mo, d, h, mi, s, offset);
}

int read_gpx(GDALDatasetH ds, raw_track* out, char* message, size_t message_size) {
    static const char* const ele_names[] = {"ele", nullptr};
    static const char* const time_names[] = {"time", nullptr};
    static const char* const name_names[] = {"name", nullptr};
    for (const char* layer_name : {"track_points", "route_points"}) {
        OGRLayerH layer = GDALDatasetGetLayerByName(ds, layer_name);
        if (!layer) continue;
        OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
        const int ele = field_index(defn, ele_names), time = field_index(defn, time_names);
        OGR_L_ResetReading(layer);
        OGRFeatureH f;
        while ((f = OGR_L_GetNextFeature(layer)) != nullptr) {
            OGRGeometryH g = OGR_F_GetGeometryRef(f);
            raw_point p{NAN, NAN, NAN, NAN, false, false};
            if (g && wkbFlatten(OGR_G_GetGeometryType(g)) == wkbPoint) {
                p.longitude = OGR_G_GetX(g, 0);
                p.latitude = OGR_G_GetY(g, 0);
            }
            if (ele >= 0 && OGR_F_IsFieldSetAndNotNull(f, ele)) {
                p.elevation = OGR_F_GetFieldAsDouble(f, ele);
                p.has_elevation = true;
            }
            p.time = time_of_field(f, time, &p.has_time);
            OGR_F_Destroy(f);
            if (!add_raw_point(out, p)) return too_many(message, message_size);
        }
        if (!out->points.empty()) {
            // The name of the first track (or route).
            OGRLayerH lines =
                GDALDatasetGetLayerByName(ds, layer_name[0] == 't' ? "tracks" : "routes");
            if (lines) {
                OGR_L_ResetReading(lines);
                OGRFeatureH first = OGR_L_GetNextFeature(lines);
                if (first) {
                    const int nf = field_index(OGR_L_GetLayerDefn(lines), name_names);
                    if (nf >= 0 && OGR_F_IsFieldSetAndNotNull(first, nf))
                        copy_name(out, OGR_F_GetFieldAsString(first, nf));
                    OGR_F_Destroy(first);
                }
            }
            return track_ok;
        }
    }
    return track_ok;
}

// LineStrings (KML, GeoJSON) of every layer's features, in the file's order.
int read_lines(GDALDatasetH ds, raw_track* out, char* message, size_t message_size) {
    static const char* const name_names[] = {"name", "Name", "title", nullptr};
    for (int l = 0; l < GDALDatasetGetLayerCount(ds); ++l) {
        OGRLayerH layer = GDALDatasetGetLayer(ds, l);
        OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(layer);
        OGRCoordinateTransformationH to_wgs84 = nullptr;
        OGRSpatialReferenceH wgs84 = nullptr;
        if (srs) {
            wgs84 = OSRNewSpatialReference(nullptr);
            OSRSetWellKnownGeogCS(wgs84, "WGS84");
            OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
            if (!OSRIsSame(srs, wgs84)) to_wgs84 = OCTNewCoordinateTransformation(srs, wgs84);
        }
        const int name_field = field_index(OGR_L_GetLayerDefn(layer), name_names);
        OGR_L_ResetReading(layer);
        OGRFeatureH f;
        bool full = false;
        while (!full && (f = OGR_L_GetNextFeature(layer)) != nullptr) {
            if (add_lines(OGR_F_GetGeometryRef(f), to_wgs84, out, &full) && name_field >= 0 &&
                OGR_F_IsFieldSetAndNotNull(f, name_field))
                copy_name(out, OGR_F_GetFieldAsString(f, name_field));
            OGR_F_Destroy(f);
        }
        if (to_wgs84) OCTDestroyCoordinateTransformation(to_wgs84);
        if (wgs84) OSRDestroySpatialReference(wgs84);
        if (full) return too_many(message, message_size);
    }
    return track_ok;
}

// A KML element's name without its namespace prefix.
const char* local_name(const CPLXMLNode* n) {
    const char* colon = std::strrchr(n->pszValue, ':');
    return colon ? colon + 1 : n->pszValue;
}

const char* text_of(const CPLXMLNode* n) {
    for (const CPLXMLNode* c = n->psChild; c; c = c->psNext)
        if (c->eType == CXT_Text) return c->pszValue;
    return "";
}

// gx:Track elements anywhere under `n`: their <when> times paired in order with their
// <gx:coord> places ("lon lat alt"). A track whose counts differ keeps its places without times.
int add_gx_tracks(const CPLXMLNode* n, raw_track* out, char* message, size_t message_size,
                  const char* placemark_name) {
    for (const CPLXMLNode* c = n; c; c = c->psNext) {
        if (c->eType != CXT_Element) continue;
        const char* local = local_name(c);
        if (std::strcmp(local, "NetworkLink") == 0) {
            out->network_link = true;
            continue;
        }
        const char* name = placemark_name;
        if (std::strcmp(local, "Placemark") == 0) {
            for (const CPLXMLNode* k = c->psChild; k; k = k->psNext)
                if (k->eType == CXT_Element && std::strcmp(local_name(k), "name") == 0)
                    name = text_of(k);
        }
        if (std::strcmp(local, "Track") == 0) {
            int whens = 0, coords = 0;
            for (const CPLXMLNode* k = c->psChild; k; k = k->psNext) {
                if (k->eType != CXT_Element) continue;
                whens += std::strcmp(local_name(k), "when") == 0;
                coords += std::strcmp(local_name(k), "coord") == 0;
            }
            const bool timed = whens == coords;
            const CPLXMLNode* when = c->psChild;
            for (const CPLXMLNode* k = c->psChild; k; k = k->psNext) {
                if (k->eType != CXT_Element || std::strcmp(local_name(k), "coord") != 0) continue;
                raw_point p{NAN, NAN, NAN, NAN, false, false};
                const char* t = text_of(k);
                char* end = nullptr;
                p.longitude = CPLStrtod(t, &end);
                if (end != t) {
                    t = end;
                    p.latitude = CPLStrtod(t, &end);
                }
                if (end != t) {
                    t = end;
                    p.elevation = CPLStrtod(t, &end);
                    p.has_elevation = end != t;
                }
                if (timed) {
                    while (when && (when->eType != CXT_Element ||
                                    std::strcmp(local_name(when), "when") != 0))
                        when = when->psNext;
                    if (when) {
                        p.has_time = parse_track_time(text_of(when), &p.time);
                        when = when->psNext;
                    }
                }
                if (!add_raw_point(out, p)) return too_many(message, message_size);
            }
            if (coords > 0) copy_name(out, name);
            continue;
        }
        const int r = add_gx_tracks(c->psChild, out, message, message_size, name);
        if (r != track_ok) return r;
    }
    return track_ok;
}

// An X, Y, Z and time field of a CSV file, by name or (without a header) by place.
struct csv_columns {
    int lat, lon, ele, time;
};

csv_columns csv_columns_of(OGRFeatureDefnH defn) {
    static const char* const lat[] = {"lat", "latitude", "y", nullptr};
    static const char* const lon[] = {"lon", "lng", "long", "longitude", "x", nullptr};
    static const char* const ele[] = {"ele",    "elevation", "alt",  "altitude",
                                      "height", "z",         nullptr};
    static const char* const time[] = {"time", "timestamp", "datetime", "date_time", "t", nullptr};
    csv_columns c{field_index(defn, lat), field_index(defn, lon), field_index(defn, ele),
                  field_index(defn, time)};
    const int n = OGR_FD_GetFieldCount(defn);
    if (c.lat < 0 && c.lon < 0 && n >= 2 &&
        EQUAL(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, 0)), "field_1"))
        c = csv_columns{0, 1, n >= 3 ? 2 : -1, n >= 4 ? 3 : -1};
    return c;
}

bool csv_number(const char* text, double* out) {
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    if (!*text) return false;
    char* end = nullptr;
    *out = CPLStrtod(text, &end);
    while (end && std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (end == text || (end && *end)) *out = NAN; // there, but not a number
    return true;
}

int read_csv(GDALDatasetH ds, raw_track* out, char* message, size_t message_size) {
    OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
    if (!layer) return track_ok;
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    const csv_columns c = csv_columns_of(defn);
    if (c.lat < 0 || c.lon < 0) {
        std::string names;
        for (int f = 0; f < OGR_FD_GetFieldCount(defn) && f < 8; ++f) {
            names += f ? ", " : "";
            names += OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, f));
        }
        std::snprintf(message, message_size,
                      "has no lat and lon columns (its header names: %s); a CSV track has "
                      "lat, lon[, ele][, time]",
                      names.c_str());
        return track_unknown;
    }
    OGR_L_ResetReading(layer);
    OGRFeatureH f;
    while ((f = OGR_L_GetNextFeature(layer)) != nullptr) {
        raw_point p{NAN, NAN, NAN, NAN, false, false};
        const char* lat = OGR_F_GetFieldAsString(f, c.lat);
        const char* lon = OGR_F_GetFieldAsString(f, c.lon);
        const bool has_lat = csv_number(lat, &p.latitude), has_lon = csv_number(lon, &p.longitude);
        if (!has_lat && !has_lon) { // an empty row
            OGR_F_Destroy(f);
            continue;
        }
        if (c.ele >= 0)
            p.has_elevation = csv_number(OGR_F_GetFieldAsString(f, c.ele), &p.elevation);
        if (c.time >= 0) {
            const char* t = OGR_F_GetFieldAsString(f, c.time);
            p.has_time = *t && parse_track_time(t, &p.time);
            if (*t && !p.has_time) {
                p.has_time = true;
                p.time = NAN;
            }
        }
        OGR_F_Destroy(f);
        if (!add_raw_point(out, p)) return too_many(message, message_size);
    }
    return track_ok;
}

} // namespace

int read_with_gdal(track_format format, const char* bytes, size_t size, raw_track* out,
                   char* message, size_t message_size) {
    gdal_setup();
    static int serial = 0;
    char path[96];
    std::snprintf(path, sizeof path, "/vsimem/flyover-track-%d/track.%s", ++serial,
                  extension_of(format));
    gdal_messages said{0, 0, ""};
    CPLPushErrorHandlerEx(keep_message, &said);
    // GDAL reads the caller's bytes in place (it does not own or change them).
    VSILFILE* file = VSIFileFromMemBuffer(path, reinterpret_cast<GByte*>(const_cast<char*>(bytes)),
                                          static_cast<vsi_l_offset>(size), FALSE);
    if (file) VSIFCloseL(file);
    const char* drivers[] = {driver_of(format), nullptr};
    const char* csv_options[] = {"HEADERS=AUTO", "AUTODETECT_TYPE=NO", "KEEP_GEOM_COLUMNS=YES",
                                 nullptr};
    GDALDatasetH ds = file ? GDALOpenEx(path, GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers,
                                        format == track_csv ? csv_options : nullptr, no_siblings)
                           : nullptr;
    int result = track_ok;
    if (!ds) {
        std::snprintf(message, message_size, "is not a %s file that GDAL can read%s%s%s",
                      track_format_name(format), said.first[0] ? " (" : "", said.first,
                      said.first[0] ? ")" : "");
        result = track_unknown;
    } else {
        switch (format) {
        case track_gpx:
            result = read_gpx(ds, out, message, message_size);
            break;
        case track_csv:
            result = read_csv(ds, out, message, message_size);
            break;
        case track_kml: {
            // gx:Track first (it has times; GDAL's KML driver reads none of it, so GDAL's XML
            // parser does), LineStrings when the file has none.
            CPLXMLNode* root =
                memmem(bytes, size, "Track>", 6) != nullptr ? CPLParseXMLString(bytes) : nullptr;
            if (root) {
                result = add_gx_tracks(root, out, message, message_size, nullptr);
                CPLDestroyXMLNode(root);
            }
            if (result == track_ok && out->points.empty())
                result = read_lines(ds, out, message, message_size);
            break;
        }
        case track_geojson:
        case track_igc:
            result = read_lines(ds, out, message, message_size);
            break;
        }
        GDALClose(ds);
        // An error while the features were read (a file cut short, broken XML) fails the read;
        // a mere warning only when nothing could be read.
        if (result == track_ok && (said.failures > 0 || (said.count > 0 && out->points.empty()))) {
            std::snprintf(message, message_size, "is a damaged %s file (%s)",
                          track_format_name(format), said.first);
            result = track_unknown;
        }
    }
    VSIUnlink(path);
    CPLPopErrorHandler();
    return result;
}
