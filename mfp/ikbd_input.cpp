// The keyboard processor's input side: the scan of the host keyboard, joystick
// and mouse at every keyboard byte time, and the KEYB snapshot chunk.
//
// The scan sends what the ST's keyboard would: a make for a key it has not
// reported down, a break for one it has, a joystick packet when the byte
// differs from the one it last saw, and a button's change against the buttons
// the processor has. After a snapshot load or a new start of the host's key
// states it compares every key and both buttons, so a key or a button held
// across the gap is not pressed twice and one let go meanwhile is released.
#include <algorithm>
#include <array>

#include "host/host.h"
#include "machine/machine.h"
#include "machine/scheduler.h"
#include "machine/snapshot.h"
#include "mfp/mfp.h"
#include "ui/settings.h"

uint8_t g_lastJoystick = 0;
uint32_t g_ikbdKeysDown[IKBD_KEY_WORDS] = {};

namespace {

bool g_resync = false;

// The make codes of the ST's keyboard. Any other code, read as a key, would
// send a break of 0xF3-0xFF (packet headers) or one no keyboard sends.
struct KeyRange {
    uint8_t first, last;
};
constexpr KeyRange ST_KEY_RANGES[] = {
    {0x01, 0x36}, {0x38, 0x44}, {0x47, 0x48}, {0x4A, 0x4B}, {0x4D, 0x4E}, {0x50, 0x50}, {0x52, 0x53}, {0x60, 0x72},
};
struct KeySet {
    uint32_t words[IKBD_KEY_WORDS];
};
constexpr KeySet st_keys() {
    KeySet set{};
    for (const KeyRange& r : ST_KEY_RANGES)
        for (int code = r.first; code <= r.last; ++code) set.words[code >> 5] |= 1u << (code & 31);
    return set;
}
constexpr KeySet ST_KEYS = st_keys();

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
void queue_key_changes(bool resync) {
    if (g_keyChangeCount == 0 && !resync) return;
    bool held[128] = {};
    held_st_keys(held);
    for (int i = 0; i < g_keyChangeCount; ++i) {
        const int code = g_keyChanges[i];
        const uint8_t st = code < 255 ? uint8_t(g_dikToSt[code] & 0x7F) : 0;
        report_key(st, held[st]);
    }
    if (resync)
        for (int st = 1; st < 128; ++st) report_key(uint8_t(st), held[st]);
}

// Button action bits: a press, or a release, makes a position report in
// absolute mode.
constexpr int32_t REPORT_ON_PRESS = 0x01, REPORT_ON_RELEASE = 0x02;

// The host hands out one button change a poll, so each press and each release
// is a poll of its own: a packet in relative mode, a bit of the next
// interrogation's reply, and a report of its own where the button action asks.
// The changes are recorded in every mode; entering absolute mode starts the
// record afresh.
struct ButtonBits {
    uint8_t down, pressed, released;
};
constexpr ButtonBits LEFT_BUTTON = {MOUSE_LEFT_DOWN, 0x04, 0x08}, RIGHT_BUTTON = {MOUSE_RIGHT_DOWN, 0x01, 0x02};

void note_button_changes(const MousePoll& poll) {
    bool pressed = false, released = false;
    const auto note = [&](const ButtonBits& b, uint8_t changed, uint8_t down) {
        if (!changed) return;
        IkbdMouseButtons& m = g_mouseButtons;
        m.down = down ? uint8_t(m.down | b.down) : uint8_t(m.down & ~b.down);
        m.changes |= down ? b.pressed : b.released;
        (down ? pressed : released) = true;
    };
    note(LEFT_BUTTON, poll.leftChanged, poll.left);
    note(RIGHT_BUTTON, poll.rightChanged, poll.right);
    if (!g_mouseEnabled || !g_mouseAbsolute) return;
    if ((pressed && (g_mouseButtonAction & REPORT_ON_PRESS)) || (released && (g_mouseButtonAction & REPORT_ON_RELEASE)))
        ikbd_report_mouse_position();
}

void queue_relative_packets(const MousePoll& poll) {
    const uint8_t header = uint8_t(0xF8 | g_mouseButtons.down);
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

void ikbd_resync_input() { g_resync = true; }

bool ikbd_st_key(uint8_t scanCode) { return scanCode < 128 && (ST_KEYS.words[scanCode >> 5] >> (scanCode & 31)) & 1; }

// The joystick byte is followed in every mode, so a change while the processor
// only answers interrogations, or reports nothing, is not sent later.
void ikbd_scan_input() {
    if (g_emulationState != STATE_RUNNING && g_emulationState != STATE_DEBUG_RUNNING) return;
    const bool resync = g_resync;
    g_resync = false;

    dinput_poll_keyboard();
    queue_key_changes(resync);

    const uint8_t joystick = ikbd_joystick_byte();
    const bool changed = joystick != g_lastJoystick;
    g_lastJoystick = joystick;
    if (!g_joystickInterrogateMode && g_joystickEnabled && changed) {
        ikbd_queue_push(0xFF);
        ikbd_queue_push(joystick);
    }

    // After a resync the read tells its changes against the buttons the
    // processor has, not against the host's last read.
    if (resync)
        dinput_set_mouse_buttons_seen(g_mouseButtons.down & MOUSE_LEFT_DOWN, g_mouseButtons.down & MOUSE_RIGHT_DOWN);
    MousePoll poll;
    dinput_poll_mouse(&poll);
    g_mouseX = clamp_position(g_mouseX, poll.dx, g_mouseMaxX);
    g_mouseY = clamp_position(g_mouseY, poll.dy, g_mouseMaxY);
    note_button_changes(poll);
    const bool moved = poll.dx != 0 || poll.dy != 0 || poll.leftChanged || poll.rightChanged;
    if (g_mouseEnabled && moved && !g_mouseAbsolute) queue_relative_packets(poll);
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
// reported, the clock and the pause. Version 5 adds, after the bytes queued,
// the parts of a cycle of the next keyboard byte time, both ACIAs'
// transmitters (the end of the shift register's character with its parts, its
// byte, the data register's byte and whether it is full) and the mouse button
// changes the next position interrogation reports. Version 6 adds the mouse
// buttons down and the bytes of a clock setting received so far. An older
// chunk loads with no command in progress (version 1), the ACIA set up as a
// TOS does (control 0x96) with the byte waiting that its interrupt request
// said (nothing before version 3), no key down, the joystick centred, the
// clock from the host's, output going on, the byte time on a whole cycle,
// both transmitters idle, no button change to report, the buttons up unless
// the changes of version 5 say one went down and not up since they were
// cleared, and of a clock setting in progress the bytes received so far as
// leaving their fields alone (older versions set each field as its byte
// came); one saved while the keyboard ACIA was held in master reset comes
// back with nothing received.
constexpr uint32_t KEYB_VERSION = 6;
uint32_t g_keybVersion = KEYB_VERSION;
constexpr uint8_t TOS_ACIA_CONTROL = 0x96;
constexpr uint32_t JOYSTICK_BITS = 0x8F;  // up, down, left, right, fire

// What the save takes from the ACIAs and the queue's ring, and the load hands
// back to them.
struct KeybQueue {
    uint32_t count;
    uint8_t bytes[IKBD_QUEUE_SIZE];  // oldest first
};
AciaState g_keybAcia;
KeybQueue g_keybQueue;

// Every value is one that the commands, the scan and the ACIAs can produce:
// flags and modes 0 or 1, bytes 0-255, maxima and positions 0-65535, a
// command in progress the interpreter can be in, an ACIA status its control
// byte gives, keys with a scan code, a clock of two-digit fields. Anything
// else did not come from a save of ours.
constexpr const char* MODE = "unknown mouse or joystick mode";
constexpr const char* PARAMETER = "mouse parameter out of range";
constexpr const char* POSITION = "mouse position or maximum out of range";
constexpr const char* ACIA_REGISTER = "an ACIA register beyond a byte";
constexpr const char* ACIA_INTERRUPT = "unknown ACIA interrupt state";
constexpr const char* CLOCK_FIELD = "a keyboard processor clock field beyond two digits";
constexpr const char* JOYSTICK = "unknown joystick bits";
constexpr const char* CYCLE_PART = "a serial time's part of a cycle beyond a cycle";
constexpr int64_t LAST_PART = SERIAL_PARTS_PER_CYCLE - 1;

constexpr bool joystick_bits(int64_t v) { return (v & ~int64_t(JOYSTICK_BITS)) == 0; }

// An ACIA's transmitter from version 5: the end of the shift register's
// character with its parts of a cycle, its byte, the data register's byte and
// whether it is full. Older versions have it idle.
constexpr std::array<SnapField, 5> transmitter_fields(AciaTransmitter& tx) {
    return {
        snap_cell(tx.shiftEnd).since(5).or_else(ACIA_SHIFT_IDLE),
        snap_cell(tx.shiftEndPart).since(5).range(0, LAST_PART, CYCLE_PART),
        snap_cell(tx.shiftByte).since(5).range(0, 0xFF, ACIA_REGISTER),
        snap_cell(tx.data).since(5).range(0, 0xFF, ACIA_REGISTER),
        snap_cell(tx.dataFull).since(5).range(0, 1, ACIA_REGISTER),
    };
}
constexpr auto KBD_TRANSMITTER_FIELDS = transmitter_fields(g_keybAcia.kbdTransmitter);
constexpr auto MIDI_TRANSMITTER_FIELDS = transmitter_fields(g_keybAcia.midiTransmitter);
constexpr SnapLayout KBD_TRANSMITTER(KBD_TRANSMITTER_FIELDS.data(), uint32_t(KBD_TRANSMITTER_FIELDS.size()));
constexpr SnapLayout MIDI_TRANSMITTER(MIDI_TRANSMITTER_FIELDS.data(), uint32_t(MIDI_TRANSMITTER_FIELDS.size()));

constexpr SnapField KEYB_FIELDS[] = {
    snap_cell(g_mouseAbsolute).range(0, 1, MODE),
    snap_cell(g_mouseYAtTop).range(0, 1, MODE),
    snap_cell(g_mouseEnabled).range(0, 1, MODE),
    snap_cell(g_mouseButtonAction).range(0, 0xFF, PARAMETER),
    snap_cell(g_mouseMaxY).range(0, 0xFFFF, POSITION),
    snap_cell(g_mouseMaxX).range(0, 0xFFFF, POSITION),
    snap_cell(g_mouseKeycodeDeltaY).range(0, 0xFF, PARAMETER),
    snap_cell(g_mouseKeycodeDeltaX).range(0, 0xFF, PARAMETER),
    snap_cell(g_mouseThresholdY).range(0, 0xFF, PARAMETER),
    snap_cell(g_mouseThresholdX).range(0, 0xFF, PARAMETER),
    snap_cell(g_mouseScaleY).range(0, 0xFF, PARAMETER),
    snap_cell(g_mouseScaleX).range(0, 0xFF, PARAMETER),
    snap_cell(g_mouseY).range(0, 0xFFFF, POSITION),
    snap_cell(g_mouseX).range(0, 0xFFFF, POSITION),
    snap_cell(g_joystickInterrogateMode).range(0, 1, MODE),
    snap_cell(g_joystickEnabled).range(0, 1, MODE),
    snap_retired().range(0, 0, "unknown keyboard processor value"),  // reserved, never set
    snap_cell(g_ikbdCommand).since(2),
    snap_cell(g_ikbdParamsLeft).since(2),
    // In version 3 the status and the control shared this byte: there it is
    // read and passed over.
    snap_cell(g_keybAcia.kbdStatus).since(3).range(0, 0xFF, ACIA_REGISTER),
    snap_cell(g_keybAcia.kbdData).since(3).range(0, 0xFF, ACIA_REGISTER),
    snap_cell(g_keybAcia.kbdInterrupt).since(3).range(0, 1, ACIA_INTERRUPT),
    snap_cell(g_keybAcia.midiControl).since(3).range(0, 0xFF, ACIA_REGISTER),
    snap_cell(g_keybAcia.midiData).since(3).range(0, 0xFF, ACIA_REGISTER),
    snap_cell(g_keybAcia.kbdControl).since(4).range(0, 0xFF, ACIA_REGISTER).or_else(TOS_ACIA_CONTROL),
    snap_cell(g_keybAcia.kbdByteLost).since(4).range(0, 1, ACIA_INTERRUPT),
    snap_cell(g_ikbdKeysDown).since(4),
    snap_cell(g_lastJoystick).since(4).range(0, JOYSTICK_BITS, JOYSTICK).only(joystick_bits, JOYSTICK),
    snap_cell(g_ikbdClock.year).since(4).range(0, 0xFF, CLOCK_FIELD),
    snap_cell(g_ikbdClock.month).since(4).range(0, 0xFF, CLOCK_FIELD),
    snap_cell(g_ikbdClock.day).since(4).range(0, 0xFF, CLOCK_FIELD),
    snap_cell(g_ikbdClock.hour).since(4).range(0, 0xFF, CLOCK_FIELD),
    snap_cell(g_ikbdClock.minute).since(4).range(0, 0xFF, CLOCK_FIELD),
    snap_cell(g_ikbdClock.second).since(4).range(0, 0xFF, CLOCK_FIELD),
    snap_cell(g_ikbdClock.cycles).since(4),
    snap_cell(g_ikbdPaused).since(4).range(0, 1, "unknown keyboard processor output state"),
    snap_list(g_keybQueue.count, g_keybQueue.bytes, "more bytes queued than the queue holds").since(3),
    snap_cell(g_schedNextIkbdPart).since(5).range(0, LAST_PART, CYCLE_PART),
    snap_part(KBD_TRANSMITTER),
    snap_part(MIDI_TRANSMITTER),
    snap_cell(g_mouseButtons.changes).since(5).range(0, 0x0F, "unknown mouse button changes"),
    snap_cell(g_mouseButtons.down).since(6).range(0, MOUSE_LEFT_DOWN | MOUSE_RIGHT_DOWN, "unknown mouse buttons"),
    snap_cell(g_ikbdClockSetting).since(6).or_else(0xFF),
};

// An older chunk's ACIA shows the byte its interrupt request said was waiting
// (the status that control 0x96 and a full register give); its clock is the
// host's; before version 3 nothing is queued.
void keyb_fixup(SnapStage& stage, uint32_t version) {
    if (version < 3) stage.at(g_keybQueue.count) = 0;
    // A byte received while held in master reset, which older versions did,
    // is none; the held chip's IRQ is inactive.
    if (version == 4 && acia_in_master_reset(stage.at(g_keybAcia.kbdControl))) {
        stage.at(g_keybAcia.kbdStatus) = 0x02;
        stage.at(g_keybAcia.kbdInterrupt) = false;
        stage.at(g_keybAcia.kbdByteLost) = false;
    }
    // Version 5 held only the changes: a press among them with no release
    // leaves its button down.
    if (version == 5) {
        const uint8_t changes = stage.at(g_mouseButtons.changes);
        const auto held = [changes](const ButtonBits& b) { return (changes & (b.pressed | b.released)) == b.pressed; };
        stage.at(g_mouseButtons.down) =
            uint8_t((held(LEFT_BUTTON) ? LEFT_BUTTON.down : 0) | (held(RIGHT_BUTTON) ? RIGHT_BUTTON.down : 0));
    }
    if (version >= 4) return;
    stage.at(g_keybAcia.kbdStatus) = uint8_t(0x02 | (stage.at(g_keybAcia.kbdInterrupt) ? 0x81 : 0));
    stage.scatter(g_ikbdClock, ikbd_host_time());
}

const char* keyb_check(const SnapStage& stage, uint32_t version) {
    if (!ikbd_command_state_valid(uint32_t(stage.at(g_ikbdCommand)), uint32_t(stage.at(g_ikbdParamsLeft))))
        return "unknown keyboard processor command in progress";
    if (version < 4) return nullptr;
    if (stage.at(g_ikbdKeysDown[0]) & 1) return "a key down with no scan code";
    for (int w = 0; w < IKBD_KEY_WORDS; ++w)
        if (stage.at(g_ikbdKeysDown[w]) & ~ST_KEYS.words[w]) return "a key down that is no key of the ST";
    const char* reason = nullptr;
    if (!acia_state_valid(stage.gather(g_keybAcia), &reason) || !ikbd_clock_valid(stage.gather(g_ikbdClock), &reason))
        return reason;
    return nullptr;
}

void keyb_capture() {
    acia_get_state(g_keybAcia);
    g_keybQueue.count = uint32_t(std::clamp(g_ikbdQueueCount, 0, IKBD_QUEUE_SIZE));
    for (uint32_t i = 0; i < g_keybQueue.count; ++i)
        g_keybQueue.bytes[i] = g_ikbdQueue[(uint32_t(g_ikbdQueueRead) + 1 + i) & (IKBD_QUEUE_SIZE - 1)];
}

void keyb_loaded() {
    acia_set_state(g_keybAcia);
    const uint32_t queued = g_keybQueue.count;
    g_ikbdQueueRead = 0;
    g_ikbdQueueWrite = int32_t(queued) & (IKBD_QUEUE_SIZE - 1);
    g_ikbdQueueCount = int32_t(queued);
    for (uint32_t i = 0; i < queued; ++i) g_ikbdQueue[(i + 1) & (IKBD_QUEUE_SIZE - 1)] = g_keybQueue.bytes[i];
}

constexpr SnapChunk KEYB_CHUNK{1, KEYB_VERSION, SnapLayout(KEYB_FIELDS, keyb_fixup, keyb_check), &g_keybVersion,
                               keyb_capture, keyb_loaded};

}  // namespace

bool ikbd_save_chunk_keyb(SnapshotFile& file) { return snap_save(file, KEYB_CHUNK); }
bool ikbd_load_chunk_keyb(SnapshotFile& file) { return snap_load(file, KEYB_CHUNK); }

// The ACIA line's pin is set from the loaded ACIAs' requests, with no edge:
// nothing is requested that the saved machine had not requested. A chunk
// before version 5 knew no full transmit register, so its transmit request
// never fell and rose again: where such a request holds the line and AER
// selects the falling edge, the channel is made pending (when enabled), as a
// machine running now would hold it, unless it is in service, whose handler
// goes on by itself. Then the keys and buttons the host holds are compared
// with those the loaded machine knows down.
const char* ikbd_commit_chunk_keyb() {
    mfp_gpip_restore(GPIP_ACIA_LINE, !acia_line_active());
    const uint8_t line = 1u << GPIP_ACIA_LINE;
    const bool inService = mfp_channel_reg(MFP_ISRB, MFP_CHANNEL_ACIA) & mfp_channel_bit(MFP_CHANNEL_ACIA);
    if (g_keybVersion < 5 && acia_transmit_request() && !(g_mfpRegs[MFP_AER] & line) && !inService)
        mfp_channel_event(MFP_CHANNEL_ACIA);
    ikbd_resync_input();
    return nullptr;
}
