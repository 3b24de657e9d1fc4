// The intelligent keyboard processor: its output queue, the command
// interpreter fed by the keyboard ACIA, the mouse and joystick modes, the
// clock, and the position, joystick, clock and status replies.
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "host/host.h"
#include "mfp/mfp.h"
#include "ui/settings.h"

uint8_t g_ikbdQueue[IKBD_QUEUE_SIZE];
int32_t g_ikbdQueueRead = 0;
int32_t g_ikbdQueueWrite = 0;
int32_t g_ikbdQueueCount = 0;

int32_t g_ikbdCommand = 0;
int32_t g_ikbdParamsLeft = 0;

bool g_mouseAbsolute = false;
bool g_mouseEnabled = true;
bool g_mouseYAtTop = true;
int32_t g_mouseButtonAction = 0;
int32_t g_mouseMaxX = 319, g_mouseMaxY = 199;
int32_t g_mouseKeycodeDeltaX = 1, g_mouseKeycodeDeltaY = 1;
int32_t g_mouseThresholdX = 1, g_mouseThresholdY = 1;
int32_t g_mouseScaleX = 1, g_mouseScaleY = 1;
int32_t g_mouseX = 0, g_mouseY = 0;
bool g_joystickInterrogateMode = false;
bool g_joystickEnabled = true;
bool g_ikbdPaused = false;
IkbdClock g_ikbdClock{};
uint8_t g_ikbdClockSetting[IKBD_CLOCK_FIELDS];
IkbdMouseButtons g_mouseButtons{};

namespace {

void host_local_clock(std::tm* out) {
    const std::time_t now = std::time(nullptr);
    if (!localtime_r(&now, out)) std::memset(out, 0, sizeof *out);
}

constexpr int DIK_LCONTROL = 0x1D;
constexpr int DIK_UP = 0xC8;
constexpr int DIK_DOWN = 0xD0;
constexpr int DIK_LEFT = 0xCB;
constexpr int DIK_RIGHT = 0xCD;

inline int32_t set_byte(int32_t cell, int shift, uint8_t value) {
    const uint32_t mask = 0xFFu << shift;
    return int32_t((uint32_t(cell) & ~mask) | uint32_t(value) << shift);
}

inline uint8_t bcd(int value) {
    const int v = value < 0 ? 0 : value % 100;
    return uint8_t((v / 10) << 4 | (v % 10));
}

// A packed BCD byte's value; -1 when a digit is not BCD.
inline int from_bcd(uint8_t byte) { return (byte >> 4) > 9 || (byte & 15) > 9 ? -1 : (byte >> 4) * 10 + (byte & 15); }

// A month outside 1-12 (a setting may give one) lasts 31 days and carries
// into January.
int days_in_month(int month, int year) {
    constexpr uint8_t DAYS[13] = {31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && year % 4 == 0) return 29;
    return month >= 1 && month <= 12 ? DAYS[month] : 31;
}

// Fields set beyond their range carry at their next step, so the clock keeps
// every field within two digits.
void next_second(IkbdClock& c) {
    if (++c.second < 60) return;
    c.second = 0;
    if (++c.minute < 60) return;
    c.minute = 0;
    if (++c.hour < 24) return;
    c.hour = 0;
    if (++c.day <= days_in_month(c.month, c.year)) return;
    c.day = 1;
    if (++c.month <= 12) return;
    c.month = 1;
    if (++c.year > 99) c.year = 0;
}

// A handler serves both roles: with no parameters outstanding it is the
// command byte and announces how many follow (the command table's count);
// otherwise it counts one down and stores the byte at the place the remaining
// count selects, so a parameter can never land outside its command's fields.
inline bool is_parameter() { return g_ikbdParamsLeft > 0; }
inline int next_parameter() { return --g_ikbdParamsLeft; }
inline void expect_parameters(uint8_t command) { g_ikbdParamsLeft = ikbd_command_parameters(command); }

void set_mode_defaults() {
    g_mouseAbsolute = false;
    g_mouseYAtTop = true;
    g_mouseEnabled = true;
    g_mouseButtonAction = 0;
    g_mouseMaxX = 319;
    g_mouseMaxY = 199;
    g_mouseKeycodeDeltaX = g_mouseKeycodeDeltaY = 1;
    g_mouseThresholdX = g_mouseThresholdY = 1;
    g_mouseScaleX = g_mouseScaleY = 1;
    g_mouseX = g_mouseY = 0;
    g_joystickInterrogateMode = false;
    g_joystickEnabled = true;
}

}  // namespace

IkbdHostClock g_ikbdHostClock = host_local_clock;

// ---- clock ----------------------------------------------------------------------

IkbdClock ikbd_host_time() {
    std::tm t{};
    g_ikbdHostClock(&t);
    const auto field = [](int v, int high) { return uint8_t(v < 0 ? 0 : v > high ? high : v); };
    return {field((t.tm_year + 1900) % 100, 99), field(t.tm_mon + 1, 12), field(t.tm_mday, 31),
            field(t.tm_hour, 23),               field(t.tm_min, 59),     field(t.tm_sec, 60), 0};
}

void ikbd_clock_advance(int32_t cycles) {
    g_ikbdClock.cycles += cycles;
    while (g_ikbdClock.cycles >= IKBD_CLOCK_SECOND) {
        g_ikbdClock.cycles -= IKBD_CLOCK_SECOND;
        next_second(g_ikbdClock);
    }
}

bool ikbd_clock_valid(const IkbdClock& c, const char** reason) {
    for (uint8_t field : {c.year, c.month, c.day, c.hour, c.minute, c.second})
        if (field > 99) return (*reason = "a keyboard processor clock field beyond two digits"), false;
    if (c.cycles < 0 || c.cycles >= IKBD_CLOCK_SECOND)
        return (*reason = "keyboard processor clock cycles beyond a second"), false;
    return true;
}

// ---- queue ----------------------------------------------------------------------

void ikbd_queue_push(uint8_t byte) {
    if (g_ikbdQueueCount >= IKBD_QUEUE_SIZE || g_ikbdQueueCount < 0) return;
    g_ikbdQueueWrite = (g_ikbdQueueWrite + 1) & (IKBD_QUEUE_SIZE - 1);
    g_ikbdQueue[g_ikbdQueueWrite] = byte;
    ++g_ikbdQueueCount;
}

bool ikbd_queue_has_data() { return g_ikbdQueueCount > 0; }

uint8_t ikbd_queue_pop() {
    if (g_ikbdQueueCount <= 0) return 0;
    g_ikbdQueueRead = (g_ikbdQueueRead + 1) & (IKBD_QUEUE_SIZE - 1);
    --g_ikbdQueueCount;
    return g_ikbdQueue[g_ikbdQueueRead];
}

// ---- replies ----------------------------------------------------------------------

// The bytes still queued (keys typed meanwhile, packets, replies) are dropped:
// the answer is the next byte the processor sends. The buttons stay as they
// are held; a click before the reset is none an interrogation reports.
void ikbd_reset() {
    set_mode_defaults();
    g_mouseButtons.changes = 0;
    g_ikbdQueueRead = g_ikbdQueueWrite = g_ikbdQueueCount = 0;
    ikbd_queue_push(0xF0);
}

void ikbd_report_mouse_position() {
    ikbd_queue_push(0xF7);
    ikbd_queue_push(g_mouseButtons.changes);
    g_mouseButtons.changes = 0;
    ikbd_queue_push(uint8_t(g_mouseX >> 8));
    ikbd_queue_push(uint8_t(g_mouseX));
    ikbd_queue_push(uint8_t(g_mouseY >> 8));
    ikbd_queue_push(uint8_t(g_mouseY));
}

uint8_t ikbd_joystick_byte() {
    uint8_t bits = 0;
    if (g_bArrowForJoystick) {
        if (dinput_key_down(DIK_UP)) bits |= 0x01;
        if (dinput_key_down(DIK_DOWN)) bits |= 0x02;
        if (dinput_key_down(DIK_LEFT)) bits |= 0x04;
        if (dinput_key_down(DIK_RIGHT)) bits |= 0x08;
        if (dinput_key_down(DIK_LCONTROL)) bits |= 0x80;
    }
    return uint8_t(bits | dinput_joystick_bits());
}

// The byte the last scan saw, which the scan follows in every mode: right
// after a snapshot load (or a new start of the host's key states) the one the
// loaded machine was told, not the keys the host has not been read for yet.
void ikbd_report_joystick() {
    if (!g_joystickEnabled) return;
    ikbd_queue_push(0xFD);
    ikbd_queue_push(0x00);
    ikbd_queue_push(g_lastJoystick);
}

void ikbd_report_time_of_day() {
    const IkbdClock& c = g_ikbdClock;
    ikbd_queue_push(0xFC);
    for (uint8_t field : {c.year, c.month, c.day, c.hour, c.minute, c.second}) ikbd_queue_push(bcd(field));
}

// Orvex keeps no keycode mouse mode (0x0A reports relative) and no joystick
// keycode or monitoring mode.
void ikbd_report_status(uint8_t setCommand) {
    uint8_t r[7] = {};
    const auto reply = [&r](std::initializer_list<int32_t> bytes) {
        int i = 0;
        for (int32_t b : bytes) r[i++] = uint8_t(b);
    };
    switch (setCommand) {
        case 0x07: reply({0x07, g_mouseButtonAction}); break;
        case 0x08:
        case 0x09:
        case 0x0A:
            if (g_mouseAbsolute)
                reply({0x09, g_mouseMaxX >> 8, g_mouseMaxX, g_mouseMaxY >> 8, g_mouseMaxY});
            else
                reply({0x08});
            break;
        case 0x0B: reply({0x0B, g_mouseThresholdX, g_mouseThresholdY}); break;
        case 0x0C: reply({0x0C, g_mouseScaleX, g_mouseScaleY}); break;
        case 0x0F:
        case 0x10: reply({g_mouseYAtTop ? 0x10 : 0x0F}); break;
        case 0x12: reply({g_mouseEnabled ? 0x00 : 0x12}); break;
        case 0x14:
        case 0x15:
        case 0x19: reply({g_joystickInterrogateMode ? 0x15 : 0x14}); break;
        case 0x1A: reply({g_joystickEnabled ? 0x00 : 0x1A}); break;
        default: break;
    }
    ikbd_queue_push(0xF6);
    for (uint8_t b : r) ikbd_queue_push(b);
}

// ---- command handlers --------------------------------------------------------------

void ikbd_cmd_ignore(uint8_t) {}

void ikbd_cmd_mouse_button_action(uint8_t byte) {
    if (!is_parameter()) {
        g_mouseEnabled = true;
        expect_parameters(byte);
        return;
    }
    next_parameter();
    g_mouseButtonAction = byte;
}

void ikbd_cmd_relative_mouse(uint8_t) {
    g_mouseAbsolute = false;
    g_mouseEnabled = true;
}

// Each mouse mode turns a mouse disabled by 0x12 on again. The first
// interrogation reports the button changes from here on, not a click made
// before (in relative mode, say: the one that started the program).
void ikbd_cmd_absolute_mouse(uint8_t byte) {
    if (!is_parameter()) {
        g_mouseAbsolute = true;
        g_mouseEnabled = true;
        g_mouseButtons.changes = 0;
        expect_parameters(byte);
        return;
    }
    switch (next_parameter()) {
        case 3: g_mouseMaxX = set_byte(g_mouseMaxX, 8, byte); break;
        case 2: g_mouseMaxX = set_byte(g_mouseMaxX, 0, byte); break;
        case 1: g_mouseMaxY = set_byte(g_mouseMaxY, 8, byte); break;
        default: g_mouseMaxY = set_byte(g_mouseMaxY, 0, byte); break;
    }
}

// Keycode reporting itself is not modelled: the mouse goes on sending
// relative packets.
void ikbd_cmd_mouse_keycode(uint8_t byte) {
    if (!is_parameter()) {
        g_mouseAbsolute = false;
        g_mouseEnabled = true;
        expect_parameters(byte);
        return;
    }
    if (next_parameter() == 1)
        g_mouseKeycodeDeltaX = set_byte(g_mouseKeycodeDeltaX, 0, byte);
    else
        g_mouseKeycodeDeltaY = set_byte(g_mouseKeycodeDeltaY, 0, byte);
}

void ikbd_cmd_mouse_threshold(uint8_t byte) {
    if (!is_parameter()) {
        expect_parameters(byte);
        return;
    }
    if (next_parameter() == 1)
        g_mouseThresholdX = set_byte(g_mouseThresholdX, 0, byte);
    else
        g_mouseThresholdY = set_byte(g_mouseThresholdY, 0, byte);
}

void ikbd_cmd_mouse_scale(uint8_t byte) {
    if (!is_parameter()) {
        expect_parameters(byte);
        return;
    }
    if (next_parameter() == 1)
        g_mouseScaleX = set_byte(g_mouseScaleX, 0, byte);
    else
        g_mouseScaleY = set_byte(g_mouseScaleY, 0, byte);
}

void ikbd_cmd_mouse_position(uint8_t) { ikbd_report_mouse_position(); }

void ikbd_cmd_load_mouse_position(uint8_t byte) {
    if (!is_parameter()) {
        expect_parameters(byte);
        return;
    }
    switch (next_parameter()) {
        case 4: break;  // filler
        case 3: g_mouseX = set_byte(g_mouseX, 8, byte); break;
        case 2: g_mouseX = set_byte(g_mouseX, 0, byte); break;
        case 1: g_mouseY = set_byte(g_mouseY, 8, byte); break;
        default: g_mouseY = set_byte(g_mouseY, 0, byte); break;
    }
}

void ikbd_cmd_y_origin(uint8_t byte) { g_mouseYAtTop = byte == 0x10; }
// Every command resumes paused output (the interpreter's work); this one only that.
void ikbd_cmd_resume(uint8_t) {}
void ikbd_cmd_disable_mouse(uint8_t) { g_mouseEnabled = false; }
void ikbd_cmd_pause(uint8_t) { g_ikbdPaused = true; }

void ikbd_cmd_joystick_mode(uint8_t byte) {
    g_joystickInterrogateMode = byte == 0x15;
    g_joystickEnabled = true;
}

void ikbd_cmd_joystick_interrogate(uint8_t) {
    g_joystickEnabled = true;
    ikbd_report_joystick();
}

void ikbd_cmd_disable_joysticks(uint8_t) { g_joystickEnabled = false; }

void ikbd_cmd_time_of_day(uint8_t) { ikbd_report_time_of_day(); }

// Year, month, day, hour, minute, second in packed BCD, taken whole at the
// last byte; a field with a digit that is not BCD stays as it is. Setting the
// seconds starts that second: the part of a second the clock had counted is
// dropped, and the seconds set last a whole second. With the seconds left as
// they are, the second in progress goes on.
void ikbd_cmd_set_time_of_day(uint8_t byte) {
    if (!is_parameter()) {
        expect_parameters(byte);
        return;
    }
    const int left = next_parameter();
    g_ikbdClockSetting[IKBD_CLOCK_FIELDS - 1 - left] = byte;
    if (left > 0) return;
    IkbdClock& c = g_ikbdClock;
    uint8_t* const fields[IKBD_CLOCK_FIELDS] = {&c.year, &c.month, &c.day, &c.hour, &c.minute, &c.second};
    for (int i = 0; i < IKBD_CLOCK_FIELDS; ++i) {
        const int value = from_bcd(g_ikbdClockSetting[i]);
        if (value >= 0) *fields[i] = uint8_t(value);
    }
    if (from_bcd(g_ikbdClockSetting[IKBD_CLOCK_FIELDS - 1]) >= 0) c.cycles = 0;
}

void ikbd_cmd_status_inquiry(uint8_t byte) { ikbd_report_status(byte & 0x7F); }

// Commands whose work is not modelled take their parameter bytes and drop
// them: read as commands they would change modes (a joystick monitoring rate
// 0x12 turns the mouse off). Joystick monitoring, joystick keycodes and the
// processor's own memory and code are not there, and nothing answers.
void ikbd_cmd_take_parameters(uint8_t byte) {
    if (!is_parameter()) {
        expect_parameters(byte);
        return;
    }
    next_parameter();
}

// A memory load: address high, address low, a count, then that many data
// bytes, which would otherwise be read as commands (80 01 as a reset).
void ikbd_cmd_memory_load(uint8_t byte) {
    if (!is_parameter()) {
        expect_parameters(byte);
        return;
    }
    const int left = next_parameter();
    if (left == IKBD_LOAD_DATA)
        g_ikbdParamsLeft = 0;  // the last data byte
    else if (left == 0 && byte != 0)
        g_ikbdParamsLeft = IKBD_LOAD_DATA + byte;  // the count: its data bytes follow
}

// 0x80 resets only when 0x01 follows; 0x03 with any byte.
void ikbd_cmd_reset(uint8_t byte) {
    if (!is_parameter()) {
        expect_parameters(byte);
        return;
    }
    next_parameter();
    if (g_ikbdCommand == 0x03 || byte == 0x01) ikbd_reset();
}

namespace {

struct CommandEntry {
    uint8_t command;
    IkbdCommandHandler handler;
    uint8_t parameters;
};

constexpr CommandEntry COMMANDS[] = {
    {0x07, ikbd_cmd_mouse_button_action, 1}, {0x08, ikbd_cmd_relative_mouse, 0},
    {0x09, ikbd_cmd_absolute_mouse, 4},      {0x0A, ikbd_cmd_mouse_keycode, 2},
    {0x0B, ikbd_cmd_mouse_threshold, 2},     {0x0C, ikbd_cmd_mouse_scale, 2},
    {0x0D, ikbd_cmd_mouse_position, 0},      {0x0E, ikbd_cmd_load_mouse_position, 5},
    {0x0F, ikbd_cmd_y_origin, 0},            {0x10, ikbd_cmd_y_origin, 0},
    {0x11, ikbd_cmd_resume, 0},              {0x12, ikbd_cmd_disable_mouse, 0},
    {0x13, ikbd_cmd_pause, 0},               {0x14, ikbd_cmd_joystick_mode, 0},
    {0x15, ikbd_cmd_joystick_mode, 0},       {0x16, ikbd_cmd_joystick_interrogate, 0},
    {0x17, ikbd_cmd_take_parameters, 1},     {0x18, ikbd_cmd_take_parameters, 0},
    {0x19, ikbd_cmd_take_parameters, 6},     {0x1A, ikbd_cmd_disable_joysticks, 0},
    {0x1B, ikbd_cmd_set_time_of_day, 6},     {0x1C, ikbd_cmd_time_of_day, 0},
    {0x20, ikbd_cmd_memory_load, 3},         {0x21, ikbd_cmd_take_parameters, 2},
    {0x22, ikbd_cmd_take_parameters, 2},
    {0x80, ikbd_cmd_reset, 1},               {0x03, ikbd_cmd_reset, 1},
};

// A set command's code | 0x80 asks for its mode; none takes parameters.
constexpr uint8_t STATUS_INQUIRIES[] = {0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8F, 0x90, 0x92, 0x94, 0x95, 0x99, 0x9A};

struct CommandTable {
    IkbdCommandHandler entries[256];
    uint8_t parameters[256];
};

constexpr CommandTable build_command_table() {
    CommandTable t{};
    for (auto& e : t.entries) e = ikbd_cmd_ignore;
    for (const CommandEntry& c : COMMANDS) {
        t.entries[c.command] = c.handler;
        t.parameters[c.command] = c.parameters;
    }
    for (uint8_t command : STATUS_INQUIRIES) t.entries[command] = ikbd_cmd_status_inquiry;
    return t;
}

constexpr CommandTable COMMAND_TABLE = build_command_table();

}  // namespace

const IkbdCommandHandler* const g_ikbdCommands = COMMAND_TABLE.entries;

int ikbd_command_parameters(uint8_t command) { return COMMAND_TABLE.parameters[command]; }

bool ikbd_command_state_valid(uint32_t command, uint32_t parametersLeft) {
    if (command > 0xFF) return false;
    if (parametersLeft <= uint32_t(ikbd_command_parameters(uint8_t(command)))) return true;
    const uint32_t data = uint32_t(IKBD_LOAD_DATA);
    return command == 0x20 && parametersLeft > data && parametersLeft <= data + 0xFF;
}

// A command missing from the table is dropped and expects nothing, so the
// bytes after it are read as commands in turn. Any other resumes paused output
// once it is whole: a reset (0x80 0x01) sent while paused has emptied the
// output before anything of it goes.
void ikbd_receive_byte(uint8_t byte) {
    if (g_ikbdParamsLeft <= 0) {
        g_ikbdParamsLeft = 0;
        g_ikbdCommand = byte;
    }
    const IkbdCommandHandler handler = g_ikbdCommands[g_ikbdCommand & 0xFF];
    handler(byte);
    if (g_ikbdParamsLeft == 0 && handler != ikbd_cmd_ignore && handler != ikbd_cmd_pause) g_ikbdPaused = false;
}

void ikbd_init() {
    g_ikbdQueueRead = g_ikbdQueueWrite = g_ikbdQueueCount = 0;
    std::memset(g_ikbdQueue, 0, sizeof g_ikbdQueue);
    g_ikbdCommand = 0;
    g_ikbdParamsLeft = 0;
    set_mode_defaults();
    g_ikbdPaused = false;
    g_mouseButtons = IkbdMouseButtons{};
    std::memset(g_ikbdClockSetting, 0xFF, sizeof g_ikbdClockSetting);
    g_lastJoystick = 0;
    std::memset(g_ikbdKeysDown, 0, sizeof g_ikbdKeysDown);
    g_ikbdClock = ikbd_host_time();
}
