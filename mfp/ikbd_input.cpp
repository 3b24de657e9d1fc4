// The keyboard processor's input side: the scan of the host keyboard, joystick
// and mouse at every keyboard byte time, and the KEYB snapshot chunk.
//
// The scan sends what the ST's keyboard would: a make for a key it has not
// reported down, a break for one it has, and a joystick packet when the byte
// differs from the one it last saw. After a snapshot load or a new start of the
// host's key states it compares every key, so a key held across the gap is
// not made twice and one let go meanwhile gets its break.
#include <initializer_list>

#include "host/host.h"
#include "machine/machine.h"
#include "machine/snapshot.h"
#include "mfp/mfp.h"
#include "ui/settings.h"

uint8_t g_lastJoystick = 0;
uint32_t g_ikbdKeysDown[IKBD_KEY_WORDS] = {};

namespace {

bool g_resyncKeys = false;

// A poll's movement is a 32-bit value while a packet carries one signed byte
// per axis: a large movement goes out as several packets within the scan, up
// to a bound that keeps one scan from flooding the queue.
constexpr int MAX_PACKETS_PER_SCAN = 8;

inline int32_t step_of(int32_t remaining) { return remaining < -128 ? -128 : remaining > 127 ? 127 : remaining; }

int32_t clamp_position(int32_t position, int32_t delta, int32_t maximum) {
    int64_t p = int64_t(position) + delta;
    if (p < 0) p = 0;
    if (p > maximum) p = maximum;
    return int32_t(p);
}

// An ST key is down while any host key that gives it is (both Ctrl keys give
// the ST's one).
void held_st_keys(bool held[128]) {
    for (int code = 0; code < 255; ++code)
        if (g_dikToSt[code] && dinput_key_down(code)) held[g_dikToSt[code] & 0x7F] = true;
}

void report_key(uint8_t st, bool held) {
    if (st == 0 || held == ikbd_key_reported_down(st)) return;
    g_ikbdKeysDown[st >> 5] ^= 1u << (st & 31);
    ikbd_queue_push(held ? st : uint8_t(st | 0x80));
}

// Make and break codes of the keys that went down or up in the last poll, in
// the order the host reported them (Shift pressed just before a letter comes
// first); key 255 has none. A resync then settles every other key.
void queue_key_changes() {
    if (g_keyChangeCount == 0 && !g_resyncKeys) return;
    bool held[128] = {};
    held_st_keys(held);
    for (int i = 0; i < g_keyChangeCount; ++i) {
        const int code = g_keyChanges[i];
        const uint8_t st = code < 255 ? uint8_t(g_dikToSt[code] & 0x7F) : 0;
        report_key(st, held[st]);
    }
    if (g_resyncKeys)
        for (int st = 1; st < 128; ++st) report_key(uint8_t(st), held[st]);
    g_resyncKeys = false;
}

void queue_relative_packets(const MousePoll& poll) {
    const uint8_t header = uint8_t(0xF8 | (poll.left ? 0x02 : 0) | (poll.right ? 0x01 : 0));
    int32_t dx = poll.dx, dy = poll.dy;
    for (int n = 0; n < MAX_PACKETS_PER_SCAN; ++n) {
        const int32_t sx = step_of(dx), sy = step_of(dy);
        ikbd_queue_push(header);
        ikbd_queue_push(uint8_t(int8_t(sx)));
        ikbd_queue_push(uint8_t(int8_t(sy)));
        dx -= sx;
        dy -= sy;
        if (dx == 0 && dy == 0) break;
    }
}

}  // namespace

void ikbd_resync_input() { g_resyncKeys = true; }

// The joystick byte is followed in every mode, so a change while the processor
// only answers interrogations, or reports nothing, is not sent later.
void ikbd_scan_input() {
    if (g_emulationState != STATE_RUNNING && g_emulationState != STATE_DEBUG_RUNNING) return;

    dinput_poll_keyboard();
    queue_key_changes();

    const uint8_t joystick = ikbd_joystick_byte();
    const bool changed = joystick != g_lastJoystick;
    g_lastJoystick = joystick;
    if (!g_joystickInterrogateMode && g_joystickEnabled && changed) {
        ikbd_queue_push(0xFF);
        ikbd_queue_push(joystick);
    }

    dinput_poll_mouse(&g_mousePoll);
    g_mouseX = clamp_position(g_mouseX, g_mousePoll.dx, g_mouseMaxX);
    g_mouseY = clamp_position(g_mouseY, g_mousePoll.dy, g_mouseMaxY);
    const bool moved = g_mousePoll.dx != 0 || g_mousePoll.dy != 0 || g_mousePoll.leftChanged ||
                       g_mousePoll.rightChanged;
    if (g_mouseEnabled && moved && !g_mouseAbsolute) queue_relative_packets(g_mousePoll);
}

void ikbd_byte_time(int32_t cycles) {
    ikbd_clock_advance(cycles);
    ikbd_scan_input();
    if (!g_ikbdPaused && ikbd_queue_has_data()) acia_receive_byte(ikbd_queue_pop());
}

// ---- KEYB chunk -------------------------------------------------------------------

namespace {

// Version 2 adds the command in progress: its byte and the parameter bytes
// still to come (those received so far are already in their fields). Version
// 3 adds both ACIAs (the keyboard ACIA's status, its data and its interrupt
// request, the MIDI ACIA's control and data) and, after the values, the bytes
// still queued for the ACIA: a count, then the bytes, oldest first. A packet
// half delivered at the save goes on after the load. Version 4 adds the
// keyboard ACIA's control byte and a byte lost to an overrun not shown yet
// (its status is the one a read gives), the keys and the joystick byte
// reported, the clock and the pause. An older chunk loads with no command in
// progress (version 1), the ACIA set up as a TOS does (control 0x96) with the
// byte waiting that its interrupt request said (nothing before version 3), no
// key down, the joystick centred, the clock from the host's, and output going
// on.
constexpr uint32_t KEYB_VERSION = 4;
constexpr int KEYB_VALUES = 40;
// Values of each version's payload, the version included.
constexpr int KEYB_VALUES_OF[KEYB_VERSION + 1] = {0, 18, 20, 25, KEYB_VALUES};
constexpr uint8_t TOS_ACIA_CONTROL = 0x96;

enum KeybValue {
    K_VERSION,
    K_ABSOLUTE,
    K_Y_AT_TOP,
    K_ENABLED,
    K_BUTTON_ACTION,
    K_MAX_Y,
    K_MAX_X,
    K_DELTA_Y,
    K_DELTA_X,
    K_THRESHOLD_Y,
    K_THRESHOLD_X,
    K_SCALE_Y,
    K_SCALE_X,
    K_Y,
    K_X,
    K_INTERROGATE,
    K_JOYSTICK_ENABLED,
    K_RESERVED,
    K_COMMAND,
    K_PARAMETERS_LEFT,
    K_ACIA_STATUS,
    K_ACIA_DATA,
    K_ACIA_INTERRUPT,
    K_MIDI_CONTROL,
    K_MIDI_DATA,
    K_ACIA_CONTROL,
    K_ACIA_BYTE_LOST,
    K_KEYS_DOWN,  // IKBD_KEY_WORDS values
    K_JOYSTICK = K_KEYS_DOWN + IKBD_KEY_WORDS,
    K_CLOCK_YEAR,
    K_CLOCK_MONTH,
    K_CLOCK_DAY,
    K_CLOCK_HOUR,
    K_CLOCK_MINUTE,
    K_CLOCK_SECOND,
    K_CLOCK_CYCLES,
    K_PAUSED,
};
static_assert(K_PAUSED + 1 == KEYB_VALUES);

constexpr uint32_t JOYSTICK_BITS = 0x8F;  // up, down, left, right, fire

// The state a chunk gives, apart from the mouse modes and the queue.
struct KeybState {
    AciaState acia;
    IkbdClock clock;
    uint8_t joystick;
    bool paused;
};

// An older chunk's ACIA is the TOS's set-up with the byte its interrupt
// request said was waiting; the rest as a reset leaves it.
KeybState older_state(const uint32_t v[KEYB_VALUES]) {
    KeybState s{};
    const bool waiting = v[K_ACIA_INTERRUPT] != 0;
    s.acia = {TOS_ACIA_CONTROL, 0, uint8_t(v[K_ACIA_DATA]), false, false, uint8_t(v[K_MIDI_CONTROL]),
              uint8_t(v[K_MIDI_DATA])};
    s.acia.kbdStatus = uint8_t(0x02 | (waiting ? 0x81 : 0));  // the status 0x96 and a full register give
    s.acia.kbdInterrupt = waiting;
    s.clock = ikbd_host_time();
    return s;
}

KeybState stored_state(const uint32_t v[KEYB_VALUES]) {
    KeybState s{};
    s.acia = {uint8_t(v[K_ACIA_CONTROL]), uint8_t(v[K_ACIA_STATUS]), uint8_t(v[K_ACIA_DATA]),
              v[K_ACIA_INTERRUPT] != 0,   v[K_ACIA_BYTE_LOST] != 0,  uint8_t(v[K_MIDI_CONTROL]),
              uint8_t(v[K_MIDI_DATA])};
    s.clock = {uint8_t(v[K_CLOCK_YEAR]),   uint8_t(v[K_CLOCK_MONTH]),  uint8_t(v[K_CLOCK_DAY]),
               uint8_t(v[K_CLOCK_HOUR]),   uint8_t(v[K_CLOCK_MINUTE]), uint8_t(v[K_CLOCK_SECOND]),
               int32_t(v[K_CLOCK_CYCLES])};
    s.joystick = uint8_t(v[K_JOYSTICK]);
    s.paused = v[K_PAUSED] != 0;
    return s;
}

// Every value is one that the commands, the scan and the ACIAs can produce:
// flags and modes 0 or 1, bytes 0-255, maxima and positions 0-65535, a
// command in progress the interpreter can be in, an ACIA status its control
// byte gives, keys with a scan code, a clock of two-digit fields. Anything
// else did not come from a save of ours.
const char* keyb_fault(const uint32_t v[KEYB_VALUES]) {
    for (int i : {K_ABSOLUTE, K_Y_AT_TOP, K_ENABLED, K_INTERROGATE, K_JOYSTICK_ENABLED})
        if (v[i] > 1) return "unknown mouse or joystick mode";
    for (int i : {K_BUTTON_ACTION, K_DELTA_Y, K_DELTA_X, K_THRESHOLD_Y, K_THRESHOLD_X, K_SCALE_Y, K_SCALE_X})
        if (v[i] > 0xFF) return "mouse parameter out of range";
    for (int i : {K_MAX_Y, K_MAX_X, K_Y, K_X})
        if (v[i] > 0xFFFF) return "mouse position or maximum out of range";
    if (v[K_RESERVED] != 0) return "unknown keyboard processor value";
    if (!ikbd_command_state_valid(v[K_COMMAND], v[K_PARAMETERS_LEFT]))
        return "unknown keyboard processor command in progress";
    for (int i : {K_ACIA_STATUS, K_ACIA_DATA, K_MIDI_CONTROL, K_MIDI_DATA, K_ACIA_CONTROL})
        if (v[i] > 0xFF) return "an ACIA register beyond a byte";
    if (v[K_ACIA_INTERRUPT] > 1 || v[K_ACIA_BYTE_LOST] > 1) return "unknown ACIA interrupt state";
    if (v[K_VERSION] < 4) return nullptr;
    if (v[K_KEYS_DOWN] & 1) return "a key down with no scan code";
    if (v[K_JOYSTICK] & ~JOYSTICK_BITS) return "unknown joystick bits";
    for (int i : {K_CLOCK_YEAR, K_CLOCK_MONTH, K_CLOCK_DAY, K_CLOCK_HOUR, K_CLOCK_MINUTE, K_CLOCK_SECOND})
        if (v[i] > 0xFF) return "a keyboard processor clock field beyond two digits";
    if (v[K_PAUSED] > 1) return "unknown keyboard processor output state";
    const KeybState s = stored_state(v);
    const char* reason = nullptr;
    if (!acia_state_valid(s.acia, &reason) || !ikbd_clock_valid(s.clock, &reason)) return reason;
    return nullptr;
}

}  // namespace

bool ikbd_save_chunk_keyb(SnapshotFile& file) {
    AciaState acia{};
    acia_get_state(acia);
    const IkbdClock& c = g_ikbdClock;
    const uint32_t v[KEYB_VALUES] = {
        KEYB_VERSION,
        uint32_t(g_mouseAbsolute),
        uint32_t(g_mouseYAtTop),
        uint32_t(g_mouseEnabled),
        uint32_t(g_mouseButtonAction),
        uint32_t(g_mouseMaxY),
        uint32_t(g_mouseMaxX),
        uint32_t(g_mouseKeycodeDeltaY),
        uint32_t(g_mouseKeycodeDeltaX),
        uint32_t(g_mouseThresholdY),
        uint32_t(g_mouseThresholdX),
        uint32_t(g_mouseScaleY),
        uint32_t(g_mouseScaleX),
        uint32_t(g_mouseY),
        uint32_t(g_mouseX),
        uint32_t(g_joystickInterrogateMode),
        uint32_t(g_joystickEnabled),
        0,
        uint32_t(g_ikbdCommand),
        uint32_t(g_ikbdParamsLeft),
        acia.kbdStatus,
        acia.kbdData,
        uint32_t(acia.kbdInterrupt),
        acia.midiControl,
        acia.midiData,
        acia.kbdControl,
        uint32_t(acia.kbdByteLost),
        g_ikbdKeysDown[0],
        g_ikbdKeysDown[1],
        g_ikbdKeysDown[2],
        g_ikbdKeysDown[3],
        g_lastJoystick,
        c.year,
        c.month,
        c.day,
        c.hour,
        c.minute,
        c.second,
        uint32_t(c.cycles),
        uint32_t(g_ikbdPaused),
    };
    for (uint32_t value : v) snap_write_u32(file, value);
    snap_write_u32(file, uint32_t(g_ikbdQueueCount));
    uint8_t queued[IKBD_QUEUE_SIZE];
    for (int32_t i = 0; i < g_ikbdQueueCount; ++i)
        queued[i] = g_ikbdQueue[(g_ikbdQueueRead + 1 + i) & (IKBD_QUEUE_SIZE - 1)];
    snap_write_bytes(file, queued, uint32_t(g_ikbdQueueCount));
    return !file.error;
}

// The whole payload is read and checked before anything changes, so a bad
// chunk leaves the keyboard processor and the ACIAs as they were.
bool ikbd_load_chunk_keyb(SnapshotFile& file) {
    uint32_t v[KEYB_VALUES] = {};
    v[K_VERSION] = snap_read_u32(file);
    if (file.error || !snap_version_known(file, v[K_VERSION], 1, KEYB_VERSION)) return false;
    const int count = KEYB_VALUES_OF[v[K_VERSION]];
    for (int i = 1; i < count; ++i) v[i] = snap_read_u32(file);
    const uint32_t queued = v[K_VERSION] >= 3 ? snap_read_u32(file) : 0;
    if (file.error) return false;
    if (queued > uint32_t(IKBD_QUEUE_SIZE)) return (file.why = "more bytes queued than the queue holds"), false;
    uint8_t bytes[IKBD_QUEUE_SIZE];
    if (!snap_read_bytes(file, bytes, queued)) return false;
    if (const char* fault = keyb_fault(v)) return (file.why = fault), false;
    const KeybState s = v[K_VERSION] >= 4 ? stored_state(v) : older_state(v);
    g_mouseAbsolute = v[K_ABSOLUTE] != 0;
    g_mouseYAtTop = v[K_Y_AT_TOP] != 0;
    g_mouseEnabled = v[K_ENABLED] != 0;
    g_mouseButtonAction = int32_t(v[K_BUTTON_ACTION]);
    g_mouseMaxY = int32_t(v[K_MAX_Y]);
    g_mouseMaxX = int32_t(v[K_MAX_X]);
    g_mouseKeycodeDeltaY = int32_t(v[K_DELTA_Y]);
    g_mouseKeycodeDeltaX = int32_t(v[K_DELTA_X]);
    g_mouseThresholdY = int32_t(v[K_THRESHOLD_Y]);
    g_mouseThresholdX = int32_t(v[K_THRESHOLD_X]);
    g_mouseScaleY = int32_t(v[K_SCALE_Y]);
    g_mouseScaleX = int32_t(v[K_SCALE_X]);
    g_mouseY = int32_t(v[K_Y]);
    g_mouseX = int32_t(v[K_X]);
    g_joystickInterrogateMode = v[K_INTERROGATE] != 0;
    g_joystickEnabled = v[K_JOYSTICK_ENABLED] != 0;
    g_ikbdCommand = int32_t(v[K_COMMAND]);
    g_ikbdParamsLeft = int32_t(v[K_PARAMETERS_LEFT]);
    acia_set_state(s.acia);
    for (int i = 0; i < IKBD_KEY_WORDS; ++i) g_ikbdKeysDown[i] = v[K_KEYS_DOWN + i];  // 0 before version 4
    g_lastJoystick = s.joystick;
    g_ikbdClock = s.clock;
    g_ikbdPaused = s.paused;
    g_ikbdQueueRead = 0;
    g_ikbdQueueWrite = int32_t(queued) & (IKBD_QUEUE_SIZE - 1);
    g_ikbdQueueCount = int32_t(queued);
    for (uint32_t i = 0; i < queued; ++i) g_ikbdQueue[(i + 1) & (IKBD_QUEUE_SIZE - 1)] = bytes[i];
    return true;
}

// The pin is put where the ACIA's request held it when it was saved, with no
// edge: an older snapshot's line, kept low by its MFP! chunk with no byte to
// read, is let go without raising a request the machine never made. The keys
// the host holds now are compared with those the loaded machine knows down.
const char* ikbd_commit_chunk_keyb() {
    mfp_gpip_restore(GPIP_ACIA_LINE, !g_aciaKbdInterrupt);
    ikbd_resync_input();
    return nullptr;
}
