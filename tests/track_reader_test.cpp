// The track reader: each format with and without elevations and times (a table per format), and
// the bad tracks (a table of them), every fixture written here in a few lines; a KML network
// link that must not be followed is pointed at a socket of the test's own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "pcx_fixture.h"
#include "track_reader.h"

namespace {

// A point of a fixture: place, and elevation and time where the fixture writes them.
struct fixture_point {
    // Elevation is in metres and can carry half metres: the first point's 1200.5 goes into GPX,
    // KML, GeoJSON and CSV as it stands, while igc() has to round it to a whole number.
    double lat, lon, ele;
    // Kept below 3600, since iso_time() writes only the minutes and seconds and leaves the hour at
    // 10.
    int seconds; // after 2024-05-01T10:00:00Z
};

// The tests edit fixtures by searching for these values as number() prints them, such as "45.103"
// or "<ele>1210</ele>", and they expect the first and last places and the final 12 seconds. A
// change here has to be carried into those searches and expectations.
const std::vector<fixture_point> three_points = {
    {45.1000, 7.2000, 1200.5, 0}, {45.1010, 7.2020, 1210.0, 5}, {45.1030, 7.2050, 1225.0, 12}};
// Three things have to name this same instant: this constant, the date and hour spelled out in
// iso_time(), and the date header and default start in igc(). Expected times are written as this
// plus a point's seconds.
constexpr double may_first_10h = 1714557600.0; // 2024-05-01T10:00:00Z

// Splits the offset into minutes and seconds within the hour from 10:00, so 12 gives
// "2024-05-01T10:00:12Z" and 75 would give "2024-05-01T10:01:15Z".
std::string iso_time(int seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "2024-05-01T10:%02d:%02dZ", seconds / 60, seconds % 60);
    return text;
}

// Seven significant digits keep the fixtures' four decimals exact, and %g drops trailing zeros:
// 45.1010 becomes "45.101" and 1210.0 becomes "1210". Tests that search a fixture for a number
// have to use this short form.
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", v);
    return text;
}

// Bit flags, combined with | and passed as a plain int. A builder looks only at the flags its
// format can express: kml_line() and geojson_coords() ignore with_time.
enum fixture_parts { places = 0, with_ele = 1, with_time = 2 };

// With route set, the points become rtept elements directly under rte, as GPX routes have no
// segments; otherwise they are trkpt elements inside a single trkseg. The name goes in unescaped,
// so it must hold no XML markup characters.
std::string gpx(const std::vector<fixture_point>& points, int parts, bool route = false,
                const std::string& name = "Col ride") {
    std::string s = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
                    "xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
    s += route ? "<rte><name>" + name + "</name>\n" : "<trk><name>" + name + "</name><trkseg>\n";
    for (const fixture_point& p : points) {
        s += std::string(route ? "<rtept" : "<trkpt") + " lat=\"" + number(p.lat) + "\" lon=\"" +
             number(p.lon) + "\">";
        if (parts & with_ele) s += "<ele>" + number(p.ele) + "</ele>";
        if (parts & with_time) s += "<time>" + iso_time(p.seconds) + "</time>";
        s += route ? "</rtept>\n" : "</trkpt>\n";
    }
    return s + (route ? "</rte>" : "</trkseg></trk>") + "</gpx>\n";
}

std::string kml_head() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/"
           "2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\"><Document>\n";
}

// KML writes longitude before latitude, with commas inside a point and white space between points.
// The first point flat is "7.2,45.1 ", and with its altitude "7.2,45.1,1200.5 ".
std::string kml_line(const std::vector<fixture_point>& points, int parts) {
    std::string s = kml_head() + "<Placemark><name>Ridge</name><LineString><coordinates>";
    for (const fixture_point& p : points) {
        s.append(number(p.lon)).append(",").append(number(p.lat));
        if (parts & with_ele) s.append(",").append(number(p.ele));
        s.append(" ");
    }
    return s + "</coordinates></LineString></Placemark></Document></kml>\n";
}

// A gx:Track pairs its times and places by position: the first when belongs to the first gx:coord.
// Both loops must therefore run over the same points in the same order. Inside gx:coord the
// numbers are separated by spaces, not commas.
std::string kml_gx_track(const std::vector<fixture_point>& points) {
    std::string s = kml_head() + "<Placemark><name>Flight</name><gx:Track>\n";
    for (const fixture_point& p : points) s += "<when>" + iso_time(p.seconds) + "</when>\n";
    for (const fixture_point& p : points)
        s += "<gx:coord>" + number(p.lon) + " " + number(p.lat) + " " + number(p.ele) +
             "</gx:coord>\n";
    return s + "</gx:Track></Placemark></Document></kml>\n";
}

// Gives one bracketed list of positions, longitude first: "[[7.2,45.1],[7.202,45.101]]". That is a
// whole LineString; a MultiLineString needs several such lists inside one more pair of brackets,
// which format_cases() adds.
std::string geojson_coords(const std::vector<fixture_point>& points, int parts) {
    std::string s = "[";
    for (size_t i = 0; i < points.size(); ++i) {
        s.append(i ? ",[" : "[").append(number(points[i].lon)).append(",");
        s.append(number(points[i].lat));
        if (parts & with_ele) s.append(",").append(number(points[i].ele));
        s.append("]");
    }
    return s + "]";
}

// The coordinates are pasted in as they stand, so their depth of nesting has to suit the type
// given.
std::string geojson(const std::string& type, const std::string& coordinates) {
    return "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":"
           "{\"name\":\"Lakeside\"},\"geometry\":{\"type\":\"" +
           type + "\",\"coordinates\":" + coordinates + "}}]}\n";
}

// Without the header a reader has only the order of the columns to go by: latitude, longitude,
// then elevation. The bad track with one place repeated also comes from here.
std::string csv(const std::vector<fixture_point>& points, int parts, bool header = true) {
    std::string s;
    if (header) {
        s.append("lat,lon");
        if (parts & with_ele) s.append(",ele");
        if (parts & with_time) s.append(",time");
        s.append("\n");
    }
    for (const fixture_point& p : points) {
        s.append(number(p.lat)).append(",").append(number(p.lon));
        if (parts & with_ele) s.append(",").append(number(p.ele));
        if (parts & with_time) s.append(",").append(iso_time(p.seconds));
        s.append("\n");
    }
    return s;
}

// A B record: degrees and thousandths of minutes, pressure and GNSS altitudes.
std::string igc_fix(int seconds_of_day, double lat, double lon, int pressure, int gnss) {
    // The whole angle is rounded to thousandths of a minute before it is split into degrees and
    // minutes, so a value just under a full degree carries into the degrees instead of printing
    // 60000 minutes. 45.101 gives 2706060, which is 45 degrees and 06060, written "4506060N". The
    // sign is left to the hemisphere letter.
    const int lat_m = static_cast<int>(std::lround(std::fabs(lat) * 60000.0));
    const int lon_m = static_cast<int>(std::lround(std::fabs(lon) * 60000.0));
    char line[64];
    // The columns of a B record are fixed, so each number is padded with zeros to its full width.
    // The A between longitude and altitudes marks a three-dimensional fix.
    std::snprintf(line, sizeof line, "B%02d%02d%02d%02d%05d%c%03d%05d%cA%05d%05d\r\n",
                  seconds_of_day / 3600, seconds_of_day / 60 % 60, seconds_of_day % 60,
                  lat_m / 60000, lat_m % 60000, lat < 0 ? 'S' : 'N', lon_m / 60000, lon_m % 60000,
                  lon < 0 ? 'W' : 'E', pressure, gnss);
    return line;
}

// With gnss set, the pressure altitude is put 20 m below the GNSS one, well beyond the 1 m
// tolerance of the format test, so reading the wrong column fails. Without it, the GNSS column is
// 0 and the true altitude stands in the pressure column. The date header is day, month, year, and
// start is in seconds of the day.
std::string igc(const std::vector<fixture_point>& points, bool gnss = true, int start = 10 * 3600) {
    std::string s = "AXXX001 test logger\r\nHFDTEDATE:010524,01\r\nHFPLTPILOTINCHARGE:Test\r\n";
    for (const fixture_point& p : points) {
        // lround takes halves away from zero, so 1200.5 is written as 1201.
        const int e = static_cast<int>(std::lround(p.ele));
        s += igc_fix(start + p.seconds, p.lat, p.lon, gnss ? e - 20 : e, gnss ? e : 0);
    }
    return s;
}

// One row of the format table: a file to write, then what track_read() must report about it. An
// empty track_name means that the track is expected to come out unnamed, as the CSV and IGC rows
// are.
struct format_case {
    const char* name;
    const char* file;
    std::string content;
    track_format format;
    size_t points;
    bool elevation, time;
    const char* track_name;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it, a
// failure would show the struct as raw bytes.
void PrintTo(const format_case& c, std::ostream* os) {
    *os << c.name;
}

class track_formats : public ::testing::TestWithParam<format_case> {};

TEST_P(track_formats, reads_the_points_in_order) {
    const format_case& c = GetParam();
    temp_dir dir;
    // The content is copied by its full length, not as a C string.
    write_file(c.file, bytes(c.content.begin(), c.content.end()));
    track t;
    char message[256];
    ASSERT_EQ(track_read(c.file, &t, message, sizeof message), track_ok) << message;
    EXPECT_EQ(t.format, c.format);
    // This has to stop the test on a mismatch, because front() and back() below are undefined on
    // an empty vector.
    ASSERT_EQ(t.points.size(), c.points);
    EXPECT_EQ(t.has_elevation, c.elevation);
    EXPECT_EQ(t.has_time, c.time);
    EXPECT_STREQ(t.name, c.track_name);
    // The fixtures' places are three_points (or the first two and last of them), in order.
    EXPECT_NEAR(t.points.front().latitude, 45.1, 1e-6);
    EXPECT_NEAR(t.points.front().longitude, 7.2, 1e-6);
    EXPECT_NEAR(t.points.back().latitude, 45.103, 1e-6);
    EXPECT_NEAR(t.points.back().longitude, 7.205, 1e-6);
    if (c.elevation) {
        // One metre of slack allows for formats that hold whole metres, yet still tells the GNSS
        // altitude of 1225 from the 1205 in the pressure column of the same IGC fix.
        EXPECT_NEAR(t.points.back().elevation, 1225.0, 1.0);
    } else {
        EXPECT_TRUE(std::isnan(t.points.back().elevation));
    }
    if (c.time) {
        // Exact comparison holds here, as whole seconds of this size are represented exactly in a
        // double.
        EXPECT_DOUBLE_EQ(t.points.front().time, may_first_10h);
        EXPECT_DOUBLE_EQ(t.points.back().time, may_first_10h + 12);
    } else {
        EXPECT_TRUE(std::isnan(t.points.front().time));
    }
}

std::vector<format_case> format_cases() {
    const auto& p = three_points;
    // The line is split after its second point, so the second part holds a single point. The
    // reader must join the parts in order and still report three points.
    const std::vector<fixture_point> segment_a(p.begin(), p.begin() + 2),
        segment_b(p.begin() + 2, p.end());
    std::string two_segments = gpx(p, with_ele | with_time);
    // Replacing zero characters is an insertion: the segment is closed and a new one opened just
    // before the third point. If the search text no longer matched, replace() would throw rather
    // than leave the fixture unsplit.
    two_segments.replace(two_segments.find("<trkpt lat=\"45.103"), 0, "</trkseg><trkseg>");
    std::string multi = geojson("MultiLineString", "[" + geojson_coords(segment_a, with_ele) + "," +
                                                       geojson_coords(segment_b, with_ele) + "]");
    std::string crlf_igc = igc(p);
    // The first string of each row becomes part of a test name, so it must be unique and hold only
    // letters, digits and underscores. The rows with .xml and .txt names check that the format is
    // recognised from the content when the extension doesn't tell it.
    return {
        {"gpx_track_with_elevation_and_time", "ride.gpx", gpx(p, with_ele | with_time), track_gpx,
         3, true, true, "Col ride"},
        {"gpx_track_of_places_only", "ride.gpx", gpx(p, places), track_gpx, 3, false, false,
         "Col ride"},
        {"gpx_track_in_two_segments", "ride.gpx", two_segments, track_gpx, 3, true, true,
         "Col ride"},
        {"gpx_route", "plan.gpx", gpx(p, with_ele, true, "Planned"), track_gpx, 3, true, false,
         "Planned"},
        {"gpx_named_otherwise", "ride.xml", gpx(p, with_time), track_gpx, 3, false, true,
         "Col ride"},
        {"kml_line_string_with_altitudes", "ridge.kml", kml_line(p, with_ele), track_kml, 3, true,
         false, "Ridge"},
        {"kml_line_string_flat", "ridge.kml", kml_line(p, places), track_kml, 3, false, false,
         "Ridge"},
        {"kml_gx_track_with_times", "flight.kml", kml_gx_track(p), track_kml, 3, true, true,
         "Flight"},
        {"geojson_line_string", "lake.geojson", geojson("LineString", geojson_coords(p, with_ele)),
         track_geojson, 3, true, false, "Lakeside"},
        {"geojson_line_string_flat", "lake.json", geojson("LineString", geojson_coords(p, places)),
         track_geojson, 3, false, false, "Lakeside"},
        {"geojson_multi_line_string", "lake.geojson", multi, track_geojson, 3, true, false,
         "Lakeside"},
        {"csv_lat_lon", "walk.csv", csv(p, places), track_csv, 3, false, false, ""},
        {"csv_lat_lon_ele_time", "walk.csv", csv(p, with_ele | with_time), track_csv, 3, true, true,
         ""},
        {"csv_without_header", "walk.csv", csv(p, with_ele, false), track_csv, 3, true, false, ""},
        {"csv_other_column_names", "walk.txt",
         "Latitude,Longitude,Altitude\n45.1,7.2,1200\n45.101,7.202,1210\n45.103,7.205,1225\n",
         track_csv, 3, true, false, ""},
        {"igc_gnss_altitude", "flight.igc", igc(p), track_igc, 3, true, true, ""},
        {"igc_pressure_altitude_only", "flight.igc", igc(p, false), track_igc, 3, true, true, ""},
        {"igc_named_otherwise", "log.txt", crlf_igc, track_igc, 3, true, true, ""},
    };
}

INSTANTIATE_TEST_SUITE_P(each, track_formats, ::testing::ValuesIn(format_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The date header here is the short HFDTE form, where igc() writes the longer HFDTEDATE form, so
// the two files read in this test cover both.
TEST(track_values, igc_altitudes_dates_and_midnight) {
    temp_dir dir;
    // GNSS altitude where the logger has one, pressure altitude otherwise; a flight over
    // midnight UTC goes on into the next day.
    std::string log = "AXXX\r\nHFDTE010524\r\n" +
                      igc_fix(23 * 3600 + 59 * 60 + 58, 45.5, -7.25, 980, 1000) +
                      igc_fix(1, -45.5, 7.25, 990, 1010);
    write_file("night.igc", bytes(log.begin(), log.end()));
    track t;
    char message[256];
    ASSERT_EQ(track_read("night.igc", &t, message, sizeof message), track_ok) << message;
    ASSERT_EQ(t.points.size(), 2u);
    // Fourteen hours after 10:00 is midnight, and two seconds less is the first fix at 23:59:58.
    EXPECT_DOUBLE_EQ(t.points[0].time, may_first_10h + 14 * 3600 - 2);
    // The second fix is at 00:00:01. If the date did not move on, the difference would be -86397
    // seconds instead of 3.
    EXPECT_DOUBLE_EQ(t.points[1].time - t.points[0].time, 3.0);
    EXPECT_DOUBLE_EQ(t.points[0].elevation, 1000.0);
    EXPECT_NEAR(t.points[0].longitude, -7.25, 1e-9);
    EXPECT_NEAR(t.points[1].latitude, -45.5, 1e-9);
    // The same track object is read into again, so the check below also shows that the points of
    // the night flight were replaced.
    std::string pressure = igc(three_points, false);
    write_file("pressure.igc", bytes(pressure.begin(), pressure.end()));
    ASSERT_EQ(track_read("pressure.igc", &t, message, sizeof message), track_ok) << message;
    EXPECT_DOUBLE_EQ(t.points[0].elevation, 1201.0); // 1200.5 written as whole metres
}

// Four ways of writing a time in one column: with an offset, with a space and a fraction but no
// zone (taken as UTC), with Z, and as a plain count of seconds. 12:00 at +02:00 is 10:00 UTC, the
// base of all the expected values.
TEST(track_values, times_with_offsets_fractions_and_consecutive_duplicates) {
    temp_dir dir;
    const std::string file = "lat,lon,ele,time\n"
                             "45.1,7.2,100,2024-05-01T12:00:00+02:00\n"
                             "45.1,7.2,100,2024-05-01T12:00:00+02:00\n" // the same point again
                             "45.2,7.3,100,2024-05-01 10:00:01.5\n"
                             "45.2,7.3,100,2024-05-01T10:00:09Z\n" // waited in one place
                             "45.3,7.4,100,1714557620\n";          // seconds since 1970
    write_file("times.csv", bytes(file.begin(), file.end()));
    track t;
    char message[256];
    ASSERT_EQ(track_read("times.csv", &t, message, sizeof message), track_ok) << message;
    // Five rows give four points. The second row repeats both place and time and is dropped; the
    // fourth repeats only the place, and its later time keeps it.
    ASSERT_EQ(t.points.size(), 4u);
    EXPECT_DOUBLE_EQ(t.points[0].time, may_first_10h);
    EXPECT_DOUBLE_EQ(t.points[1].time, may_first_10h + 1.5);
    EXPECT_DOUBLE_EQ(t.points[2].time, may_first_10h + 9);
    EXPECT_DOUBLE_EQ(t.points[3].time, may_first_10h + 20);
}

// A single gap is enough to lose that kind of value for the whole track, while the points
// themselves stay. The elevation is taken from the middle point and the time from the last, so the
// two are judged separately.
TEST(track_values, elevations_or_times_missing_on_some_points_are_dropped) {
    temp_dir dir;
    std::string file = gpx(three_points, with_ele | with_time);
    // The lengths 15 and 33 are those of the searched elements, tags included, so each element
    // goes as a whole and the XML stays well formed.
    file.replace(file.find("<ele>1210</ele>"), 15, "");
    file.replace(file.find("<time>2024-05-01T10:00:12Z</time>"), 33, "");
    write_file("gaps.gpx", bytes(file.begin(), file.end()));
    track t;
    char message[256];
    ASSERT_EQ(track_read("gaps.gpx", &t, message, sizeof message), track_ok) << message;
    EXPECT_FALSE(t.has_elevation);
    EXPECT_FALSE(t.has_time);
    EXPECT_EQ(t.points.size(), 3u);
}

// ---------------------------------------------------------------------------------------------
// Bad tracks: one line, a failure code, and nothing hangs.

struct bad_case {
    const char* name;
    const char* file;
    std::string content;
    int code;
    const char* says;
};

void PrintTo(const bad_case& c, std::ostream* os) {
    *os << c.name;
}

class bad_tracks : public ::testing::TestWithParam<bad_case> {};

// On failure the reader must leave a message without a line break and no points, even where it had
// already met good points before the bad one. The checks are all EXPECT, so a wrong code still
// shows what the message was.
TEST_P(bad_tracks, are_refused_with_one_line) {
    const bad_case& c = GetParam();
    temp_dir dir;
    write_file(c.file, bytes(c.content.begin(), c.content.end()));
    track t;
    char message[256];
    EXPECT_EQ(track_read(c.file, &t, message, sizeof message), c.code) << message;
    EXPECT_NE(std::string(message).find(c.says), std::string::npos) << message;
    EXPECT_EQ(std::string(message).find('\n'), std::string::npos) << message;
    EXPECT_TRUE(t.points.empty());
}

// Each entity from b to j is ten references to the one before it, so j stands for 10^9 copies of
// "lol", about 3 GB once expanded, from a file of under a kilobyte or so. The track itself has two
// good points, which leaves the document type as the only ground for refusal.
std::string billion_laughs() {
    std::string s = "<?xml version=\"1.0\"?>\n<!DOCTYPE gpx [\n<!ENTITY a \"lol\">\n";
    for (int i = 1; i < 10; ++i) {
        s.append("<!ENTITY ").push_back(static_cast<char>('a' + i));
        s.append(" \"");
        for (int k = 0; k < 10; ++k) {
            s.push_back('&');
            s.push_back(static_cast<char>('a' + i - 1));
            s.push_back(';');
        }
        s.append("\">\n");
    }
    return s + "]>\n<gpx version=\"1.1\"><trk><name>&j;</name><trkseg><trkpt lat=\"1\" lon=\"1\"/>"
               "<trkpt lat=\"2\" lon=\"2\"/></trkseg></trk></gpx>\n";
}

std::vector<bad_case> bad_cases() {
    const auto& p = three_points;
    std::vector<fixture_point> one(p.begin(), p.begin() + 1);
    // No times are written for these, so the rows are identical; the message must speak of one
    // place, not of a single point as for the fixture above.
    std::vector<fixture_point> same = {p[0], p[0], p[0]};
    // The seconds run 0, 12, 5, so the third point is the first to step back. The message counts
    // points from 1 and quotes both times.
    std::vector<fixture_point> backwards = {p[0], p[2], p[1]};
    // The first "45.101" in the text is the latitude of the second point, hence "point 2" in the
    // expected message.
    std::string nan_gpx = gpx(p, with_ele);
    nan_gpx.replace(nan_gpx.find("45.101"), 6, "nan");
    std::string nan_ele = gpx(p, with_ele);
    nan_ele.replace(nan_ele.find("1210"), 4, "NaN");
    std::string cut = gpx(p, with_ele);
    // The closing tags after the last elevation take 31 bytes and "</ele>" another 6, so cutting
    // 40 ends the file at "<ele>1", in the middle of a number.
    cut.resize(cut.size() - 40);
    // An XML declaration may stand only at the very start, so the one from kml_line() is cut off
    // and the rest follows the new document type. The entity is declared but not used: the
    // declaration alone must be enough for refusal.
    const std::string external = "<?xml version=\"1.0\"?>\n<!DOCTYPE kml [<!ENTITY secret SYSTEM "
                                 "\"file:///etc/passwd\">]>\n" +
                                 kml_line(p, places).substr(kml_line(p, places).find("<kml"));
    // Points are counted from 1 without the CSV header, while the IGC message counts lines of the
    // file. The binary row gives its length of 16 because the string would otherwise end at its
    // first zero byte.
    return {
        {"empty_file", "empty.gpx", "", track_unreadable, "is empty"},
        {"only_white_space", "blank.csv", "\n\n  \n", track_no_route, "only white space"},
        {"gpx_without_points", "none.gpx", gpx({}, places), track_no_route, "no track or route"},
        {"one_point", "one.gpx", gpx(one, with_ele | with_time), track_no_route, "only one point"},
        {"every_point_at_one_place", "same.csv", csv(same, places), track_no_route,
         "all at one place"},
        {"times_going_backwards", "back.gpx", gpx(backwards, with_time), track_backwards,
         "goes backwards at point 3 (2024-05-01T10:00:05Z after 2024-05-01T10:00:12Z)"},
        {"latitude_not_a_number", "nan.gpx", nan_gpx, track_bad_point,
         "point 2 has a latitude that is not a number"},
        {"elevation_not_a_number", "nan.gpx", nan_ele, track_bad_point,
         "point 2 has a elevation that is not a number"},
        {"csv_latitude_out_of_range", "far.csv", "lat,lon\n45,7\n95,7\n", track_bad_point,
         "latitude of 95, out of range"},
        {"csv_word_for_a_number", "word.csv", "lat,lon\n45,7\nnorth,7\n", track_bad_point,
         "point 2 has a latitude that is not a number"},
        {"csv_time_not_a_time", "time.csv", "lat,lon,time\n45,7,noon\n46,7,later\n",
         track_bad_point, "point 1 has a time that is not a number"},
        {"csv_without_coordinates", "cols.csv", "name,value\na,1\nb,2\n", track_unknown,
         "has no lat and lon columns (its header names: name, value)"},
        {"gpx_cut_short", "cut.gpx", cut, track_unknown, "XML parsing of GPX file failed"},
        {"xml_neither_gpx_nor_kml", "other.xml", "<?xml version=\"1.0\"?><svg></svg>",
         track_unknown, "neither GPX nor KML"},
        {"binary_file", "photo.gpx", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
         track_unknown, "binary file"},
        {"gpx_name_on_something_else", "x.gpx", "hello world\n", track_unknown,
         "is not a GPX file"},
        {"igc_damaged_fix", "bad.igc", "AXXX\r\nB1000004506000N00712000EA0100\r\n", track_unknown,
         "line 2 is not a B record"},
        {"igc_without_fixes", "none.igc", "AXXX\r\nHFDTE010524\r\n", track_no_route,
         "no track points"},
        {"xml_entity_bomb", "bomb.gpx", billion_laughs(), track_refused,
         "document type or entities"},
        {"xml_external_entity", "secret.kml", external, track_refused, "document type"},
        {"kml_network_link_only", "link.kml",
         kml_head() + "<NetworkLink><Link><href>http://127.0.0.1:9/more.kml</href></Link>"
                      "</NetworkLink></Document></kml>\n",
         track_no_route, "network link (which flyover never follows)"},
    };
}

INSTANTIATE_TEST_SUITE_P(each, bad_tracks, ::testing::ValuesIn(bad_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Besides the codes, this pins the order of work: the kind of file and its size must be settled
// before any content is read.
TEST(bad_track_files, not_regular_files_and_sizes_are_refused_before_reading) {
    temp_dir dir;
    track t;
    char message[256];
    // Nothing writes to this FIFO, so a plain blocking open for reading would wait for ever, and
    // the test would hang instead of failing.
    ASSERT_EQ(mkfifo("pipe.gpx", 0600), 0);
    EXPECT_EQ(track_read("pipe.gpx", &t, message, sizeof message), track_unreadable);
    EXPECT_STREQ(message, "is not a regular file (a FIFO)");
    EXPECT_EQ(track_read("missing.gpx", &t, message, sizeof message), track_unreadable);
    EXPECT_STREQ(message, "no such file");
    // A directory counts as unreadable too. The name after it has the prefix by which GDAL turns a
    // file name into a web request; here it must be refused like any other unreadable path.
    EXPECT_EQ(track_read(".", &t, message, sizeof message), track_unreadable);
    EXPECT_EQ(track_read("/vsicurl/http://127.0.0.1:9/a.gpx", &t, message, sizeof message),
              track_unreadable);
    // A file larger than the limit (sparse: no disk used) is refused from its size.
    const int fd = open("huge.csv", O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Extending an empty file this way sets its length without writing data. One byte over is the
    // smallest size that must be refused.
    ASSERT_EQ(ftruncate(fd, track_max_bytes + 1), 0);
    close(fd);
    EXPECT_EQ(track_read("huge.csv", &t, message, sizeof message), track_too_many);
    EXPECT_NE(std::string(message).find("more than the 256 MiB"), std::string::npos) << message;
}

TEST(bad_track_files, more_points_than_the_limit) {
    temp_dir dir;
    std::string rows;
    // A row takes 19 bytes, so 24 for each is enough to avoid regrowing the string. The file stays
    // far below the size limit, which leaves the number of points as the reason for refusal.
    rows.reserve((track_max_points + 1) * 24);
    char line[48];
    // The <= makes one row more than the limit.
    for (size_t i = 0; i <= track_max_points; ++i) {
        // The step equals the last printed decimal, so neighbouring rows differ and none is
        // dropped as a repeat. Over a million rows the values reach only 46 and 8, well within
        // range.
        std::snprintf(line, sizeof line, "%.6f,%.6f\n", 45 + i * 1e-6, 7 + i * 1e-6);
        rows += line;
    }
    write_file("long.csv", bytes(rows.begin(), rows.end()));
    track t;
    char message[256];
    EXPECT_EQ(track_read("long.csv", &t, message, sizeof message), track_too_many);
    EXPECT_NE(std::string(message).find("more than 1000000 points"), std::string::npos) << message;
}

TEST(bad_track_files, a_kml_network_link_is_never_followed) {
    // A listening socket of our own stands for the server the link names.
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(server, 0);
    // The port stays 0, which lets the system choose a free one at bind(); getsockname() then
    // fills in the real number for the link.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // From here the kernel completes connections into the queue by itself, so a visit made during
    // track_read() would still be waiting when accept() is called afterwards.
    ASSERT_EQ(listen(server, 4), 0);
    const std::string url =
        "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/more.kml";
    temp_dir dir;
    // A track beside the link: the track is read, the link left alone.
    std::string file = kml_line(three_points, with_ele);
    // Inserted inside the Document, after the Placemark, so the file stays well formed with both a
    // track and a link.
    file.replace(file.find("</Document>"), 0,
                 "<NetworkLink><Link><href>" + url +
                     "</href><refreshMode>onInterval</refreshMode>"
                     "</Link></NetworkLink>");
    write_file("linked.kml", bytes(file.begin(), file.end()));
    track t;
    char message[256];
    EXPECT_EQ(track_read("linked.kml", &t, message, sizeof message), track_ok) << message;
    EXPECT_EQ(t.points.size(), 3u);
    // The socket is non-blocking, so accept() returns -1 at once when nobody has connected. That
    // is the passing result; a descriptor of 0 or more means that the link was fetched.
    const int visitor = accept(server, nullptr, nullptr);
    EXPECT_LT(visitor, 0) << "the network link was followed";
    if (visitor >= 0) close(visitor);
    close(server);
}

} // namespace
