#pragma once
// The PC that the system runs on, as its code sees it: I/O ports, the interrupt vector
// table, the BIOS video mode switch and the mode 13h display memory. Three machines provide
// it, chosen at link time: the SDL2 machine (a window, for people), the browser machine (a
// page) and the headless machine (a script, for tests, videos and reproducible runs).
// Nothing above this layer knows which. A machine may also offer a linear true-colour frame
// buffer (pc_lfb_request) for the HD picture.
#include <cstdint>

// I/O ports: keyboard controller data 60h, system control 61h, interrupt controller 20h,
// VGA DAC write index 3C8h and data 3C9h.
uint8_t pc_port_in(uint16_t port);
void pc_port_out(uint16_t port, uint8_t value);

// An interrupt vector: a code selector and the handler's entry point.
using pc_handler = void (*)();
struct pc_vector {
    uint16_t selector;
    pc_handler offset;
};
pc_vector pc_get_vector(uint8_t number);              // DOS function 35h
void pc_set_vector(uint8_t number, pc_vector vector); // DOS function 25h
uint16_t pc_code_selector();                          // the program's own code selector

// BIOS video service, function 00h: 13h is 320 x 200 x 256 colours, 03h is text.
void pc_set_video_mode(uint8_t mode);

// Mode 13h display memory: 320 x 200 bytes, 320 bytes per row.
extern uint8_t pc_display_memory[64000];

// The program has just put a finished frame into display memory: the machine delivers
// pending keyboard input (one interrupt per byte) and refreshes its output when due.
void pc_frame_presented();

// The program is waiting for the keyboard: the machine delivers pending input and lets
// the processor rest a moment instead of spinning.
void pc_idle();

// A second display: a linear true-colour frame buffer, as a VESA linear frame buffer would be
// (a pointer, a size and a pitch), of the size the machine offers (a window's own pixels, a size
// the user asked for), with the rendering settings the machine was given. When the machine
// offers one, the program draws its picture there instead of in its window in display memory.
struct pc_lfb {
    uint32_t* pixels;         // 0x00RRGGBB, rows top to bottom; null: none offered now
    int32_t width, height;    // pc_lfb_min_size .. pc_lfb_max_width x pc_lfb_max_height
    int32_t pitch;            // pixels from one row to the next, at least `width`
    uint8_t smooth;           // interpolated terrain (1) or cells (0)
    uint8_t fog;              // distance fog (1) or none (0)
    int32_t threads;          // 1..pc_lfb_max_threads; 0: the machine never offers one this run
    uint8_t light = 1;        // the terrain lit by a sun and the sky (1) or its colours as they are
    int16_t sun_azimuth = -1; // degrees clockwise from the map's north (its top row), 0..360;
    int16_t sun_elevation = 0; // degrees, 1..90; an azimuth of -1: the picture's own sun
    // A route to draw over the picture: the track file the machine was given (a path the
    // program can open wherever it stands) and its name as given, for messages; null: none.
    const char* track = nullptr;
    const char* track_shown = nullptr;
};
inline constexpr int32_t pc_lfb_min_size = 16;
inline constexpr int32_t pc_lfb_max_width = 7680;
inline constexpr int32_t pc_lfb_max_height = 4320;
inline constexpr int32_t pc_lfb_max_threads = 64;
// The sizes in words, for the machines' messages and help texts (a literal, so that it joins
// theirs); platform/lfb_device.cpp checks it against the numbers above.
#define PC_LFB_SIZES "16x16 to 7680x4320"

// The frame buffer the machine offers now, asked for before every picture: its size may change
// from one picture to the next (a window resized, fullscreen), and only this call changes it.
// From this call on the machine shows display memory again, until pc_lfb_presented.
pc_lfb pc_lfb_request();

// The program has finished a picture in the frame buffer it was last given: the machine shows
// that (instead of display memory) at pc_frame_presented and pc_idle, until the next request.
void pc_lfb_presented();

// The program shows in the frame buffer the very picture it presented there last (nothing it
// is drawn from changed): the machine shows it as pc_lfb_presented would, and need not send it
// to its screen again.
void pc_lfb_presented_again();

// Hands the process arguments to the machine before anything else runs, as an emulator reads
// its own settings: the headless machine reads its script (and video options) here, the SDL2
// machine its pace, folder, window and recording. The program never sees them.
void machine_boot(int argc, char** argv);

// The process's exit status once the program has returned `program_status`: 3 instead of 0
// when something the machine was to write for the run (a shot) was lost.
int machine_exit_status(int program_status);
