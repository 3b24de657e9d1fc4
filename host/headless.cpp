// The headless backend: no window and no sound device. The host frame stays in
// memory, keys come from a script by frame number, and the sound handed to the
// ring goes to a sink as it comes (a file, or memory for tests). Nothing paces
// the loop.
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/host_internal.h"

namespace {

struct ScriptedKey {
    int frame;
    int code;
    int frames;
};

std::vector<ScriptedKey> g_script;
// Frames drawn and presented; the presents of a screen clear do not count.
int g_presented = 0;
bool g_drawn = false;
HeadlessSoundSink g_soundSink = nullptr;
std::vector<int16_t> g_sound;

void keep_in_memory(const int16_t* samples, int count) { g_sound.insert(g_sound.end(), samples, samples + count); }

void create_window() {}
bool pump_messages() { return false; }
void menu_changed() {}
void set_cursor_visible(bool) {}
int video_enumerate(AdapterRecord* table, int capacity, bool) {
    if (capacity < 1) return 0;
    AdapterRecord& r = table[0];
    r = AdapterRecord{};
    r.width = HOST_FRAME_WIDTH;
    r.height = HOST_FRAME_HEIGHT;
    std::snprintf(r.description, sizeof r.description, "Headless");
    r.refreshCount = 1;
    r.refreshRates[0] = 50;
    r.is565 = r.bigTextures = r.dynamicTextures = true;
    return 1;
}
int video_open(const AdapterRecord*, uint32_t, bool, bool* textures) {
    *textures = true;
    return 0;
}
void video_close() {}
void video_draw(const uint16_t*, int, int, int, bool) { g_drawn = true; }
bool video_present() {
    if (g_drawn) ++g_presented;
    g_drawn = false;
    return true;
}
void video_wait_vblanks(int) {}
void video_clear() {}

int input_open() { return 0; }
void input_close() {}
void set_input_capture(bool) {}
bool read_keyboard(uint8_t state[256], KeyOrder*) {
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
bool joystick_open() { return false; }
bool read_joystick(int32_t*, int32_t*, uint8_t*) { return false; }

void sound_discard(const int16_t* samples, int bytes) {
    if (g_soundSink) g_soundSink(samples, bytes / 2);
}

}  // namespace

const HostBackend g_headlessBackend = {
    "headless",
    create_window,
    pump_messages,
    menu_changed,
    set_cursor_visible,
    nullptr,  // boxes go to standard error with their default answer
    video_enumerate,
    video_open,
    video_close,
    video_draw,
    video_present,
    video_wait_vblanks,
    video_clear,
    input_open,
    input_close,
    set_input_capture,
    read_keyboard,
    read_mouse,
    joystick_open,
    read_joystick,
    nullptr,  // no sound output
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    sound_discard,
    false,  // nothing paces: as fast as it can
    nullptr,
    nullptr,
};

const uint16_t* headless_frame() { return g_hostFrame; }
int headless_frame_pitch() { return g_hostFramePitch; }
void headless_script_key(int frame, int dikCode, int frames) { g_script.push_back({frame, dikCode, frames}); }
void headless_clear_script() { g_script.clear(); }
int headless_presented_frames() { return g_presented; }
void headless_sound_sink(HeadlessSoundSink sink) { g_soundSink = sink; }
void headless_capture_sound(bool on) {
    g_soundSink = on ? keep_in_memory : nullptr;
    if (!on) g_sound.clear();
}
const int16_t* headless_sound(int* count) {
    *count = int(g_sound.size());
    return g_sound.data();
}
