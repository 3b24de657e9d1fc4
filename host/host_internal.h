// What the shared half of the host layer and its backends (and their tests)
// see of each other; nothing outside host/ and the host tests includes it.
#pragma once

#include <cstdint>

#include "host/host.h"

// The backend chosen at start-up.
extern const HostBackend* g_host;

// The host frame lives in our own memory, so it persists between frames and a
// read lock always sees the frame drawn last. CPU rendering addresses it as
// 600 lines of HOST_FRAME_PITCH bytes; texture rendering as the 800x300 rows of
// the same bytes, handed out with half the pitch.
extern uint16_t g_hostFrame[HOST_FRAME_WIDTH * HOST_FRAME_HEIGHT];
// Pitch handed out by the last lock.
extern int g_hostFramePitch;

// The sound ring the device plays in a loop; written only by dsound_write and
// the clear, under the backend's lock.
extern int16_t g_soundRingData[SOUND_RING_SAMPLES];
extern uint32_t g_prevPlayCursor;
extern bool g_havePrevPlay;
// Blocks dropped because the wait for room reached its limit or the ring was stopped.
extern uint32_t g_soundDroppedBlocks;

// Pacing by the clock, for a window without a sound device (pacing.cpp): the
// clock it reads and sleeps on (tests give their own; null: the steady clock),
// a fresh start, and one frame's samples given their playing time.
struct PacingClock {
    uint64_t (*nowNs)();
    void (*sleepNs)(uint64_t ns);
};
void host_set_pacing_clock(const PacingClock* clock);
void host_pace_reset();
void host_pace_samples(int samples);

// Joystick axes from SDL's -32768..32767 to -1000..1000.
int32_t host_scale_axis(int32_t raw);

// SDL scancode to DirectInput code (0: none) and SDL keycode to virtual-key code (0: none).
uint8_t host_scancode_to_dik(int scancode);
int host_keycode_to_vk(int keycode);
// SDL's modifier bits of a key event as KEY_MOD_* bits.
unsigned host_key_mods(unsigned sdlMods);

// A set-up failure's message box: the text of its code, then what the
// platform said about it (SDL's own error text).
void host_setup_error(const char* caption, const char* text);
// Texts of the set-up failures by code.
const char* host_graphics_error_text(int code);
const char* host_input_error_text(int code);
const char* host_audio_error_text(int code);

// The menu in Dear ImGui, whatever draws its output (gui_menu.cpp): the style
// and fonts of a new ImGui context, then in each ImGui frame the top bar and
// the shown page laid out on the 800x600 picture.
void gui_menu_setup();
void gui_menu_draw();

// SDL backend: a window position in the 800x600 picture; false outside it.
bool host_window_to_frame(int wx, int wy, int* x, int* y);

// When the menu is drawn (menu_frames.cpp). Nothing runs while it is shown, so
// a frame is drawn only after something that can change it (an input, a page
// shown or swapped), until two frames in a row come out the same (Dear ImGui
// settles over the frames after an input), and when an animation's next step
// is due; the pump sleeps on the event queue in between.
constexpr uint32_t MENU_FRAME_MS = 10;       // frames follow each other no faster
constexpr uint32_t MENU_IDLE_WAIT_MS = 500;  // the longest sleep with nothing due
void menu_frames_changed();
// How long the pump may wait for an event before the next frame is due; 0: draw now.
uint32_t menu_frames_wait_ms(uint32_t nowMs);
// A frame was drawn: its fingerprint (equal fingerprints, equal pictures) and
// the time to its next animation step (-1: nothing animates).
void menu_frames_drawn(uint32_t nowMs, uint64_t fingerprint, int32_t nextAnimationMs);
