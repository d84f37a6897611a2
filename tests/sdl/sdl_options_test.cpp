// The SDL2 machine's command line: every option, its values and its refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sdl/sdl_options.h"

namespace {
// Runs tables of command lines through read_sdl_options and checks what comes back. The rows of a
// table differ only in data: each gives the arguments without a program name, and either the
// settings they must produce or a piece of the refusal they must cause. A loop reads each row into
// a fresh result and message, checks the outcome first and then looks only at what that outcome
// makes meaningful. The first test covers the general options, the second --hd and the settings
// tied to it, the third --track.
struct options_case {
    const char* name;
    std::vector<const char*> args;
    sdl_options_outcome outcome;
    // Rows for help, version and refusals still have to fill this, and put defaults there; the
    // loop never compares it for them.
    sdl_options expected;     // when the outcome is sdl_options_run
    // Looked for anywhere in the message, so a row can name just the part that matters, such as
    // the quoted value.
    const char* message_part; // when it is sdl_options_bad
};

// Filled by position, so a member inserted among these six in sdl_options would shift the values
// after it.
const sdl_options defaults{"", 70, false, 3, sdl_scaling_sharp, ""};

// Changes a copy, so no row can disturb defaults or another row. The parameter is a plain function
// pointer, so the lambdas passed in cannot capture anything.
sdl_options with(void (*change)(sdl_options*)) {
    sdl_options o = defaults;
    change(&o);
    return o;
}

TEST(sdl_options, every_option_and_its_refusals) {
    // Limits are tried from both sides where a reader could slip: a pace of 1000 is accepted while
    // 0 and 1001 are refused, and the twenty-digit pace is more than 64 bits can hold, so it must
    // be refused rather than wrap into range. The -5 after --fps is read as its value, not as an
    // unknown option.
    const options_case cases[] = {
        {"nothing: the defaults", {}, sdl_options_run, defaults, ""},
        {"a folder",
         {"maps/alpine"},
         sdl_options_run,
         with([](sdl_options* o) { o->folder = "maps/alpine"; }),
         ""},
        {"a pace", {"--fps", "35"}, sdl_options_run, with([](sdl_options* o) { o->fps = 35; }), ""},
        {"a pace after =",
         {"--fps=1000"},
         sdl_options_run,
         with([](sdl_options* o) { o->fps = 1000; }),
         ""},
        {"flat out",
         {"--fps", "max"},
         sdl_options_run,
         with([](sdl_options* o) { o->fps = 0; }),
         ""},
        {"fullscreen",
         {"--fullscreen"},
         sdl_options_run,
         with([](sdl_options* o) { o->fullscreen = true; }),
         ""},
        {"scale",
         {"--scale", "1"},
         sdl_options_run,
         with([](sdl_options* o) { o->scale = 1; }),
         ""},
        {"nearest scaling",
         {"--scaling", "nearest"},
         sdl_options_run,
         with([](sdl_options* o) { o->scaling = sdl_scaling_nearest; }),
         ""},
        {"sharp scaling", {"--scaling=sharp"}, sdl_options_run, defaults, ""},
        {"recording",
         {"--record", "run.script"},
         sdl_options_run,
         with([](sdl_options* o) { o->record = "run.script"; }),
         ""},
        {"options around the folder",
         {"--scale", "2", "dir", "--fps", "max"},
         sdl_options_run,
         with([](sdl_options* o) {
             // The 2 belongs to --scale, so dir is the first free word and becomes the folder;
             // reading goes on after it, and max is stored as pace 0.
             o->scale = 2;
             o->folder = "dir";
             o->fps = 0;
         }),
         ""},
        {"a folder that looks like an option, after --",
         {"--", "-odd"},
         sdl_options_run,
         with([](sdl_options* o) { o->folder = "-odd"; }),
         ""},
        {"help", {"--fps", "9", "--help"}, sdl_options_help, defaults, ""},
        {"version", {"--version"}, sdl_options_version, defaults, ""},
        {"pace 0",
         {"--fps", "0"},
         sdl_options_bad,
         defaults,
         "--fps wants 1 to 1000 or max, not \"0\""},
        {"pace 1001", {"--fps", "1001"}, sdl_options_bad, defaults, "not \"1001\""},
        {"pace not a number", {"--fps", "fast"}, sdl_options_bad, defaults, "not \"fast\""},
        {"pace negative", {"--fps", "-5"}, sdl_options_bad, defaults, "not \"-5\""},
        {"pace huge", {"--fps", "99999999999999999999"}, sdl_options_bad, defaults, "--fps wants"},
        {"pace missing", {"--fps"}, sdl_options_bad, defaults, "--fps needs a value"},
        {"scale 0",
         {"--scale", "0"},
         sdl_options_bad,
         defaults,
         "--scale wants 1 to 12, not \"0\""},
        {"scale 13", {"--scale", "13"}, sdl_options_bad, defaults, "not \"13\""},
        {"scale empty", {"--scale="}, sdl_options_bad, defaults, "not \"\""},
        {"unknown scaling",
         {"--scaling", "linear"},
         sdl_options_bad,
         defaults,
         "--scaling wants sharp or nearest, not \"linear\""},
        {"recording without a name",
         {"--record="},
         sdl_options_bad,
         defaults,
         "--record needs a file name"},
        {"fullscreen with a value",
         {"--fullscreen=yes"},
         sdl_options_bad,
         defaults,
         "--fullscreen takes no value"},
        {"unknown option",
         {"--speed", "3"},
         sdl_options_bad,
         defaults,
         "unknown option \"--speed\""},
        {"unknown short option", {"-x"}, sdl_options_bad, defaults, "unknown option \"-x\""},
        {"two folders", {"a", "b"}, sdl_options_bad, defaults, "one folder only, not also \"b\""},
    };
    for (const options_case& c : cases) {
        SCOPED_TRACE(c.name);
        sdl_options got{};
        std::string message;
        // The row without arguments passes a count of 0, and data() of an empty vector may be
        // null, so the reader must go by the count.
        const sdl_options_outcome outcome =
            read_sdl_options(static_cast<int>(c.args.size()), c.args.data(), &got, &message);
        // An assertion, since the checks below depend on the outcome; a mismatch ends the whole
        // test, leaving later rows untried.
        ASSERT_EQ(outcome, c.outcome) << message;
        if (outcome == sdl_options_bad) {
            EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
            // Searching backwards from position 0 can match only at the very start, so this
            // demands the prefix there and not merely somewhere in the message.
            EXPECT_EQ(message.rfind("flyover: ", 0), 0u) << message;
        }
        // Help, version and refusals stop here, as they promise no settings.
        if (outcome != sdl_options_run) continue;
        EXPECT_EQ(got.folder, c.expected.folder);
        EXPECT_EQ(got.fps, c.expected.fps);
        EXPECT_EQ(got.fullscreen, c.expected.fullscreen);
        EXPECT_EQ(got.scale, c.expected.scale);
        EXPECT_EQ(got.scaling, c.expected.scaling);
        EXPECT_EQ(got.record, c.expected.record);
    }
}
// The HD options: a bare --hd is the window's own pixels, a size may follow it (a folder after
// it stays the folder), and the HD settings need --hd.
TEST(sdl_options, the_hd_picture) {
    struct hd_case {
        const char* name;
        std::vector<const char*> args;
        bool accepted;
        int32_t width, height; // 0 x 0: the window's pixels
        const char* folder;
        const char* message_part;
    };
    // The word after a bare --hd decides: 1920x1080 is taken as the size and maps/alpine is left
    // as the folder, yet 15x16 and 1920x are refused as bad sizes instead of becoming folders. An
    // empty size after = is refused too, unlike no size at all. The --scaling row puts --hd last,
    // so the conflict must be found whichever comes first.
    const hd_case cases[] = {
        {"the window's pixels", {"--hd"}, true, 0, 0, "", ""},
        {"the window's pixels, then the folder",
         {"--hd", "maps/alpine"},
         true,
         0,
         0,
         "maps/alpine",
         ""},
        {"a size after it", {"--hd", "1920x1080", "dir"}, true, 1920, 1080, "dir", ""},
        {"a size after =", {"--hd=640x360"}, true, 640, 360, "", ""},
        {"a folder first", {"dir", "--hd", "64x32", "--threads", "3"}, true, 64, 32, "dir", ""},
        {"too small after it", {"--hd", "15x16"}, false, 0, 0, "", "flyover: --hd wants"},
        {"no height", {"--hd", "1920x"}, false, 0, 0, "", "not \"1920x\""},
        {"an empty size", {"--hd="}, false, 0, 0, "", "not \"\""},
        {"threads without --hd", {"--threads", "2"}, false, 0, 0, "", "--threads needs --hd"},
        {"fog maybe", {"--hd", "--fog", "maybe"}, false, 0, 0, "", "--fog wants on or off"},
        {"smoothing without a value", {"--hd", "--smooth"}, false, 0, 0, "", "needs a value"},
        {"the classic scaling with it",
         {"--scaling", "nearest", "--hd"},
         false,
         0,
         0,
         "",
         "--scaling scales the classic picture only: not with --hd"},
        {"the window's scale with it", {"--scale", "2", "--hd"}, true, 0, 0, "", ""},
    };
    for (const hd_case& c : cases) {
        SCOPED_TRACE(c.name);
        sdl_options got{};
        std::string message;
        const sdl_options_outcome outcome =
            read_sdl_options(static_cast<int>(c.args.size()), c.args.data(), &got, &message);
        // Refused rows use expectations that do not stop the test, so the remaining rows still
        // run.
        if (!c.accepted) {
            EXPECT_EQ(outcome, sdl_options_bad);
            EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
            continue;
        }
        ASSERT_EQ(outcome, sdl_options_run) << message;
        // Needed beside the size, because 0 x 0 alone could not tell HD at the window's pixels
        // from no HD.
        EXPECT_TRUE(got.hd.on);
        EXPECT_EQ(got.hd.width, c.width);
        EXPECT_EQ(got.hd.height, c.height);
        EXPECT_EQ(got.folder, c.folder);
    }
    sdl_options plain{};
    std::string message;
    // No arguments at all, with a null array, must still be a valid run.
    ASSERT_EQ(read_sdl_options(0, nullptr, &plain, &message), sdl_options_run);
    EXPECT_FALSE(plain.hd.on) << "the classic picture by default";
}

// --track: a file whose route is drawn over the HD picture, so only with --hd; its name is
// taken as given (the machine makes it absolute from where the user stands).
TEST(sdl_options, a_track_over_the_hd_picture) {
    struct track_case {
        const char* name;
        std::vector<const char*> args;
        const char* track;        // when accepted
        // Doubles as the row's accepted flag, so a refused row must give some text here.
        const char* message_part; // nullptr: accepted
    };
    // In the row with both --threads and --track but no --hd, the expected words "needs --hd" are
    // not in the --track refusal quoted in the row above, so the --threads refusal must be the one
    // reported.
    const track_case cases[] = {
        {"with --hd", {"--hd", "--track", "ride.gpx", "maps"}, "ride.gpx", nullptr},
        {"after =, before --hd and its size",
         {"--track=../r.kml", "--hd", "64x32"},
         "../r.kml",
         nullptr},
        {"none", {"--hd"}, "", nullptr},
        {"without --hd",
         {"--track", "ride.gpx", "maps"},
         nullptr,
         "flyover: --track draws the route over the HD picture: not without --hd"},
        {"without --hd, with an HD setting",
         {"--threads", "2", "--track", "ride.gpx"},
         nullptr,
         "needs --hd"},
        {"without its file", {"--hd", "--track"}, nullptr, "flyover: --track needs a value"},
        {"an empty name", {"--hd", "--track="}, nullptr, "flyover: --track needs a file name"},
    };
    for (const track_case& c : cases) {
        SCOPED_TRACE(c.name);
        sdl_options got{};
        std::string message;
        const sdl_options_outcome outcome =
            read_sdl_options(static_cast<int>(c.args.size()), c.args.data(), &got, &message);
        if (c.message_part != nullptr) {
            EXPECT_EQ(outcome, sdl_options_bad);
            EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
            continue;
        }
        ASSERT_EQ(outcome, sdl_options_run) << message;
        // Accepted rows need a real string to compare with, which is why the row without a track
        // holds an empty one and not nullptr.
        EXPECT_EQ(got.track, c.track);
    }
}
} // namespace
