// The headless backend: no window and no sound device. The host frame is kept
// in memory, keys come from a script by frame number, and the sound handed to
// the ring can be captured.
#include <cstring>
#include <vector>

#include "host/host.h"

namespace {

struct ScriptedKey {
    int frame;
    int code;
    int frames;
};

uint16_t g_frame[HOST_FRAME_WIDTH * HOST_FRAME_HEIGHT];
constexpr int FRAME_PITCH = HOST_FRAME_WIDTH * 2;
std::vector<ScriptedKey> g_script;
int g_presented = 0;
bool g_captureSound = false;
std::vector<int16_t> g_sound;

void create_window() {}
bool pump_messages() { return false; }
void show_page(int) {}
void destroy_menu() {}
bool video_init() { return true; }
uint16_t* lock_frame(int* pitch) {
    *pitch = FRAME_PITCH;
    return g_frame;
}
void end_frame() {}
void present() { ++g_presented; }
void clear_screen(bool) { std::memset(g_frame, 0, sizeof g_frame); }
void video_shutdown() {}

bool input_init() { return true; }
void input_shutdown() {}
void set_input_capture(bool) {}
bool read_keyboard(uint8_t state[256]) {
    std::memset(state, 0, 256);
    for (const ScriptedKey& k : g_script)
        if (g_presented >= k.frame && g_presented < k.frame + k.frames) state[k.code & 0xFF] = 0x80;
    return true;
}
bool read_mouse(int32_t* dx, int32_t* dy, uint8_t* left, uint8_t* right) {
    *dx = *dy = 0;
    *left = *right = 0;
    return true;
}
bool read_joystick(int32_t*, int32_t*, uint8_t*) { return false; }

// Without a sound device nothing paces the loop: 881 samples count as played.
bool sound_init() { return true; }
void sound_restart() {}
void sound_stop() {}
int32_t sound_samples_played() { return 881; }
void sound_write(const int16_t* samples, int bytes, bool) {
    if (g_captureSound) g_sound.insert(g_sound.end(), samples, samples + bytes / 2);
}
void sound_shutdown() {}

}  // namespace

const HostBackend g_headlessBackend = {
    "headless",    create_window,  pump_messages,  show_page,      destroy_menu,      video_init,
    lock_frame,    end_frame,      present,        clear_screen,   video_shutdown,    input_init,
    input_shutdown, set_input_capture, read_keyboard, read_mouse,  read_joystick,     sound_init,
    sound_restart, sound_stop,     sound_samples_played, sound_write, sound_shutdown,
};

const uint16_t* headless_frame() { return g_frame; }
int headless_frame_pitch() { return FRAME_PITCH; }
void headless_script_key(int frame, int dikCode, int frames) { g_script.push_back({frame, dikCode, frames}); }
void headless_clear_script() { g_script.clear(); }
int headless_presented_frames() { return g_presented; }
void headless_capture_sound(bool on) {
    g_captureSound = on;
    if (!on) g_sound.clear();
}
const int16_t* headless_sound(int* count) {
    *count = int(g_sound.size());
    return g_sound.data();
}
