// Keyboard, mouse and joystick: DirectInput-coded key states with the
// translation to ST scan codes, mouse reads and the joystick bits.
#include <cstring>

#include "host/host_internal.h"
#include "machine/machine.h"
#include "ui/settings.h"

namespace {

// {DirectInput code, ST scan code}; every other key has no ST code.
constexpr uint8_t DIK_TO_ST_PAIRS[][2] = {
    {0x01, 0x01}, {0x02, 0x02}, {0x03, 0x03}, {0x04, 0x04}, {0x05, 0x05}, {0x06, 0x06}, {0x07, 0x07},
    {0x08, 0x08}, {0x09, 0x09}, {0x0A, 0x0A}, {0x0B, 0x0B}, {0x0C, 0x0C}, {0x0D, 0x0D}, {0x0E, 0x0E},
    {0x0F, 0x0F}, {0x10, 0x10}, {0x11, 0x11}, {0x12, 0x12}, {0x13, 0x13}, {0x14, 0x14}, {0x15, 0x15},
    {0x16, 0x16}, {0x17, 0x17}, {0x18, 0x18}, {0x19, 0x19}, {0x1A, 0x1A}, {0x1B, 0x1B}, {0x1C, 0x1C},
    {0x1D, 0x1D}, {0x9D, 0x1D}, {0x1E, 0x1E}, {0x1F, 0x1F}, {0x20, 0x20}, {0x21, 0x21}, {0x22, 0x22},
    {0x23, 0x23}, {0x24, 0x24}, {0x25, 0x25}, {0x26, 0x26}, {0x27, 0x27}, {0x28, 0x28}, {0x29, 0x29},
    {0x2A, 0x2A}, {0x2B, 0x2B}, {0x2C, 0x2C}, {0x2D, 0x2D}, {0x2E, 0x2E}, {0x2F, 0x2F}, {0x30, 0x30},
    {0x31, 0x31}, {0x32, 0x32}, {0x33, 0x33}, {0x34, 0x34}, {0x35, 0x35}, {0x36, 0x36}, {0x38, 0x38},
    {0x39, 0x39}, {0x3A, 0x3A}, {0x3B, 0x3B}, {0x3C, 0x3C}, {0x3D, 0x3D}, {0x3E, 0x3E}, {0x3F, 0x3F},
    {0x40, 0x40}, {0x41, 0x41}, {0x42, 0x42}, {0x43, 0x43}, {0x44, 0x44}, {0xC7, 0x48}, {0x4A, 0x4A},
    {0xD3, 0x4B}, {0xD1, 0x4D}, {0x4E, 0x4E}, {0xCF, 0x50}, {0xD2, 0x52}, {0xC9, 0x53}, {0x46, 0x61},
    {0xB7, 0x62}, {0xB5, 0x65}, {0x37, 0x66}, {0x47, 0x67}, {0x48, 0x68}, {0x49, 0x69}, {0x4B, 0x6A},
    {0x4C, 0x6B}, {0x4D, 0x6C}, {0x4F, 0x6D}, {0x50, 0x6E}, {0x51, 0x6F}, {0x52, 0x70},
    // The ST keys that have a host key of their own too: the ISO key left of Z
    // (\ and | under a UK TOS), keypad Enter and keypad point.
    {0x56, 0x60}, {0x9C, 0x72}, {0x53, 0x71},
};
static_assert(sizeof DIK_TO_ST_PAIRS / sizeof DIK_TO_ST_PAIRS[0] == 93);

constexpr int DIK_UP = 0xC8, DIK_DOWN = 0xD0, DIK_LEFT = 0xCB, DIK_RIGHT = 0xCD;
constexpr int JOYSTICK_THRESHOLD = 500;

uint8_t g_prevLeft = 0, g_prevRight = 0;
bool g_inputReady = false;

// Keys kept from the machine until the host reports them up.
uint8_t g_keyWithheld[256];
int g_withheldCount = 0;

void forget_withheld_keys() {
    std::memset(g_keyWithheld, 0, sizeof g_keyWithheld);
    g_withheldCount = 0;
}

// A withheld key reads as up until it is let go; then it is a key like any other.
void mask_withheld_keys(uint8_t state[256]) {
    if (g_withheldCount == 0) return;
    for (int code = 0; code < 256; ++code) {
        if (!g_keyWithheld[code]) continue;
        if (state[code] & 0x80) {
            state[code] = 0;
        } else {
            g_keyWithheld[code] = 0;
            --g_withheldCount;
        }
    }
}

}  // namespace

uint32_t g_dikToSt[256];
uint8_t g_keyState[256];
uint8_t g_prevKeyState[256];
// Keys that went down in a poll since the main loop last asked about them,
// and whether a Shift was down in that poll.
uint8_t g_keyStruck[256];
uint8_t g_keyStruckShifted[256];
uint8_t g_keyChanges[256];
int32_t g_keyChangeCount = 0;
uint8_t g_joystickBits = 0;
bool g_joystickPresent = false;
bool g_inputAcquired = false;

const char* host_input_error_text(int code) {
    switch (code) {
    case 100: return "Unable to start SDL's keyboard and mouse input.";
    case 101: return "Unable to open the mouse.";
    case 102: return "Unable to read the mouse.";
    case 103: return "Unable to take the mouse for the emulated machine.";
    case 201: return "Unable to open the keyboard.";
    case 202: return "Unable to read the keyboard.";
    case 203: return "Unable to take the keyboard for the emulated machine.";
    default: return "Unable to set up the keyboard and mouse.";
    }
}

int32_t host_scale_axis(int32_t raw) {
    const int32_t scaled = raw * 1000 / 32767;
    return scaled < -1000 ? -1000 : scaled > 1000 ? 1000 : scaled;
}

void dinput_apply_arrow_keys() {
    const bool joystick = g_bArrowForJoystick != 0;
    g_dikToSt[DIK_UP] = joystick ? 0 : 0x48;
    g_dikToSt[DIK_DOWN] = joystick ? 0 : 0x50;
    g_dikToSt[DIK_LEFT] = joystick ? 0 : 0x4B;
    g_dikToSt[DIK_RIGHT] = joystick ? 0 : 0x4D;
}

bool dinput_init() {
    g_inputReady = false;
    g_inputAcquired = false;
    g_joystickPresent = false;
    const int code = g_host->input_open();
    if (code != 0) {
        host_setup_error("Input Error", host_input_error_text(code));
        return false;
    }
    g_joystickPresent = g_host->joystick_open && g_host->joystick_open();
    std::memset(g_dikToSt, 0, sizeof g_dikToSt);
    for (const auto& pair : DIK_TO_ST_PAIRS) g_dikToSt[pair[0]] = pair[1];
    dinput_apply_arrow_keys();
    std::memset(g_keyState, 0, sizeof g_keyState);
    std::memset(g_prevKeyState, 0, sizeof g_prevKeyState);
    std::memset(g_keyStruck, 0, sizeof g_keyStruck);
    g_keyChangeCount = 0;
    forget_withheld_keys();
    g_prevLeft = g_prevRight = 0;
    g_inputReady = true;
    return true;
}

void dinput_shutdown() {
    if (!g_inputReady) return;
    if (g_inputAcquired) dinput_unacquire();
    g_host->input_close();
    g_joystickPresent = false;
    g_inputReady = false;
}

void dinput_acquire() {
    g_host->set_input_capture(true);
    std::memset(g_keyState, 0, sizeof g_keyState);
    std::memset(g_prevKeyState, 0, sizeof g_prevKeyState);
    std::memset(g_keyStruck, 0, sizeof g_keyStruck);
    g_keyChangeCount = 0;
    g_inputAcquired = true;
}

void dinput_unacquire() {
    g_host->set_input_capture(false);
    g_inputAcquired = false;
    forget_withheld_keys();
}

void dinput_withhold_held_keys() {
    dinput_poll_keyboard();
    for (int code = 0; code < 256; ++code) {
        if (!(g_keyState[code] & 0x80) || g_keyWithheld[code]) continue;
        g_keyWithheld[code] = 1;
        ++g_withheldCount;
    }
}

namespace {

bool key_changed(int code) { return ((g_keyState[code] ^ g_prevKeyState[code]) & 0x80) != 0; }

// The keys that changed, first as the host ordered them, then those it did not
// name (all of them for a platform that tells no order, and a key held while
// the states were cleared) in key-code order. Most polls change nothing: the
// two states are compared whole before any key is looked at.
void list_key_changes(const KeyOrder& order) {
    g_keyChangeCount = 0;
    if (std::memcmp(g_keyState, g_prevKeyState, sizeof g_keyState) == 0) return;
    bool listed[256] = {};
    const int named = order.count < 0 ? 0 : order.count > 256 ? 256 : order.count;
    for (int i = 0; i < named; ++i) {
        const uint8_t code = order.codes[i];
        if (listed[code] || !key_changed(code)) continue;
        listed[code] = true;
        g_keyChanges[g_keyChangeCount++] = code;
    }
    for (int code = 0; code < 256; ++code)
        if (!listed[code] && key_changed(code)) g_keyChanges[g_keyChangeCount++] = uint8_t(code);
}

}  // namespace

void dinput_poll_keyboard() {
    std::memcpy(g_prevKeyState, g_keyState, sizeof g_keyState);
    uint8_t state[256];
    KeyOrder order;
    order.count = 0;
    std::memset(order.shifted, KEY_SHIFT_UNTOLD, sizeof order.shifted);
    if (g_host->read_keyboard(state, &order)) {
        mask_withheld_keys(state);
        std::memcpy(g_keyState, state, sizeof g_keyState);
    } else {
        order.count = 0;
        g_host->set_input_capture(g_inputAcquired);
    }
    list_key_changes(order);
    // Shift as the key's own event had it; where the platform does not say,
    // as the read found it.
    const uint8_t shiftedNow = (g_keyState[DIK_LSHIFT] | g_keyState[DIK_RSHIFT]) >> 7;
    for (int i = 0; i < g_keyChangeCount; ++i) {
        const uint8_t code = g_keyChanges[i];
        if (!(g_keyState[code] & 0x80)) continue;
        g_keyStruck[code] = 1;
        const uint8_t told = order.shifted[code];
        g_keyStruckShifted[code] = told == KEY_SHIFT_UNTOLD ? shiftedNow : told ? 1 : 0;
    }
}

int dinput_key_down(int code) { return (g_keyState[code & 0xFF] & 0x80) ? 1 : 0; }
int dinput_key_pressed(int code) {
    return (g_keyState[code & 0xFF] & 0x80) && !(g_prevKeyState[code & 0xFF] & 0x80) ? 1 : 0;
}
int dinput_key_struck(int code, bool* shifted) {
    const uint8_t c = uint8_t(code);
    const int struck = (g_keyStruck[c] || (g_keyState[c] & 0x80)) ? 1 : 0;
    if (shifted) {
        const uint8_t now = (g_keyState[DIK_LSHIFT] | g_keyState[DIK_RSHIFT]) >> 7;
        *shifted = (g_keyStruck[c] ? g_keyStruckShifted[c] : now) != 0;
    }
    g_keyStruck[c] = 0;
    return struck;
}
int dinput_key_released(int code) {
    return !(g_keyState[code & 0xFF] & 0x80) && (g_prevKeyState[code & 0xFF] & 0x80) ? 1 : 0;
}

void dinput_poll_mouse(MousePoll* out) {
    *out = MousePoll{};
    int32_t dx = 0, dy = 0;
    uint8_t left = 0, right = 0;
    if (!g_host->read_mouse(&dx, &dy, &left, &right)) {
        g_host->set_input_capture(g_inputAcquired);
        return;
    }
    out->dx = dx;
    out->dy = dy;
    out->left = left ? 1 : 0;
    out->right = right ? 1 : 0;
    out->leftChanged = out->left ^ g_prevLeft;
    out->rightChanged = out->right ^ g_prevRight;
    g_prevLeft = out->left;
    g_prevRight = out->right;
}

void dinput_set_mouse_buttons_seen(uint8_t left, uint8_t right) {
    g_prevLeft = left ? 1 : 0;
    g_prevRight = right ? 1 : 0;
}

void dinput_poll_joystick() {
    g_joystickBits = 0;
    if (!g_joystickPresent || !g_bUseJoystick) return;
    int32_t x = 0, y = 0;
    uint8_t fire = 0;
    if (!g_host->read_joystick(&x, &y, &fire)) return;
    if (y > JOYSTICK_THRESHOLD) g_joystickBits |= 0x02;
    if (y < -JOYSTICK_THRESHOLD) g_joystickBits |= 0x01;
    if (x < -JOYSTICK_THRESHOLD) g_joystickBits |= 0x04;
    if (x > JOYSTICK_THRESHOLD) g_joystickBits |= 0x08;
    if (fire) g_joystickBits |= 0x80;
}

uint8_t dinput_joystick_bits() { return g_joystickPresent && g_bUseJoystick ? g_joystickBits : 0; }
