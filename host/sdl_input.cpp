// SDL keyboard, mouse and joystick. The pump hands every input event over;
// the key state is kept by scancode (two host keys may share one DirectInput
// code), mouse movement is summed while the input is captured. Capturing takes
// the pointer (relative mouse input needs it) only while the window has the
// focus, and never the keyboard: Alt+Tab and the window manager's keys still work.
#include <cstring>

#include "host/sdl_backend.h"

namespace sdlhost {

namespace {

bool g_scancodeDown[SDL_NUM_SCANCODES];
int32_t g_mouseDx = 0, g_mouseDy = 0;
uint8_t g_mouseLeft = 0, g_mouseRight = 0;
bool g_captured = false;
bool g_inputOpen = false;
bool g_joystickSubsystem = false;
SDL_Joystick* g_joystick = nullptr;

// The window lost the focus and has not had it back (some drivers never say
// that a new window has it, so the focus counts as there until lost).
bool g_focusLost = false;

bool pointer_taken() { return g_captured && !g_focusLost; }

// The keys that changed since the last read, by DirectInput code, each once,
// in the order of its last change: keys that change within one keyboard scan
// reach the machine in the order the host reported them.
uint8_t g_changeOrder[256];
int g_changeCount = 0;

void note_change(uint8_t dik) {
    if (!dik) return;
    int i = 0;
    while (i < g_changeCount && g_changeOrder[i] != dik) ++i;
    if (i < g_changeCount) {
        std::memmove(g_changeOrder + i, g_changeOrder + i + 1, size_t(g_changeCount - i - 1));
        --g_changeCount;
    }
    g_changeOrder[g_changeCount++] = dik;
}

void set_key(int scancode, bool down) {
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES || g_scancodeDown[scancode] == down) return;
    g_scancodeDown[scancode] = down;
    note_change(host_scancode_to_dik(scancode));
}

void release_all_keys() {
    for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) set_key(sc, false);
}

// Alt reaches the machine like any key, at once and for as long as it is held.
// An Alt that began a close request (Alt+F4, whichever side took the F4) is let
// go on the machine's side at once, and stays up there until it is let go here.
bool g_altLetGo = false;

// Relative mouse input while captured and focused; the pointer free otherwise.
void apply_pointer_grab() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    const bool relative = pointer_taken();
    if (bool(SDL_GetRelativeMouseMode()) != relative) SDL_SetRelativeMouseMode(relative ? SDL_TRUE : SDL_FALSE);
}

}  // namespace

void input_event(const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        set_key(e.key.keysym.scancode, e.type == SDL_KEYDOWN);
        if (e.type == SDL_KEYUP && e.key.keysym.scancode == SDL_SCANCODE_LALT) g_altLetGo = false;
        break;
    case SDL_MOUSEMOTION:
        if (pointer_taken()) {
            g_mouseDx += e.motion.xrel;
            g_mouseDy += e.motion.yrel;
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT) g_mouseLeft = e.type == SDL_MOUSEBUTTONDOWN;
        if (e.button.button == SDL_BUTTON_RIGHT) g_mouseRight = e.type == SDL_MOUSEBUTTONDOWN;
        break;
    case SDL_WINDOWEVENT:
        // Keys released while another window had the focus never reach us.
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            release_all_keys();
            g_mouseLeft = g_mouseRight = 0;
            g_altLetGo = false;
            g_focusLost = true;
            apply_pointer_grab();
        } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
            g_focusLost = false;
            apply_pointer_grab();
        }
        break;
    default: break;
    }
}

void input_close_requested() {
    if (!g_scancodeDown[SDL_SCANCODE_LALT] || g_altLetGo) return;
    g_altLetGo = true;
    note_change(host_scancode_to_dik(SDL_SCANCODE_LALT));
}

int input_open() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        SDL_SetError("the video system, which brings keyboard and mouse events, is not running");
        note_error("SDL input");
        return 100;
    }
    forget_error();
    std::memset(g_scancodeDown, 0, sizeof g_scancodeDown);
    g_mouseDx = g_mouseDy = 0;
    g_mouseLeft = g_mouseRight = 0;
    g_captured = false;
    g_altLetGo = false;
    g_changeCount = 0;
    g_inputOpen = true;
    return 0;
}

void input_close() {
    if (g_captured) set_input_capture(false);
    if (g_joystick) SDL_JoystickClose(g_joystick);
    g_joystick = nullptr;
    if (g_joystickSubsystem) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    g_joystickSubsystem = false;
    g_inputOpen = false;
}

void set_input_capture(bool acquired) {
    if (acquired && !g_captured) g_mouseDx = g_mouseDy = 0;
    g_captured = acquired;
    apply_pointer_grab();
}

bool read_keyboard(uint8_t state[256], KeyOrder* order) {
    if (!g_inputOpen) return false;
    std::memset(state, 0, 256);
    for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc)
        if (g_scancodeDown[sc]) {
            const uint8_t dik = host_scancode_to_dik(sc);
            if (dik) state[dik] = 0x80;
        }
    if (g_altLetGo) state[host_scancode_to_dik(SDL_SCANCODE_LALT)] = 0;
    order->count = g_changeCount;
    std::memcpy(order->codes, g_changeOrder, size_t(g_changeCount));
    g_changeCount = 0;
    return true;
}

bool read_mouse(int32_t* dx, int32_t* dy, uint8_t* left, uint8_t* right) {
    if (!g_inputOpen) return false;
    *dx = g_mouseDx;
    *dy = g_mouseDy;
    g_mouseDx = g_mouseDy = 0;
    *left = g_mouseLeft;
    *right = g_mouseRight;
    return true;
}

bool joystick_open() {
    if (!g_joystickSubsystem) {
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return false;
        g_joystickSubsystem = true;
    }
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count && !g_joystick; ++i) g_joystick = SDL_JoystickOpen(i);
    return g_joystick != nullptr;
}

bool read_joystick(int32_t* x, int32_t* y, uint8_t* fire) {
    if (!g_joystick || !SDL_JoystickGetAttached(g_joystick)) return false;
    SDL_JoystickUpdate();
    *x = host_scale_axis(SDL_JoystickGetAxis(g_joystick, 0));
    *y = host_scale_axis(SDL_JoystickGetAxis(g_joystick, 1));
    *fire = SDL_JoystickGetButton(g_joystick, 0) ? 1 : 0;
    return true;
}

}  // namespace sdlhost
