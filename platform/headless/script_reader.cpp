#include "platform/headless/script_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/pc_keys.h"

namespace {

constexpr int32_t last_frame = 2147483647;

const pc_key* named_key(const std::string& name) {
    for (const pc_key& key : pc_keys) {
        if (name == key.name) return &key;
    }
    return nullptr;
}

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
        const pc_key* key = named_key(words[3]);
        if (key == nullptr) {
            *message = "unknown key " + quoted(words[3]);
            return 1;
        }
        uint8_t bytes[pc_key_max_bytes];
        const size_t count = pc_key_bytes(*key, command == "press", bytes);
        entry->action = script_keyboard_bytes;
        entry->bytes.assign(bytes, bytes + count);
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
    const pc_key* key = named_key(name);
    if (key == nullptr) return 1;
    *code = key->code;
    *extended = key->kind == pc_key_grey;
    return 0;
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
