#pragma once
// The viewer's three files, "SKY.PCX", "ALTITUDE.PCX" and "COLOR.PCX", written into a folder as
// one set, for every tool that makes landscapes (flyover-mapgen, flyover-import), with the
// full-precision PNG files beside them where the tool has them (precise_files.h).
//
// All or nothing: after any failure, and after SIGINT, SIGTERM or SIGHUP once
// signal_cleanup_install (files/safe_file.h) has run, the folder holds either the complete old set
// or the complete new set, and no temporary file. A target that is a directory, device or FIFO
// is refused before anything is written. Folders that the call made are removed again when it
// fails.
#include <cstddef>
#include <cstdint>
#include <string>

struct landscape_picture {
    int width;
    int height;
    const uint8_t* pixels; // width x height palette indices, row-major
};

// Failure codes of landscape_write (0 = written); flyover-mapgen's codes of the same names
// (mapgen.h) are these.
enum {
    landscape_written = 0,
    landscape_no_directory = 3, // the output directory could not be made
    landscape_write_failed = 4, // a file could not be written whole (the old files are kept)
};

struct landscape_failure {
    int code;         // landscape_no_directory or landscape_write_failed
    int reason;       // the failure code of files/safe_file.h (an errno value, mostly)
    std::string path; // the folder or file that failed
};

struct landscape_precise;

// Writes the three pictures with the one palette (768 bytes, 8-bit components) into `dir`,
// made with its missing parents first, and removes the side files (below) of an older
// landscape. Returns landscape_written, or a failure code above with
// the details in `failure` (when not null).
int landscape_write(const char* dir, const landscape_picture& sky,
                    const landscape_picture& altitude, const landscape_picture& color,
                    const uint8_t* palette_rgb8, landscape_failure* failure);

// The same, and, where `precise` is given and the build writes them, the full-precision files
// of precise_files.h in the same set: "HEIGHTS.PNG", "GROUND.PNG" and "SKY.PNG" come and go with
// the PCX files, all six or none. The PCX files are the same bytes either way.
int landscape_write_set(const char* dir, const landscape_picture& sky,
                        const landscape_picture& altitude, const landscape_picture& color,
                        const uint8_t* palette_rgb8, const landscape_precise* precise,
                        landscape_failure* failure);

// Files beside the pictures that describe them, written by the tools that know them (the
// georeference of an imported landscape): text of `size` bytes under `name`, one of
// landscape_side_names.
struct landscape_side_file {
    const char* name;
    const char* text;
    size_t size;
};
inline constexpr int landscape_side_count = 3;
inline constexpr const char* landscape_side_names[landscape_side_count] = {
    "HEIGHTS.PGW", "HEIGHTS.PRJ", "HEIGHTS.PNG.aux.xml"};

// landscape_write_set with side files: they are written in the same set, and every file of
// landscape_side_names not given is removed with the commit (no signal comes between), so that
// none is left from an older landscape. landscape_write and landscape_write_set give none.
int landscape_write_with(const char* dir, const landscape_picture& sky,
                         const landscape_picture& altitude, const landscape_picture& color,
                         const uint8_t* palette_rgb8, const landscape_precise* precise,
                         const landscape_side_file* sides, int side_count,
                         landscape_failure* failure);

// One line (no newline) for a failure: `cannot write "maps/COLOR.PCX": Is a directory`.
std::string landscape_failure_message(const landscape_failure& failure);
