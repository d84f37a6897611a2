// The HD picture's options of every machine's command line (hd_options.h): one reading, one
// wording of each refusal.
#include "platform/hd_options.h"

#include <cstring>

#include "args/args.h"
#include "platform/lfb_device.h"
#include "platform/option_number.h"

namespace {
// "on" or "off".
bool read_switch(const char* text, uint8_t* value) {
    // Matches the whole text and its case, so "On" or "1" is refused. A refusal leaves the value
    // as it was, and the text must not be null.
    if (std::strcmp(text, "on") == 0) {
        *value = 1;
        return true;
    }
    if (std::strcmp(text, "off") == 0) {
        *value = 0;
        return true;
    }
    return false;
}
} // namespace

// The values go to the fields by position, so a change to the order of hd_request's fields must be
// made here too.
hd_request hd_request_default() {
    return hd_request{false, 0, 0, 1, 1, machine_lfb_default_threads(), nullptr};
}

// Splits at the first colon: "135:45" gives azimuth 135 and elevation 45. Both results are written
// only once both numbers have passed, so a refused text changes neither.
bool hd_read_sun(const char* text, int32_t* azimuth, int32_t* elevation) {
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr) return false;
    // The first number needs a copy to end it where the colon stands; the second already ends with
    // the text.
    const std::string a(text, static_cast<size_t>(colon - text));
    int32_t az = 0;
    int32_t el = 0;
    if (!read_option_number(a.c_str(), 0, 360, &az) || !read_option_number(colon + 1, 1, 90, &el)) {
        return false;
    }
    *azimuth = az;
    *elevation = el;
    return true;
}

bool hd_read_size(const char* text, int32_t* width, int32_t* height) {
    const char* x = std::strchr(text, 'x');
    // The capital letter is looked for only when the text has no small one, so "640X480" splits
    // just as "640x480" does.
    if (x == nullptr) x = std::strchr(text, 'X');
    if (x == nullptr) return false;
    const std::string w(text, static_cast<size_t>(x - text));
    int32_t wide = 0;
    int32_t high = 0;
    if (!read_option_number(w.c_str(), pc_lfb_min_size, pc_lfb_max_width, &wide) ||
        !read_option_number(x + 1, pc_lfb_min_size, pc_lfb_max_height, &high)) {
        return false;
    }
    *width = wide;
    *height = high;
    return true;
}

// Reads one option into the request; returns 0, or 1 with the message set. Only --hd may come with
// a null value, as the others hand theirs straight to the readers.
int hd_option_read(const std::string& name, const char* value, hd_request* request,
                   std::string* message) {
    const std::string shown = value != nullptr ? std::string("\"") + value + "\"" : "";
    if (name == "--hd") {
        request->on = true;
        // Without a size, both sides go back to 0, which also clears a size from an earlier --hd.
        if (value == nullptr) {
            request->width = 0;
            request->height = 0;
            return 0;
        }
        if (!hd_read_size(value, &request->width, &request->height)) {
            *message = "--hd wants a size WxH from " PC_LFB_SIZES ", not " + shown;
            return 1;
        }
        return 0;
    }
    // Keeps the first option that has a meaning only with --hd, for hd_options_check to name. It
    // points at a literal from the table and not into `name`, so it stays valid after the call.
    if (request->given == nullptr) {
        static const char* const names[] = {"--smooth", "--fog", "--threads", "--light", "--sun"};
        for (const char* known : names) {
            if (name == known) request->given = known;
        }
    }
    if (name == "--sun") {
        if (!hd_read_sun(value, &request->sun_azimuth, &request->sun_elevation)) {
            *message =
                "--sun wants AZIMUTH:ELEVATION in whole degrees, 0 to 360 and 1 to 90, not " +
                shown;
            return 1;
        }
        return 0;
    }
    if (name == "--threads") {
        if (!read_option_number(value, 1, pc_lfb_max_threads, &request->threads)) {
            *message = "--threads wants 1 to 64, not " + shown;
            return 1;
        }
        return 0;
    }
    // Any name not handled by now lands on the light switch, so callers must pass only the six
    // known names.
    uint8_t* slot = name == "--smooth" ? &request->smooth
                    : name == "--fog"  ? &request->fog
                                       : &request->light;
    if (!read_switch(value, slot)) {
        *message = name + " wants on or off, not " + shown;
        return 1;
    }
    return 0;
}

// Has to run after the last option is read, since --hd may follow the options that need it: "--fog
// on" alone is refused.
int hd_options_check(const hd_request& request, std::string* message) {
    if (request.on || request.given == nullptr) return 0;
    *message = std::string(request.given) + " needs --hd";
    return 1;
}

// Takes the HD options out of the list and keeps the rest in order. On failure the list is
// unchanged, but the request may hold the options read so far.
int hd_options_take(std::vector<char*>* args, hd_request* request, std::string* message) {
    // Every argument that is none of these stays, "--" among them.
    static const args_option hd_options[] = {{"--hd", true},    {"--smooth", true},
                                             {"--fog", true},   {"--threads", true},
                                             {"--light", true}, {"--sun", true}};
    std::vector<char*> rest;
    // The program's name stays first, and reading starts after it at index 1.
    if (!args->empty()) rest.push_back((*args)[0]);
    args_reader reader =
        args_start(static_cast<int>(args->size()), args->data(), 1, args_dash_dash_refused);
    args_item item;
    // The 6 is the number of entries in hd_options and must change with it.
    while (args_next(&reader, hd_options, 6, &item)) {
        if (item.kind == args_operand || item.kind == args_unknown) {
            rest.push_back(const_cast<char*>(item.arg));
            continue;
        }
        const std::string name = hd_options[item.which].name;
        if (item.kind == args_no_value) {
            *message = name + " needs a value";
            return 1;
        }
        if (hd_option_read(name, item.value, request, message) != 0) return 1;
    }
    if (hd_options_check(*request, message) != 0) return 1;
    *args = std::move(rest);
    return 0;
}
