#pragma once
// Reader for 8-bit, one-plane, run-length encoded PCX files with a 256-colour trailer.
#include <cstdint>

// The result of one successful load.
struct pcx_desc {
    uint16_t width;
    uint16_t height;
    uint8_t* pixels; // width x height bytes, owned by the caller after the load
};

// Result codes of pcx_load.
enum : int {
    pcx_ok = 0,
    pcx_bad_header = 1,
    pcx_no_memory = 2,
    pcx_read_failed = 3,
    pcx_cannot_open = 4, // also when the name is not a regular file (a FIFO, device, directory)
    pcx_too_large = 5,   // pcx_load_bounded: wider or taller than allowed
};

extern uint8_t pcx_header[128]; // header of the most recent file read
extern int pcx_status;          // detailed reason of the most recent failure; 0 at start

// Loads `name` into `desc` and the 768-byte `palette_area` (components shifted to 6 bits).
int pcx_load(const char* name, pcx_desc* desc, uint8_t* palette_area);

// As pcx_load, but an image wider or taller than `max_side` is refused before any memory is
// requested: result pcx_too_large, pcx_status -3; its size is then pcx_header_width() x
// pcx_header_height().
int pcx_load_bounded(const char* name, pcx_desc* desc, uint8_t* palette_area, uint16_t max_side);

// The width and height that pcx_header gives.
uint16_t pcx_header_width();
uint16_t pcx_header_height();
