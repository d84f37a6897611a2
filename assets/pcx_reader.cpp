// Reads one 8-bit, one-plane, run-length encoded PCX file with a 256-colour trailer.
//
// File layout: a 128-byte header; the pixel data, one run-length encoded line after the other,
// each line expanding to exactly `bytes per line` bytes; the 769-byte trailer at the very end
// of the file: marker 12, then 256 entries of red, green and blue, 8 bits each.
#include "assets/pcx_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/pcx_reader_steps.h"
#include "assets/pcx_stream.h"

namespace {

void* heap_allocate(size_t size) {
    return std::malloc(size);
}

constexpr size_t header_size = 128;
constexpr size_t fbuf_size = 4096;
constexpr long trailer_size = 769; // marker byte and 768 palette bytes
constexpr long palette_size = 768;
constexpr int palette_marker = 12;
constexpr uint8_t run_flags = 0xC0; // both top bits set: a run
constexpr uint8_t run_count_mask = 0x3F;

// Offsets in the header.
constexpr size_t manufacturer_at = 0;
constexpr size_t version_at = 1;
constexpr size_t encoding_at = 2;
constexpr size_t bits_per_pixel_at = 3;
constexpr size_t ymin_at = 6;
constexpr size_t ymax_at = 10;
constexpr size_t planes_at = 65;
constexpr size_t bytes_per_line_at = 66;

uint16_t header_word(size_t offset) {
    return static_cast<uint16_t>(pcx_header[offset] | (pcx_header[offset + 1] << 8));
}

// A request for zero bytes counts as failed.
uint8_t* request(size_t size) {
    if (size == 0) return nullptr;
    return static_cast<uint8_t*>(pcx_allocate(size));
}

} // namespace

uint8_t pcx_header[128];
int pcx_status = 0;
void* (*pcx_allocate)(size_t size) = heap_allocate;

int pcx_check_header(pcx_stream* stream) {
    if (pcx_header[manufacturer_at] != 10 || pcx_header[version_at] != 5 ||
        pcx_header[encoding_at] != 1) {
        pcx_status = 4;
        return 0;
    }
    if (pcx_header[planes_at] != 1 || pcx_header[bits_per_pixel_at] != 8) {
        pcx_status = 1;
        return 0;
    }
    // Probe for the trailer's marker. In a file shorter than the trailer the probe position
    // lies before the start of the file: the seek fails and the read gives end of data.
    const long entry = pcx_stream_tell(stream);
    pcx_stream_seek(stream, -trailer_size, pcx_seek_from::end);
    const int marker = pcx_stream_read_byte(stream);
    pcx_stream_seek(stream, entry, pcx_seek_from::start);
    if (marker == palette_marker) return 1;
    pcx_status = 2;
    return 0;
}

int pcx_decode_line(pcx_stream* stream, uint8_t* dest, uint16_t length) {
    size_t produced = 0;
    while (produced < length) {
        const int byte = pcx_stream_read_byte(stream);
        if (byte == pcx_stream_end) return 0;
        if ((byte & run_flags) == run_flags) {
            size_t count = static_cast<size_t>(byte & run_count_mask);
            const int value = pcx_stream_read_byte(stream);
            if (value == pcx_stream_end) return 0;
            // A run that reaches past the end of the line ends it; the rest is dropped.
            if (count > length - produced) count = length - produced;
            std::memset(dest + produced, value, count);
            produced += count;
        } else {
            dest[produced] = static_cast<uint8_t>(byte);
            produced += 1;
        }
    }
    return 1;
}

uint16_t pcx_header_width() {
    return header_word(bytes_per_line_at);
}

uint16_t pcx_header_height() {
    return static_cast<uint16_t>(header_word(ymax_at) - header_word(ymin_at) + 1);
}

int pcx_load(const char* name, pcx_desc* desc, uint8_t* palette_area) {
    return pcx_load_bounded(name, desc, palette_area, 65535);
}

int pcx_load_bounded(const char* name, pcx_desc* desc, uint8_t* palette_area, uint16_t max_side) {
    pcx_stream stream;
    if (!pcx_stream_open(&stream, name)) {
        pcx_status = -1;
        return pcx_cannot_open;
    }
    if (pcx_stream_read(&stream, pcx_header, header_size, 1) != 1) {
        pcx_status = -2;
        pcx_stream_close(&stream);
        return pcx_read_failed;
    }
    if (!pcx_check_header(&stream)) {
        pcx_stream_close(&stream);
        return pcx_bad_header;
    }

    const uint16_t width = pcx_header_width();
    const uint16_t height = pcx_header_height();
    if (width > max_side || height > max_side) {
        pcx_status = -3;
        pcx_stream_close(&stream);
        return pcx_too_large;
    }

    // Both blocks are requested, in this order, whatever the first request yields.
    uint8_t* const pcx_image = request(static_cast<size_t>(width) * height);
    uint8_t* const fbuf = request(fbuf_size);
    if (pcx_image == nullptr || fbuf == nullptr) {
        if (fbuf == nullptr) std::printf("fbuf failed\n");
        if (pcx_image == nullptr) {
            std::printf("pcx_image failed\n");
            std::printf("WT:%u HT:%u\n", static_cast<unsigned>(width),
                        static_cast<unsigned>(height));
        }
        pcx_status = -4;
        pcx_stream_close(&stream);
        std::free(fbuf);
        std::free(pcx_image);
        return pcx_no_memory;
    }

    pcx_stream_set_buffer(&stream, fbuf, fbuf_size);
    for (size_t row = 0; row < height; ++row) {
        if (!pcx_decode_line(&stream, pcx_image + row * width, width)) {
            pcx_status = -5;
            pcx_stream_close(&stream);
            std::free(fbuf);
            std::free(pcx_image);
            return pcx_read_failed;
        }
    }

    // The palette is taken from the end of the file, wherever the pixel data ended.
    pcx_stream_seek(&stream, -palette_size, pcx_seek_from::end);
    pcx_stream_read(&stream, palette_area, 3, 256);
    if (pcx_stream_error(&stream)) {
        pcx_status = -5;
        pcx_stream_close(&stream);
        std::free(fbuf);
        std::free(pcx_image);
        return pcx_read_failed;
    }

    pcx_stream_close(&stream);
    std::free(fbuf);
    desc->width = width;
    desc->height = height;
    desc->pixels = pcx_image;
    for (size_t i = 0; i < palette_size; ++i)
        palette_area[i] = static_cast<uint8_t>(palette_area[i] >> 2);
    return pcx_ok;
}
