#pragma once
// The viewer's three files, "SKY.PCX", "ALTITUDE.PCX" and "COLOR.PCX", written into a folder as
// one set, for every tool that makes landscapes (flyover-mapgen, flyover-import).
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

struct landscape_failure {
    int code;         // mapgen_no_directory or mapgen_write_failed (mapgen.h)
    int reason;       // the failure code of files/safe_file.h (an errno value, mostly)
    std::string path; // the folder or file that failed
};

// Writes the three pictures with the one palette (768 bytes, 8-bit components) into `dir`,
// made with its missing parents first, and removes the side files (below) of an older
// landscape. Returns 0 (mapgen_ok), or a failure code of mapgen.h
// with the details in `failure` (when not null).
int landscape_write(const char* dir, const landscape_picture& sky,
                    const landscape_picture& altitude, const landscape_picture& color,
                    const uint8_t* palette_rgb8, landscape_failure* failure);

// Files beside the pictures that describe them, written by the tools that know them (the
// georeference of an imported landscape): text of `size` bytes under `name`, one of
// landscape_side_names.
struct landscape_side_file {
    const char* name;
    const char* text;
    size_t size;
};
inline constexpr const char* landscape_side_names[] = {"HEIGHTS.PGW", "HEIGHTS.PRJ",
                                                       "HEIGHTS.PNG.aux.xml"};

// landscape_write with side files: they are written with the pictures in the same set, and
// every file of landscape_side_names that is not given is removed with the commit, so that none
// is left from an older landscape (landscape_write gives none).
int landscape_write_with(const char* dir, const landscape_picture& sky,
                         const landscape_picture& altitude, const landscape_picture& color,
                         const uint8_t* palette_rgb8, const landscape_side_file* sides,
                         int side_count, landscape_failure* failure);

// One line (no newline) for a failure: `cannot write "maps/COLOR.PCX": Is a directory`.
std::string landscape_failure_message(const landscape_failure& failure);
