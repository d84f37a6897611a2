/*
 * Reads what remains of the arguments after machine_boot has taken out the video and HD options,
 * and prints the help, version and error texts. headless_read_command_line walks the arguments
 * once and returns a headless_start without ending the process; machine_boot turns that result
 * into an exit or a run. Requested help goes to `out` in full, with the key names drawn from
 * pc_keys, while a refused command line gets only the short synopsis on `err`.
 */
#include "platform/headless/command_line.h"

#include <cstring>

#include "args/args.h"
#include "platform/pc.h"
#include "platform/pc_keys.h"

namespace {
// Shared by the full help and the error messages. It ends in a line feed because the messages
// print it last and add none of their own.
constexpr const char* usage_line =
    "usage: flyover-headless SCRIPT [--video FILE [--video-fps N] [--video-scale N]]\n"
    "                        [--hd WxH [--smooth on|off] [--fog on|off] [--threads N]\n"
    "                                  [--light on|off] [--sun AZ:EL]]\n"
    "       flyover-headless -h | --help | --version\n";

// The key names, wrapped before `width` columns, each line indented by two spaces.
void print_key_names(std::FILE* stream, size_t width) {
    // Characters already on the current line, indent included; 0 means that the next name starts a
    // line.
    size_t column = 0;
    for (const pc_key& key : pc_keys) {
        const size_t length = std::strlen(key.name);
        // The 1 is the space before the name. With width 78 and column 70, a name of 7 makes
        // exactly 78 and stays, while one of 8 makes 79 and moves to the next line. Without the
        // test for column 0, a name too long for a line would put an empty line before itself.
        if (column > 0 && column + 1 + length > width) {
            std::fputc('\n', stream);
            column = 0;
        }
        // The separator here and the count below both depend on the old `column`, so it is updated
        // last.
        std::fputs(column == 0 ? "  " : " ", stream);
        std::fputs(key.name, stream);
        column += (column == 0 ? 2 : 1) + length;
    }
    // The loop breaks a line only before a further name, so the last line is still open here.
    std::fputc('\n', stream);
}
} // namespace

void headless_print_usage(std::FILE* stream) {
    // The whole text in one buffer (it is longer than stdio's 4 KiB), so that a failing standard
    // output fails at its one write, where the reason is known (finish_standard_output).
    static char buffer[16384];
    // setvbuf has to come before the first output on the stream. The buffer is static because
    // stdout goes on using it after this function returns, up to the flush at exit. Other streams
    // keep their own buffering.
    if (stream == stdout) std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    std::fputs(usage_line, stream);
    // PC_LFB_SIZES is joined in by literal concatenation, so it has to stay a string literal.
    // Other limits are typed out by hand, such as the 64 MiB of headless_script_limit, and have to
    // be changed together with the code that enforces them. The text ends by announcing the key
    // names, so they must be printed next.
    std::fputs(
        "\n"
        "Runs flyover without a window: reads SKY.PCX, ALTITUDE.PCX and COLOR.PCX from the\n"
        "current directory, takes its keys from SCRIPT and writes pictures of the screen.\n"
        "SCRIPT is a regular file of at most 64 MiB, or - for standard input (as much). At\n"
        "exit a line on standard error gives the frames, the seconds and the measured rate.\n"
        "\n"
        "SCRIPT holds one command per line; \"#\" starts a comment, N is a frame number from 1:\n"
        "  at N press KEY     the key's make bytes (E0 first for the grey keys); Q and Z\n"
        "                     send keypad + and - (climb and sink), as in the window\n"
        "  at N release KEY   its break bytes\n"
        "  at N bytes HH ...  raw keyboard controller bytes, hexadecimal\n"
        "  at N shot FILE     the whole 320 x 200 screen as an 8-bit palettised PNG (with --hd\n"
        "                     the HD picture, 8-bit RGB); FILE is the rest of the line\n"
        "                     (spaces allowed) and ends in \".png\"\n"
        "  at N idle press KEY (also idle release, idle bytes) input for the wait for a key\n"
        "                     after frame N (the sky view), one line for each look at the\n"
        "                     keyboard, as the window's recordings have them\n"
        "  at N idle wait     a look at the keyboard in that wait that found nothing (the\n"
        "                     recordings have one for each frame's time the wait lasted)\n"
        "The commands of frame N are carried out once frame N is on the screen. When all are\n"
        "done the machine presses Esc, so a script without commands runs one frame. A\n"
        "recording of the window whose last line has no line end (its run was killed) is\n"
        "replayed up to that line, with a word on standard error.\n"
        "\n"
        "  --video FILE     film every frame into FILE: .mp4 (H.264), .webm (VP9), .mkv (FFV1,\n"
        "                   lossless) or .gif (the screen's own colours, looping)\n"
        "  --video-fps N    frames a second, 1 to 1000 (default 70, the viewer's pace); a GIF\n"
        "                   1 to 50 (default 50)\n"
        "  --video-scale N  the picture is N x 320 by N x 240, 1 to 8 (default 2: 640 x 480);\n"
        "                   a GIF at 1 is the bare 320 x 200 screen; not with --hd, whose\n"
        "                   video is the --hd size\n"
        "\n"
        "  --hd WxH         the HD picture, W x H pixels from " PC_LFB_SIZES ": shots are\n"
        "                   true-colour PNGs and the video is that size (.mp4 and .webm an even\n"
        "                   size; not a GIF)\n"
        "  --smooth on|off  terrain interpolated between cells (default on)\n"
        "  --fog on|off     terrain fading into the sky's horizon colour far off (default on)\n"
        "  --threads N      the HD renderer's threads, 1 to 64 (default the cores it may run\n"
        "                   on, up to 8); the picture is the same for every N\n"
        "  --light on|off   a sun lights the terrain (default on)\n"
        "  --sun AZ:EL      its azimuth from north, elevation (whole degrees; default 210:30)\n"
        "\n"
        "KEY is one of these names, in any case:\n",
        stream);
    // 78 includes the two-space indent, which keeps the lines inside an 80-column terminal.
    print_key_names(stream, 78);
    // Callers may depend on these numbers: 2 is the value of headless_bad_command_line and also
    // what machine_boot exits with when it refuses a script or a video.
    std::fputs("\n"
               "Exit status: 0 after the run, 1 when an image cannot be read, 2 for a bad\n"
               "command line or script (refused before start-up, naming the line), a script\n"
               "that is not a regular file or is too large, a shot or video that would replace\n"
               "the script or a landscape file, a video that cannot be made or too little\n"
               "memory; 3 when a shot, the video or standard\n"
               "output could not be written (a shot is reported on standard error at once and\n"
               "the run goes on). Shots and videos are written whole or not at all, never over\n"
               "anything but a regular file; SIGINT, SIGTERM and SIGHUP end the run at once,\n"
               "leaving no partial file.\n",
               stream);
}

headless_start headless_read_command_line(int argc, char** argv, const char** script,
                                          std::FILE* out, std::FILE* err) {
    // What is left once the machine has taken its video and HD options; "-" is standard input,
    // and "--" is refused as any other unknown option.
    enum { o_help, o_short_help, o_version };
    // The order must match the enum above, since `item.which` is compared with its values; the
    // count 3 passed to args_next has to follow the table's length.
    static const args_option options[] = {{"--help", false}, {"-h", false}, {"--version", false}};
    // Reading starts at 1 to pass over the program's name, which machine_boot keeps as the first
    // element of its reduced list.
    args_reader reader = args_start(argc, argv, 1, args_dash_dash_refused);
    args_item item;
    const char* name = nullptr;
    while (args_next(&reader, options, 3, &item)) {
        // Covers both spellings of help by excluding --version, so an option added to the table
        // would print the help too unless this test is changed.
        if (item.kind == args_option_found && item.which != o_version) {
            headless_print_usage(out);
            return headless_done;
        }
        // Only --version is left among the known options at this point.
        if (item.kind == args_option_found) {
            std::fprintf(out, "flyover-headless %s\n", FLYOVER_VERSION);
            return headless_done;
        }
        // A video or HD option is absent from the table although the synopsis lists it, because
        // those are taken out before this function is called.
        if (item.kind != args_operand) {
            std::fprintf(err, "flyover-headless: unknown option %s\n%s", item.arg, usage_line);
            return headless_bad_command_line;
        }
        // A null `name` means that no script has been seen yet, so a second operand is refused
        // instead of replacing the first.
        if (name != nullptr) {
            std::fprintf(err, "flyover-headless: one script only\n%s", usage_line);
            return headless_bad_command_line;
        }
        name = item.value;
    }
    // Reached when the arguments ran out without an operand, as with no arguments at all.
    if (name == nullptr) {
        std::fputs(usage_line, err);
        return headless_bad_command_line;
    }
    *script = name;
    return headless_run;
}
