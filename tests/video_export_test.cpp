// The video export of the headless machine: its options, and the pictures in each kind of
// file as FFmpeg reads them back.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/headless/video_options.h"
#include "platform/pc_hardware.h"
#include "video/video_export.h"

namespace {

// --- Options

struct options_case {
    const char* name;
    // Without the program's name, as in the call below.
    std::vector<const char*> args;
    const char* problem; // null: accepted
    std::string file;
    // The kind, rate and scale are compared only when the request is accepted and names a file. In
    // the other rows they are fillers.
    video_kind kind;
    int32_t fps;
    int32_t scale;
    // The arguments that are not about video, in their original order, for the caller to read
    // itself.
    std::vector<std::string> rest;
};

// The rows fix the defaults as well as the limits: scale 2 for every kind, 70 pictures a second
// for MP4 and WebM, but 50 for a GIF, which is also the fastest a GIF may be. The video options
// may stand before, between or after the others.
const options_case options_cases[] = {
    {"no video", {"fly.script"}, nullptr, "", video_mp4, 0, 2, {"fly.script"}},
    {"mp4 defaults",
     {"--video", "a.mp4", "fly.script"},
     nullptr,
     "a.mp4",
     video_mp4,
     70,
     2,
     {"fly.script"}},
    {"webm",
     {"fly.script", "--video", "dir/a.webm"},
     nullptr,
     "dir/a.webm",
     video_webm,
     70,
     2,
     {"fly.script"}},
    {"mkv with equals",
     {"--video=a.mkv", "--video-fps=25", "--video-scale=3", "s"},
     nullptr,
     "a.mkv",
     video_mkv,
     25,
     3,
     {"s"}},
    {"gif defaults", {"s", "--video", "a.gif"}, nullptr, "a.gif", video_gif, 50, 2, {"s"}},
    {"gif at 1",
     {"s", "--video", "a.gif", "--video-scale", "1", "--video-fps", "50"},
     nullptr,
     "a.gif",
     video_gif,
     50,
     1,
     {"s"}},
    {"extension in capitals", {"--video", "A.GIF"}, nullptr, "A.GIF", video_gif, 50, 2, {}},
    {"other options are left",
     {"--help", "--video", "a.mp4", "--version"},
     nullptr,
     "a.mp4",
     video_mp4,
     70,
     2,
     {"--help", "--version"}},
    {"highest rate and scale",
     {"--video", "a.mp4", "--video-fps", "1000", "--video-scale", "8"},
     nullptr,
     "a.mp4",
     video_mp4,
     1000,
     8,
     {}},
    {"unknown extension", {"--video", "a.avi"}, "unknown extension", "", video_mp4, 0, 0, {}},
    {"a dot in the folder only",
     {"--video", "v1.0/movie"},
     "unknown extension",
     "",
     video_mp4,
     0,
     0,
     {}},
    {"empty name", {"--video="}, "file name", "", video_mp4, 0, 0, {}},
    {"missing value", {"s", "--video-fps"}, "needs a value", "", video_mp4, 0, 0, {}},
    {"rate 0", {"--video", "a.mp4", "--video-fps", "0"}, "1 to 1000", "", video_mp4, 0, 0, {}},
    {"rate 1001",
     {"--video", "a.mp4", "--video-fps", "1001"},
     "1 to 1000",
     "",
     video_mp4,
     0,
     0,
     {}},
    {"rate far too big",
     {"--video", "a.mp4", "--video-fps", "99999999999999999999"},
     "1 to 1000",
     "",
     video_mp4,
     0,
     0,
     {}},
    {"negative rate",
     {"--video", "a.mp4", "--video-fps", "-5"},
     "1 to 1000",
     "",
     video_mp4,
     0,
     0,
     {}},
    {"gif faster than 50",
     {"--video", "a.gif", "--video-fps", "70"},
     "1 to 50 for a GIF",
     "",
     video_mp4,
     0,
     0,
     {}},
    {"scale 0", {"--video", "a.mp4", "--video-scale", "0"}, "1 to 8", "", video_mp4, 0, 0, {}},
    {"scale 9", {"--video", "a.mp4", "--video-scale", "9"}, "1 to 8", "", video_mp4, 0, 0, {}},
    {"rate without video", {"s", "--video-fps", "30"}, "needs --video", "", video_mp4, 0, 0, {}},
    {"scale without video", {"s", "--video-scale", "1"}, "needs --video", "", video_mp4, 0, 0, {}},
    {"video twice", {"--video", "a.mp4", "--video=b.mp4"}, "twice", "", video_mp4, 0, 0, {}},
};

TEST(video_options, table) {
    for (const options_case& c : options_cases) {
        SCOPED_TRACE(c.name);
        std::vector<char*> argv;
        // The reader takes char pointers, while the rows hold string literals. The cast is valid
        // only as long as nobody writes through these pointers.
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        video_request request{};
        std::vector<char*> rest;
        std::string message;
        const int result = read_video_options(static_cast<int>(argv.size()), argv.data(), &request,
                                              &rest, &message);
        if (c.problem != nullptr) {
            EXPECT_EQ(result, 1);
            // A refused row ends here, so the state of the request after a refusal is not tested.
            EXPECT_NE(message.find(c.problem), std::string::npos) << message;
            continue;
        }
        ASSERT_EQ(result, 0) << message;
        EXPECT_EQ(request.file, c.file);
        EXPECT_EQ(std::vector<std::string>(rest.begin(), rest.end()), c.rest);
        // Without --video there is no file, and the settings have no meaning to compare.
        if (c.file.empty()) continue;
        EXPECT_EQ(request.settings.kind, c.kind);
        EXPECT_EQ(request.settings.fps, c.fps);
        EXPECT_EQ(request.settings.scale, c.scale);
    }
}

// --- Pictures

// A screen of its own for each picture: every palette index appears, and rows and columns
// differ, so a picture taken from the wrong screen pixel shows.
std::vector<uint8_t> test_screen(int n) {
    // One byte for each of the 320 x 200 pixels. The sum wraps at 256, and as 7 is odd, any 256
    // neighbouring columns hold all 256 indices. A step right changes the index by 7, a step down
    // by 13 and the next picture by 31.
    std::vector<uint8_t> screen(64000);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x)
            screen[y * 320 + x] = static_cast<uint8_t>(x * 7 + y * 13 + n * 31);
    }
    return screen;
}

// Coarse blocks of colour, for the kinds that store colour at half resolution.
std::vector<uint8_t> block_screen(int n) {
    // The blocks are 16 by 20 pixels, 20 across and 10 down. With n / 4 the picture changes at
    // every fourth n only, so 0 to 3 share one screen and 4 to 7 the next.
    std::vector<uint8_t> screen(64000);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x)
            screen[y * 320 + x] = static_cast<uint8_t>((x / 16) * 11 + (y / 20) * 29 + n / 4);
    }
    return screen;
}

// 256 different colours (red and green together tell the index), another set for `seed` 1.
std::vector<uint8_t> test_dac(int seed) {
    // Three components of 0 to 63 for each index. Green holds the upper six bits of the index and
    // red, for seed 0, the lower six: index 200 has red 8 and green 50. Seed 1 turns red by 16, so
    // the same index gets red 24.
    std::vector<uint8_t> dac(768);
    for (int n = 0; n < 256; ++n) {
        dac[3 * n] = static_cast<uint8_t>((n + 16 * seed) & 63);
        dac[3 * n + 1] = static_cast<uint8_t>(n >> 2);
        dac[3 * n + 2] = static_cast<uint8_t>((n * 7 + seed * 20) & 63);
    }
    return dac;
}

// The picture the file should hold: each pixel the colour of the screen pixel under its
// centre, as 8-bit RGB.
std::vector<uint8_t> expected_rgb(const std::vector<uint8_t>& screen,
                                  const std::vector<uint8_t>& dac, int width, int height) {
    // The cast comes first so that the whole product is computed as size_t.
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const int sy = static_cast<int>((y + 0.5) * 200 / height);
        for (int x = 0; x < width; ++x) {
            const int sx = static_cast<int>((x + 0.5) * 320 / width);
            // The screen holds palette indices, so the colour is looked up in the DAC of the same
            // picture, three entries to an index.
            const uint8_t index = screen[sy * 320 + sx];
            for (int c = 0; c < 3; ++c)
                rgb[(static_cast<size_t>(y) * width + x) * 3 + c] = dac_to_8bit(dac[3 * index + c]);
        }
    }
    return rgb;
}

// The initial values are what decode() returns for a file it can't open: no size and no frames,
// which the tests then report as a mismatch.
struct decoded_video {
    int width = 0;
    int height = 0;
    AVRational rate{0, 1};
    std::vector<std::vector<uint8_t>> frames; // 8-bit RGB
};

// Every frame of a video file as FFmpeg's own decoders see it.
decoded_video decode(const std::string& name) {
    decoded_video v;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, name.c_str(), nullptr, nullptr) < 0) return v;
    // Reads ahead in the file to fill in what the header may lack, such as the average frame rate
    // used below.
    avformat_find_stream_info(format, nullptr);
    // The file is taken to hold a single stream, the video, so the packets below go to the decoder
    // without a look at their stream index.
    AVStream* stream = format->streams[0];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, stream->codecpar);
    avcodec_open2(codec, decoder, nullptr);
    v.width = codec->width;
    v.height = codec->height;
    v.rate = stream->avg_frame_rate;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* convert = nullptr;
    // Empties the decoder of the frames that are ready. One packet may yield none or several, so
    // this runs after each packet and once more at the end.
    auto take = [&]() {
        while (avcodec_receive_frame(codec, frame) == 0) {
            // The converter is made for the first frame and reused while the size and pixel format
            // stay the same. The size does not change here, only the format, so no scaling blurs
            // the comparison.
            convert = sws_getCachedContext(convert, frame->width, frame->height,
                                           static_cast<AVPixelFormat>(frame->format), frame->width,
                                           frame->height, AV_PIX_FMT_RGB24,
                                           SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
            // The colours as the file says they were stored (matrix and range).
            if (frame->colorspace != AVCOL_SPC_UNSPECIFIED && frame->colorspace != AVCOL_SPC_RGB) {
                // Left alone, the converter would assume a default matrix, and correct files
                // stored with another one would come out with shifted colours.
                const int* matrix = sws_getCoefficients(frame->colorspace);
                // The source range follows the frame, and the 1 asks for full-range output. The
                // last three values are neutral: brightness 0, and contrast and saturation 1.0 in
                // 16.16 fixed point.
                sws_setColorspaceDetails(convert, matrix, frame->color_range == AVCOL_RANGE_JPEG,
                                         matrix, 1, 0, 1 << 16, 1 << 16);
            }
            // Rows are packed without padding, the same layout as expected_rgb(), so the two can
            // be compared byte by byte.
            std::vector<uint8_t> rgb(static_cast<size_t>(frame->width) * frame->height * 3);
            uint8_t* planes[1] = {rgb.data()};
            const int strides[1] = {frame->width * 3};
            sws_scale(convert, frame->data, frame->linesize, 0, frame->height, planes, strides);
            v.frames.push_back(std::move(rgb));
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        avcodec_send_packet(codec, packet);
        // The decoder keeps its own reference to the data, so the packet can be emptied and used
        // for the next read.
        av_packet_unref(packet);
        take();
    }
    // An empty packet tells the decoder that the input has ended. It then gives up the frames it
    // still holds for reordering; without this the last pictures could be missing.
    avcodec_send_packet(codec, nullptr);
    take();
    // Still null when no frame was decoded, which sws_freeContext accepts.
    sws_freeContext(convert);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return v;
}

// Owns a file name for one test case and removes the file at the end of its scope, also when an
// assertion leaves the test early. It is handed on by reference, as a copy would delete the file
// too soon.
struct scratch_file {
    std::string path;
    explicit scratch_file(const char* extension) {
        // An array and not a pointer to a literal, because mkstemp writes the unique letters over
        // the X's.
        char name[] = "/tmp/flyover-video-test-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        // The file made by mkstemp served to find an unused name. The path used from here on has
        // the extension added, so the bare file is removed at once.
        unlink(name);
        path = std::string(name) + extension;
    }
    ~scratch_file() { unlink(path.c_str()); }
};

// Writes `count` pictures of `screen_of(n)` (through test_dac(0), the second half through
// test_dac(1)) and reads the file back.
decoded_video film(const scratch_file& file, const video_settings& settings, int count,
                   std::vector<uint8_t> (*screen_of)(int)) {
    std::string message;
    video_writer* writer = video_open(file.path.c_str(), settings, &message);
    // ASSERT_NE returns without a value and can't be used in a function that returns one, hence
    // the EXPECT and the separate return of an empty result.
    EXPECT_NE(writer, nullptr) << message;
    if (writer == nullptr) return {};
    for (int n = 0; n < count; ++n) {
        const std::vector<uint8_t> screen = screen_of(n);
        // The palette changes in the middle of the film: with 6 pictures, 0 to 2 use the first set
        // and 3 to 5 the second. A writer that kept the first palette would get the later ones
        // wrong.
        const std::vector<uint8_t> dac = test_dac(n < count / 2 ? 0 : 1);
        EXPECT_EQ(video_add_picture(writer, screen.data(), dac.data(), &message), 0) << message;
    }
    EXPECT_EQ(video_pictures(writer), count);
    // The file is complete only once it is finished, so this has to come before decode().
    EXPECT_EQ(video_finish(writer, &message), 0) << message;
    return decode(file.path);
}

// The width and height are those expected in the file. At scale 1 a GIF keeps the screen's 200
// lines, while the other kinds stretch them to 240, so the scale alone does not give the height.
struct exact_case {
    const char* name;
    const char* extension;
    video_settings settings;
    int width;
    int height;
};

// The lossless kinds: every pixel of every frame exactly as the screen showed it.
const exact_case exact_cases[] = {
    {"gif, the bare screen", ".gif", {video_gif, 50, 1, 1}, 320, 200},
    {"gif at 2", ".gif", {video_gif, 25, 2, 1}, 640, 480},
    {"ffv1 at 1", ".mkv", {video_mkv, 70, 1, 2}, 320, 240},
    {"ffv1 at 3", ".mkv", {video_mkv, 30, 3, 4}, 960, 720},
};

TEST(video_pictures, lossless_kinds_hold_the_screen_exactly) {
    constexpr int count = 6;
    for (const exact_case& c : exact_cases) {
        SCOPED_TRACE(c.name);
        const scratch_file file(c.extension);
        const decoded_video v = film(file, c.settings, count, test_screen);
        EXPECT_EQ(v.width, c.width);
        EXPECT_EQ(v.height, c.height);
        // Compares the rates as fractions, so 140/2 would equal 70/1.
        EXPECT_EQ(av_cmp_q(v.rate, AVRational{c.settings.fps, 1}), 0);
        // The loop below indexes the frames, so a wrong count has to stop the test here.
        ASSERT_EQ(v.frames.size(), size_t{count});
        for (int n = 0; n < count; ++n) {
            // A plain true or false, as EXPECT_EQ would try to print the vectors, and even the
            // smallest picture has 192000 bytes.
            EXPECT_TRUE(v.frames[n] == expected_rgb(test_screen(n), test_dac(n < count / 2 ? 0 : 1),
                                                    c.width, c.height))
                << "frame " << n;
        }
    }
}

// --- GIF frames over a still screen
//
// A GIF codes each frame against the one before it (the box that changed, the pixels that did
// not change transparent), and a frame whose palette differs gets a colour table of its own.
// Each case is a flight whose upper part (the sky) stands still while the lower part moves.

// The sky rows stand still; the ground below row 120 moves with the frame.
std::vector<uint8_t> still_sky_screen(int n) {
    std::vector<uint8_t> screen(64000);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const int ground = (x / 4 + y + n * 5) % 120;
            screen[y * 320 + x] = static_cast<uint8_t>(y < 120 ? 128 + y : 1 + ground);
        }
    }
    return screen;
}

// Every sky entry after the first repeats the colour of the entry before it, as a landscape's
// palette may; entry 0 (the border) is black.
std::vector<uint8_t> repeating_dac(int) {
    std::vector<uint8_t> dac = test_dac(0);
    for (int n = 129; n < 256; n += 2) {
        for (int c = 0; c < 3; ++c) dac[3 * n + c] = dac[3 * (n - 1) + c];
    }
    for (int c = 0; c < 3; ++c) dac[c] = 0;
    return dac;
}

// 256 different colours; frame 2 has other ones, the frames after it the first ones again.
std::vector<uint8_t> returning_dac(int n) {
    return test_dac(n == 2 ? 1 : 0);
}

// Every entry one grey: a frame of a single colour.
std::vector<uint8_t> grey_dac(int n) {
    return std::vector<uint8_t>(768, n < 3 ? uint8_t{40} : uint8_t{20});
}

std::vector<uint8_t> same_screen(int) {
    return still_sky_screen(0);
}

struct still_case {
    const char* name;
    std::vector<uint8_t> (*screen_of)(int);
    std::vector<uint8_t> (*dac_of)(int);
};

const still_case still_cases[] = {
    {"repeated colours in the palette", still_sky_screen, repeating_dac},
    {"the palette changes and comes back", still_sky_screen, returning_dac},
    {"the palette comes back on a still screen", same_screen, returning_dac},
    {"one colour, then another", still_sky_screen, grey_dac},
    {"nothing moves", same_screen, repeating_dac},
};

TEST(video_pictures, gif_frames_over_a_still_sky_are_the_screen) {
    constexpr int count = 6;
    for (const still_case& c : still_cases) {
        for (const int scale : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
            const int width = 320 * scale;
            const int height = scale == 1 ? 200 : 480;
            const scratch_file file(".gif");
            std::string message;
            video_writer* writer =
                video_open(file.path.c_str(), video_settings{video_gif, 50, scale, 1}, &message);
            ASSERT_NE(writer, nullptr) << message;
            for (int n = 0; n < count; ++n) {
                EXPECT_EQ(
                    video_add_picture(writer, c.screen_of(n).data(), c.dac_of(n).data(), &message),
                    0)
                    << message;
            }
            ASSERT_EQ(video_finish(writer, &message), 0) << message;
            const decoded_video v = decode(file.path);
            ASSERT_EQ(v.frames.size(), size_t{count});
            for (int n = 0; n < count; ++n) {
                EXPECT_TRUE(v.frames[n] == expected_rgb(c.screen_of(n), c.dac_of(n), width, height))
                    << "frame " << n;
            }
        }
    }
}

// H.264 and VP9 store colour at half resolution and lose detail. Inside the blocks of colour
// (away from their edges, where colour bleeds) each frame is close to the screen on the
// average (about 2 to 4 levels of 255; a wrong colour matrix makes it 7 to 9), so a wrong colour
// order, matrix or range shows.
TEST(video_pictures, lossy_kinds_are_close_to_the_screen) {
    // Over ten pictures the screen changes at 4 and 8 and the palette at 5, so the two kinds of
    // change are seen apart.
    constexpr int count = 10;
    const exact_case cases[] = {
        {"h264", ".mp4", {video_mp4, 70, 2, 2}, 640, 480},
        {"vp9", ".webm", {video_webm, 70, 1, 2}, 320, 240},
    };
    for (const exact_case& c : cases) {
        SCOPED_TRACE(c.name);
        const scratch_file file(c.extension);
        const decoded_video v = film(file, c.settings, count, block_screen);
        EXPECT_EQ(v.width, c.width);
        EXPECT_EQ(v.height, c.height);
        ASSERT_EQ(v.frames.size(), size_t{count});
        // How far, in pixels of the film, a sample must be from a change of colour. The loops also
        // start and end this far in, so the corners looked at below stay inside the picture.
        const int margin = 3;
        for (int n = 0; n < count; ++n) {
            const std::vector<uint8_t> want =
                expected_rgb(block_screen(n), test_dac(n < count / 2 ? 0 : 1), c.width, c.height);
            // Red in the low byte and green in the next identify the colour; blue is not needed,
            // as test_dac() makes these two enough to tell the indices apart.
            auto pixel = [&](int x, int y) {
                return want[(static_cast<size_t>(y) * c.width + x) * 3] |
                       want[(static_cast<size_t>(y) * c.width + x) * 3 + 1] << 8;
            };
            int64_t error = 0;
            int64_t samples = 0;
            for (int y = margin; y < c.height - margin; ++y) {
                for (int x = margin; x < c.width - margin; ++x) {
                    const int p = pixel(x, y);
                    // A pixel counts when the four corners of the square around it have its own
                    // colour. At 320 by 240 a block is 16 by 24 pixels, which leaves 10 by 18 in
                    // its middle.
                    if (pixel(x - margin, y - margin) != p || pixel(x + margin, y + margin) != p ||
                        pixel(x - margin, y + margin) != p || pixel(x + margin, y - margin) != p) {
                        continue;
                    }
                    for (int k = 0; k < 3; ++k) {
                        const size_t i = (static_cast<size_t>(y) * c.width + x) * 3 + k;
                        // The bytes are widened to int first, so the difference may be negative
                        // before its size is taken.
                        error += std::abs(int{v.frames[n][i]} - int{want[i]});
                    }
                    // One for each colour component, so the average below is per component and not
                    // per pixel.
                    samples += 3;
                }
            }
            // Guards the division below, and also shows that the blocks were wide enough to leave
            // something to measure.
            ASSERT_GT(samples, int64_t{0});
            EXPECT_LT(static_cast<double>(error) / static_cast<double>(samples), 5.0)
                << "frame " << n;
        }
    }
}

// The refusal must come from video_open itself, before any picture is drawn for nothing. The
// folder does not exist, so creating the file fails, and the message has to carry the system's own
// reason.
TEST(video_pictures, a_file_that_cannot_be_created_is_refused_at_once) {
    std::string message;
    EXPECT_EQ(
        video_open("/nonexistent-folder/a.mp4", video_settings{video_mp4, 70, 2, 1}, &message),
        nullptr);
    EXPECT_NE(message.find("No such file"), std::string::npos) << message;
}

} // namespace
