#pragma once
// The script of flyover-headless: what happens at which frame.
//
//   at N press KEY      the key's make bytes (E0 first for the extended keys); Q and Z send
//                       keypad plus and minus, as the window's keyboard does
//   at N release KEY    the key's break bytes (E0, then the code with bit 7 set)
//   at N bytes HH ...   raw keyboard controller bytes, hexadecimal
//   at N shot FILE      the whole 320 x 200 screen as an 8-bit palettised PNG
//   at N idle bytes HH  (or idle press / idle release) keyboard input for the program's wait
//                       for a key after frame N (the sky view): one such line per test of
//                       the wait, as the SDL2 machine records them
//   at N idle wait      a test of that wait that found no input (recorded once a frame's
//                       time, so a replay and its video last as long as the wait did)
//
// One command per line, "#" starts a comment, blank lines are ignored, N counts frames
// from 1. KEY is a name of pc_keys in any case. FILE is the rest of the line without the
// blanks around it (so it may hold spaces, but not "#"), and must end in ".png" (any case).
// A line that holds a NUL byte is refused.
#include <cstdint>
#include <string>
#include <vector>

enum script_action : uint8_t { script_keyboard_bytes, script_shot };

struct script_entry {
    int32_t frame; // 1 = the first pc_frame_presented
    int32_t line;  // where it stands in the script, from 1
    script_action action;
    std::vector<uint8_t> bytes; // script_keyboard_bytes: one interrupt each, in order
    std::string file;           // script_shot: the PNG to write
    bool idle = false;          // keyboard input for a wait after `frame`, one line per test
};

struct script_error {
    int32_t line;        // from 1
    std::string message; // what is wrong with it, e.g. unknown key "Foo"
};

// Parses a whole script into entries in file order. Returns 0, or 1 for the first malformed
// line, described in `error` (`entries` then holds the lines before it).
//
// A recording of the window starts with the comment below, and its recorder ends every line it
// writes: a recording whose last line has no line end was cut short in the middle of a write
// (its run killed, its disk full). With `cut_short`, such a line is left out, whatever it holds,
// and its number goes into `*cut_short` (else 0). Any other script is read as it stands.
inline constexpr const char* script_recording_mark = "# flyover run recorded";
int read_script(const std::string& text, std::vector<script_entry>* entries, script_error* error,
                int32_t* cut_short = nullptr);

// `name` made printable whatever it holds: a double quote or backslash gets a backslash
// before it, line ends and tabs become \n, \r, \t, other control bytes \xHH; everything
// else stays as it is.
std::string script_printable(const std::string& name);

// script_printable(name) in double quotes, as messages show names.
std::string script_quoted(const std::string& name);

// The make code of a key name of the script and whether the E0h prefix goes before it.
// Returns 0, or 1 when there is no key of that name.
int script_key_code(const std::string& name, uint8_t* code, bool* extended);
