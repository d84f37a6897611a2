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
// The HD picture (the page's HD switch and ?hd=1): the machine offers the program the linear
// true-colour frame buffer of pc.h, at the size the page sets, and the program draws its HD
// picture there whenever a size is set (threads 1: the page has one thread), except for frames
// that are never shown (on the way to a start, or dropped: see Pacing). The page turns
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
// the last of them; a frame not yet due waits for the next animation frame. A machine too slow
// for the pace (an HD picture that takes longer than 1/70 s) still returns to the browser at
// least every 8 ms of frames, showing the frame it has, so that the page always answers; and
// a frame that is already late when the program asks for the frame buffer is not offered it
// (dropped: the program draws its cheap classic window instead, which is never shown), so the
// flight keeps its pace and only the pictures become fewer. With "--fps max" (the page's
// ?pace=max) the program runs flat out: the machine returns to the browser for a moment about
// every 8 ms, showing the latest frame and taking the keys that came in, and otherwise lets the
// program go on at once.
//
// A flight may start where another one was (the page's "Link to this view"): the page hands the
// machine, before the program starts, the keyboard rounds of that flight with the frame each came
// at (web_start_round). The machine delivers them at the same frames, and in the same waits of the
// sky view, as flat out, without showing those frames, and shows the first frame after the last
// of them: the program reaches the same camera and settings by its own controls and never learns
// that it was not flown by hand. Those frames are drawn as the classic window (the frame buffer
// is offered from the first frame shown on), and the browser gets its thread every 8 ms, in the
// sky view's waits too. A wait that no round fits takes the rounds of the next frame that has
// any, as flyover-headless does with a script's lines. Keys pressed meanwhile wait in the queue;
// Esc (web_end_start) ends the start where it is, and then the flight.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "args/args.h"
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

// Paced, a frame that is already late is shown, and the browser given its thread, only when this
// long has passed since the machine last gave it: the browser runs its events at least once an
// animation frame whatever the frames cost, and a late frame that is cheap catches up at once.
constexpr double late_slice_ms = 8.0;
// A machine that cannot show its frames (each one dropped) still gives the browser its thread
// this often.
constexpr double longest_hold_ms = 100.0;

bool flat_out = false;
int32_t frames_presented = 0;
double last_yield_ms = 0.0;
double next_slot_ms = 0.0;

// The HD picture the page asks for (0 x 0: the classic one), and whether the program is offered
// the frame buffer for its next picture: not while it replays a start (those frames are never
// shown) nor for a frame that is too late to be shown (dropped: drawn as the cheap classic
// picture, which keeps the flight's pace where the HD picture cannot).
int32_t hd_width = 0;
int32_t hd_height = 0;
bool hd_offered = false;
// HD pictures drawn, and frames dropped instead, since power-on: the page shows the pace.
int32_t hd_drawn = 0;
int32_t hd_dropped = 0;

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
EM_JS(void, glue_show_picture,
      (const uint8_t* rgba, int32_t width, int32_t height, int32_t frame, int32_t drawn,
       int32_t dropped),
      { Module.machine_show_picture(rgba, width, height, frame, drawn, dropped); });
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
    glue_show_picture(hd_picture.data(), lfb.width, lfb.height, frames_presented, hd_drawn,
                      hd_dropped);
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
    glue_show_picture(picture, 320, 200, frames_presented, hd_drawn, hd_dropped);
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

bool hd_wanted() {
    return hd_width != 0;
}

// The frame buffer offered for the program's next picture, or none.
void offer_hd(bool on) {
    hd_offered = on && hd_wanted();
    machine_lfb_offer(hd_offered ? hd_width : 0, hd_offered ? hd_height : 0);
}

// A moment for the browser when `slice_ms` has passed since the last one: it runs the events that
// are waiting (keys, clicks, a new choice) and the machine goes on at once.
void yield_now_and_then(double slice_ms) {
    if (emscripten_get_now() - last_yield_ms < slice_ms) return;
    glue_wait(1);
    last_yield_ms = emscripten_get_now();
}

void deliver_start_round(bool in_wait) {
    const start_round& r = start_rounds[start_next++];
    for (const uint8_t byte : r.bytes) machine_deliver_key_byte(byte);
    if (r.bytes.empty()) return;
    glue_key_bytes(frames_presented, r.bytes.data(), static_cast<int>(r.bytes.size()),
                   in_wait ? 1 : 0);
}

// The start is over: the flight goes on at its pace from now, shown, in HD where asked.
void start_reached() {
    start_next = start_rounds.size();
    glue_start_reached(frames_presented);
    last_yield_ms = emscripten_get_now();
    next_slot_ms = last_yield_ms;
    offer_hd(true);
}

// The start rounds of this frame (or of this wait, `idle`), and the rounds of earlier frames or
// waits that never came (a wait the program did not make this time) dropped. A wait that no
// round fits (the flight was linked in the sky view, whose wait has no round) takes the rounds
// of the next frame that has any, as flyover-headless carries out a script's next entries in a
// wait; once the last has gone, the start is reached.
void deliver_start_rounds(bool idle) {
    while (starting() && start_rounds[start_next].frame < frames_presented) ++start_next;
    if (idle) {
        if (starting() && start_rounds[start_next].frame == frames_presented &&
            start_rounds[start_next].idle) {
            deliver_start_round(true);
        } else if (starting()) {
            const int32_t frame = start_rounds[start_next].frame;
            while (starting() && start_rounds[start_next].frame == frame) deliver_start_round(true);
        }
    } else {
        while (starting() && start_rounds[start_next].frame == frames_presented &&
               !start_rounds[start_next].idle)
            deliver_start_round(false);
    }
    if (!starting()) start_reached();
}

// Paced: the frame just presented waits for its slot, showing the picture at each animation frame
// meanwhile, when it is early; when it is late, it is shown (and the browser runs) only once a
// slice has passed since the browser last ran. A frame dropped for lack of time has no HD picture
// to show: it waits for its slot as any other, or when late only yields, now and then.
void keep_pace() {
    next_slot_ms += frame_interval_ms;
    double now = emscripten_get_now();
    if (now - next_slot_ms > catch_up_limit_ms) next_slot_ms = now;
    // Drawn without the frame buffer that the page wants (the machine withheld it): not shown.
    const bool showable = !hd_wanted() || hd_offered || machine_lfb_showing() != nullptr;
    if (!showable) ++hd_dropped;
    if (now + due_slack_ms < next_slot_ms) {
        while (now + due_slack_ms < next_slot_ms) {
            if (showable) show_picture();
            glue_wait(0);
            now = emscripten_get_now();
        }
        last_yield_ms = now;
    } else if (!showable) {
        yield_now_and_then(longest_hold_ms);
    } else if (now - last_yield_ms >= late_slice_ms) {
        show_picture();
        glue_wait(0);
        last_yield_ms = emscripten_get_now();
    }
    // The next frame is drawn in HD unless it is due already: then it would not be shown.
    now = emscripten_get_now();
    offer_hd(now + due_slack_ms < next_slot_ms + frame_interval_ms);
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
    if (machine_lfb_showing() != nullptr) ++hd_drawn;
    if (starting()) {
        // On the way to the start: flat out and unseen, a moment for the browser now and then.
        yield_now_and_then(max_pace_slice_ms);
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
        keep_pace();
    }
    deliver_input(false);
}

void pc_idle() {
    if (starting()) {
        yield_now_and_then(max_pace_slice_ms);
        // The start reached here: the program draws its sky view again (in HD where asked)
        // before it waits again, and that wait shows it.
        deliver_start_rounds(true);
        return;
    }
    // The sky view of a frame drawn without the frame buffer: offered it, the program draws the
    // view again there before it waits again.
    if (hd_wanted() && !hd_offered) {
        offer_hd(true);
        return;
    }
    // The sky view waits for a key: show it, and rest until the next animation frame.
    show_picture();
    glue_wait(0);
    deliver_input(true);
    last_yield_ms = emscripten_get_now();
}

// The page's arguments, read with args/ as every machine's: "--fps max" runs the program flat
// out; "--hd WxH", "--smooth on|off", "--fog on|off", "--light on|off" and "--sun AZ:EL" set the
// HD picture (see the top of this file). An argument or value the machine cannot take is told on
// stderr and leaves that setting as it was: the page always starts a flight.
namespace {
const args_option web_option_table[] = {{"--fps", true}, {"--hd", true},    {"--smooth", true},
                                        {"--fog", true}, {"--light", true}, {"--sun", true}};
enum web_option_index : int {
    web_option_fps,
    web_option_hd,
    web_option_smooth,
    web_option_fog,
    web_option_light,
    web_option_sun,
    web_option_count
};
static_assert(sizeof web_option_table / sizeof web_option_table[0] == web_option_count);
} // namespace

void machine_boot(int argc, char** argv) {
    hd_request hd = hd_request_default();
    args_reader reader = args_start(argc, argv, 1, args_dash_dash_refused);
    args_item item;
    while (args_next(&reader, web_option_table, web_option_count, &item)) {
        if (item.kind != args_option_found) {
            char text[160];
            args_error error{text, sizeof text};
            args_fail_item(&error, item, web_option_table);
            std::fprintf(stderr, "flyover: %s\n", text);
            continue;
        }
        if (item.which == web_option_fps) {
            if (std::strcmp(item.value, "max") == 0) {
                flat_out = true;
            } else {
                std::fprintf(stderr, "flyover: --fps takes max here, not \"%s\"\n", item.value);
            }
            continue;
        }
        hd_request tried = hd;
        std::string reason;
        if (hd_option_read(web_option_table[item.which].name, item.value, &tried, &reason) == 0) {
            hd = tried;
        } else {
            std::fprintf(stderr, "flyover: %s\n", reason.c_str());
        }
    }
    // One thread: the page's.
    machine_lfb_enable(hd.smooth, hd.fog, 1);
    machine_lfb_light(hd.light, hd.sun_azimuth, hd.sun_elevation);
    hd_width = hd.on ? hd.width : 0;
    hd_height = hd.on ? hd.height : 0;
    offer_hd(!starting());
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
    hd_width = off ? 0 : width;
    hd_height = off ? 0 : height;
    offer_hd(!starting());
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

// Esc while the flight goes to its start: the rest of the start is left out, and the flight
// goes on from where it is (the Esc itself, waiting in the queue, then ends it).
extern "C" EMSCRIPTEN_KEEPALIVE void web_end_start() {
    if (starting()) start_reached();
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
