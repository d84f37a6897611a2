#include "platform/headless/script_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/pc_keys.h"
#include "platform/printable_name.h"

namespace {

constexpr int32_t last_frame = 2147483647;

// Changes ASCII letters only, whatever the locale.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_ignoring_case(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return i == a.size() && b[i] == '\0';
}

// Key names are matched in any case ("up", "UP" and "Up" are the same key).
const pc_key* named_key(const std::string& name) {
    for (const pc_key& key : pc_keys) {
        if (same_ignoring_case(name, key.name)) return &key;
    }
    return nullptr;
}

bool ends_in_png(const std::string& name) {
    constexpr size_t suffix = 4; // ".png"
    // The length test comes first because size() is unsigned: for a shorter name the subtraction
    // would wrap and substr would throw.
    return name.size() >= suffix && same_ignoring_case(name.substr(name.size() - suffix), ".png");
}

// Carriage return counts as a blank, so a script with CRLF line ends reads the same as one with
// LF. Newline is missing because read_script has already split at it.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// One line up to its comment, cut into words.
struct line_words {
    std::string body;               // the line up to its comment
    std::vector<std::string> words; //
    // Runs parallel to `words`. For "at 5 shot a b.png" it holds 0, 3, 5, 10 and 12, and the rest
    // from word 3 is "a b.png".
    std::vector<size_t> starts;     // where each word begins in `body`
};

line_words split_words(const std::string& line) {
    line_words out;
    // A "#" cuts the line wherever it stands, even inside a file name. Without one, find gives
    // npos and substr takes the whole line.
    out.body = line.substr(0, line.find('#'));
    const size_t end = out.body.size();
    size_t i = 0;
    while (i < end) {
        while (i < end && is_blank(out.body[i])) ++i;
        const size_t start = i;
        while (i < end && !is_blank(out.body[i])) ++i;
        // Blanks at the end of the body leave start equal to end, which must not add an empty
        // word.
        if (i > start) {
            out.words.push_back(out.body.substr(start, i - start));
            out.starts.push_back(start);
        }
    }
    return out;
}

// The rest of the line from word `first` on, without the blanks at its end.
std::string rest_of_line(const line_words& line, size_t first) {
    // `first` must be the index of an existing word; read_line checks the word count before it
    // calls this.
    size_t end = line.body.size();
    while (end > line.starts[first] && is_blank(line.body[end - 1])) --end;
    return line.body.substr(line.starts[first], end - line.starts[first]);
}

// A frame number: decimal digits only, 1 up to the largest frame count.
bool parse_frame(const std::string& word, int32_t* frame) {
    // Ten digits can't overflow the 64-bit sum, and the range test below then refuses values such
    // as 2147483648. Leading zeros count towards the ten.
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
        // "E0" gives 14 * 16 + 0 = 224, and a single "5" gives 5.
        value = value * 16 + digit;
    }
    *byte = static_cast<uint8_t>(value);
    return true;
}

// Reads one line that has words. Returns 0 with `entry` filled, or 1 with `message` set.
int read_line(const line_words& line, script_entry* entry, std::string* message) {
    const std::vector<std::string>& words = line.words;
    if (words[0] != "at") {
        *message =
            "unknown command " + script_quoted(words[0]) + " (every command starts with \"at N\")";
        return 1;
    }
    if (words.size() < 2) {
        *message = "missing frame number after \"at\"";
        return 1;
    }
    if (!parse_frame(words[1], &entry->frame)) {
        *message = "bad frame number " + script_quoted(words[1]) + " (1 to 2147483647)";
        return 1;
    }
    if (words.size() < 3) {
        *message = "missing command after the frame number";
        return 1;
    }
    size_t first = 2; // the command's word
    if (words[2] == "idle") {
        entry->idle = true;
        first = 3;
        if (words.size() < 4) {
            *message = "missing command after \"idle\"";
            return 1;
        }
        if (words[3] == "shot") {
            *message = "\"idle\" goes with keyboard input only, not with \"shot\"";
            return 1;
        }
        // One look at the keyboard that found nothing: the wait goes on a frame's time.
        if (words[3] == "wait") {
            if (words.size() > 4) {
                *message = "unexpected " + script_quoted(words[4]) + " after \"wait\"";
                return 1;
            }
            entry->action = script_keyboard_bytes;
            return 0;
        }
    }
    const std::string& command = words[first];
    if (command == "press" || command == "release") {
        if (words.size() < first + 2) {
            *message = "missing key name after " + script_quoted(command);
            return 1;
        }
        if (words.size() > first + 2) {
            *message = "unexpected " + script_quoted(words[first + 2]) + " after the key name";
            return 1;
        }
        const pc_key* key = named_key(words[first + 1]);
        if (key == nullptr) {
            *message = "unknown key " + script_quoted(words[first + 1]) +
                       " (flyover-headless --help lists the key names)";
            return 1;
        }
        // Q and Z send what the window sends for them: keypad plus and minus.
        uint8_t bytes[pc_key_max_bytes];
        const size_t count = pc_key_bytes(pc_key_sent_for(*key), command == "press", bytes);
        entry->action = script_keyboard_bytes;
        entry->bytes.assign(bytes, bytes + count);
        return 0;
    }
    if (command == "bytes") {
        if (words.size() < first + 2) {
            *message = "missing bytes after \"bytes\"";
            return 1;
        }
        entry->action = script_keyboard_bytes;
        for (size_t i = first + 1; i < words.size(); ++i) {
            uint8_t byte = 0;
            if (!parse_byte(words[i], &byte)) {
                *message =
                    "bad byte " + script_quoted(words[i]) + " (one or two hexadecimal digits)";
                return 1;
            }
            entry->bytes.push_back(byte);
        }
        return 0;
    }
    if (command == "shot") {
        if (words.size() < first + 2) {
            *message = "missing file name after \"shot\"";
            return 1;
        }
        // The name is the rest of the line, so it may hold spaces.
        const std::string name = rest_of_line(line, first + 1);
        if (!ends_in_png(name)) {
            *message = "the shot " + script_quoted(name) +
                       " does not end in \".png\" (shots are PNG files)";
            return 1;
        }
        entry->action = script_shot;
        entry->file = name;
        return 0;
    }
    *message = "unknown command " + script_quoted(command);
    return 1;
}

} // namespace

std::string script_printable(const std::string& name) {
    return printable_name(name, true);
}

std::string script_quoted(const std::string& name) {
    std::string out = "\"";
    out += script_printable(name);
    out += '"';
    return out;
}

int script_key_code(const std::string& name, uint8_t* code, bool* extended) {
    const pc_key* key = named_key(name);
    // On an unknown name neither output is touched.
    if (key == nullptr) return 1;
    *code = key->code;
    *extended = key->kind == pc_key_grey;
    return 0;
}

int read_script(const std::string& text, std::vector<script_entry>* entries, script_error* error,
                int32_t* cut_short) {
    entries->clear();
    if (cut_short != nullptr) *cut_short = 0;
    // The window's recorder ends every line it writes: in its recordings, a last line without
    // its line end is always one cut short, even where what is left of it would still read.
    const bool recording = text.rfind(script_recording_mark, 0) == 0;
    int32_t line_number = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        ++line_number;
        const std::string text_line = text.substr(start, end - start);
        start = end + 1;
        if (end == text.size() && recording && cut_short != nullptr) {
            *cut_short = line_number;
            return 0;
        }
        // A NUL would cut a file name short where the system takes it, so no line may hold one.
        if (text_line.find('\0') != std::string::npos) {
            error->line = line_number;
            error->message = "a NUL byte in the line";
            return 1;
        }
        const line_words line = split_words(text_line);
        if (line.words.empty()) continue;
        script_entry entry{};
        entry.line = line_number;
        std::string message;
        if (read_line(line, &entry, &message) != 0) {
            error->line = line_number;
            error->message = message;
            return 1;
        }
        entries->push_back(entry);
    }
    return 0;
}
