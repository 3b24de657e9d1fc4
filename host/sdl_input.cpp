// SDL keyboard, mouse and joystick. The pump hands every input event over;
// the key state is kept by scancode (two host keys may share one DirectInput
// code), mouse movement is summed while the input is captured. Capturing takes
// the pointer (relative mouse input needs it) only while the window has the
// focus, and never the keyboard: Alt+Tab and the window manager's keys still work.
//
// While captured, key changes wait in the order the host reported them, and
// each keyboard read hands them out up to the first one that would change a
// key a second time within the read: a key pressed and let go between two
// reads (a tap shorter than a keyboard scan, a typing tool's press and
// release at once) is down in one read and up in the next, and every change
// keeps its place in the order.
//
// Mouse buttons go the same way: each press and release waits in order with
// the movement that came before it, and each mouse read hands out one of
// them, so a click shorter than a read (a tap on a touchpad, a quick double
// click) is down in one read and up in the next.
#include <cstring>

#include "host/sdl_backend.h"

namespace sdlhost {

namespace {

bool g_scancodeDown[SDL_NUM_SCANCODES];  // as the host reports the keys now
bool g_captured = false;
bool g_inputOpen = false;
bool g_joystickSubsystem = false;
SDL_Joystick* g_joystick = nullptr;

// The window lost the focus and has not had it back (some drivers never say
// that a new window has it, so the focus counts as there until lost).
bool g_focusLost = false;

bool pointer_taken() { return g_captured && !g_focusLost; }

// Alt reaches the machine like any key, at once and for as long as it is held.
// An Alt that began a close request (Alt+F4, whichever side took the F4) is let
// go on the machine's side, and stays up there until it is let go here.
bool g_altLetGo = false;
constexpr uint8_t DIK_LMENU = 0x38;

// One change the host reported: a key went down or up, or the Alt of a close
// is let go on the machine's side; with a Shift down by the event's own
// modifiers.
enum class Change : uint8_t { UP, DOWN, ALT_LET_GO };
struct KeyChange {
    uint16_t scancode;
    Change change;
    bool shifted;
};

// The keys as the reads have handed them out, by scancode and by DirectInput
// code (how many of its host keys are down), and the changes still to come.
// A queue that fills (nothing has read the keys for 256 changes) merges its
// oldest change into the keys handed out.
struct SeenKeys {
    bool down[SDL_NUM_SCANCODES];
    uint8_t downByDik[256];
    bool altLetGo;
};
SeenKeys g_seen;
constexpr int KEY_CHANGE_ROOM = 256;
KeyChange g_changes[KEY_CHANGE_ROOM];
int g_changeFirst = 0, g_changeCount = 0;

uint8_t dik_of(const KeyChange& c) {
    return c.change == Change::ALT_LET_GO ? DIK_LMENU : host_scancode_to_dik(c.scancode);
}

bool seen_down(uint8_t dik) { return g_seen.downByDik[dik] > 0 && !(dik == DIK_LMENU && g_seen.altLetGo); }

void apply(const KeyChange& c) {
    if (c.change == Change::ALT_LET_GO) {
        g_seen.altLetGo = true;
        return;
    }
    const bool down = c.change == Change::DOWN;
    if (g_seen.down[c.scancode] == down) return;
    g_seen.down[c.scancode] = down;
    const uint8_t dik = host_scancode_to_dik(c.scancode);
    if (dik) g_seen.downByDik[dik] = uint8_t(g_seen.downByDik[dik] + (down ? 1 : -1));
    if (!down && c.scancode == SDL_SCANCODE_LALT) g_seen.altLetGo = false;
}

void drop_first_change() {
    g_changeFirst = (g_changeFirst + 1) % KEY_CHANGE_ROOM;
    --g_changeCount;
}

void apply_first_change() {
    apply(g_changes[g_changeFirst]);
    drop_first_change();
}

void note_change(const KeyChange& c) {
    if (!g_captured || !dik_of(c)) {
        apply(c);  // nothing reads the keys meanwhile
        return;
    }
    if (g_changeCount == KEY_CHANGE_ROOM) apply_first_change();
    g_changes[(g_changeFirst + g_changeCount) % KEY_CHANGE_ROOM] = c;
    ++g_changeCount;
}

// The keys handed out become the keys as they are now.
void catch_up() {
    while (g_changeCount > 0) apply_first_change();
}

void set_key(int scancode, bool down, bool shifted = false) {
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES || g_scancodeDown[scancode] == down) return;
    g_scancodeDown[scancode] = down;
    note_change({uint16_t(scancode), down ? Change::DOWN : Change::UP, shifted});
}

void release_all_keys() {
    for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) set_key(sc, false);
}

// ---- mouse ------------------------------------------------------------------

// A button's press or release and the movement since the change before it.
// The buttons are indexed 0 left, 1 right. A queue that fills (nothing has
// read the mouse for 64 changes) merges its oldest change into the buttons
// handed out, its movement into the next change's.
struct ButtonChange {
    uint8_t button;
    bool down;
    int32_t dx, dy;
};
constexpr int BUTTON_CHANGE_ROOM = 64;
ButtonChange g_buttonChanges[BUTTON_CHANGE_ROOM];
int g_buttonFirst = 0, g_buttonCount = 0;
bool g_buttonDown[2];     // as the host reports them now
bool g_buttonSeen[2];     // as the reads have handed them out
int32_t g_mouseDx = 0, g_mouseDy = 0;  // movement after the last change queued

ButtonChange& button_change(int i) { return g_buttonChanges[(g_buttonFirst + i) % BUTTON_CHANGE_ROOM]; }

ButtonChange take_button_change() {
    const ButtonChange c = g_buttonChanges[g_buttonFirst];
    g_buttonFirst = (g_buttonFirst + 1) % BUTTON_CHANGE_ROOM;
    --g_buttonCount;
    g_buttonSeen[c.button] = c.down;
    return c;
}

void set_button(int button, bool down) {
    if (g_buttonDown[button] == down) return;
    g_buttonDown[button] = down;
    if (!g_captured) {
        g_buttonSeen[button] = down;  // nothing reads the mouse meanwhile
        return;
    }
    if (g_buttonCount == BUTTON_CHANGE_ROOM) {
        const ButtonChange merged = take_button_change();
        button_change(0).dx += merged.dx;
        button_change(0).dy += merged.dy;
    }
    button_change(g_buttonCount++) = {uint8_t(button), down, g_mouseDx, g_mouseDy};
    g_mouseDx = g_mouseDy = 0;
}

// The buttons handed out become the buttons as they are now; the movement
// queued with them is dropped as well.
void buttons_catch_up() {
    while (g_buttonCount > 0) take_button_change();
}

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
        set_key(e.key.keysym.scancode, e.type == SDL_KEYDOWN, (e.key.keysym.mod & KMOD_SHIFT) != 0);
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
        if (e.button.button == SDL_BUTTON_LEFT) set_button(0, e.type == SDL_MOUSEBUTTONDOWN);
        if (e.button.button == SDL_BUTTON_RIGHT) set_button(1, e.type == SDL_MOUSEBUTTONDOWN);
        break;
    case SDL_WINDOWEVENT:
        // Keys released while another window had the focus never reach us.
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            release_all_keys();
            set_button(0, false);
            set_button(1, false);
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
    note_change({uint16_t(SDL_SCANCODE_LALT), Change::ALT_LET_GO, false});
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
    std::memset(g_buttonDown, 0, sizeof g_buttonDown);
    std::memset(g_buttonSeen, 0, sizeof g_buttonSeen);
    g_buttonFirst = g_buttonCount = 0;
    g_captured = false;
    g_altLetGo = false;
    g_seen = SeenKeys{};
    g_changeFirst = g_changeCount = 0;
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
    // Changes from before a capture are no run's: the run starts from the keys
    // and buttons as they are.
    if (acquired != g_captured) {
        catch_up();
        buttons_catch_up();
    }
    g_captured = acquired;
    apply_pointer_grab();
}

bool read_keyboard(uint8_t state[256], KeyOrder* order) {
    if (!g_inputOpen) return false;
    bool changed[256] = {};
    order->count = 0;
    while (g_changeCount > 0) {
        const KeyChange& c = g_changes[g_changeFirst];
        const uint8_t dik = dik_of(c);
        const bool before = seen_down(dik);
        const SeenKeys kept = g_seen;
        apply(c);
        if (seen_down(dik) != before) {
            if (changed[dik]) {
                g_seen = kept;  // its second change waits for the next read
                break;
            }
            changed[dik] = true;
            order->shifted[dik] = c.shifted ? 1 : 0;
            order->codes[order->count++] = dik;
        }
        drop_first_change();
    }
    for (int dik = 0; dik < 256; ++dik) state[dik] = seen_down(uint8_t(dik)) ? 0x80 : 0;
    return true;
}

// One button change a read, with the movement that came before it; the
// movement after the last change once every change has been handed out.
bool read_mouse(int32_t* dx, int32_t* dy, uint8_t* left, uint8_t* right) {
    if (!g_inputOpen) return false;
    if (g_buttonCount > 0) {
        const ButtonChange c = take_button_change();
        *dx = c.dx;
        *dy = c.dy;
    } else {
        *dx = g_mouseDx;
        *dy = g_mouseDy;
        g_mouseDx = g_mouseDy = 0;
    }
    *left = g_buttonSeen[0];
    *right = g_buttonSeen[1];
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
