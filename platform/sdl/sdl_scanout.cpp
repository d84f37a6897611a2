// The scan-out thread of the SDL2 machine: like a real VGA, the picture goes to the monitor
// beside the program instead of on its time. This thread initialises SDL's video, owns the
// window, pumps the host's events and shows the copies of display memory that the program's
// thread hands over; it is the only thread that calls SDL. The two threads meet under one
// lock: a request to close, the latest copy of display memory and the DAC, and the queue of
// keyboard bytes for the program.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <thread>

#include "platform/sdl/sdl_machine.h"

namespace {
// The host's events are looked at least this often, even while no picture comes.
constexpr std::chrono::milliseconds event_interval{2};
constexpr size_t display_bytes = 64000;
constexpr size_t dac_bytes = 768;

enum class window_state { closed, opening, open, failed };

// Everything the two threads share; only touched under `lock`.
struct meeting_point {
    window_state state;
    char reason[256];   // why the window could not be opened
    bool close_wanted;  // the program's thread asks the window to close
    bool picture_ready; // a new copy is waiting in display_memory and dac
    uint8_t display_memory[display_bytes];
    uint8_t dac[dac_bytes];
    size_t key_count;
    uint8_t keys[scanout_key_capacity];
    bool window_closed; // the window's close button (acts as Esc)
};

std::mutex lock;
std::condition_variable scanout_wake; // a picture or a request for the scan-out thread
std::condition_variable program_wake; // the window's answer or keyboard input for the program
meeting_point shared;
// Set while keyboard input waits, so that the program's thread can look without the lock.
std::atomic<bool> input_waiting{false};

// The program's thread's own.
std::thread scanout_thread;
bool running = false;

// The scan-out thread's own: the picture it shows.
uint8_t shown_memory[display_bytes];
uint8_t shown_dac[dac_bytes];
bool close_seen = false; // the close button was pressed

void answer_open(int result) {
    const std::lock_guard<std::mutex> guard(lock);
    if (result != 0) SDL_strlcpy(shared.reason, SDL_GetError(), sizeof shared.reason);
    shared.state = result == 0 ? window_state::open : window_state::failed;
    program_wake.notify_all();
}

void note_window_closed() {
    close_seen = true;
    const std::lock_guard<std::mutex> guard(lock);
    shared.window_closed = true;
    input_waiting.store(true, std::memory_order_release);
    program_wake.notify_all();
}

// Handles the host's waiting events; returns whether the window needs its picture again.
bool pump_events() {
    bool redraw = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (!close_seen) sdl_keyboard_event(event.key);
            break;
        case SDL_QUIT:
            if (!close_seen) note_window_closed();
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST && !close_seen) {
                sdl_keyboard_release_all();
            }
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                redraw = true;
            }
            break;
        default:
            break;
        }
    }
    return redraw;
}

void scanout_main() {
    // SIGINT and SIGTERM are the program's thread's business.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    close_seen = false;
    sdl_keyboard_reset();
    const int result = sdl_video_open();
    answer_open(result);
    if (result != 0) {
        SDL_Quit();
        return;
    }
    bool have_picture = false;
    for (;;) {
        const bool redraw = pump_events();
        bool fresh = false;
        {
            std::unique_lock<std::mutex> guard(lock);
            scanout_wake.wait_for(guard, event_interval,
                                  [] { return shared.picture_ready || shared.close_wanted; });
            if (shared.close_wanted) break;
            if (shared.picture_ready) {
                std::memcpy(shown_memory, shared.display_memory, display_bytes);
                std::memcpy(shown_dac, shared.dac, dac_bytes);
                shared.picture_ready = false;
                fresh = true;
            }
        }
        if (fresh || (redraw && have_picture)) {
            sdl_video_show(shown_memory, shown_dac);
            have_picture = true;
        }
    }
    sdl_video_close();
    SDL_Quit();
}
} // namespace

int scanout_open(char* reason, size_t size) {
    if (running) return 0;
    {
        const std::lock_guard<std::mutex> guard(lock);
        shared.state = window_state::opening;
        shared.reason[0] = '\0';
        shared.close_wanted = false;
        shared.picture_ready = false;
        shared.key_count = 0;
        shared.window_closed = false;
        input_waiting.store(false, std::memory_order_relaxed);
    }
    scanout_thread = std::thread(scanout_main);
    window_state state = window_state::opening;
    {
        std::unique_lock<std::mutex> guard(lock);
        program_wake.wait(guard, [] { return shared.state != window_state::opening; });
        state = shared.state;
        if (size > 0) SDL_strlcpy(reason, shared.reason, size);
    }
    if (state != window_state::open) {
        scanout_thread.join();
        return 1;
    }
    running = true;
    return 0;
}

void scanout_close() {
    if (!running) return;
    {
        const std::lock_guard<std::mutex> guard(lock);
        shared.close_wanted = true;
    }
    scanout_wake.notify_all();
    scanout_thread.join();
    running = false;
    const std::lock_guard<std::mutex> guard(lock);
    shared.state = window_state::closed;
}

void scanout_hand_over(const uint8_t* display_memory, const uint8_t* dac) {
    {
        const std::lock_guard<std::mutex> guard(lock);
        std::memcpy(shared.display_memory, display_memory, display_bytes);
        std::memcpy(shared.dac, dac, dac_bytes);
        shared.picture_ready = true;
    }
    scanout_wake.notify_all();
}

void scanout_queue_key_bytes(const uint8_t* bytes, size_t count) {
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (count > scanout_key_capacity - shared.key_count) return;
        std::memcpy(shared.keys + shared.key_count, bytes, count);
        shared.key_count += count;
        input_waiting.store(true, std::memory_order_release);
    }
    program_wake.notify_all();
}

void scanout_take_input(scanout_input* input, int wait_ms) {
    input->count = 0;
    input->window_closed = false;
    if (wait_ms <= 0 && !input_waiting.load(std::memory_order_acquire)) return;
    std::unique_lock<std::mutex> guard(lock);
    if (wait_ms > 0) {
        program_wake.wait_for(guard, std::chrono::milliseconds(wait_ms),
                              [] { return shared.key_count != 0 || shared.window_closed; });
    }
    std::memcpy(input->bytes, shared.keys, shared.key_count);
    input->count = shared.key_count;
    shared.key_count = 0;
    input->window_closed = shared.window_closed;
    // A closed window stays closed: its Esc is fetched again every time.
    input_waiting.store(shared.window_closed, std::memory_order_relaxed);
}
