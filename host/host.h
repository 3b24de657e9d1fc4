// The host platform layer: window and pages, the 800x600 RGB565 host frame,
// keyboard, mouse and joystick by DirectInput key code, and the sound ring.
//
// The functions below keep one behaviour whatever the platform; what they reach
// (an SDL window and audio device, or nothing at all for headless runs) is one
// HostBackend chosen once at start-up.
#pragma once

#include <cstdint>

constexpr int HOST_FRAME_WIDTH = 800;
constexpr int HOST_FRAME_HEIGHT = 600;
constexpr int SOUND_RING_SAMPLES = 4096;

// One mouse read: movement since the previous read and the buttons.
struct MousePoll {
    int32_t dx;
    int32_t dy;
    uint8_t left;
    uint8_t right;
    uint8_t leftChanged;
    uint8_t rightChanged;
};

// Raw device access of one platform. Key states are DirectInput-coded; a
// function that reports false failed to read (the caller re-acquires).
struct HostBackend {
    const char* name;
    void (*create_window)();
    bool (*pump_messages)();
    void (*show_page)(int page);
    void (*destroy_menu)();
    bool (*video_init)();
    uint16_t* (*lock_frame)(int* pitch);
    void (*end_frame)();
    void (*present)();
    void (*clear_screen)(bool both);
    void (*video_shutdown)();
    bool (*input_init)();
    void (*input_shutdown)();
    void (*set_input_capture)(bool acquired);
    bool (*read_keyboard)(uint8_t state[256]);
    bool (*read_mouse)(int32_t* dx, int32_t* dy, uint8_t* left, uint8_t* right);
    bool (*read_joystick)(int32_t* x, int32_t* y, uint8_t* fire);  // false: no joystick
    bool (*sound_init)();
    void (*sound_restart)();
    void (*sound_stop)();
    int32_t (*sound_samples_played)();
    void (*sound_write)(const int16_t* samples, int bytes, bool wait);
    void (*sound_shutdown)();
};

extern const HostBackend g_headlessBackend;
void host_select_backend(const HostBackend* backend);

// Window and pages.
void win_create_main_window();
bool win_pump_messages();
void win_show_page(int page);
void win_destroy_menu();

// Display.
bool d3d_init();
void d3d_clear_screen(bool both);
uint16_t* d3d_lock_frame(int* pitch);
void d3d_end_frame();
void d3d_present();
void d3d_shutdown();

// Input.
extern uint32_t g_dikToSt[256];
extern uint8_t g_keyState[256];
extern uint8_t g_prevKeyState[256];
extern uint8_t g_joystickBits;
extern bool g_joystickPresent;
extern bool g_inputAcquired;
bool dinput_init();
void dinput_shutdown();
void dinput_acquire();
void dinput_unacquire();
void dinput_poll_keyboard();
int dinput_key_down(int code);
int dinput_key_pressed(int code);
int dinput_key_released(int code);
void dinput_poll_mouse(MousePoll* out);
void dinput_poll_joystick();
uint8_t dinput_joystick_bits();
void dinput_apply_arrow_keys();

// Sound ring.
bool dsound_init();
void dsound_restart();
void dsound_stop();
int32_t dsound_samples_played();
void dsound_write(const int16_t* samples, int bytes, bool wait);
void dsound_shutdown();

// Headless runs: the last presented host frame, scripted keys and the sound
// that was written to the (absent) ring.
const uint16_t* headless_frame();
int headless_frame_pitch();
void headless_script_key(int frame, int dikCode, int frames);
void headless_clear_script();
int headless_presented_frames();
void headless_capture_sound(bool on);
const int16_t* headless_sound(int* count);
