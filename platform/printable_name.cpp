// Names made printable for messages and recordings (printable_name.h).
#include "platform/printable_name.h"

// Builds an escaped copy of the name byte by byte; bytes from 0x80 up, such as those of UTF-8
// letters, pass through unchanged.
std::string printable_name(const std::string& name, bool escape_quotes) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (const char c : name) {
        // Where plain char is signed, 0xC3 would be negative and pass for a control character.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || (escape_quotes && c == '"')) {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}
