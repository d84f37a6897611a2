#pragma once
// The tour's frames encoded on a thread of their own, while the next frame is drawn: two
// picture buffers taken in turn, the encoder given them in the order they were drawn (so the
// video is the same as one encoded on the drawing thread), and its first failure kept.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "video/video_export.h"

struct frame_encoder {
    video_writer* writer = nullptr;
    int32_t width = 0, height = 0;
    std::vector<uint32_t> buffers[2];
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

// The buffer to draw the next frame into (width x height, pitch = width), once the encoder is
// done with it; null when the encoder has failed.
uint32_t* encoder_next_buffer(frame_encoder* e);

// The buffer of encoder_next_buffer is drawn: the encoder takes it.
void encoder_submit(frame_encoder* e);

// Waits until every buffer handed over is encoded (or the encoder failed), and ends the thread.
// Returns 0, or 1 with the first failure in `reason`. The writer is the caller's again.
int encoder_stop(frame_encoder* e, std::string* reason);
