#pragma once
// The screen: video mode switch, palette upload and presentation of the finished frame.
#include "platform/pc.h"
#include "render/view.h"

// Mode 13h display memory: pixel (x, y) is screen[y * 320 + x].
inline uint8_t* const screen = pc_display_memory;
inline constexpr int32_t screen_width = 320;
inline constexpr int32_t screen_height = 200;

void set_video_mode(int mode);
void set_palette(const uint8_t* rgb);
void present_frame(const view* v);
