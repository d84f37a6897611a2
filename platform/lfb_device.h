#pragma once
// The linear true-colour frame buffer of pc.h, the same on every machine: the machine says at
// boot whether this run offers one and with which settings, and then what size it offers
// (the window's pixels, a size on the command line, the page's canvas); the frame buffer
// itself is kept here, resized only when the program asks for it at a new size, so a picture
// the program is drawing never moves under it. When it shows a picture, the machine asks which
// one to show: the frame buffer as the program last drew it, or display memory.
#include <cstdint>

#include "platform/pc.h"

// At boot: this run offers a frame buffer, drawn with these settings (threads 1 or more).
void machine_lfb_enable(uint8_t smooth, uint8_t fog, int32_t threads);
// At boot, after machine_lfb_enable: the light (on by default) and where the sun stands
// (azimuth -1: the picture's own sun).
void machine_lfb_light(uint8_t light, int32_t sun_azimuth, int32_t sun_elevation);
// At boot, after machine_lfb_enable: a track to draw the route of over the picture (`path`, to
// open; `shown`, its name as the user gave it), handed with every frame buffer; null: none.
void machine_lfb_track(const char* path, const char* shown);
// Whether the run offers one (machine_lfb_enable was called).
bool machine_lfb_enabled();

// The size offered from the next pc_lfb_request on, clamped into the limits of pc.h; 0 x 0
// offers none for now (the program draws its classic window meanwhile).
void machine_lfb_offer(int32_t width, int32_t height);

// The picture to show: the frame buffer, when the program has presented a picture there since
// it last asked for it, or null: display memory.
const pc_lfb* machine_lfb_showing();

// How many pictures the program has presented in the frame buffer (a picture presented again
// unchanged, pc_lfb_presented_again, is not counted): a machine whose screen shows the count it
// showed last need not send the picture again.
uint32_t machine_lfb_pictures();

// The frame buffer the program was last given, whatever it holds, or null before the first.
const pc_lfb* machine_lfb_last();

// Power-on: no frame buffer offered, its memory given back.
void machine_lfb_power_on();

// The number of threads "the processor's cores, up to 8" means on this machine: the cores the
// process may run on (its CPU affinity), up to 8.
int32_t machine_lfb_default_threads();
