#pragma once
// Writer for the PCX files the reader takes: 8-bit, one plane, version 5, run-length encoded.
#include <cstdint>
#include <cstdio>

// Writes `width` x `height` pixels (row-major) and a 768-byte palette of 8-bit components
// to `name`. Returns 0 on success, non-zero when the file could not be written whole.
int pcx_save(const char* name, int width, int height, const uint8_t* pixels,
             const uint8_t* palette_rgb8);

// The same picture written to an open stream (the temporary file of a safe_file, say).
// Returns 0, or an errno value: EINVAL for arguments out of range (nothing written), ENOMEM when
// the line buffer cannot be had, or the error of the write that failed.
int pcx_write_stream(std::FILE* file, int width, int height, const uint8_t* pixels,
                     const uint8_t* palette_rgb8);
