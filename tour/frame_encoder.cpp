/*
 * A queue between one drawing thread and one encoding thread, over a ring of picture buffers. The
 * drawing side asks for the next buffer, fills it and submits it, while encode_loop passes the
 * pictures to the writer in the same order. Two counters under one lock carry the state: picture n
 * lies in slot n % slots, and drawn - encoded pictures are waiting or being encoded. The calls go
 * start, then next and submit in pairs, then stop.
 */
#include "tour/frame_encoder.h"

#include <new>

namespace {

yuv_planes planes_of(frame_encoder* e, int32_t slot) {
    uint8_t* base = e->planes[slot].data();
    const size_t luma = static_cast<size_t>(e->width) * static_cast<size_t>(e->height);
    const size_t chroma =
        static_cast<size_t>(e->chroma_width) * static_cast<size_t>(e->chroma_height);
    return yuv_planes{base, base + luma, base + luma + chroma, e->width, e->chroma_width};
}

int add_picture(frame_encoder* e, int32_t slot, std::string* why) {
    if (!e->yuv) return video_add_rgb_picture(e->writer, e->rgb[slot].data(), e->width, why);
    const yuv_planes p = planes_of(e, slot);
    return video_add_yuv420_picture(e->writer, p.y, p.u, p.v, p.stride, p.chroma_stride, why);
}

void encode_loop(frame_encoder* e) {
    for (;;) {
        int64_t next;
        {
            std::unique_lock<std::mutex> hold(e->lock);
            // Stopping alone does not end the loop: pictures already submitted are still encoded,
            // and it returns here only once encoded has caught up with drawn.
            e->changed.wait(hold, [e] { return e->encoded < e->drawn || e->stopping; });
            if (e->encoded >= e->drawn) return; // stopping, and nothing left
            next = e->encoded;
        }
        std::string why;
        // The lock is not held here, so drawing goes on meanwhile; the slot cannot be reused yet
        // because encoded moves on only afterwards.
        const int r = add_picture(e, static_cast<int32_t>(next % e->slots), &why);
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

// Waits until the next buffer is free; false when the encoder has failed.
bool wait_for_slot(frame_encoder* e) {
    // With 3 slots, drawn 5 and encoded 3, slots 0 and 1 are still taken and slot 2 (5 % 3) is
    // free; at drawn 6 the caller waits.
    std::unique_lock<std::mutex> hold(e->lock);
    // The buffer drawn `slots` frames ago must be encoded first.
    e->changed.wait(hold, [e] { return e->failed || e->drawn - e->encoded < e->slots; });
    return !e->failed;
}

} // namespace

int encoder_start(frame_encoder* e, video_writer* writer, int32_t width, int32_t height) {
    e->writer = writer;
    e->width = width;
    e->height = height;
    e->yuv = video_takes_yuv420(writer);
    e->slots = e->yuv ? encoder_slots : 2;
    e->chroma_width = (width + 1) / 2;
    e->chroma_height = (height + 1) / 2;
    e->drawn = e->encoded = 0;
    e->stopping = e->failed = false;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    try {
        for (int32_t s = 0; s < e->slots; ++s) {
            if (e->yuv)
                e->planes[s].assign(pixels + 2 * static_cast<size_t>(e->chroma_width) *
                                                 static_cast<size_t>(e->chroma_height),
                                    0);
            else
                e->rgb[s].assign(pixels, 0);
        }
        // Started last, since the loop reads the fields set above without the lock.
        e->thread = std::thread(encode_loop, e);
    } catch (const std::exception&) {
        return 1;
    }
    return 0;
}

uint32_t* encoder_next_buffer(frame_encoder* e) {
    if (e->yuv || !wait_for_slot(e)) return nullptr;
    // Only the drawing side changes drawn, so it reads it here without the lock.
    return e->rgb[e->drawn % e->slots].data();
}

bool encoder_next_planes(frame_encoder* e, yuv_planes* out) {
    if (!e->yuv || !wait_for_slot(e)) return false;
    *out = planes_of(e, static_cast<int32_t>(e->drawn % e->slots));
    return true;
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
