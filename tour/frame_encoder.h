#pragma once
// The tour's frames encoded on a thread of their own, while the next frames are drawn: picture
// buffers taken in turn, the encoder given them in the order they were drawn (so the video is
// the same as one encoded on the drawing thread), and its first failure kept. For H.264 and VP9
// the buffers hold the frames in 4:2:0 YUV, converted by the drawing side (frame_yuv.h), so that
// the encoder's thread only hands them on; for FFV1 the RGB frame itself.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tour/frame_yuv.h"
#include "video/video_export.h"

// Buffers in turn: with YUV, three (a frame may wait while the encoder takes a slower one).
inline constexpr int32_t encoder_slots = 3;

struct frame_encoder {
    video_writer* writer = nullptr;
    int32_t width = 0, height = 0;
    bool yuv = false;                           // the buffers hold YUV (else RGB words)
    int32_t slots = 2;                          // buffers in use
    std::vector<uint32_t> rgb[encoder_slots];   // RGB: width x height words, pitch = width
    std::vector<uint8_t> planes[encoder_slots]; // YUV: luma then both chroma planes
    int32_t chroma_width = 0, chroma_height = 0;
    std::thread thread;
    std::mutex lock;
    std::condition_variable changed;
    int64_t drawn = 0;   // buffers handed over so far
    int64_t encoded = 0; // buffers the encoder is done with
    bool stopping = false;
    bool failed = false;
    std::string reason; // the first failure
};

// Starts the thread for `writer` (pictures of width x height). Returns 0, or 1 when the thread
// or the buffers cannot be made.
int encoder_start(frame_encoder* e, video_writer* writer, int32_t width, int32_t height);

// An RGB encoder's buffer to draw the next frame into (width x height, pitch = width), once the
// encoder is done with it; null when the encoder has failed.
uint32_t* encoder_next_buffer(frame_encoder* e);

// A YUV encoder's planes for the next frame, once the encoder is done with them; false when the
// encoder has failed.
bool encoder_next_planes(frame_encoder* e, yuv_planes* out);

// The buffer of encoder_next_buffer or encoder_next_planes is filled: the encoder takes it.
void encoder_submit(frame_encoder* e);

// Waits until every buffer handed over is encoded (or the encoder failed), and ends the thread.
// Returns 0, or 1 with the first failure in `reason`. The writer is the caller's again.
int encoder_stop(frame_encoder* e, std::string* reason);
