#include "tour/frame_encoder.h"

#include <new>

namespace {

void encode_loop(frame_encoder* e) {
    for (;;) {
        int64_t next;
        {
            std::unique_lock<std::mutex> hold(e->lock);
            e->changed.wait(hold, [e] { return e->encoded < e->drawn || e->stopping; });
            if (e->encoded >= e->drawn) return; // stopping, and nothing left
            next = e->encoded;
        }
        std::string why;
        const int r = video_add_rgb_picture(e->writer, e->buffers[next % 2].data(), e->width, &why);
        std::lock_guard<std::mutex> hold(e->lock);
        if (r != 0 && !e->failed) {
            e->failed = true;
            e->reason = why;
        }
        ++e->encoded;
        e->changed.notify_all();
        if (e->failed) return;
    }
}

} // namespace

int encoder_start(frame_encoder* e, video_writer* writer, int32_t width, int32_t height) {
    e->writer = writer;
    e->width = width;
    e->height = height;
    e->drawn = e->encoded = 0;
    e->stopping = e->failed = false;
    try {
        for (std::vector<uint32_t>& b : e->buffers)
            b.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
        e->thread = std::thread(encode_loop, e);
    } catch (const std::exception&) {
        return 1;
    }
    return 0;
}

uint32_t* encoder_next_buffer(frame_encoder* e) {
    std::unique_lock<std::mutex> hold(e->lock);
    // The buffer drawn two frames ago must be encoded first.
    e->changed.wait(hold, [e] { return e->failed || e->drawn - e->encoded < 2; });
    if (e->failed) return nullptr;
    return e->buffers[e->drawn % 2].data();
}

void encoder_submit(frame_encoder* e) {
    std::lock_guard<std::mutex> hold(e->lock);
    ++e->drawn;
    e->changed.notify_all();
}

int encoder_stop(frame_encoder* e, std::string* reason) {
    {
        std::lock_guard<std::mutex> hold(e->lock);
        e->stopping = true;
        e->changed.notify_all();
    }
    if (e->thread.joinable()) e->thread.join();
    if (e->failed) {
        *reason = e->reason;
        return 1;
    }
    return 0;
}
