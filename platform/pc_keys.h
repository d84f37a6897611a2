#pragma once
// The PC keyboard, once: every key the machines know, with the bytes it sends in scan code
// set 1 and the names the hosts give it. The SDL2 machine finds a key by its USB HID usage
// (the value of SDL_Scancode), the browser machine by KeyboardEvent.code, and the headless
// machine's scripts by its name. No other table of scan codes exists.
//
// A plain key sends its make code on a press (and again on each repeat) and the make code
// with bit 7 set on its release; a grey key sends E0h first. Pause sends its whole six-byte
// sequence on the press and nothing on the release; Print Screen wraps its code in a fake
// left Shift.
#include <cstddef>
#include <cstdint>

enum pc_key_kind : uint8_t { pc_key_plain, pc_key_grey, pc_key_pause, pc_key_print_screen };

struct pc_key {
    const char* name;     // in scripts, e.g. "Up", "KpPlus", "A"
    uint8_t code;         // make code, scan code set 1
    pc_key_kind kind;     //
    uint16_t usb_usage;   // USB HID keyboard usage (SDL_Scancode)
    const char* dom_code; // KeyboardEvent.code in a browser
};

// clang-format off
inline constexpr pc_key pc_keys[] = {
    {"Esc", 0x01, pc_key_plain, 41, "Escape"},
    {"1", 0x02, pc_key_plain, 30, "Digit1"},         {"2", 0x03, pc_key_plain, 31, "Digit2"},
    {"3", 0x04, pc_key_plain, 32, "Digit3"},         {"4", 0x05, pc_key_plain, 33, "Digit4"},
    {"5", 0x06, pc_key_plain, 34, "Digit5"},         {"6", 0x07, pc_key_plain, 35, "Digit6"},
    {"7", 0x08, pc_key_plain, 36, "Digit7"},         {"8", 0x09, pc_key_plain, 37, "Digit8"},
    {"9", 0x0A, pc_key_plain, 38, "Digit9"},         {"0", 0x0B, pc_key_plain, 39, "Digit0"},
    {"Minus", 0x0C, pc_key_plain, 45, "Minus"},      {"Equals", 0x0D, pc_key_plain, 46, "Equal"},
    {"Backspace", 0x0E, pc_key_plain, 42, "Backspace"}, {"Tab", 0x0F, pc_key_plain, 43, "Tab"},
    {"Q", 0x10, pc_key_plain, 20, "KeyQ"},           {"W", 0x11, pc_key_plain, 26, "KeyW"},
    {"E", 0x12, pc_key_plain, 8, "KeyE"},            {"R", 0x13, pc_key_plain, 21, "KeyR"},
    {"T", 0x14, pc_key_plain, 23, "KeyT"},           {"Y", 0x15, pc_key_plain, 28, "KeyY"},
    {"U", 0x16, pc_key_plain, 24, "KeyU"},           {"I", 0x17, pc_key_plain, 12, "KeyI"},
    {"O", 0x18, pc_key_plain, 18, "KeyO"},           {"P", 0x19, pc_key_plain, 19, "KeyP"},
    {"LeftBracket", 0x1A, pc_key_plain, 47, "BracketLeft"},
    {"RightBracket", 0x1B, pc_key_plain, 48, "BracketRight"},
    {"Enter", 0x1C, pc_key_plain, 40, "Enter"},      {"Ctrl", 0x1D, pc_key_plain, 224, "ControlLeft"},
    {"A", 0x1E, pc_key_plain, 4, "KeyA"},            {"S", 0x1F, pc_key_plain, 22, "KeyS"},
    {"D", 0x20, pc_key_plain, 7, "KeyD"},            {"F", 0x21, pc_key_plain, 9, "KeyF"},
    {"G", 0x22, pc_key_plain, 10, "KeyG"},           {"H", 0x23, pc_key_plain, 11, "KeyH"},
    {"J", 0x24, pc_key_plain, 13, "KeyJ"},           {"K", 0x25, pc_key_plain, 14, "KeyK"},
    {"L", 0x26, pc_key_plain, 15, "KeyL"},
    {"Semicolon", 0x27, pc_key_plain, 51, "Semicolon"},
    {"Apostrophe", 0x28, pc_key_plain, 52, "Quote"}, {"Grave", 0x29, pc_key_plain, 53, "Backquote"},
    {"LShift", 0x2A, pc_key_plain, 225, "ShiftLeft"},
    {"Backslash", 0x2B, pc_key_plain, 49, "Backslash"},
    // The key left of Enter on ISO keyboards sends the backslash key's code.
    {"NonUsHash", 0x2B, pc_key_plain, 50, nullptr},
    {"Z", 0x2C, pc_key_plain, 29, "KeyZ"},           {"X", 0x2D, pc_key_plain, 27, "KeyX"},
    {"C", 0x2E, pc_key_plain, 6, "KeyC"},            {"V", 0x2F, pc_key_plain, 25, "KeyV"},
    {"B", 0x30, pc_key_plain, 5, "KeyB"},            {"N", 0x31, pc_key_plain, 17, "KeyN"},
    {"M", 0x32, pc_key_plain, 16, "KeyM"},           {"Comma", 0x33, pc_key_plain, 54, "Comma"},
    {"Period", 0x34, pc_key_plain, 55, "Period"},    {"Slash", 0x35, pc_key_plain, 56, "Slash"},
    {"RShift", 0x36, pc_key_plain, 229, "ShiftRight"},
    {"KpMultiply", 0x37, pc_key_plain, 85, "NumpadMultiply"},
    {"Alt", 0x38, pc_key_plain, 226, "AltLeft"},     {"Space", 0x39, pc_key_plain, 44, "Space"},
    {"CapsLock", 0x3A, pc_key_plain, 57, "CapsLock"},
    {"F1", 0x3B, pc_key_plain, 58, "F1"},            {"F2", 0x3C, pc_key_plain, 59, "F2"},
    {"F3", 0x3D, pc_key_plain, 60, "F3"},            {"F4", 0x3E, pc_key_plain, 61, "F4"},
    {"F5", 0x3F, pc_key_plain, 62, "F5"},            {"F6", 0x40, pc_key_plain, 63, "F6"},
    {"F7", 0x41, pc_key_plain, 64, "F7"},            {"F8", 0x42, pc_key_plain, 65, "F8"},
    {"F9", 0x43, pc_key_plain, 66, "F9"},            {"F10", 0x44, pc_key_plain, 67, "F10"},
    {"NumLock", 0x45, pc_key_plain, 83, "NumLock"},  {"ScrollLock", 0x46, pc_key_plain, 71, "ScrollLock"},
    {"Kp7", 0x47, pc_key_plain, 95, "Numpad7"},      {"Kp8", 0x48, pc_key_plain, 96, "Numpad8"},
    {"Kp9", 0x49, pc_key_plain, 97, "Numpad9"},      {"KpMinus", 0x4A, pc_key_plain, 86, "NumpadSubtract"},
    {"Kp4", 0x4B, pc_key_plain, 92, "Numpad4"},      {"Kp5", 0x4C, pc_key_plain, 93, "Numpad5"},
    {"Kp6", 0x4D, pc_key_plain, 94, "Numpad6"},      {"KpPlus", 0x4E, pc_key_plain, 87, "NumpadAdd"},
    {"Kp1", 0x4F, pc_key_plain, 89, "Numpad1"},      {"Kp2", 0x50, pc_key_plain, 90, "Numpad2"},
    {"Kp3", 0x51, pc_key_plain, 91, "Numpad3"},      {"Kp0", 0x52, pc_key_plain, 98, "Numpad0"},
    {"KpPeriod", 0x53, pc_key_plain, 99, "NumpadDecimal"},
    {"IntlBackslash", 0x56, pc_key_plain, 100, "IntlBackslash"},
    {"F11", 0x57, pc_key_plain, 68, "F11"},          {"F12", 0x58, pc_key_plain, 69, "F12"},
    {"KanaMode", 0x70, pc_key_plain, 136, "KanaMode"}, {"IntlRo", 0x73, pc_key_plain, 135, "IntlRo"},
    {"Convert", 0x79, pc_key_plain, 138, "Convert"}, {"NonConvert", 0x7B, pc_key_plain, 139, "NonConvert"},
    {"IntlYen", 0x7D, pc_key_plain, 137, "IntlYen"},
    // The grey keys: the cursor block, the keys above it, keypad Enter and divide, the right
    // Ctrl and Alt, the Windows and menu keys.
    {"Up", 0x48, pc_key_grey, 82, "ArrowUp"},        {"Down", 0x50, pc_key_grey, 81, "ArrowDown"},
    {"Left", 0x4B, pc_key_grey, 80, "ArrowLeft"},    {"Right", 0x4D, pc_key_grey, 79, "ArrowRight"},
    {"Home", 0x47, pc_key_grey, 74, "Home"},         {"End", 0x4F, pc_key_grey, 77, "End"},
    {"PageUp", 0x49, pc_key_grey, 75, "PageUp"},     {"PageDown", 0x51, pc_key_grey, 78, "PageDown"},
    {"Insert", 0x52, pc_key_grey, 73, "Insert"},     {"Delete", 0x53, pc_key_grey, 76, "Delete"},
    {"KpEnter", 0x1C, pc_key_grey, 88, "NumpadEnter"}, {"RCtrl", 0x1D, pc_key_grey, 228, "ControlRight"},
    {"KpDivide", 0x35, pc_key_grey, 84, "NumpadDivide"}, {"RAlt", 0x38, pc_key_grey, 230, "AltRight"},
    {"LWin", 0x5B, pc_key_grey, 227, "MetaLeft"},    {"RWin", 0x5C, pc_key_grey, 231, "MetaRight"},
    {"Menu", 0x5D, pc_key_grey, 101, "ContextMenu"},
    {"PrintScreen", 0x37, pc_key_print_screen, 70, "PrintScreen"},
    {"Pause", 0x45, pc_key_pause, 72, "Pause"},
};
// clang-format on

inline constexpr size_t pc_key_count = sizeof pc_keys / sizeof pc_keys[0];

// The key whose bytes a machine with a real keyboard sends for `key`: the key itself, but
// for Q and Z, which mean nothing to the program and stand in for the keypad's plus and minus
// (climb and sink) on keyboards without a keypad.
inline const pc_key& pc_key_sent_for(const pc_key& key) {
    constexpr uint8_t q_code = 0x10, z_code = 0x2C, kp_plus_code = 0x4E, kp_minus_code = 0x4A;
    if (key.kind != pc_key_plain || (key.code != q_code && key.code != z_code)) return key;
    const uint8_t wanted = key.code == q_code ? kp_plus_code : kp_minus_code;
    for (const pc_key& other : pc_keys) {
        if (other.kind == pc_key_plain && other.code == wanted) return other;
    }
    return key;
}

// The longest sequence one key event sends (Pause).
inline constexpr size_t pc_key_max_bytes = 6;

// The bytes that a press (or repeat) or a release of `key` sends, into `bytes`; returns how
// many (0 for the release of Pause).
inline size_t pc_key_bytes(const pc_key& key, bool press, uint8_t bytes[pc_key_max_bytes]) {
    constexpr uint8_t grey_prefix = 0xE0;
    constexpr uint8_t break_bit = 0x80;
    const uint8_t code = press ? key.code : static_cast<uint8_t>(key.code | break_bit);
    switch (key.kind) {
    case pc_key_plain:
        bytes[0] = code;
        return 1;
    case pc_key_grey:
        bytes[0] = grey_prefix;
        bytes[1] = code;
        return 2;
    case pc_key_pause: {
        if (!press) return 0;
        constexpr uint8_t pause[] = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
        for (size_t n = 0; n < sizeof pause; ++n) bytes[n] = pause[n];
        return sizeof pause;
    }
    case pc_key_print_screen: {
        constexpr uint8_t make[] = {0xE0, 0x2A, 0xE0, 0x37};
        constexpr uint8_t release[] = {0xE0, 0xB7, 0xE0, 0xAA};
        for (size_t n = 0; n < 4; ++n) bytes[n] = press ? make[n] : release[n];
        return 4;
    }
    }
    return 0;
}
