#pragma once
// Films the mode 13h screen: each call takes display memory (320 x 200 palette indices) and
// the DAC as they stand and adds one picture to a video file, through FFmpeg's libraries.
//
// 1. The 320 x 200 indices are scaled nearest-neighbour to the picture size (each picture
//    pixel takes the screen pixel under its centre), so every screen pixel becomes a block of
//    whole picture pixels and the screen's 4:3 shape is kept: scale x 320 by scale x 240.
// 2. A GIF takes the DAC, each 6-bit component shown as 8 bits, as its palette, and each pixel
//    the first entry of its colour: its frames, as any decoder shows them, are exactly the
//    screen. At scale 1 a GIF is the bare 320 x 200.
// 3. The other kinds look each index up in the DAC (8-bit RGB), and H.264 and VP9 convert
//    that to 4:2:0 YUV (BT.709, limited range) with libswscale; FFV1 stores the RGB as it is.
//
// 4. An HD video (hd_width x hd_height) takes the HD frame buffer's true-colour pictures as
//    they are, converted like the screen's colours for H.264 and VP9.
//
// The picture buffers, the frame and the packet are made once when the file is opened and
// used again for every picture.
#include <cstdint>
#include <string>

enum video_kind : uint8_t {
    video_mp4,  // H.264 (libx264) in MP4
    video_webm, // VP9 (libvpx-vp9) in WebM
    video_mkv,  // FFV1, lossless, in Matroska
    video_gif,  // GIF, palettised, looping for ever
};

struct video_settings {
    video_kind kind;
    int32_t fps;     // pictures a second
    int32_t scale;   // the picture is scale x 320 by scale x 240 (a GIF at 1: 320 x 200)
    int32_t threads; // encoder threads, 1 or more
    // Non-zero: the pictures are the HD frame buffer at this size, true colour, added with
    // video_add_rgb_picture (not a GIF, whose frames are the screen's 256 colours).
    int32_t hd_width = 0;
    int32_t hd_height = 0;
    // Non-zero: the container holds nothing that changes from run to run (no dates, no random
    // identifiers, no library version), so that the same pictures always make the same bytes.
    uint8_t same_bytes = 0;
};

// The picture size of `settings` in pixels.
void video_picture_size(const video_settings& settings, int32_t* width, int32_t* height);

// FFmpeg's name of the encoder a kind needs (for messages: "libx264", "gif", ...).
const char* video_encoder_name(video_kind kind);

struct video_writer; // an open video file with its encoder

// Opens the encoder and creates (or truncates) the file `name`, writing the container's
// header. Returns the writer, or null with the reason in `message` (the encoder is missing
// from this FFmpeg, the file cannot be created); the file may then exist and be empty.
video_writer* video_open(const char* name, const video_settings& settings, std::string* message);

// Adds one picture of `screen` (64,000 bytes) through `dac` (768 bytes of 6-bit RGB).
// Returns 0, or 1 with the reason in `message` (the file cannot be written); the writer must
// then be given to video_discard.
int video_add_picture(video_writer* writer, const uint8_t* screen, const uint8_t* dac,
                      std::string* message);

// Adds one true-colour picture of the settings' HD size: rows of 0x00RRGGBB words, `pitch`
// words apart. Returns like video_add_picture.
int video_add_rgb_picture(video_writer* writer, const uint32_t* pixels, int32_t pitch,
                          std::string* message);

// Whether the writer's encoder takes 4:2:0 YUV (H.264, VP9), which video_add_yuv420_picture
// adds as it is.
bool video_takes_yuv420(const video_writer* writer);

// Adds one picture of the settings' HD size already in 4:2:0 YUV (BT.709, limited range, as
// video_add_rgb_picture would convert it): luma rows `stride` bytes apart, each chroma plane
// (width + 1) / 2 by (height + 1) / 2, rows `chroma_stride` apart. Returns like
// video_add_picture.
int video_add_yuv420_picture(video_writer* writer, const uint8_t* y, const uint8_t* u,
                             const uint8_t* v, int32_t stride, int32_t chroma_stride,
                             std::string* message);

// Pictures added so far.
int64_t video_pictures(const video_writer* writer);

// Drains the encoder, writes the container's trailer, closes the file and frees the writer.
// Returns 0, or 1 with the reason in `message` (the file is then incomplete).
int video_finish(video_writer* writer, std::string* message);

// Closes the file as it is and frees the writer (after a failure, or to give up).
void video_discard(video_writer* writer);
