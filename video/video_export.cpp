#include "video/video_export.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// A DAC component (6 bits) as 8, as the monitor shows it: 0 -> 0, 63 -> 255 (the same widening
// as the PC's DAC, platform/pc_hardware.h, which this ground-floor room cannot include).
uint8_t six_to_eight(uint8_t v) {
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

constexpr int32_t screen_width = 320;
constexpr int32_t screen_height = 200;

// What each kind is made of, and the encoder settings that are not FFmpeg's defaults.
struct video_recipe {
    const char* muxer;
    const char* encoder;
    AVPixelFormat pixels;
    const char* options; // "key=value:key=value" for the encoder
};

const video_recipe recipes[] = {
    // H.264: visually clean at a size people share; "veryfast" keeps a long flight quick.
    {"mp4", "libx264", AV_PIX_FMT_YUV420P, "preset=veryfast:crf=20"},
    // VP9 at constant quality; the real-time speed settings are three to four times as fast
    // as the best "good" ones here for the same quality, rows of tiles in parallel.
    {"webm", "libvpx-vp9", AV_PIX_FMT_YUV420P, "crf=30:b=0:deadline=realtime:cpu-used=6:row-mt=1"},
    // FFV1 version 3: lossless RGB, with per-slice checksums.
    {"matroska", "ffv1", AV_PIX_FMT_0RGB32, "level=3:slicecrc=1"},
    // GIF: the screen's own palette (see gif_palette).
    {"gif", "gif", AV_PIX_FMT_PAL8, ""},
};

std::string av_reason(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = "";
    av_strerror(code, text, sizeof text);
    return text;
}
} // namespace

struct video_writer {
    video_settings settings;
    const video_recipe* recipe;
    int32_t width;
    int32_t height;
    AVFormatContext* format;
    AVCodecContext* codec;
    AVStream* stream;
    AVFrame* frame;
    AVBufferPool* pictures_pool; // picture buffers, back in the pool once the encoder lets go
    AVPacket* packet;
    SwsContext* convert;           // RGB to YUV; null for FFV1 and GIF
    std::vector<int32_t> source_x; // the screen column under each picture column
    std::vector<int32_t> source_y; // the screen row under each picture row
    std::vector<uint32_t> rgb;     // the scaled picture as 0RGB words (for the YUV kinds)
    int64_t pictures;
    uint32_t gif_colours[256]; // a GIF: the palette of the last picture, as 0RGB words
    uint8_t gif_index[256];    // and the entry each of its entries is given as (gif_palette)
    bool trailer_due;          // the container's header is written and its trailer is not
};

namespace {
void free_writer(video_writer* w) {
    // FFmpeg's GIF muxer holds the last packet back until the trailer and frees it only there:
    // after a failure the trailer goes into the file that is given up anyway.
    if (w->trailer_due && w->settings.kind == video_gif) av_write_trailer(w->format);
    if (w->format != nullptr && w->format->pb != nullptr) avio_closep(&w->format->pb);
    avformat_free_context(w->format);
    avcodec_free_context(&w->codec);
    av_frame_free(&w->frame);
    av_buffer_pool_uninit(&w->pictures_pool);
    av_packet_free(&w->packet);
    sws_freeContext(w->convert);
    delete w;
}

// The pixel under the centre of each of `count` picture pixels, on a line of `source` pixels.
std::vector<int32_t> nearest_map(int32_t count, int32_t source) {
    std::vector<int32_t> map(static_cast<size_t>(count));
    for (int32_t n = 0; n < count; ++n)
        map[n] = static_cast<int32_t>((2 * n + 1) * int64_t{source} / (2 * int64_t{count}));
    return map;
}

// Hands whatever the encoder has finished to the container, until it wants more pictures
// (EAGAIN) or has given everything (EOF).
int write_packets(video_writer* w, std::string* message) {
    for (;;) {
        const int got = avcodec_receive_packet(w->codec, w->packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return 0;
        if (got < 0) {
            *message = "the encoder failed (" + av_reason(got) + ")";
            return 1;
        }
        if (w->packet->duration == 0) w->packet->duration = 1;
        av_packet_rescale_ts(w->packet, w->codec->time_base, w->stream->time_base);
        w->packet->stream_index = w->stream->index;
        const int wrote = av_interleaved_write_frame(w->format, w->packet);
        if (wrote < 0) {
            *message = av_reason(wrote);
            return 1;
        }
    }
}

// What a GIF frame is given, so that FFmpeg's GIF encoder (as of 5.1) codes it as the screen:
// - A frame with a colour table of its own (the first one, and one whose palette is not the
//   first picture's) gets only the palette's different colours, and the encoder codes every
//   pixel of an entry that repeats an earlier entry's colour as the table's entry 0 (in a
//   landscape's palette that is the border's colour). So each pixel takes the first entry of
//   its colour (`gif_index`), and the entries that repeat a colour are never used.
// - A frame with the first picture's palette is coded against the picture before it by index
//   (only the box that changed, the pixels that kept their index transparent), even when that
//   picture had other colours, so a pixel that kept its index would keep the other colour. The
//   picture after a change of palette is therefore marked as a palette of its own: its entries'
//   alpha, which a GIF does not store, is 0xFE instead of 0xFF, and the encoder codes it whole.
void gif_palette(video_writer* w, uint32_t* colour) {
    const bool changed = w->pictures > 0 && std::memcmp(colour, w->gif_colours, 1024) != 0;
    if (w->pictures > 0 && !changed) return;
    std::memcpy(w->gif_colours, colour, 1024);
    for (int n = 0; n < 256; ++n) {
        int first = 0;
        while (colour[first] != colour[n]) ++first;
        w->gif_index[n] = static_cast<uint8_t>(first);
    }
    if (!changed) return;
    for (int n = 0; n < 256; ++n) colour[n] &= 0xFEFFFFFFu;
}

// Fills the frame with the scaled screen.
void fill_frame(video_writer* w, const uint8_t* screen, const uint8_t* dac) {
    AVFrame* f = w->frame;
    const int32_t width = w->width;
    uint32_t colour[256];
    for (int n = 0; n < 256; ++n) {
        colour[n] = 0xFF000000u | uint32_t{six_to_eight(dac[3 * n])} << 16 |
                    uint32_t{six_to_eight(dac[3 * n + 1])} << 8 | six_to_eight(dac[3 * n + 2]);
    }
    if (w->recipe->pixels == AV_PIX_FMT_PAL8) {
        gif_palette(w, colour);
        const uint8_t* index = w->gif_index;
        std::memcpy(f->data[1], colour, sizeof colour);
        for (int32_t y = 0; y < w->height; ++y) {
            uint8_t* row = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
            if (y > 0 && w->source_y[y] == w->source_y[y - 1]) {
                std::memcpy(row, row - f->linesize[0], static_cast<size_t>(width));
                continue;
            }
            const uint8_t* from = screen + w->source_y[y] * screen_width;
            for (int32_t x = 0; x < width; ++x) row[x] = index[from[w->source_x[x]]];
        }
        return;
    }
    // 0RGB words: straight into the frame for FFV1, into the buffer to convert otherwise.
    const bool direct = w->convert == nullptr;
    uint8_t* base = direct ? f->data[0] : reinterpret_cast<uint8_t*>(w->rgb.data());
    const ptrdiff_t stride = direct ? f->linesize[0] : static_cast<ptrdiff_t>(width) * 4;
    for (int32_t y = 0; y < w->height; ++y) {
        uint8_t* row = base + static_cast<ptrdiff_t>(y) * stride;
        if (y > 0 && w->source_y[y] == w->source_y[y - 1]) {
            std::memcpy(row, row - stride, static_cast<size_t>(width) * 4);
            continue;
        }
        const uint8_t* from = screen + w->source_y[y] * screen_width;
        uint32_t* words = reinterpret_cast<uint32_t*>(row);
        for (int32_t x = 0; x < width; ++x) words[x] = colour[from[w->source_x[x]]];
    }
    if (!direct) {
        const uint8_t* planes[1] = {base};
        const int strides[1] = {static_cast<int>(stride)};
        sws_scale(w->convert, planes, strides, 0, w->height, f->data, f->linesize);
    }
}

int open_encoder(video_writer* w, const AVCodec* encoder, std::string* message) {
    AVCodecContext* c = avcodec_alloc_context3(encoder);
    w->codec = c;
    if (c == nullptr) {
        *message = "out of memory";
        return 1;
    }
    c->width = w->width;
    c->height = w->height;
    c->pix_fmt = w->recipe->pixels;
    c->time_base = AVRational{1, w->settings.fps};
    c->framerate = AVRational{w->settings.fps, 1};
    c->sample_aspect_ratio = AVRational{1, 1};
    c->thread_count = w->settings.threads;
    if (w->convert != nullptr) {
        c->color_range = AVCOL_RANGE_MPEG;
        c->colorspace = AVCOL_SPC_BT709;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
    }
    if ((w->format->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_parse_string(&options, w->recipe->options, "=", ":", 0);
    const int opened = avcodec_open2(c, encoder, &options);
    av_dict_free(&options);
    if (opened < 0) {
        *message = std::string("the encoder ") + w->recipe->encoder + " cannot start (" +
                   av_reason(opened) + ")";
        return 1;
    }
    return 0;
}

// Byte alignment of the picture's rows, and the slack behind its last byte for vector reads.
constexpr int row_alignment = 64;
constexpr int buffer_slack = 64;

int open_picture(video_writer* w, std::string* message) {
    w->frame = av_frame_alloc();
    w->packet = av_packet_alloc();
    const int size =
        av_image_get_buffer_size(w->recipe->pixels, w->width, w->height, row_alignment);
    if (size > 0)
        w->pictures_pool = av_buffer_pool_init(static_cast<size_t>(size) + buffer_slack, nullptr);
    if (w->frame == nullptr || w->packet == nullptr || w->pictures_pool == nullptr) {
        *message = "out of memory";
        return 1;
    }
    w->source_x = nearest_map(w->width, screen_width);
    w->source_y = nearest_map(w->height, screen_height);
    if (w->convert != nullptr && w->settings.hd_width == 0)
        w->rgb.resize(static_cast<size_t>(w->width) * static_cast<size_t>(w->height));
    return 0;
}

// Gives the frame a picture buffer. Some encoders (FFV1, GIF) keep the last picture they were
// given; its buffer returns to the pool when they let it go, so after the first few pictures
// no memory is taken any more.
int take_picture_buffer(video_writer* w) {
    AVFrame* f = w->frame;
    av_frame_unref(f);
    f->format = w->recipe->pixels;
    f->width = w->width;
    f->height = w->height;
    f->color_range = w->codec->color_range;
    f->colorspace = w->codec->colorspace;
    f->color_primaries = w->codec->color_primaries;
    f->color_trc = w->codec->color_trc;
    f->buf[0] = av_buffer_pool_get(w->pictures_pool);
    if (f->buf[0] == nullptr) return AVERROR(ENOMEM);
    const int filled = av_image_fill_arrays(f->data, f->linesize, f->buf[0]->data,
                                            w->recipe->pixels, w->width, w->height, row_alignment);
    return filled < 0 ? filled : 0;
}
} // namespace

void video_picture_size(const video_settings& settings, int32_t* width, int32_t* height) {
    if (settings.hd_width > 0) {
        *width = settings.hd_width;
        *height = settings.hd_height;
        return;
    }
    *width = settings.scale * screen_width;
    *height =
        settings.kind == video_gif && settings.scale == 1 ? screen_height : settings.scale * 240;
}

const char* video_encoder_name(video_kind kind) {
    return recipes[kind].encoder;
}

video_writer* video_open(const char* name, const video_settings& settings, std::string* message) {
    // The library speaks only through the results it returns; the messages are ours.
    av_log_set_level(AV_LOG_QUIET);
    video_writer* w = new video_writer{};
    w->settings = settings;
    w->recipe = &recipes[settings.kind];
    video_picture_size(settings, &w->width, &w->height);

    const AVCodec* encoder = avcodec_find_encoder_by_name(w->recipe->encoder);
    if (encoder == nullptr) {
        *message = std::string("this FFmpeg has no ") + w->recipe->encoder + " encoder";
        free_writer(w);
        return nullptr;
    }
    // "file:" keeps the name a plain path whatever it contains.
    const std::string url = std::string("file:") + name;
    const int made =
        avformat_alloc_output_context2(&w->format, nullptr, w->recipe->muxer, url.c_str());
    if (made < 0 || w->format == nullptr) {
        *message = std::string("this FFmpeg has no ") + w->recipe->muxer + " container (" +
                   av_reason(made) + ")";
        free_writer(w);
        return nullptr;
    }
    if (w->recipe->pixels == AV_PIX_FMT_YUV420P) {
        w->convert = sws_getContext(w->width, w->height, AV_PIX_FMT_0RGB32, w->width, w->height,
                                    AV_PIX_FMT_YUV420P, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr,
                                    nullptr, nullptr);
        if (w->convert == nullptr) {
            *message = "libswscale cannot convert RGB to YUV 4:2:0";
            free_writer(w);
            return nullptr;
        }
        const int* rgb_coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
        sws_setColorspaceDetails(w->convert, rgb_coefficients, 1,
                                 sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
    }
    if (open_encoder(w, encoder, message) != 0 || open_picture(w, message) != 0) {
        free_writer(w);
        return nullptr;
    }
    w->stream = avformat_new_stream(w->format, nullptr);
    if (w->stream == nullptr) {
        *message = "out of memory";
        free_writer(w);
        return nullptr;
    }
    w->stream->time_base = w->codec->time_base;
    w->stream->avg_frame_rate = w->codec->framerate;
    w->stream->sample_aspect_ratio = w->codec->sample_aspect_ratio;
    avcodec_parameters_from_context(w->stream->codecpar, w->codec);

    const int io = avio_open(&w->format->pb, url.c_str(), AVIO_FLAG_WRITE);
    if (io < 0) {
        *message = av_reason(io);
        free_writer(w);
        return nullptr;
    }
    // The container without the writer's version, dates or random identifiers (Matroska's
    // segment UID), so that the same pictures make the same file.
    if (settings.same_bytes) w->format->flags |= AVFMT_FLAG_BITEXACT;
    AVDictionary* muxing = nullptr;
    // MP4: the index goes to the front at the end, so a browser can start playing at once.
    if (settings.kind == video_mp4) av_dict_set(&muxing, "movflags", "+faststart", 0);
    if (settings.kind == video_gif) av_dict_set(&muxing, "loop", "0", 0);
    const int header = avformat_write_header(w->format, &muxing);
    av_dict_free(&muxing);
    if (header < 0) {
        *message = av_reason(header);
        free_writer(w);
        return nullptr;
    }
    w->trailer_due = true;
    return w;
}

int video_add_picture(video_writer* w, const uint8_t* screen, const uint8_t* dac,
                      std::string* message) {
    const int taken = take_picture_buffer(w);
    if (taken < 0) {
        *message = av_reason(taken);
        return 1;
    }
    fill_frame(w, screen, dac);
    w->frame->pts = w->pictures;
    const int sent = avcodec_send_frame(w->codec, w->frame);
    if (sent < 0) {
        *message = "the encoder failed (" + av_reason(sent) + ")";
        return 1;
    }
    ++w->pictures;
    return write_packets(w, message);
}

int video_add_rgb_picture(video_writer* w, const uint32_t* pixels, int32_t pitch,
                          std::string* message) {
    const int taken = take_picture_buffer(w);
    if (taken < 0) {
        *message = av_reason(taken);
        return 1;
    }
    AVFrame* f = w->frame;
    const ptrdiff_t stride = static_cast<ptrdiff_t>(pitch) * 4;
    if (w->convert != nullptr) {
        // 0RGB words in native order are what the conversion reads: straight from the frame buffer.
        const uint8_t* planes[1] = {reinterpret_cast<const uint8_t*>(pixels)};
        const int strides[1] = {static_cast<int>(stride)};
        sws_scale(w->convert, planes, strides, 0, w->height, f->data, f->linesize);
    } else {
        for (int32_t y = 0; y < w->height; ++y) {
            std::memcpy(f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0],
                        pixels + static_cast<ptrdiff_t>(y) * pitch,
                        static_cast<size_t>(w->width) * 4);
        }
    }
    f->pts = w->pictures;
    const int sent = avcodec_send_frame(w->codec, f);
    if (sent < 0) {
        *message = "the encoder failed (" + av_reason(sent) + ")";
        return 1;
    }
    ++w->pictures;
    return write_packets(w, message);
}

bool video_takes_yuv420(const video_writer* w) {
    return w->recipe->pixels == AV_PIX_FMT_YUV420P;
}

int video_add_yuv420_picture(video_writer* w, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                             int32_t stride, int32_t chroma_stride, std::string* message) {
    if (w->recipe->pixels != AV_PIX_FMT_YUV420P) {
        *message = "this video does not take YUV pictures";
        return 1;
    }
    const int taken = take_picture_buffer(w);
    if (taken < 0) {
        *message = av_reason(taken);
        return 1;
    }
    AVFrame* f = w->frame;
    const uint8_t* planes[3] = {y, u, v};
    for (int p = 0; p < 3; ++p) {
        const int32_t rows = p == 0 ? w->height : (w->height + 1) / 2;
        const int32_t bytes = p == 0 ? w->width : (w->width + 1) / 2;
        const int32_t from = p == 0 ? stride : chroma_stride;
        for (int32_t r = 0; r < rows; ++r)
            std::memcpy(f->data[p] + static_cast<ptrdiff_t>(r) * f->linesize[p],
                        planes[p] + static_cast<ptrdiff_t>(r) * from, static_cast<size_t>(bytes));
    }
    f->pts = w->pictures;
    const int sent = avcodec_send_frame(w->codec, f);
    if (sent < 0) {
        *message = "the encoder failed (" + av_reason(sent) + ")";
        return 1;
    }
    ++w->pictures;
    return write_packets(w, message);
}

int64_t video_pictures(const video_writer* w) {
    return w->pictures;
}

int video_finish(video_writer* w, std::string* message) {
    int failed = 0;
    const int drained = avcodec_send_frame(w->codec, nullptr);
    if (drained < 0) {
        *message = "the encoder failed (" + av_reason(drained) + ")";
        failed = 1;
    }
    if (failed == 0) failed = write_packets(w, message);
    if (failed == 0) {
        w->trailer_due = false;
        const int trailer = av_write_trailer(w->format);
        if (trailer < 0) {
            *message = av_reason(trailer);
            failed = 1;
        }
    }
    if (failed != 0) {
        free_writer(w);
        return failed;
    }
    const int closed = avio_closep(&w->format->pb);
    if (closed < 0) {
        *message = av_reason(closed);
        failed = 1;
    }
    free_writer(w);
    return failed;
}

void video_discard(video_writer* w) {
    free_writer(w);
}
