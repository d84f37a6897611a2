// The window of the SDL2 machine: the VGA's scan-out of mode 13h onto a monitor.
//
// 1. Display memory holds one byte per pixel, a palette index, 320 x 200 of them.
// 2. When the program has presented a frame, each byte is looked up in the DAC, whose 6-bit
//    red, green and blue components are widened to 8 bits as (v << 2) | (v >> 4), giving an
//    ARGB pixel in a 320 x 200 streaming texture.
// 3. The picture goes onto the largest 4:3 rectangle that fits in the window, so the 320 x 200
//    pixels take the tall shape they had on a 4:3 monitor; the rest of the window stays black.
//    Sharp scaling (the default) first repeats every pixel a whole number of times, to the
//    smallest multiple at least as large as the rectangle, and then smooths that down to the
//    rectangle, so all 200 rows come out the same height; nearest scaling maps each window
//    pixel to one screen pixel, which gives rows of two heights when the factor is not whole.
// 4. The renderer presents the result at once, without waiting for the display's retrace: the
//    machine itself shows each frame once, at the pace it keeps (sdl_machine.cpp).
// 5. If the display goes away under the window, or another program destroys the window,
//    nothing is shown any more and the run ends as with Esc.
// 6. A window asked for larger than the screen's usable area opens at the largest whole scale
//    that fits, and says so on stderr.
// 7. The window is never presented larger than the display can take: another program may
//    resize it to anything (xdotool windowsize WIN 32767 32767), and a drawable that size is
//    more than the drivers can present (an assertion inside xcb ended the run). Before each
//    picture its size is asked of the display; beyond all the screens together (or the
//    renderer's largest texture) it is asked back within them, and nothing is presented until
//    it is. The window manager is told the same limit.
// 8. The HD picture (--hd) is the program's own true-colour frame buffer (platform/lfb_device.h):
//    each shown frame goes whole into a streaming texture of its size and onto the largest
//    rectangle of its shape in the window, smoothed (linear) when the sizes differ. With --hd
//    alone the frame buffer is offered at the window's own pixels (its renderer's output size),
//    so it fills the window 1:1, and every resize offers the new size for the next frame.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "platform/lfb_device.h"
#include "platform/pc_hardware.h"
#include "platform/sdl/sdl_machine.h"

#if defined(FLYOVER_HAVE_X11)
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#endif

namespace {
constexpr int screen_width = 320;
constexpr int screen_height = 200;
// One unit of --scale: the screen stretched to 4:3, as a monitor showed it.
constexpr int unit_width = 320;
constexpr int unit_height = 240;

SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* texture = nullptr;  // the screen, 320 x 200
SDL_Texture* upscaled = nullptr; // the screen repeated a whole number of times (sharp scaling)
int upscaled_width = 0;
int upscaled_height = 0;
sdl_scaling scaling = sdl_scaling_sharp;
bool have_picture = false;
SDL_Texture* hd_texture = nullptr; // the HD picture, its frame buffer's size
int hd_width = 0;
int hd_height = 0;
bool picture_is_hd = false;    // the last picture shown was the HD one
bool hd_window_pixels = false; // the frame buffer follows the window's own pixels
int windowed_width = 0;        // the window's size before it went fullscreen
int windowed_height = 0;
// The largest window the display takes (see largest_window).
int limit_left = 0; // where the screens together begin
int limit_top = 0;
int limit_width = 0;
int limit_height = 0;
bool told_limit = false; // the window was brought back within the limit once, and it was said
// Without the display's own measure, no window beyond this (SDL's own largest texture).
constexpr int fallback_limit = 16384;

// The largest 4:3 rectangle centred in an output of w x h pixels.
SDL_Rect letterbox(int w, int h) {
    SDL_Rect r{0, 0, w, h};
    if (static_cast<int64_t>(w) * 3 > static_cast<int64_t>(h) * 4) {
        r.w = static_cast<int>(static_cast<int64_t>(h) * 4 / 3);
        r.x = (w - r.w) / 2;
    } else {
        r.h = static_cast<int>(static_cast<int64_t>(w) * 3 / 4);
        r.y = (h - r.h) / 2;
    }
    return r;
}

int round_up_ratio(int size, int unit) {
    return (size + unit - 1) / unit;
}

// The texture of the sharp scaling's first step for a rectangle of w x h, made when the
// window's size asks for another one. Returns it, or nullptr when the renderer cannot draw
// into textures (then the picture is scaled the nearest way).
SDL_Texture* upscaled_for(int w, int h) {
    const int width = screen_width * round_up_ratio(w, screen_width);
    const int height = screen_height * round_up_ratio(h, screen_height);
    if (upscaled != nullptr && width == upscaled_width && height == upscaled_height) {
        return upscaled;
    }
    if (upscaled != nullptr) SDL_DestroyTexture(upscaled);
    upscaled = nullptr;
    if (!SDL_RenderTargetSupported(renderer)) return nullptr;
    upscaled = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                 width, height);
    if (upscaled == nullptr) return nullptr;
    SDL_SetTextureScaleMode(upscaled, SDL_ScaleModeLinear);
    upscaled_width = width;
    upscaled_height = height;
    return upscaled;
}

// The largest rectangle of w:h centred in an output of out_w x out_h pixels.
SDL_Rect fitted(int w, int h, int out_w, int out_h) {
    SDL_Rect r{0, 0, out_w, out_h};
    if (static_cast<int64_t>(out_w) * h > static_cast<int64_t>(out_h) * w) {
        r.w = static_cast<int>(static_cast<int64_t>(out_h) * w / h);
        r.x = (out_w - r.w) / 2;
    } else {
        r.h = static_cast<int>(static_cast<int64_t>(out_w) * h / w);
        r.y = (out_h - r.h) / 2;
    }
    return r;
}

void present_hd(int out_w, int out_h) {
    const SDL_Rect target = fitted(hd_width, hd_height, out_w, out_h);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, hd_texture, nullptr, &target);
    SDL_RenderPresent(renderer);
}

// The window's own pixels are the frame buffer's size from the next frame on (never more than
// the window may be).
void offer_window_pixels() {
    if (!hd_window_pixels || renderer == nullptr) return;
    int out_w = 0;
    int out_h = 0;
    if (SDL_GetRendererOutputSize(renderer, &out_w, &out_h) == 0) {
        machine_lfb_offer(std::min(out_w, limit_width), std::min(out_h, limit_height));
    }
}

// The largest window the display takes: all its screens together, and no larger than the
// renderer's largest texture (its drawable is one). Asked again whenever the window is found
// beyond it, as a screen may have been added since.
void find_window_limit() {
    int left = INT_MAX;
    int top = INT_MAX;
    int right = INT_MIN;
    int bottom = INT_MIN;
    for (int n = 0; n < SDL_GetNumVideoDisplays(); ++n) {
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(n, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0) continue;
        left = std::min(left, bounds.x);
        top = std::min(top, bounds.y);
        right = std::max(right, bounds.x + bounds.w);
        bottom = std::max(bottom, bounds.y + bounds.h);
    }
    limit_left = right > left ? left : 0;
    limit_top = bottom > top ? top : 0;
    limit_width = right > left ? right - left : fallback_limit;
    limit_height = bottom > top ? bottom - top : fallback_limit;
    SDL_RendererInfo info{};
    const bool have_info = renderer != nullptr && SDL_GetRendererInfo(renderer, &info) == 0;
    limit_width =
        std::min(limit_width,
                 have_info && info.max_texture_width > 0 ? info.max_texture_width : fallback_limit);
    limit_height =
        std::min(limit_height, have_info && info.max_texture_height > 0 ? info.max_texture_height
                                                                        : fallback_limit);
}

void window_size_now(int* w, int* h);

// Whether the window is within the limit now. When it is not, it is asked back within it (out
// of fullscreen first), once said on stderr, and whether that took is returned.
bool window_within_limit() {
    int w = 0;
    int h = 0;
    window_size_now(&w, &h);
    if (w <= limit_width && h <= limit_height) return true;
    find_window_limit();
    if (w <= limit_width && h <= limit_height) return true;
    const int new_w = std::min(w, limit_width);
    const int new_h = std::min(h, limit_height);
    if (!told_limit) {
        std::fprintf(stderr,
                     "flyover: the window was made %d x %d, more than the display takes: it is "
                     "kept at %d x %d\n",
                     w, h, new_w, new_h);
        told_limit = true;
    }
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0) {
        SDL_SetWindowFullscreen(window, 0);
    }
    SDL_SetWindowSize(window, new_w, new_h);
    // And on the screens, as far as it goes.
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    const int64_t right = int64_t{limit_left} + limit_width;
    const int64_t bottom = int64_t{limit_top} + limit_height;
    const int moved_x =
        static_cast<int>(std::max<int64_t>(limit_left, std::min<int64_t>(x, right - new_w)));
    const int moved_y =
        static_cast<int>(std::max<int64_t>(limit_top, std::min<int64_t>(y, bottom - new_h)));
    if (moved_x != x || moved_y != y) SDL_SetWindowPosition(window, moved_x, moved_y);
    window_size_now(&w, &h);
    return w <= limit_width && h <= limit_height;
}

void present() {
    if (!window_within_limit()) return;
    int out_w = 0;
    int out_h = 0;
    SDL_GetRendererOutputSize(renderer, &out_w, &out_h);
    if (picture_is_hd && hd_texture != nullptr) {
        present_hd(out_w, out_h);
        return;
    }
    const SDL_Rect target = letterbox(out_w, out_h);
    // Whole factors on both axes need no smoothing.
    const bool whole = target.w % screen_width == 0 && target.h % screen_height == 0;
    SDL_Texture* middle = nullptr;
    if (scaling == sdl_scaling_sharp && !whole && target.w > 0 && target.h > 0) {
        middle = upscaled_for(target.w, target.h);
    }
    if (middle != nullptr && SDL_SetRenderTarget(renderer, middle) == 0) {
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_SetRenderTarget(renderer, nullptr);
    } else {
        middle = texture;
    }
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, middle, nullptr, &target);
    SDL_RenderPresent(renderer);
}

// The X server went away under the window (it ended, or the window's client was killed), or
// another client destroyed the window (every request on it then fails with BadWindow). Xlib
// would end the process on the spot; instead its handlers only note it, and the window is
// never touched again.
volatile bool display_lost = false;
volatile bool window_destroyed = false;

#if defined(FLYOVER_HAVE_X11)
// The window on the X server, to ask it the window's size as it is now.
Display* x_display = nullptr;
Window x_window = 0;

int note_io_error(Display*) {
    display_lost = true;
    return 0;
}

// Any protocol error that reaches this handler (SDL catches the ones it expects with handlers
// of its own) means the window can no longer be drawn in.
int note_protocol_error(Display*, XErrorEvent*) {
    window_destroyed = true;
    display_lost = true;
    return 0;
}

void note_display_lost(Display*, void*) {
    display_lost = true;
}
#endif

void watch_display() {
#if defined(FLYOVER_HAVE_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
    XSetIOErrorHandler(note_io_error);
    XSetErrorHandler(note_protocol_error);
    XSetIOErrorExitHandler(info.info.x11.display, note_display_lost, nullptr);
    x_display = info.info.x11.display;
    x_window = info.info.x11.window;
#endif
}

// The window's size as the display has it now: on X asked of the server (another program may
// have resized it since the last event came in), elsewhere as SDL last heard it.
void window_size_now(int* w, int* h) {
#if defined(FLYOVER_HAVE_X11)
    if (x_display != nullptr) {
        Window root = 0;
        int x = 0;
        int y = 0;
        unsigned width = 0;
        unsigned height = 0;
        unsigned border = 0;
        unsigned depth = 0;
        if (XGetGeometry(x_display, x_window, &root, &x, &y, &width, &height, &border, &depth) !=
            0) {
            *w = static_cast<int>(std::min(width, unsigned{INT_MAX}));
            *h = static_cast<int>(std::min(height, unsigned{INT_MAX}));
            return;
        }
    }
#endif
    SDL_GetWindowSize(window, w, h);
}

// The largest whole scale up to `wanted` whose window fits the usable area of the first display
// (the screen less its panels); `tell` says so on stderr when it is smaller than asked for.
int scale_that_fits(int wanted, bool tell) {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) {
        return wanted;
    }
    int scale = wanted;
    while (scale > 1 && (scale * unit_width > usable.w || scale * unit_height > usable.h)) --scale;
    if (scale != wanted && tell) {
        std::fprintf(stderr,
                     "flyover: a window of %d x %d does not fit the screen's usable %d x %d: it "
                     "opens at %d x %d (--scale %d)\n",
                     wanted * unit_width, wanted * unit_height, usable.w, usable.h,
                     scale * unit_width, scale * unit_height, scale);
    }
    return scale;
}

// Wayland's client library, asked to connect without a runtime folder to find the compositor's
// socket in, prints a line of its own ("XDG_RUNTIME_DIR is invalid or not set") before SDL goes
// on to its next driver. Where that is sure to fail (no XDG_RUNTIME_DIR, no socket handed over,
// no absolute WAYLAND_DISPLAY) and the user named no driver, SDL is given the list of its
// drivers without Wayland (and without those that draw into memory, which count only when
// named). Returns whether it was.
bool skip_unreachable_wayland() {
    if (SDL_GetHint(SDL_HINT_VIDEODRIVER) != nullptr) return false;
    const char* runtime = SDL_getenv("XDG_RUNTIME_DIR");
    const char* socket = SDL_getenv("WAYLAND_SOCKET");
    const char* name = SDL_getenv("WAYLAND_DISPLAY");
    if ((runtime != nullptr && runtime[0] != '\0') || socket != nullptr ||
        (name != nullptr && name[0] == '/')) {
        return false;
    }
    char list[256] = "";
    for (int n = 0; n < SDL_GetNumVideoDrivers(); ++n) {
        const char* driver = SDL_GetVideoDriver(n);
        if (driver == nullptr || SDL_strcmp(driver, "wayland") == 0 ||
            SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0) {
            continue;
        }
        if (list[0] != '\0') SDL_strlcat(list, ",", sizeof list);
        SDL_strlcat(list, driver, sizeof list);
    }
    if (list[0] == '\0') return false;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, list);
    return true;
}

// SDL falls back on drivers that draw into memory only when it finds no display; a window
// there would have the program run blind. They count only when asked for by name.
bool shows_on_a_monitor() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr) return false;
    if (SDL_strcmp(driver, "offscreen") != 0 && SDL_strcmp(driver, "dummy") != 0) return true;
    const char* wanted = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return wanted != nullptr && SDL_strstr(wanted, driver) != nullptr;
}
} // namespace

bool sdl_video_lost() {
    return display_lost;
}

bool sdl_video_destroyed() {
    return window_destroyed;
}

void sdl_video_show(const uint8_t* display_memory, const uint8_t* dac) {
    if (display_lost) return;
    uint32_t colour[256];
    for (int n = 0; n < 256; ++n) {
        colour[n] = 0xFF000000u | static_cast<uint32_t>(dac_to_8bit(dac[3 * n])) << 16 |
                    static_cast<uint32_t>(dac_to_8bit(dac[3 * n + 1])) << 8 |
                    static_cast<uint32_t>(dac_to_8bit(dac[3 * n + 2]));
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) == 0) {
        const uint8_t* src = display_memory;
        for (int y = 0; y < screen_height; ++y) {
            uint32_t* dst = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
            for (int x = 0; x < screen_width; ++x) dst[x] = colour[src[x]];
            src += screen_width;
        }
        SDL_UnlockTexture(texture);
    }
    have_picture = true;
    picture_is_hd = false;
    present();
}

void sdl_video_show_hd(const pc_lfb& picture) {
    if (display_lost) return;
    if (hd_texture == nullptr || hd_width != picture.width || hd_height != picture.height) {
        if (hd_texture != nullptr) SDL_DestroyTexture(hd_texture);
        hd_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888,
                                       SDL_TEXTUREACCESS_STREAMING, picture.width, picture.height);
        hd_width = picture.width;
        hd_height = picture.height;
        if (hd_texture == nullptr) return; // the renderer cannot hold it: the picture stays
        SDL_SetTextureScaleMode(hd_texture, SDL_ScaleModeLinear);
    }
    SDL_UpdateTexture(hd_texture, nullptr, picture.pixels,
                      static_cast<int>(picture.pitch * static_cast<int32_t>(sizeof(uint32_t))));
    have_picture = true;
    picture_is_hd = true;
    present();
}

void sdl_video_resized() {
    offer_window_pixels();
    sdl_video_redraw();
}

void sdl_video_redraw() {
    if (have_picture && !display_lost) present();
}

void sdl_video_toggle_fullscreen() {
    const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    if (!full) SDL_GetWindowSize(window, &windowed_width, &windowed_height);
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    // Back in a window, it gets its former size again (without a window manager, SDL would
    // keep the size of the whole screen).
    if (full && windowed_width > 0) SDL_SetWindowSize(window, windowed_width, windowed_height);
    sdl_video_redraw();
}

int sdl_video_open(const sdl_options& options, const char* title) {
    if (window != nullptr) return 0;
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    const bool listed = skip_unreachable_wayland();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (listed) SDL_SetError("no display"); // rather than the whole list "... not available"
        return 1;
    }
    if (listed) SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    if (!shows_on_a_monitor()) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_SetError("no display");
        return 1;
    }
    scaling = options.scaling;
    have_picture = false;
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    const int scale = scale_that_fits(options.scale, !options.fullscreen);
    window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              scale * unit_width, scale * unit_height, flags);
    if (window != nullptr) renderer = SDL_CreateRenderer(window, -1, 0);
    if (window != nullptr && renderer == nullptr) {
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (renderer != nullptr) {
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    screen_width, screen_height);
    }
    if (texture == nullptr) {
        char reason[256];
        SDL_strlcpy(reason, SDL_GetError(), sizeof reason);
        sdl_video_close();
        SDL_SetError("%s", reason);
        return 1;
    }
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    picture_is_hd = false;
    hd_window_pixels = options.hd.on && options.hd.width == 0;
    find_window_limit();
    told_limit = false;
    SDL_SetWindowMaximumSize(window, limit_width, limit_height);
    offer_window_pixels();
    display_lost = false;
    watch_display();
    // A black window until the first frame.
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
    return 0;
}

void sdl_video_close() {
    // Without its display, the window's resources go with the process.
    if (display_lost) {
        hd_texture = nullptr;
        upscaled = nullptr;
        texture = nullptr;
        renderer = nullptr;
        window = nullptr;
        return;
    }
    if (hd_texture != nullptr) SDL_DestroyTexture(hd_texture);
    hd_texture = nullptr;
    hd_width = 0;
    hd_height = 0;
    if (upscaled != nullptr) SDL_DestroyTexture(upscaled);
    if (texture != nullptr) SDL_DestroyTexture(texture);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window != nullptr) SDL_DestroyWindow(window);
    upscaled = nullptr;
    upscaled_width = 0;
    upscaled_height = 0;
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
#if defined(FLYOVER_HAVE_X11)
    x_display = nullptr;
    x_window = 0;
#endif
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
