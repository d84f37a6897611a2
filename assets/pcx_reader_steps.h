#pragma once
// The steps of pcx_load that work on the open stream, and the allocator that gives the reader
// its two blocks. pcx_load is the only caller in the system; tests call the steps directly.
#include <cstddef>
#include <cstdint>

#include "assets/pcx_stream.h"

// Tests the header in pcx_header, then probes 769 bytes before the end of the file for the
// palette marker 12. Returns 1 when the header is accepted, 0 when rejected (pcx_status set:
// 4 wrong manufacturer/version/encoding, 1 wrong planes/depth, 2 no marker). The stream is back
// at its entry position on return. A file too short for the probe position has no marker.
int pcx_check_header(pcx_stream* stream);

// Expands one run-length encoded line of `length` bytes into `dest`. A run that reaches past the
// end of the line fills the line and drops its remaining copies; nothing is stored outside the
// line. Returns 1 when the line is complete, 0 when the data ended or a read failed first.
int pcx_decode_line(pcx_stream* stream, uint8_t* dest, uint16_t length);

// Where pcx_load requests `pcx_image` and `fbuf`; std::malloc unless a test puts a function of
// its own here (which must return blocks that std::free releases, or null). A request for zero
// bytes never reaches it: it counts as failed.
extern void* (*pcx_allocate)(size_t size);
