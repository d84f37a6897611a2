// The SDL2 machine's command line: every option, its values and its refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sdl/sdl_options.h"

namespace {
// The arguments leave out the program's name, so the reader is expected to start at the first
// entry. There is no closing null pointer either, which makes the count the only end of the list.
struct options_case {
    const char* name;
    std::vector<const char*> args;
    sdl_options_outcome outcome;
    sdl_options expected;     // when the outcome is sdl_options_run
    const char* message_part; // when it is sdl_options_bad
};

// The values are given by position, so a field added to sdl_options or moved within it needs a
// matching change here.
const sdl_options defaults{"", 70, false, 3, sdl_scaling_sharp, ""};

// Names just what a row changes from the defaults. It works on a copy, so the shared defaults stay
// as they are, and it takes a plain function pointer, which a lambda converts to only while it
// captures nothing.
sdl_options with(void (*change)(sdl_options*)) {
    sdl_options o = defaults;
    change(&o);
    return o;
}

// Values are tried both as a separate argument and after an equals sign. A pace of 0 stands for
// max in the result, yet a typed 0 is refused, so the word is the one way to get it. Refusals
// cover both sides of each range, as with 0 and 1001 for the pace, and a number too long for any
// integer type.
TEST(sdl_options, every_option_and_its_refusals) {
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
             // Options before and after the folder are both read; the folder's place does not end
             // them, unlike the -- in the next row.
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
        // The result and the message are new for each row, so nothing left by an earlier row can
        // satisfy a check.
        sdl_options got{};
        std::string message;
        const sdl_options_outcome outcome =
            read_sdl_options(static_cast<int>(c.args.size()), c.args.data(), &got, &message);
        // An outcome other than the expected one ends the test, as the checks below depend on it.
        // The message is printed because it tells why the reader refused.
        ASSERT_EQ(outcome, c.outcome) << message;
        if (outcome == sdl_options_bad) {
            // A part of the message is enough, so a row can name just the value that was refused.
            EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
            // Searching backwards from position 0 can match at the very start only, which makes
            // this a test for the prefix.
            EXPECT_EQ(message.rfind("flyover: ", 0), 0u) << message;
        }
        // Help and version leave here as well: what they put into the options is not compared, and
        // their rows carry the defaults as filler.
        if (outcome != sdl_options_run) continue;
        // Compared field by field, so a failure names the option that went wrong.
        EXPECT_EQ(got.folder, c.expected.folder);
        EXPECT_EQ(got.fps, c.expected.fps);
        EXPECT_EQ(got.fullscreen, c.expected.fullscreen);
        EXPECT_EQ(got.scale, c.expected.scale);
        EXPECT_EQ(got.scaling, c.expected.scaling);
        EXPECT_EQ(got.record, c.expected.record);
    }
}
} // namespace
