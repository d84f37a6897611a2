// The browser machine: the PC of pc.h in a web page, its screen a <canvas>, its keyboard the
// page's keys and touch pad.
//
// 1. Display memory holds one byte per pixel, a palette index, 320 x 200 of them.
// 2. When the program has put a frame into display memory (pc_frame_presented) or waits for a
//    key (pc_idle), each byte is looked up in the DAC, whose 6-bit components are widened to
//    8 bits with dac_to_8bit as on the SDL2 machine, giving a 320 x 200 RGBA picture.
// 3. The page's glue (web_machine_glue.js) puts that picture into the canvas, whose backing
//    store is exactly 320 x 200: one byte of display memory is one canvas pixel. The page's
//    style sheet stretches the canvas to 4:3 with nearest-neighbour sampling.
// 4. The program never returns to the browser by itself: its loop runs until Esc. So here the
//    machine hands the browser its thread once per frame. Asyncify unwinds the program's
//    stack into memory, the browser runs its events (keys, clicks, painting), and at the next
//    animation frame the stack is wound back and pc_frame_presented returns. The keys that
//    came in meanwhile are delivered right then, one interrupt per byte, just before
//    handle_keys reads them.
//
// The HD picture (the page's HD switch and ?hd=1): the machine always offers the program the
// linear true-colour frame buffer of pc.h, at the size the page sets, and the program draws its
// HD picture there whenever a size is set (threads 1: the page has one thread). The page turns
// HD on, sizes it and turns it off in either of two ways:
//   - before the program starts, in its arguments: "--hd WxH" (16x16 to 7680x4320), and
//     optionally "--smooth on|off", "--fog on|off", "--light on|off" (all on by default) and
//     "--sun AZ:EL" (the sun's azimuth and elevation in degrees);
//   - at any moment, by calling the exported web_set_hd(width, height, smooth, fog): a size in
//     16..7680 x 16..4320 turns HD on at that size from the next frame on (the canvas's device
//     pixels, say), 0 x 0 turns it off (the classic picture again); smooth and fog are 0 or 1.
//     It returns 0, or 1 for a size out of range (nothing changes then).
// An HD picture reaches the canvas like the classic one (glue_show_picture), as RGBA at its own
// size: the glue sets the canvas's backing store to that size when it differs (320 x 200 for the
// classic picture), and the page's style sheet scales the canvas on the page.
//
// Asyncify rather than a worker: a worker could run the loop without unwinding, but it would
// then never see the page's key events (a worker's messages also wait for it to return to its
// event loop) unless the two shared memory, which a browser allows only with cross-origin
// isolation headers that a plain static web server does not send. Asyncify instruments only
// the functions on the way from main to glue_wait, none of the renderer's.
//
// Pacing: 70 frames a second, the SDL2 machine's default pace (mode 13h's refresh), since
// every control acts once per frame and the flight must not run faster on a faster display.
// The browser's animation frames (the display's refresh: 60, 120, 144 Hz...) are the clock:
// at each one the machine lets the program render the frames that are due by then and shows
// the last of them; a frame not yet due waits for the next animation frame. With "--fps max" (the
// page's ?pace=max) the program runs flat out: the machine returns to the browser for a moment
// about every 8 ms, showing the latest frame and taking the keys that came in, and otherwise lets
// the program go on at once.
//
// A flight may start where another one was (the page's "Link to this view"): the page hands the
// machine, before the program starts, the keyboard rounds of that flight with the frame each came
// at (web_start_round). The machine delivers them at the same frames, and in the same waits of the
// sky view, as flat out, without showing those frames, and shows the first frame after the last
// of them: the program reaches the same camera and settings by its own controls and never learns
// that it was not flown by hand. Keys pressed meanwhile wait in the queue.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/hd_options.h"
#include "platform/key_rounds.h"
#include "platform/lfb_device.h"
#include "platform/pc_hardware.h"
#include "platform/web/web_keyboard.h"

namespace {
constexpr int screen_pixels = 320 * 200;
constexpr uint8_t graphics_mode = 0x13;
// Flat out, the machine returns to the browser when this much time has passed since it last
// did: often enough for the page to stay responsive, rarely enough not to slow the program.
constexpr double max_pace_slice_ms = 8.0;

// The pace, and how far behind it the machine catches up before it starts afresh (after the
// sky view, or a tab the browser stopped animating).
constexpr double frame_interval_ms = 1000.0 / 70.0;
constexpr double catch_up_limit_ms = 250.0;
// A frame due this close after an animation frame is run at it.
constexpr double due_slack_ms = 2.0;

bool flat_out = false;
int32_t frames_presented = 0;
double last_yield_ms = 0.0;
double next_slot_ms = 0.0;

// The picture for the canvas, RGBA, and the bytes delivered in the current round.
uint8_t picture[4 * screen_pixels];
uint8_t round_bytes[key_queue_capacity];
size_t round_count = 0;

// The rounds of a flight to start from, in order, and the next one to deliver.
struct start_round {
    int32_t frame;
    bool idle; // delivered in a wait of the sky view after `frame`
    std::vector<uint8_t> bytes;
};
std::vector<start_round> start_rounds;
size_t start_next = 0;

// The page's side; see web_machine_glue.js.
EM_JS(void, glue_show_picture, (const uint8_t* rgba, int32_t width, int32_t height, int32_t frame),
      { Module.machine_show_picture(rgba, width, height, frame); });
EM_JS(void, glue_video_mode, (int mode), { Module.machine_video_mode(mode); });
EM_JS(void, glue_key_bytes, (int32_t frame, const uint8_t* bytes, int count, int idle),
      { Module.machine_key_bytes(frame, HEAPU8.slice(bytes, bytes + count), idle > 0); });
// The flight has reached the end of its start rounds: the next picture is the one to show.
EM_JS(void, glue_start_reached, (int32_t frame), { Module.machine_start_reached(frame); });
// Returns to the browser until its next animation frame (`soon` = 0) or until it has run the
// events that are waiting (`soon` = 1). Listed in ASYNCIFY_IMPORTS: the program's stack is
// unwound across this call.
EM_JS(void, glue_wait, (int soon),
      { Asyncify.handleSleep(function(wake_up) { Module.machine_wait(soon, wake_up); }); });

// The HD picture as RGBA, made again only when its size changes.
std::vector<uint8_t> hd_picture;

// The HD frame buffer's 0x00RRGGBB words as little-endian RGBA: red in the lowest byte.
void show_hd_picture(const pc_lfb& lfb) {
    const size_t bytes = 4 * static_cast<size_t>(lfb.width) * static_cast<size_t>(lfb.height);
    if (hd_picture.size() != bytes) hd_picture.assign(bytes, 0);
    uint8_t* to = hd_picture.data();
    for (int32_t y = 0; y < lfb.height; ++y) {
        const uint32_t* from = lfb.pixels + static_cast<size_t>(y) * static_cast<size_t>(lfb.pitch);
        for (int32_t x = 0; x < lfb.width; ++x) {
            const uint32_t p = from[x];
            const uint32_t c = 0xFF000000u | (p >> 16 & 0xFFu) | (p & 0xFF00u) | (p & 0xFFu) << 16;
            std::memcpy(to, &c, sizeof c);
            to += 4;
        }
    }
    glue_show_picture(hd_picture.data(), lfb.width, lfb.height, frames_presented);
}

void show_picture() {
    if (const pc_lfb* hd = machine_lfb_showing()) {
        show_hd_picture(*hd);
        return;
    }
    const uint8_t* dac = machine_dac();
    uint32_t colour[256];
    for (int n = 0; n < 256; ++n) {
        // Little-endian RGBA: red in the lowest byte, alpha opaque.
        colour[n] = static_cast<uint32_t>(dac_to_8bit(dac[3 * n])) |
                    static_cast<uint32_t>(dac_to_8bit(dac[3 * n + 1])) << 8 |
                    static_cast<uint32_t>(dac_to_8bit(dac[3 * n + 2])) << 16 | 0xFF000000u;
    }
    for (int p = 0; p < screen_pixels; ++p) {
        const uint32_t c = colour[pc_display_memory[p]];
        std::memcpy(picture + 4 * p, &c, sizeof c);
    }
    glue_show_picture(picture, 320, 200, frames_presented);
}

void send_byte(uint8_t byte) {
    round_bytes[round_count++] = byte;
    machine_deliver_key_byte(byte);
}

void deliver_input(bool idle) {
    round_count = 0;
    web_keyboard_deliver(send_byte);
    if (round_count != 0)
        glue_key_bytes(frames_presented, round_bytes, static_cast<int>(round_count), idle ? 1 : 0);
}

bool starting() {
    return start_next < start_rounds.size();
}

void deliver_start_round() {
    const start_round& r = start_rounds[start_next++];
    for (const uint8_t byte : r.bytes) machine_deliver_key_byte(byte);
    if (r.bytes.empty()) return;
    glue_key_bytes(frames_presented, r.bytes.data(), static_cast<int>(r.bytes.size()),
                   r.idle ? 1 : 0);
}

// The start rounds of this frame (or of this wait, `idle`), and the rounds of earlier frames or
// waits that never came (a wait the program did not make this time) dropped. Once the last has
// gone, the flight goes on at its pace from now.
void deliver_start_rounds(bool idle) {
    while (starting() && start_rounds[start_next].frame < frames_presented) ++start_next;
    if (idle) {
        if (starting() && start_rounds[start_next].frame == frames_presented &&
            start_rounds[start_next].idle)
            deliver_start_round();
    } else {
        while (starting() && start_rounds[start_next].frame == frames_presented &&
               !start_rounds[start_next].idle)
            deliver_start_round();
    }
    if (!starting()) {
        glue_start_reached(frames_presented);
        last_yield_ms = emscripten_get_now();
        next_slot_ms = last_yield_ms;
    }
}
} // namespace

uint8_t pc_port_in(uint16_t port) {
    return machine_port_in(port);
}

void pc_port_out(uint16_t port, uint8_t value) {
    machine_port_out(port, value);
}

void pc_set_video_mode(uint8_t mode) {
    machine_set_video_mode(mode);
    glue_video_mode(mode & 0x7F);
    if ((mode & 0x7F) == graphics_mode) {
        last_yield_ms = emscripten_get_now();
        next_slot_ms = last_yield_ms;
    }
}

void pc_frame_presented() {
    frames_presented = static_cast<int32_t>(static_cast<uint32_t>(frames_presented) + 1u);
    if (starting()) {
        // On the way to the start: flat out and unseen, a moment for the browser now and then.
        const double now = emscripten_get_now();
        if (now - last_yield_ms >= max_pace_slice_ms) {
            glue_wait(1);
            last_yield_ms = emscripten_get_now();
        }
        deliver_start_rounds(false);
        return;
    }
    if (flat_out) {
        const double now = emscripten_get_now();
        if (now - last_yield_ms < max_pace_slice_ms) return;
        show_picture();
        glue_wait(1);
        last_yield_ms = emscripten_get_now();
    } else {
        next_slot_ms += frame_interval_ms;
        for (;;) {
            const double now = emscripten_get_now();
            if (now - next_slot_ms > catch_up_limit_ms) next_slot_ms = now;
            if (now + due_slack_ms >= next_slot_ms) break;
            show_picture();
            glue_wait(0);
        }
    }
    deliver_input(false);
}

void pc_idle() {
    if (starting()) {
        deliver_start_rounds(true);
        return;
    }
    // The sky view waits for a key: show it, and rest until the next animation frame.
    show_picture();
    glue_wait(0);
    deliver_input(true);
    last_yield_ms = emscripten_get_now();
}

// The page's arguments: "--fps max" runs the program flat out; "--hd WxH", "--smooth on|off",
// "--fog on|off", "--light on|off" and "--sun AZ:EL" set the HD picture (see the top of this file).
// An HD value the machine cannot take is told on stderr and leaves that setting as it was.
void machine_boot(int argc, char** argv) {
    hd_request hd = hd_request_default();
    for (int n = 1; n + 1 < argc; ++n) {
        if (std::strcmp(argv[n], "--fps") == 0 && std::strcmp(argv[n + 1], "max") == 0) {
            flat_out = true;
        }
        const std::string name = argv[n];
        if (name == "--hd" || name == "--smooth" || name == "--fog" || name == "--light" ||
            name == "--sun") {
            hd_request tried = hd;
            std::string reason;
            if (hd_option_read(name, argv[n + 1], &tried, &reason) == 0) {
                hd = tried;
            } else {
                std::fprintf(stderr, "flyover: %s\n", reason.c_str());
            }
            ++n;
        }
    }
    // One thread: the page's.
    machine_lfb_enable(hd.smooth, hd.fog, 1);
    machine_lfb_light(hd.light, hd.sun_azimuth, hd.sun_elevation);
    machine_lfb_offer(hd.on ? hd.width : 0, hd.on ? hd.height : 0);
    web_keyboard_reset();
}

// The page's HD switch (see the top of this file).
extern "C" EMSCRIPTEN_KEEPALIVE int web_set_hd(int width, int height, int smooth, int fog) {
    const bool off = width == 0 && height == 0;
    if (!off && (width < pc_lfb_min_size || height < pc_lfb_min_size || width > pc_lfb_max_width ||
                 height > pc_lfb_max_height)) {
        return 1;
    }
    machine_lfb_enable(smooth != 0 ? 1 : 0, fog != 0 ? 1 : 0, 1);
    machine_lfb_offer(width, height);
    return 0;
}

// The page's glue calls these for its keys and its touch pad: it writes KeyboardEvent.code
// (ASCII, zero-terminated) into the room below, then calls web_key.
namespace {
char key_code[32];
} // namespace

extern "C" EMSCRIPTEN_KEEPALIVE char* web_key_code_room() {
    return key_code;
}

extern "C" EMSCRIPTEN_KEEPALIVE int web_key_code_size() {
    return static_cast<int>(sizeof key_code);
}

extern "C" EMSCRIPTEN_KEEPALIVE int web_key(int press, int repeat) {
    key_code[sizeof key_code - 1] = '\0';
    return web_keyboard_event(key_code, press != 0, repeat != 0);
}

extern "C" EMSCRIPTEN_KEEPALIVE void web_release_keys() {
    web_keyboard_release_all();
}

// A round of the flight to start from (see the top of this file): the page writes its bytes
// into the start room, then calls web_start_round, for each round in order, before the program
// starts. Returns 0, or 1 when the round is refused (too many bytes, or out of order). A round
// without bytes only marks the frame where the start is reached.
namespace {
uint8_t start_room[key_queue_capacity];
} // namespace

extern "C" EMSCRIPTEN_KEEPALIVE uint8_t* web_start_room() {
    return start_room;
}

extern "C" EMSCRIPTEN_KEEPALIVE int web_start_round(int32_t frame, int idle, int count) {
    if (count < 0 || count > static_cast<int>(sizeof start_room) || frame < 1) return 1;
    if (!start_rounds.empty()) {
        const start_round& last = start_rounds.back();
        if (frame < last.frame || (frame == last.frame && last.idle && idle == 0)) return 1;
    }
    start_rounds.push_back(
        {frame, idle != 0,
         std::vector<uint8_t>(start_room, start_room + static_cast<size_t>(count))});
    return 0;
}
