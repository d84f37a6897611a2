#include "platform/headless/script_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

struct key_name {
    const char* name;
    uint8_t code;  // scan code set 1, make
    bool extended; // sent behind an E0h prefix
};

// Every key a script can name, with its place on the PC keyboard.
// clang-format off
constexpr key_name key_names[] = {
    {"Esc", 0x01, false},        {"1", 0x02, false},          {"2", 0x03, false},
    {"3", 0x04, false},          {"4", 0x05, false},          {"5", 0x06, false},
    {"6", 0x07, false},          {"7", 0x08, false},          {"8", 0x09, false},
    {"9", 0x0A, false},          {"0", 0x0B, false},          {"Minus", 0x0C, false},
    {"Equals", 0x0D, false},     {"Backspace", 0x0E, false},  {"Tab", 0x0F, false},
    {"Q", 0x10, false},          {"W", 0x11, false},          {"E", 0x12, false},
    {"R", 0x13, false},          {"T", 0x14, false},          {"Y", 0x15, false},
    {"U", 0x16, false},          {"I", 0x17, false},          {"O", 0x18, false},
    {"P", 0x19, false},          {"LeftBracket", 0x1A, false}, {"RightBracket", 0x1B, false},
    {"Enter", 0x1C, false},      {"Ctrl", 0x1D, false},       {"A", 0x1E, false},
    {"S", 0x1F, false},          {"D", 0x20, false},          {"F", 0x21, false},
    {"G", 0x22, false},          {"H", 0x23, false},          {"J", 0x24, false},
    {"K", 0x25, false},          {"L", 0x26, false},          {"Semicolon", 0x27, false},
    {"Apostrophe", 0x28, false}, {"Grave", 0x29, false},      {"LShift", 0x2A, false},
    {"Backslash", 0x2B, false},  {"Z", 0x2C, false},          {"X", 0x2D, false},
    {"C", 0x2E, false},          {"V", 0x2F, false},          {"B", 0x30, false},
    {"N", 0x31, false},          {"M", 0x32, false},          {"Comma", 0x33, false},
    {"Period", 0x34, false},     {"Slash", 0x35, false},      {"RShift", 0x36, false},
    {"KpMultiply", 0x37, false}, {"Alt", 0x38, false},        {"Space", 0x39, false},
    {"CapsLock", 0x3A, false},   {"F1", 0x3B, false},         {"F2", 0x3C, false},
    {"F3", 0x3D, false},         {"F4", 0x3E, false},         {"F5", 0x3F, false},
    {"F6", 0x40, false},         {"F7", 0x41, false},         {"F8", 0x42, false},
    {"F9", 0x43, false},         {"F10", 0x44, false},        {"NumLock", 0x45, false},
    {"ScrollLock", 0x46, false}, {"Kp7", 0x47, false},        {"Kp8", 0x48, false},
    {"Kp9", 0x49, false},        {"KpMinus", 0x4A, false},    {"Kp4", 0x4B, false},
    {"Kp5", 0x4C, false},        {"Kp6", 0x4D, false},        {"KpPlus", 0x4E, false},
    {"Kp1", 0x4F, false},        {"Kp2", 0x50, false},        {"Kp3", 0x51, false},
    {"Kp0", 0x52, false},        {"KpPeriod", 0x53, false},   {"F11", 0x57, false},
    {"F12", 0x58, false},
    // The grey keys beside the main block, behind the E0h prefix.
    {"Up", 0x48, true},          {"Down", 0x50, true},        {"Left", 0x4B, true},
    {"Right", 0x4D, true},       {"Home", 0x47, true},        {"End", 0x4F, true},
    {"PageUp", 0x49, true},      {"PageDown", 0x51, true},    {"Insert", 0x52, true},
    {"Delete", 0x53, true},      {"KpEnter", 0x1C, true},     {"RCtrl", 0x1D, true},
    {"KpDivide", 0x35, true},    {"RAlt", 0x38, true},
};
// clang-format on

constexpr uint8_t extended_prefix = 0xE0;
constexpr uint8_t break_bit = 0x80;
constexpr int32_t last_frame = 2147483647;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The words of one line up to its comment.
std::vector<std::string> split_words(const std::string& line) {
    std::vector<std::string> words;
    const size_t comment = line.find('#');
    const size_t end = comment == std::string::npos ? line.size() : comment;
    size_t i = 0;
    while (i < end) {
        while (i < end && is_blank(line[i])) ++i;
        const size_t start = i;
        while (i < end && !is_blank(line[i])) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// A frame number: decimal digits only, 1 up to the largest frame count.
bool parse_frame(const std::string& word, int32_t* frame) {
    if (word.empty() || word.size() > 10) return false;
    int64_t value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > last_frame) return false;
    *frame = static_cast<int32_t>(value);
    return true;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A byte: one or two hexadecimal digits.
bool parse_byte(const std::string& word, uint8_t* byte) {
    if (word.empty() || word.size() > 2) return false;
    int value = 0;
    for (char c : word) {
        const int digit = hex_digit(c);
        if (digit < 0) return false;
        value = value * 16 + digit;
    }
    *byte = static_cast<uint8_t>(value);
    return true;
}

std::string quoted(const std::string& word) {
    return "\"" + word + "\"";
}

// Reads one line that has words. Returns 0 with `entry` filled, or 1 with `message` set.
int read_line(const std::vector<std::string>& words, script_entry* entry, std::string* message) {
    if (words[0] != "at") {
        *message = "unknown command " + quoted(words[0]) + " (every command starts with \"at N\")";
        return 1;
    }
    if (words.size() < 2) {
        *message = "missing frame number after \"at\"";
        return 1;
    }
    if (!parse_frame(words[1], &entry->frame)) {
        *message = "bad frame number " + quoted(words[1]) + " (1 to 2147483647)";
        return 1;
    }
    if (words.size() < 3) {
        *message = "missing command after the frame number";
        return 1;
    }
    const std::string& command = words[2];
    if (command == "press" || command == "release") {
        if (words.size() < 4) {
            *message = "missing key name after " + quoted(command);
            return 1;
        }
        if (words.size() > 4) {
            *message = "unexpected " + quoted(words[4]) + " after the key name";
            return 1;
        }
        uint8_t code = 0;
        bool extended = false;
        if (script_key_code(words[3], &code, &extended) != 0) {
            *message = "unknown key " + quoted(words[3]);
            return 1;
        }
        const uint8_t last = command == "press" ? code : static_cast<uint8_t>(code | break_bit);
        entry->action = script_keyboard_bytes;
        if (extended) entry->bytes.push_back(extended_prefix);
        entry->bytes.push_back(last);
        return 0;
    }
    if (command == "bytes") {
        if (words.size() < 4) {
            *message = "missing bytes after \"bytes\"";
            return 1;
        }
        entry->action = script_keyboard_bytes;
        for (size_t i = 3; i < words.size(); ++i) {
            uint8_t byte = 0;
            if (!parse_byte(words[i], &byte)) {
                *message = "bad byte " + quoted(words[i]) + " (one or two hexadecimal digits)";
                return 1;
            }
            entry->bytes.push_back(byte);
        }
        return 0;
    }
    if (command == "shot") {
        if (words.size() < 4) {
            *message = "missing file name after \"shot\"";
            return 1;
        }
        if (words.size() > 4) {
            *message = "unexpected " + quoted(words[4]) + " after the file name";
            return 1;
        }
        entry->action = script_shot;
        entry->file = words[3];
        return 0;
    }
    *message = "unknown command " + quoted(command);
    return 1;
}

} // namespace

int script_key_code(const std::string& name, uint8_t* code, bool* extended) {
    for (const key_name& key : key_names) {
        if (name == key.name) {
            *code = key.code;
            *extended = key.extended;
            return 0;
        }
    }
    return 1;
}

int read_script(const std::string& text, std::vector<script_entry>* entries, script_error* error) {
    entries->clear();
    int32_t line_number = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        ++line_number;
        const std::vector<std::string> words = split_words(text.substr(start, end - start));
        start = end + 1;
        if (words.empty()) continue;
        script_entry entry{};
        entry.line = line_number;
        std::string message;
        if (read_line(words, &entry, &message) != 0) {
            error->line = line_number;
            error->message = message;
            return 1;
        }
        entries->push_back(entry);
    }
    return 0;
}
