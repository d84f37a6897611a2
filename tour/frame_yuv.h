#pragma once
// The tour's frames in 4:2:0 YUV for the H.264 and VP9 encoders, made on the drawing side in
// bands of row pairs at once (so the encoder's thread only hands them on): BT.709, limited range
// (as the video's header says), each chroma sample from the mean of its 2 x 2 pixels, integers
// only, the same bytes whatever the bands.
#include <cstdint>

// A picture's three planes: luma width x height, each chroma plane (width + 1) / 2 by
// (height + 1) / 2, rows `stride` bytes apart (chroma: chroma_stride).
struct yuv_planes {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    int32_t stride, chroma_stride;
};

// Rows 2 x pair0 .. 2 x pair1 - 1 (clipped to `height`) of a frame of 0x00RRGGBB words, `pitch`
// words apart, into `out`.
void frame_to_yuv420(const uint32_t* pixels, int32_t pitch, int32_t width, int32_t height,
                     int32_t pair0, int32_t pair1, const yuv_planes& out);
