#pragma once
// The view record: window, settings, camera, frame buffer and projection tables.
#include <cstdint>

struct view {
    int32_t win_x = 10;       // window's left column on the 320-column screen
    int32_t win_y = 25;       // window's top row
    int32_t win_w = 300;      // window width; frame buffer width and row stride
    int32_t win_h = 150;      // window height; at most 200
    int32_t fov = 60;         // field of view in degrees, 1..4096
    int32_t height_div = 255; // flattens the terrain, 1..32767
    int32_t steps = 160;      // distance steps per ray, 1..199
    int32_t interlace = 1;    // non-zero: cast odd columns only, copy even ones
    int32_t pos_x = 0;        // camera column in the maps
    int32_t pos_y = 0;        // camera row in the maps
    int32_t heading = 0;      // direction of the centre column, 0..2047
    int32_t horizon = 0;      // window row from which persp is counted, 4..255
    int32_t altitude = 0;     // camera altitude in height units, 5..511
    int32_t speed = 0;        // cells per move, height units per climb, 1..9
    int32_t bank = 0;         // roll, 16.16 rows
    int32_t angle_step = 0;   // 16.16 angle units from one column to the next
    uint8_t* frame = nullptr; // off-screen frame buffer, win_w x win_h bytes

    uint8_t* row_ptr[200] = {};   // row_ptr[r] = frame + r x win_w
    int32_t ground_row[200] = {}; // persp[k] + horizon
    int32_t scale[200] = {};      // 16.16 rows per height unit at distance k
    int32_t persp[200] = {};      // rows below horizon of terrain at camera altitude
};

void view_init(view* v);
void view_recompute(view* v);
void view_update_ground(view* v);
