#pragma once
// A way in for newcomers: when a run ends before the screen ever left text mode and the
// folder lacks one of the three image files, the machine adds one line on stderr, after the
// program's own messages, saying where it looked and how to make a landscape.
//
// Called once from machine_boot with the program's name; the line comes at exit.
void machine_hint_missing_landscape_at_exit(const char* program);

// Marks that the program reached graphics mode (then no hint is due).
void machine_note_graphics_mode();
