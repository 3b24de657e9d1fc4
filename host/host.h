// The host platform layer: window and pages, the 800x600 RGB565 host frame,
// keyboard, mouse and joystick by DirectInput key code, and the sound ring.
//
// The functions below keep one behaviour whatever the platform; what they reach
// (an SDL window and audio device, or nothing at all for headless runs) is one
// HostBackend chosen once at start-up with host_select_backend.
#pragma once

#include <cstdint>

constexpr int HOST_FRAME_WIDTH = 800;
constexpr int HOST_FRAME_HEIGHT = 600;
constexpr int HOST_FRAME_PITCH = HOST_FRAME_WIDTH * 2;
// Texture rendering: every emulated line is one row of an 800x300 texture.
constexpr int HOST_TEXTURE_HEIGHT = 300;

constexpr int SOUND_RATE = 44100;
constexpr int SOUND_RING_SAMPLES = 4096;
constexpr int SOUND_RING_BYTES = SOUND_RING_SAMPLES * 2;
// What "played" means without a sound device: one frame's worth.
constexpr int SOUND_UNPACED_SAMPLES = 881;
// No wait for room in the ring lasts longer than this; the block is then dropped.
constexpr int SOUND_WAIT_LIMIT_MS = 250;

// Message boxes: buttons, icons and answers.
constexpr int MB_OK = 0x00;
constexpr int MB_YESNOCANCEL = 0x03;
constexpr int MB_YESNO = 0x04;
constexpr int MB_ICONERROR = 0x10;
constexpr int MB_ICONQUESTION = 0x20;
constexpr int MB_ICONEXCLAMATION = 0x30;
constexpr int MB_DEFBUTTON2 = 0x100;  // the second button (No) is the default answer
// Without a user (no display) the answer is No whatever the default button: a
// question whose Yes changes the user's files never says Yes for a run nobody watches.
constexpr int MB_UNATTENDED_NO = 0x10000;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// The button that Return takes: OK, Yes, or No with MB_DEFBUTTON2.
constexpr int host_default_button(int flags) {
    const int buttons = flags & 0x0F;
    if (buttons != MB_YESNO && buttons != MB_YESNOCANCEL) return IDOK;
    return flags & MB_DEFBUTTON2 ? IDNO : IDYES;
}

// The answer a box gives without a user: its default button, or No with MB_UNATTENDED_NO.
constexpr int host_default_answer(int flags) {
    const int answer = host_default_button(flags);
    return answer == IDYES && (flags & MB_UNATTENDED_NO) ? IDNO : answer;
}

// One mouse read: movement since the previous read and the buttons.
struct MousePoll {
    int32_t dx;
    int32_t dy;
    uint8_t left;
    uint8_t right;
    uint8_t leftChanged;
    uint8_t rightChanged;
};

// The DirectInput codes of the keys that changed since the previous keyboard
// read, each once, in the order of its last change; a platform that cannot
// tell leaves it empty. For a key named there, shifted[code] tells whether a
// Shift was down at its change, by the key event's own modifiers
// (KEY_SHIFT_UNTOLD where the platform does not say).
constexpr uint8_t KEY_SHIFT_UNTOLD = 0xFF;
struct KeyOrder {
    int count;
    uint8_t codes[256];
    uint8_t shifted[256];
};

// One display the picture can go to, with the mode chosen for it.
struct AdapterRecord {
    uint32_t ordinal;
    int32_t width;   // the mode: 800x600, 1024x768 (picture top-left) or the desktop's
    int32_t height;
    int32_t desktopScaled;  // no such mode: desktop fullscreen with the picture scaled
    char description[128];
    int32_t refreshCount;
    uint32_t refreshRates[32];
    bool is565;
    bool bigTextures;
    bool dynamicTextures;
};

// Raw device access of one platform; the behaviour around it lives once, in the
// shared layer. Key states are DirectInput-coded; a read that reports false
// failed (the caller re-acquires). Set-up functions give 0 (sound_open: true)
// or the error code whose text the shared layer shows.
struct HostBackend {
    const char* name;

    // Window.
    void (*create_window)();
    bool (*pump_messages)();  // true: the user closed the window
    void (*menu_changed)();   // the top bar or the page was shown, swapped or hidden
    void (*set_cursor_visible)(bool visible);
    int (*message_box)(const char* caption, const char* text, int flags);  // the answer

    // Display.
    // The displays offered (the number of records filled, -1 when the video
    // system does not start), then the device on one of them.
    int (*video_enumerate)(AdapterRecord* table, int capacity, bool fullscreen);
    int (*video_open)(const AdapterRecord* record, uint32_t refresh, bool fullscreen, bool* textures);
    void (*video_close)();
    // Uploads and draws the host frame: width x height pixels with a pitch in bytes.
    void (*video_draw)(const uint16_t* pixels, int width, int height, int pitch, bool filtered);
    bool (*video_present)();
    void (*video_wait_vblanks)(int count);
    void (*video_clear)();

    // Input.
    int (*input_open)();
    void (*input_close)();
    void (*set_input_capture)(bool acquired);
    bool (*read_keyboard)(uint8_t state[256], KeyOrder* order);
    bool (*read_mouse)(int32_t* dx, int32_t* dy, uint8_t* left, uint8_t* right);
    bool (*joystick_open)();
    bool (*read_joystick)(int32_t* x, int32_t* y, uint8_t* fire);  // axes -1000..1000

    // Sound: a device that plays g_soundRingData in a loop from its play cursor.
    // A backend without sound_open has no sound output (and shows no error).
    bool (*sound_open)(int* errorCode);
    void (*sound_close)();
    void (*sound_set_playing)(bool playing);
    bool (*sound_play_cursor)(uint32_t* byteOffset);
    void (*sound_rewind)();
    void (*sound_lock)(bool locked);  // keeps the device off the ring while it is written
    void (*sound_discard)(const int16_t* samples, int bytes);  // a block written without sound

    // Without a sound device the clock keeps the pace (a window), or nothing
    // does and the machine runs as fast as it can (headless tools).
    bool pacedByClock;
    // What the platform said about the last set-up failure ("" or null: nothing).
    const char* (*error_detail)();
    // Where the pointer is, in the 800x600 picture; false when outside or unknown.
    bool (*pointer_position)(int* x, int* y);
};

extern const HostBackend g_headlessBackend;
extern const HostBackend g_sdlBackend;
void host_select_backend(const HostBackend* backend);
const HostBackend* host_backend();
// The SDL backend can run: its video starts on a real display, or on the driver
// that SDL_VIDEODRIVER names (dummy, offscreen). Without it d3d_init fails with
// its "Graphics Error".
bool host_sdl_available();

// Message boxes (also before the window exists). Without a display the text
// goes to standard error and the default answer is taken (host_default_answer).
int host_message_box(const char* caption, const char* text, int flags);

// Window and pages.
extern int32_t g_shownPage;
extern int32_t g_topBarHover;
extern bool g_topBarExists;
extern bool g_pageExists;
void win_create_main_window();
// True once a quit stands: the window's close (close box, window manager,
// Alt+F4) or the top bar's Quit, each asked about once while bConfirmQuit is
// set, or a quit from outside (a signal), never asked about. A changed disk
// is the caller's to ask about.
bool win_pump_messages();
void win_show_page(int page);
void win_destroy_menu();
void win_post_quit();
// "Do you really want to quit Orvex?" while bConfirmQuit is set; true: quit.
bool win_confirm_quit();

// The modifiers held as a key went down or up, as that key's own event tells
// them: a chord typed quickly is over before anything could look again.
constexpr unsigned KEY_MOD_SHIFT = 1;
constexpr unsigned KEY_MOD_CTRL = 2;
constexpr unsigned KEY_MOD_ALT = 4;

// A page's view, supplied by its owner: created anew each time the page is
// shown, drawn every GUI frame inside the page area, told of key presses
// (virtual-key codes, with their KEY_MOD_* modifiers) and destroyed when
// another page is shown or the menu closes.
struct PageHooks {
    void (*create)();
    void (*draw)();
    void (*key)(int vk, bool down, unsigned mods);
    void (*destroy)();
};
void win_register_page(int page, const PageHooks* hooks);
const PageHooks* win_page_hooks(int page);

// The top bar: six buttons at fixed places (pixels of the top bar).
constexpr int TOPBAR_WIDTH = 800;
constexpr int TOPBAR_HEIGHT = 63;
constexpr int TOPBAR_BUTTONS = 6;
constexpr int PAGE_TOP = 63;
constexpr int PAGE_WIDTH = 798;
constexpr int PAGE_HEIGHT = 537;
struct TopBarRect {
    int left, top, right, bottom;
};
extern const char* const TOPBAR_WORDS[TOPBAR_BUTTONS];
TopBarRect topbar_button_rect(int index);
bool topbar_button_visible(int index);
bool topbar_button_highlighted(int index);
void topbar_mouse_move(int x, int y);
// The left button: pressed over the bar, and let go anywhere (y -1: outside
// the picture). A release over the bar acts only after a press made over it
// since it was shown: a button pressed on the page, or held from before the
// pages came back, clicks nothing there.
void topbar_mouse_down(int x, int y);
void topbar_mouse_up(int x, int y);
// The window lost the focus: a press on the bar is let go of elsewhere, and
// its release, if it comes here at all, acts on nothing.
void topbar_focus_lost();

// Display.
constexpr int MAX_ADAPTERS = 8;
extern AdapterRecord g_adapters[MAX_ADAPTERS];
extern int32_t g_adapterCount;
extern const AdapterRecord* g_currentAdapter;
extern bool g_textureMode;
extern int32_t g_flipParity;
extern bool g_displayFullscreen;  // the display was set up fullscreen
// Counts what can change the host frame: every write lock, clear and set-up,
// and a draw over the renderer's picture (the frame end counts that one). A
// writer that finds it one past the number of its own last lock knows that
// the frame still holds what it drew then.
extern uint64_t g_hostFrameGeneration;
const AdapterRecord* d3d_pick_adapter(int32_t* index);
uint32_t d3d_adapter_refresh(const AdapterRecord* record, uint32_t rate);
uint32_t d3d_adapter_refresh_at(const AdapterRecord* record, int n);

bool d3d_init();
void d3d_clear_screen(bool both);
uint16_t* d3d_lock_frame(int* pitch);
uint16_t* d3d_lock_frame_readonly(int* pitch);
void d3d_unlock_frame();
void d3d_end_frame();
void d3d_present();
void d3d_flush_flips();
void d3d_shutdown();

// Input.
extern uint32_t g_dikToSt[256];
extern uint8_t g_keyState[256];
extern uint8_t g_prevKeyState[256];
// The keys that went down or up in the last poll, in the order the host
// reported them; keys it did not name follow in key-code order.
extern uint8_t g_keyChanges[256];
extern int32_t g_keyChangeCount;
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
// Down now, or pressed in any poll since the last time this was asked of the
// key: a tap shorter than the caller's own rhythm (the main loop tests F11 and
// F12 once a frame, the keyboard scan polls 16 times) is not missed.
// `shifted` (when given) tells whether a Shift was down when the key went
// down (for a key only held, now): a quick Shift+F11 may be over by the test.
int dinput_key_struck(int code, bool* shifted = nullptr);
// The keys held now are kept from the machine until they are let go: the ST
// sees neither their press nor their release. Over when the input is released.
void dinput_withhold_held_keys();
void dinput_poll_mouse(MousePoll* out);
// The buttons the next mouse read tells its changes against, in place of the
// last read's: those the machine knows down, which after a snapshot load are
// not the ones the host last handed out.
void dinput_set_mouse_buttons_seen(uint8_t left, uint8_t right);
void dinput_poll_joystick();
uint8_t dinput_joystick_bits();
void dinput_apply_arrow_keys();

// Sound ring.
extern bool g_soundOn;
extern bool g_soundPlaying;
extern uint32_t g_ringWritePos;
bool dsound_init();
void dsound_restart();
void dsound_stop();
int32_t dsound_samples_played();
int32_t dsound_free_samples();
void dsound_clear_ring();
void dsound_write(const int16_t* samples, int bytes, bool wait);
void dsound_shutdown();

// Headless runs: the last presented host frame, scripted keys and the sound
// that was written to the (absent) ring, handed to a sink block by block as it
// comes (null: dropped), or kept whole in memory (for tests: a long run grows
// without bound).
const uint16_t* headless_frame();
int headless_frame_pitch();
void headless_script_key(int frame, int dikCode, int frames);
void headless_clear_script();
int headless_presented_frames();
using HeadlessSoundSink = void (*)(const int16_t* samples, int count);
void headless_sound_sink(HeadlessSoundSink sink);
void headless_capture_sound(bool on);
const int16_t* headless_sound(int* count);
