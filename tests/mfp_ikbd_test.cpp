// Keyboard processor: the output queue, every command of the interpreter with
// its reply bytes, truncated and unknown commands, the clock, the pause and the
// status inquiries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>
#include <random>
#include <vector>

#include "host/host.h"
#include "headless_boot.h"
#include "host_clock_support.h"
#include "machine/machine.h"
#include "machine/snapshot.h"
#include "mfp/mfp.h"
#include "scripted_mouse.h"
#include "snapshot_scratch.h"
#include "ui/settings.h"

namespace {

std::vector<uint8_t> drain() {
    std::vector<uint8_t> out;
    while (ikbd_queue_has_data()) out.push_back(ikbd_queue_pop());
    return out;
}

void send(std::initializer_list<int> bytes) {
    for (int b : bytes) ikbd_receive_byte(uint8_t(b));
}

using Bytes = std::vector<uint8_t>;

class Ikbd : public ::testing::Test {
protected:
    void SetUp() override {
        ikbd_init();
        std::memset(g_keyState, 0, sizeof g_keyState);
        std::memset(g_prevKeyState, 0, sizeof g_prevKeyState);
        g_joystickPresent = false;
        g_joystickBits = 0;
        savedArrow = g_bArrowForJoystick;
        g_bArrowForJoystick = 0;
    }
    void TearDown() override {
        g_ikbdHostClock = savedClock;
        g_bArrowForJoystick = savedArrow;
    }
    IkbdHostClock savedClock = g_ikbdHostClock;
    int32_t savedArrow = 0;
};

TEST_F(Ikbd, QueueKeepsOrderAndDropsWhenFull) {
    EXPECT_EQ(ikbd_queue_pop(), 0);
    ikbd_queue_push(0x42);
    EXPECT_EQ(g_ikbdQueueWrite, 1);  // indices advance before use
    EXPECT_EQ(g_ikbdQueue[1], 0x42);
    EXPECT_EQ(ikbd_queue_pop(), 0x42);

    for (int i = 0; i < 1025; ++i) ikbd_queue_push(uint8_t(i));
    EXPECT_EQ(g_ikbdQueueCount, 1024);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(ikbd_queue_pop(), uint8_t(i)) << i;
    EXPECT_FALSE(ikbd_queue_has_data());
    EXPECT_EQ(ikbd_queue_pop(), 0);
    EXPECT_EQ(g_ikbdQueueCount, 0);
}

TEST_F(Ikbd, ResetFollowsItsParameterByte) {
    for (auto seq : {Bytes{0x80, 0x01}, Bytes{0x03, 0x55}}) {
        ikbd_init();
        ikbd_receive_byte(seq[0]);
        EXPECT_TRUE(drain().empty());
        ikbd_receive_byte(seq[1]);
        EXPECT_EQ(drain(), Bytes{0xF0});
    }
}

// The bytes queued before the reset (a key, a reply) are dropped: its answer
// is the next byte sent.
TEST_F(Ikbd, ResetRestoresEveryModeAndEmptiesTheQueue) {
    send({0x09, 0x01, 0x00, 0x00, 0x80, 0x12, 0x15, 0x1A, 0x0F, 0x07, 0x33, 0x0B, 9, 8, 0x0C, 7, 6});
    send({0x0A, 5, 4, 0x0E, 0, 0, 50, 0, 60});
    send({0x09, 0x00, 0x10, 0x00, 0x20});
    ikbd_queue_push(0xAA);
    send({0x80, 0x01});
    EXPECT_EQ(g_mouseAbsolute, 0);
    EXPECT_EQ(g_mouseEnabled, 1);
    EXPECT_EQ(g_mouseYAtTop, 1);
    EXPECT_EQ(g_mouseButtonAction, 0);
    EXPECT_EQ(g_mouseMaxX, 319);
    EXPECT_EQ(g_mouseMaxY, 199);
    EXPECT_EQ(g_mouseKeycodeDeltaX, 1);
    EXPECT_EQ(g_mouseThresholdY, 1);
    EXPECT_EQ(g_mouseScaleX, 1);
    EXPECT_EQ(g_mouseX, 0);
    EXPECT_EQ(g_mouseY, 0);
    EXPECT_EQ(g_joystickInterrogateMode, 0);
    EXPECT_EQ(g_joystickEnabled, 1);
    EXPECT_EQ(drain(), (Bytes{0xF0}));
}

TEST_F(Ikbd, CommandsSetTheirModes) {
    send({0x09, 0x02, 0x80, 0x01, 0x90});
    EXPECT_EQ(g_mouseAbsolute, 1);
    EXPECT_EQ(g_mouseMaxX, 640);
    EXPECT_EQ(g_mouseMaxY, 400);
    send({0x09, 0x01, 0x3F, 0x00, 0xC7});
    EXPECT_EQ(g_mouseMaxX, 319);
    EXPECT_EQ(g_mouseMaxY, 199);
    send({0x08});
    EXPECT_EQ(g_mouseAbsolute, 0);

    send({0x12});
    EXPECT_EQ(g_mouseEnabled, 0);
    send({0x07, 0x04});
    EXPECT_EQ(g_mouseEnabled, 1);
    EXPECT_EQ(g_mouseButtonAction, 4);

    send({0x12, 0x09, 0, 1, 0, 1, 0x0A, 0x05, 0x06});
    EXPECT_EQ(g_mouseAbsolute, 0);  // keycode mode keeps relative reporting
    EXPECT_EQ(g_mouseEnabled, 1);
    EXPECT_EQ(g_mouseKeycodeDeltaX, 5);
    EXPECT_EQ(g_mouseKeycodeDeltaY, 6);

    send({0x0B, 3, 4, 0x0C, 5, 6});
    EXPECT_EQ(g_mouseThresholdX, 3);
    EXPECT_EQ(g_mouseThresholdY, 4);
    EXPECT_EQ(g_mouseScaleX, 5);
    EXPECT_EQ(g_mouseScaleY, 6);

    send({0x0E, 0x00, 0x00, 0x10, 0x00, 0x20});
    EXPECT_EQ(g_mouseX, 16);
    EXPECT_EQ(g_mouseY, 32);

    send({0x0F});
    EXPECT_EQ(g_mouseYAtTop, 0);
    send({0x10});
    EXPECT_EQ(g_mouseYAtTop, 1);

    send({0x15});
    EXPECT_EQ(g_joystickInterrogateMode, 1);
    send({0x1A});
    EXPECT_EQ(g_joystickEnabled, 0);
    send({0x14});
    EXPECT_EQ(g_joystickInterrogateMode, 0);
    EXPECT_EQ(g_joystickEnabled, 1);

    // Commands that only hold and resume the output queue nothing.
    send({0x13, 0x11});
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(g_ikbdParamsLeft, 0);
}

// The joystick byte is the host joystick's bits ORed with the arrow keys' and
// left Ctrl's (the reply gives it as the scan last saw it: IkbdScan's tests).
TEST_F(Ikbd, JoystickReply) {
    send({0x1A, 0x16});  // 0x16 switches reporting on before it replies
    EXPECT_EQ(drain(), (Bytes{0xFD, 0x00, 0x00}));

    g_bArrowForJoystick = 1;
    g_keyState[0xC8] = 0x80;  // up arrow
    g_keyState[0x1D] = 0x80;  // left Ctrl
    g_joystickPresent = true;
    const int32_t use = g_bUseJoystick;
    g_bUseJoystick = 1;
    g_joystickBits = 0x08;
    EXPECT_EQ(ikbd_joystick_byte(), 0x89);
    g_bUseJoystick = use;

    send({0x1A});
    ikbd_report_joystick();
    EXPECT_TRUE(drain().empty());
}

TEST_F(Ikbd, TimeOfDayInPackedBcd) {
    g_ikbdHostClock = fixed_host_clock<2026, 12, 14, 14, 43, 8>;
    ikbd_init();
    send({0x1C});
    EXPECT_EQ(drain(), (Bytes{0xFC, 0x26, 0x12, 0x14, 0x14, 0x43, 0x08}));
}

// The ST's clock starts from the wall clock of wherever the host is: the
// host's local time, not UTC (here a zone 10 hours east of Greenwich).
TEST_F(Ikbd, TimeOfDayIsTheHostsLocalTime) {
    const char* oldZone = std::getenv("TZ");
    const std::string kept = oldZone ? oldZone : "";
    setenv("TZ", "XYZ-10", 1);
    tzset();
    const auto bcd = [](int v) { return uint8_t((v % 100 / 10) << 4 | v % 10); };
    const std::time_t before = std::time(nullptr);
    g_ikbdClock = ikbd_host_time();
    send({0x1C});
    const std::time_t after = std::time(nullptr);
    const Bytes reply = drain();
    ASSERT_EQ(reply.size(), 7u);
    bool matched = false;
    for (std::time_t when : {before, after}) {
        std::tm local{};
        ASSERT_NE(localtime_r(&when, &local), nullptr);
        matched |= reply == Bytes{0xFC, bcd(local.tm_year + 1900), bcd(local.tm_mon + 1), bcd(local.tm_mday),
                                  bcd(local.tm_hour), bcd(local.tm_min), bcd(local.tm_sec)};
        std::tm utc{};
        ASSERT_NE(gmtime_r(&when, &utc), nullptr);
        EXPECT_NE(reply[4], bcd(utc.tm_hour)) << "the hour is not UTC's";
    }
    EXPECT_TRUE(matched) << std::hex << int(reply[4]) << ":" << int(reply[5]) << ":" << int(reply[6]);
    if (oldZone)
        setenv("TZ", kept.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// A clock setting takes its six BCD bytes, whatever they would mean as
// commands (14 December 2026, 08:10:16: 0x12 would turn the mouse off, 0x08
// the mode to relative, 0x10 the Y origin, 0x16 ask for the joystick), and the
// reply reads the time set.
TEST_F(Ikbd, SettingTheClockTakesItsSixBytes) {
    g_ikbdHostClock = fixed_host_clock<2026, 1, 1>;
    ikbd_init();
    send({0x09, 0, 0, 0, 0, 0x0F});  // absolute mode, Y origin at the bottom
    drain();
    send({0x1B, 0x26, 0x12, 0x14, 0x08, 0x10, 0x16});
    EXPECT_EQ(g_ikbdParamsLeft, 0);
    EXPECT_TRUE(g_mouseEnabled);
    EXPECT_TRUE(g_mouseAbsolute);
    EXPECT_FALSE(g_mouseYAtTop);
    EXPECT_TRUE(drain().empty()) << "no joystick reply";
    send({0x1C});
    EXPECT_EQ(drain(), (Bytes{0xFC, 0x26, 0x12, 0x14, 0x08, 0x10, 0x16}));
}

// ---- command streams through the ACIA, with emulated time passing --------------

// What a program reads from the ACIA when it sends command bytes, bytes are
// queued as the scan queues keys, and keyboard byte times pass (each one, a
// character at 7,812.5 baud after the last, moves the clock on by its cycles
// and delivers a byte unless output is paused). The host's clock, which the processor's starts from, stands at
// 14 December 2026, 14:43:08.
class IkbdStream : public Ikbd {
protected:
    void SetUp() override {
        Ikbd::SetUp();
        savedState = g_emulationState;
        g_emulationState = STATE_UI;  // no host input in the way
        g_ikbdHostClock = fixed_host_clock<2026, 12, 14, 14, 43, 8>;
        mfp_init();
        acia_init();
        ikbd_init();
        acia_write_register(0xFFFC00, 0x16, nullptr, 0);
    }
    void TearDown() override {
        g_emulationState = savedState;
        acia_init();
        Ikbd::TearDown();
    }
    int32_t savedState = 0;
};

// Keyboard byte times in a span of emulated seconds.
constexpr int byte_times(double seconds) { return int(seconds * 8021247 * 3125 / KEYBOARD_CHARACTER_PARTS + 0.5); }

TEST_F(IkbdStream, CommandStreamsAndWhatComesBack) {
    enum Kind { SEND, QUEUE, WAIT, RECEIVED };
    struct Step {
        Kind kind;
        Bytes bytes;  // sent or queued
        int count;    // byte times to wait, or the bytes received so far
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        Bytes received;
    };
    const auto send_ = [](Bytes b) { return Step{SEND, std::move(b), 0}; };
    const auto queue = [](Bytes b) { return Step{QUEUE, std::move(b), 0}; };
    const auto wait = [](int n) { return Step{WAIT, {}, n}; };
    const auto received = [](int n) { return Step{RECEIVED, {}, n}; };
    const Bytes RELATIVE = {0xF6, 0x08, 0, 0, 0, 0, 0, 0};
    const Case cases[] = {
        {"the clock from the host's at the reset", {send_({0x1C})}, {0xFC, 0x26, 0x12, 0x14, 0x14, 0x43, 0x08}},
        {"the time set and read", {send_({0x1B, 0x26, 0x02, 0x28, 0x23, 0x59, 0x58, 0x1C})},
         {0xFC, 0x26, 0x02, 0x28, 0x23, 0x59, 0x58}},
        {"the time across a minute, an hour, a day and a month's end",
         {send_({0x1B, 0x26, 0x02, 0x28, 0x23, 0x59, 0x58}), wait(byte_times(3.5)), send_({0x1C})},
         {0xFC, 0x26, 0x03, 0x01, 0x00, 0x00, 0x01}},
        {"the time a moment before the second that carries",
         {send_({0x1B, 0x26, 0x02, 0x28, 0x23, 0x59, 0x58}), wait(byte_times(1.99)), send_({0x1C})},
         {0xFC, 0x26, 0x02, 0x28, 0x23, 0x59, 0x59}},
        {"a leap year's February",
         {send_({0x1B, 0x24, 0x02, 0x28, 0x23, 0x59, 0x59}), wait(byte_times(1.5)), send_({0x1C})},
         {0xFC, 0x24, 0x02, 0x29, 0x00, 0x00, 0x00}},
        {"a century's end",
         {send_({0x1B, 0x99, 0x12, 0x31, 0x23, 0x59, 0x59}), wait(byte_times(1.5)), send_({0x1C})},
         {0xFC, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00}},
        {"a 30-day month's end",
         {send_({0x1B, 0x26, 0x04, 0x30, 0x23, 0x59, 0x59}), wait(byte_times(1.5)), send_({0x1C})},
         {0xFC, 0x26, 0x05, 0x01, 0x00, 0x00, 0x00}},
        {"a minute of emulated time", {wait(byte_times(60.2)), send_({0x1C})},
         {0xFC, 0x26, 0x12, 0x14, 0x14, 0x44, 0x08}},
        // Seconds set mid-second start that second: the part of a second the
        // clock had counted is dropped, and the second set lasts a whole one.
        {"the seconds set mid-second start that second",
         {wait(byte_times(0.6)), send_({0x1B, 0x26, 0x02, 0x28, 0x23, 0x59, 0x58}), wait(byte_times(0.9)),
          send_({0x1C})},
         {0xFC, 0x26, 0x02, 0x28, 0x23, 0x59, 0x58}},
        {"the second set mid-second lasts a whole one",
         {wait(byte_times(0.6)), send_({0x1B, 0x26, 0x02, 0x28, 0x23, 0x59, 0x58}), wait(byte_times(1.1)),
          send_({0x1C})},
         {0xFC, 0x26, 0x02, 0x28, 0x23, 0x59, 0x59}},
        // Seconds left as they are (a digit that is not BCD) keep the part of
        // the second counted: 14:43:08 and 0.6 s, then 0.5 s more.
        {"seconds left alone keep the part counted",
         {wait(byte_times(0.6)), send_({0x1B, 0x26, 0x02, 0x28, 0x23, 0x59, 0xFA}), wait(byte_times(0.5)),
          send_({0x1C})},
         {0xFC, 0x26, 0x02, 0x28, 0x23, 0x59, 0x09}},
        // The setting takes effect whole at its last byte: a second that ends
        // while its bytes come (here at 23:59:59 of 14 December) carries into
        // the time it replaces, not into the fields already received.
        {"a second ending within a setting's bytes",
         {send_({0x1B, 0x26, 0x12, 0x14, 0x23, 0x59, 0x59}), wait(byte_times(0.998)),
          send_({0x1B, 0x26, 0x12, 0x14, 0x22, 0x10}), wait(2), send_({0x30, 0x1C})},
         {0xFC, 0x26, 0x12, 0x14, 0x22, 0x10, 0x30}},
        // A field whose digits are not both BCD keeps its value: the year
        // (0xFF), the month (0x0A), the day (0x3F) and the minute (0xF0).
        {"fields that are not BCD", {send_({0x1B, 0xFF, 0x0A, 0x3F, 0x09, 0xF0, 0x30, 0x1C})},
         {0xFC, 0x26, 0x12, 0x14, 0x09, 0x43, 0x30}},
        {"a time out of range carries at its next second",
         {send_({0x1B, 0x26, 0x13, 0x45, 0x27, 0x75, 0x99}), wait(byte_times(1.5)), send_({0x1C})},
         {0xFC, 0x27, 0x01, 0x01, 0x00, 0x00, 0x00}},
        // Keys queue while output is paused; nothing reaches the ACIA until a
        // command, any one in the table, resumes it.
        {"a pause holds the keys until resumed",
         {send_({0x13}), queue({0x1E, 0x9E}), wait(30), received(0), send_({0x11})}, {0x1E, 0x9E}},
        {"a pause ended by another command",
         {send_({0x13}), queue({0x1E}), wait(30), received(0), send_({0x16})}, {0x1E, 0xFD, 0x00, 0x00}},
        {"a byte missing from the table does not resume",
         {send_({0x13}), queue({0x1E}), send_({0x23}), wait(30), received(0), send_({0x08})}, {0x1E}},
        // A command resumes once whole: a reset while paused drops the keys
        // before any of them goes.
        {"a reset while paused drops the keys",
         {send_({0x13}), queue({0x1E, 0x9E}), wait(30), send_({0x80}), wait(3), received(0), send_({0x01})},
         {0xF0}},
        {"a command with parameters resumes once whole",
         {send_({0x13}), queue({0x1E}), send_({0x0B, 0x03}), wait(5), received(0), send_({0x04})}, {0x1E}},
        {"a pause after part of a reply",
         {send_({0x1C}), wait(3), received(3), send_({0x13}), wait(30), received(3), send_({0x11})},
         {0xFC, 0x26, 0x12, 0x14, 0x14, 0x43, 0x08}},
        // Status inquiries: 0xF6 and the set command of the mode in force.
        {"the inquiries at the reset's modes",
         {send_({0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8F, 0x90, 0x92, 0x94, 0x95, 0x99, 0x9A})},
         {0xF6, 0x07, 0, 0, 0, 0, 0, 0, 0xF6, 0x08, 0, 0, 0, 0, 0, 0, 0xF6, 0x08, 0, 0, 0, 0, 0, 0,
          0xF6, 0x08, 0, 0, 0, 0, 0, 0, 0xF6, 0x0B, 1, 1, 0, 0, 0, 0, 0xF6, 0x0C, 1, 1, 0, 0, 0, 0,
          0xF6, 0x10, 0, 0, 0, 0, 0, 0, 0xF6, 0x10, 0, 0, 0, 0, 0, 0, 0xF6, 0x00, 0, 0, 0, 0, 0, 0,
          0xF6, 0x14, 0, 0, 0, 0, 0, 0, 0xF6, 0x14, 0, 0, 0, 0, 0, 0, 0xF6, 0x14, 0, 0, 0, 0, 0, 0,
          0xF6, 0x00, 0, 0, 0, 0, 0, 0}},
        {"the inquiries after the modes are set",
         {send_({0x07, 0x05, 0x09, 0x01, 0x3F, 0x00, 0xC7, 0x0B, 3, 4, 0x0C, 5, 6, 0x0F, 0x12, 0x15, 0x1A}),
          send_({0x87, 0x88, 0x8B, 0x8C, 0x90, 0x92, 0x99, 0x9A})},
         {0xF6, 0x07, 5, 0, 0, 0, 0, 0, 0xF6, 0x09, 0x01, 0x3F, 0x00, 0xC7, 0, 0, 0xF6, 0x0B, 3, 4, 0, 0, 0, 0,
          0xF6, 0x0C, 5, 6, 0, 0, 0, 0, 0xF6, 0x0F, 0, 0, 0, 0, 0, 0, 0xF6, 0x12, 0, 0, 0, 0, 0, 0,
          0xF6, 0x15, 0, 0, 0, 0, 0, 0, 0xF6, 0x1A, 0, 0, 0, 0, 0, 0}},
        {"a keycode mouse reports relative", {send_({0x0A, 2, 3, 0x8A})}, RELATIVE},
        // Each mouse mode turns a mouse that 0x12 disabled on again.
        {"0x09 turns the mouse on", {send_({0x12, 0x09, 0x01, 0x3F, 0x00, 0xC7, 0x92})}, {0xF6, 0x00, 0, 0, 0, 0, 0, 0}},
        {"0x08 turns the mouse on", {send_({0x12, 0x08, 0x92})}, {0xF6, 0x00, 0, 0, 0, 0, 0, 0}},
        {"0x0A turns the mouse on", {send_({0x12, 0x0A, 1, 1, 0x92})}, {0xF6, 0x00, 0, 0, 0, 0, 0, 0}},
        {"0x12 alone leaves it off", {send_({0x08, 0x12, 0x92})}, {0xF6, 0x12, 0, 0, 0, 0, 0, 0}},
        // 0x80 resets only when 0x01 follows; 0x03 with any byte.
        {"0x80 0x00 is no reset", {send_({0x09, 0x01, 0x3F, 0x00, 0xC7, 0x80, 0x00, 0x88})},
         {0xF6, 0x09, 0x01, 0x3F, 0x00, 0xC7, 0, 0}},
        {"0x80 0x01 resets", {send_({0x09, 0x01, 0x3F, 0x00, 0xC7, 0x80, 0x01, 0x88})},
         {0xF0, 0xF6, 0x08, 0, 0, 0, 0, 0, 0}},
        {"0x03 with any byte resets", {send_({0x12, 0x03, 0x55, 0x92})}, {0xF0, 0xF6, 0x00, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SetUp();
        Bytes got;
        SerialTime time{0, 0};
        const auto byte_time = [&got, &time] {
            const SerialTime next = serial_after(time, KEYBOARD_CHARACTER_PARTS);
            ikbd_byte_time(next.cycle - time.cycle);
            time = next;
            if (acia_read_kbd_status(0xFFFC00, nullptr, 0) & 0x01)
                got.push_back(uint8_t(acia_read_kbd_data(0xFFFC02, nullptr, 0)));
        };
        for (const Step& s : c.steps) {
            if (s.kind == SEND)
                for (uint8_t b : s.bytes) ikbd_receive_byte(b);
            if (s.kind == QUEUE)
                for (uint8_t b : s.bytes) ikbd_queue_push(b);
            for (int i = 0; s.kind == WAIT && i < s.count; ++i) byte_time();
            if (s.kind == RECEIVED) {
                EXPECT_EQ(got.size(), size_t(s.count)) << c.name;
            }
        }
        for (int i = 0; i < 400; ++i) byte_time();
        EXPECT_EQ(got, c.received) << c.name;
        EXPECT_FALSE(ikbd_queue_has_data()) << c.name;
    }
}

TEST_F(Ikbd, UnknownCommandsAreDroppedAndTruncatedOnesComplete) {
    send({0x23, 0x16});  // 0x23 is dropped; 0x16 is read as a command
    EXPECT_EQ(drain().size(), 3u);

    // A command cut short completes with whatever bytes come next.
    send({0x0E, 0x00, 0x00});
    EXPECT_EQ(g_ikbdParamsLeft, 3);
    send({0x1C, 0x00, 0x30});
    EXPECT_EQ(g_ikbdParamsLeft, 0);
    EXPECT_EQ(g_mouseX, 0x1C);
    EXPECT_EQ(g_mouseY, 0x30);
    EXPECT_TRUE(drain().empty());
}

TEST_F(Ikbd, ArbitraryByteStreamsStayWithinTheQueueAndTheFields) {
    g_ikbdHostClock = [](std::tm* t) { *t = std::tm{}; };
    std::mt19937 random(1234);
    for (int i = 0; i < 200000; ++i) {
        ikbd_receive_byte(uint8_t(random()));
        ASSERT_TRUE(ikbd_command_state_valid(uint32_t(g_ikbdCommand), uint32_t(g_ikbdParamsLeft)))
            << std::hex << g_ikbdCommand << " " << g_ikbdParamsLeft;
        ASSERT_LE(g_ikbdQueueCount, IKBD_QUEUE_SIZE);
        ASSERT_GE(g_mouseMaxX, 0);
        ASSERT_LE(g_mouseMaxX, 0xFFFF);
        const char* reason = nullptr;
        ASSERT_TRUE(ikbd_clock_valid(g_ikbdClock, &reason)) << reason;
        if (i % 11 == 0) ikbd_clock_advance(IKBD_CLOCK_SECOND * 3 / 2);
        if (i % 7 == 0) ikbd_queue_pop();
    }
}

// Commands the processor has but whose work is not modelled take their
// parameter bytes, and the bytes of a memory load as many as its count says;
// none is read as a command (80 01 a reset, 12 the mouse off, 1A the joysticks
// off, 08 relative mode) and none answers. The command after them answers.
TEST_F(Ikbd, UnmodelledCommandsTakeTheirBytesAndAnswerNothing) {
    struct Case {
        const char* name;
        Bytes stream;
    };
    const Case cases[] = {
        {"memory load of two bytes", {0x20, 0x00, 0xB0, 0x02, 0x80, 0x01}},
        {"memory load of a reset and mode bytes", {0x20, 0x12, 0x1A, 0x05, 0x80, 0x01, 0x12, 0x1A, 0x08}},
        {"memory load of nothing", {0x20, 0x80, 0x12, 0x00}},
        {"joystick monitoring", {0x17, 0x12}},
        {"fire button monitoring", {0x18}},
        {"joystick keycodes", {0x19, 0x12, 0x1A, 0x80, 0x01, 0x08, 0x12}},
        {"memory read", {0x21, 0x80, 0x01}},
        {"controller execute", {0x22, 0x12, 0x1A}},
    };
    for (const Case& c : cases) {
        ikbd_init();
        send({0x09, 0x01, 0x3F, 0x00, 0xC7});  // absolute mode: a reset or 0x08 would end it
        for (uint8_t b : c.stream) ikbd_receive_byte(b);
        EXPECT_EQ(g_ikbdParamsLeft, 0) << c.name;
        EXPECT_TRUE(drain().empty()) << c.name << ": no reply, no reset";
        EXPECT_TRUE(g_mouseEnabled) << c.name;
        EXPECT_TRUE(g_mouseAbsolute) << c.name;
        EXPECT_TRUE(g_joystickEnabled) << c.name;
        send({0x0E, 0x00, 0x01, 0x02, 0x00, 0x63, 0x0D});
        EXPECT_EQ(drain(), (Bytes{0xF7, 0x00, 0x01, 0x02, 0x00, 0x63})) << c.name << ": the next command answers";
        send({0x16});
        EXPECT_EQ(drain(), (Bytes{0xFD, 0x00, 0x00})) << c.name;
    }
}

// ---- the command in progress in a snapshot ------------------------------------------

// A KEYB chunk written and read back through a scratch file.
class IkbdSnapshot : public Ikbd, protected SnapshotScratch {
protected:
    std::vector<uint32_t> save() {
        std::rewind(file_.f);
        EXPECT_TRUE(ikbd_save_chunk_keyb(file_));
        rewind_for_load();
        std::vector<uint32_t> v;
        while (std::ftell(file_.f) < file_.limit) v.push_back(snap_read_u32(file_));
        return v;
    }
    bool load(const std::vector<uint32_t>& values) {
        std::rewind(file_.f);
        for (uint32_t v : values) snap_write_u32(file_, v);
        rewind_for_load();
        file_.why = nullptr;
        const bool ok = ikbd_load_chunk_keyb(file_);
        why = file_.why;
        read = std::ftell(file_.f);
        cutShort = file_.error;
        return ok;
    }
    const char* why = nullptr;
    long read = 0;          // bytes the load took: the snapshot refuses any it left
    bool cutShort = false;  // the load ran past the payload's end
};

// A snapshot taken after 3 of the 7 bytes of a clock setting (14 December
// 2026, 14:43:08) resumes it: the 4 bytes that follow complete the setting
// rather than being read as commands (0x14 joystick events, 0x08 relative
// mouse), and the byte after them is a command again.
TEST_F(IkbdSnapshot, AClockSettingInterruptedBySnapshotResumes) {
    send({0x09, 0x01, 0x3F, 0x00, 0xC7, 0x15, 0x0F});  // absolute mouse, joystick interrogation, Y at the bottom
    send({0x1B, 0x26, 0x12});
    const std::vector<uint32_t> saved = save();
    ikbd_init();  // the run that loads it
    send({0x0B});
    ASSERT_TRUE(load(saved)) << why;
    EXPECT_EQ(g_ikbdCommand, 0x1B);
    EXPECT_EQ(g_ikbdParamsLeft, 4);
    send({0x14, 0x14, 0x43, 0x08});
    EXPECT_EQ(g_ikbdParamsLeft, 0);
    EXPECT_TRUE(g_mouseAbsolute);
    EXPECT_TRUE(g_mouseEnabled);
    EXPECT_EQ(g_mouseMaxX, 319);
    EXPECT_EQ(g_mouseMaxY, 199);
    EXPECT_FALSE(g_mouseYAtTop);
    EXPECT_TRUE(g_joystickInterrogateMode);
    EXPECT_TRUE(g_joystickEnabled);
    EXPECT_TRUE(drain().empty());
    send({0x16});
    EXPECT_EQ(drain(), (Bytes{0xFD, 0x00, 0x00})) << "read as a command";
}

// A memory load interrupted by a snapshot within its data resumes with the
// data bytes it still expects: loaded, 80 01 are data, not a reset.
TEST_F(IkbdSnapshot, AMemoryLoadInterruptedBySnapshotResumes) {
    send({0x09, 0x01, 0x3F, 0x00, 0xC7});
    send({0x20, 0x00, 0xB0, 0x03, 0x4E});  // three data bytes, one in
    const std::vector<uint32_t> saved = save();
    ikbd_init();
    ASSERT_TRUE(load(saved)) << why;
    EXPECT_EQ(g_ikbdCommand, 0x20);
    send({0x80, 0x01});
    EXPECT_EQ(g_ikbdParamsLeft, 0);
    EXPECT_TRUE(drain().empty()) << "no reset";
    EXPECT_TRUE(g_mouseAbsolute);
    send({0x80, 0x01});
    EXPECT_EQ(drain(), Bytes{0xF0}) << "read as a command";

    // Saved within the header, the count byte still to come.
    ikbd_init();
    send({0x20, 0x00, 0xB0});
    const std::vector<uint32_t> header = save();
    ikbd_init();
    ASSERT_TRUE(load(header)) << why;
    send({0x02, 0x80, 0x01});
    EXPECT_EQ(g_ikbdParamsLeft, 0);
    EXPECT_TRUE(drain().empty()) << "no reset";
}

// A chunk of version 1 holds no command: it loads with none in progress, so
// the next byte is a command whatever came before the load.
TEST_F(IkbdSnapshot, AVersionOneChunkLoadsWithNoCommandInProgress) {
    send({0x1B, 0x26});
    ASSERT_TRUE(load({1, 1, 0, 1, 0x33, 400, 640, 5, 6, 7, 8, 9, 10, 123, 456, 1, 0, 0})) << why;
    EXPECT_EQ(g_ikbdParamsLeft, 0);
    EXPECT_TRUE(g_mouseAbsolute);
    EXPECT_EQ(g_mouseMaxX, 640);
    EXPECT_TRUE(g_joystickInterrogateMode);
    send({0x12});
    EXPECT_FALSE(g_mouseEnabled) << "read as a command";
}

// A command state no interpreter could be in, or a version this program does
// not know, is refused with the reason, and nothing changes: not the modes,
// not the command in progress, not the queue.
TEST_F(IkbdSnapshot, ACommandStateNoInterpreterHoldsIsRefused) {
    send({0x20, 0x00, 0xB0, 0x40});  // a memory load, 0x40 data bytes to come
    acia_init();
    const std::vector<uint32_t> good = save();
    ASSERT_EQ(good.size(), 60u) << "40 values, the count of bytes queued, the byte time's part, the transmitters, "
                                   "the mouse buttons and the clock setting's bytes";
    ASSERT_EQ(good[40], 0u);
    ASSERT_EQ(good[19], uint32_t(IKBD_LOAD_DATA + 0x40));
    struct Case {
        const char* name;
        size_t index;
        uint32_t value;
        const char* reason;
    } cases[] = {
        {"a command beyond a byte", 18, 0x120, "unknown keyboard processor command in progress"},
        {"parameters for a command that takes none", 18, 0x08, "unknown keyboard processor command in progress"},
        {"data bytes for the clock setting", 18, 0x1B, "unknown keyboard processor command in progress"},
        {"data bytes for a memory read", 18, 0x21, "unknown keyboard processor command in progress"},
        {"more header bytes than a memory load's three", 19, 4, "unknown keyboard processor command in progress"},
        {"a data count of 0 still to come", 19, IKBD_LOAD_DATA, "unknown keyboard processor command in progress"},
        {"a data count beyond a byte", 19, IKBD_LOAD_DATA + 0x100, "unknown keyboard processor command in progress"},
        {"a count below zero", 19, 0xFFFFFFFF, "unknown keyboard processor command in progress"},
        {"the reserved value", 17, 5, "unknown keyboard processor value"},
        {"the ACIA's status beyond a byte", 20, 0x100, "an ACIA register beyond a byte"},
        {"the MIDI data beyond a byte", 24, 0x1FF, "an ACIA register beyond a byte"},
        {"an ACIA interrupt state", 22, 2, "unknown ACIA interrupt state"},
        {"the ACIA's control beyond a byte", 25, 0x196, "an ACIA register beyond a byte"},
        {"a lost byte state", 26, 2, "unknown ACIA interrupt state"},
        {"a status with the control bits", 20, 0x96, "a keyboard ACIA status its control byte does not give"},
        {"an interrupt request the control byte does not enable", 20, 0x83,
         "a keyboard ACIA status its control byte does not give"},
        {"a request that the status does not show", 22, 1, "a keyboard ACIA status its control byte does not give"},
        {"an overrun without a byte", 20, 0x22, "a keyboard ACIA overrun without a received byte"},
        {"a lost byte without a byte", 26, 1, "a keyboard ACIA overrun without a received byte"},
        {"a key down with scan code 0", 27, 0x00000001, "a key down with no scan code"},
        {"a joystick bit that is none", 31, 0x10, "unknown joystick bits"},
        {"a joystick byte beyond a byte", 31, 0x180, "unknown joystick bits"},
        {"a clock year of three digits", 32, 100, "a keyboard processor clock field beyond two digits"},
        {"a clock second beyond a byte", 37, 0x100, "a keyboard processor clock field beyond two digits"},
        {"clock cycles of a whole second", 38, uint32_t(IKBD_CLOCK_SECOND),
         "keyboard processor clock cycles beyond a second"},
        {"clock cycles below zero", 38, 0xFFFFFFFF, "keyboard processor clock cycles beyond a second"},
        {"a pause flag", 39, 2, "unknown keyboard processor output state"},
        {"a key down beyond the keyboard's codes", 30, 1u << 31, "a key down that is no key of the ST"},
        {"a key down between the keyboard's codes", 29, 1u << (0x54 - 64), "a key down that is no key of the ST"},
        {"a byte time's part of a whole cycle", 41, 3125, "a serial time's part of a cycle beyond a cycle"},
        {"a byte waiting behind no character", 51, 1, "an ACIA transmitter holds a byte it never sends"},
        {"a byte waiting the status does not show", 46, 1, "a keyboard ACIA status its control byte does not give"},
        {"an idle transmitter's byte", 44, 0x16, "an idle ACIA transmitter with a character"},
        {"a character ending far ahead", 42, 400000, "an ACIA character ends outside the frame"},
        {"a character's part of a whole cycle", 48, 3125, "a serial time's part of a cycle beyond a cycle"},
        {"a data register flag", 46, 2, "an ACIA register beyond a byte"},
        {"a mouse button change that is none", 52, 0x10, "unknown mouse button changes"},
        {"a mouse button that is none", 53, 0x04, "unknown mouse buttons"},
        {"a clock setting's byte beyond a byte", 55, 0x100, "a byte holds more than 8 bits"},
        {"a later version", 0, 7, "it is of a later version than this program reads"},
        {"version 0", 0, 0, "its version is not one this program knows"},
    };
    for (const Case& c : cases) {
        ikbd_init();
        send({0x0E, 0x00});
        ikbd_queue_push(0x42);
        std::vector<uint32_t> v = good;
        v[c.index] = c.value;
        EXPECT_FALSE(load(v)) << c.name;
        ASSERT_NE(why, nullptr) << c.name;
        EXPECT_STREQ(why, c.reason) << c.name;
        EXPECT_EQ(g_ikbdCommand, 0x0E) << c.name;
        EXPECT_EQ(g_ikbdParamsLeft, 4) << c.name;
        EXPECT_EQ(g_ikbdQueueCount, 1) << c.name;
    }
    // A version 6 chunk cut after the values of version 5, 4, 3, 2 or 1: the
    // load runs short and nothing changes.
    for (size_t n : {size_t(53), size_t(41), size_t(26), size_t(25), size_t(20), size_t(18)}) {
        std::vector<uint32_t> cut = good;
        cut.resize(n);
        EXPECT_FALSE(load(cut)) << n;
        EXPECT_TRUE(cutShort) << n;
        EXPECT_EQ(g_ikbdParamsLeft, 4) << n;
        EXPECT_EQ(g_ikbdQueueCount, 1) << n;
    }
    // More than the version's layout: the load stops at its own, and the
    // snapshot refuses the bytes left unread.
    struct Longer {
        const char* name;
        uint32_t version;
        size_t values;
        long layout;  // bytes of the version's layout
    } longer[] = {
        {"a value more", 6, 61, 4 * 60},
        {"version 5 with the layout of 6", 5, 60, 4 * 53},
        {"version 4 with the layout of 5", 4, 53, 4 * 41},
        {"version 3 with the layout of 4", 3, 41, 4 * 26},
        {"version 2 with the layout of 4", 2, 41, 4 * 20},
        {"version 1 with the layout of 4", 1, 41, 4 * 18},
    };
    for (const Longer& l : longer) {
        std::vector<uint32_t> v = good;
        v.resize(l.values);
        v[0] = l.version;
        load(v);
        EXPECT_FALSE(cutShort) << l.name;
        EXPECT_EQ(read, l.layout) << l.name;
    }
}

// The loader's bound is each command's own count: the one its handler sets.
TEST_F(Ikbd, EveryCommandExpectsTheParametersItsTableCounts) {
    for (int b = 0; b < 256; ++b) {
        ikbd_init();
        ikbd_receive_byte(uint8_t(b));
        EXPECT_EQ(g_ikbdParamsLeft, ikbd_command_parameters(uint8_t(b))) << b;
    }
    EXPECT_EQ(ikbd_command_parameters(0x1B), 6);
    EXPECT_EQ(ikbd_command_parameters(0x19), 6);
    EXPECT_EQ(ikbd_command_parameters(0x20), 3);
    EXPECT_EQ(ikbd_command_parameters(0x17), 1);
    EXPECT_EQ(ikbd_command_parameters(0x0E), 5);
    EXPECT_EQ(ikbd_command_parameters(0x09), 4);
    EXPECT_EQ(ikbd_command_parameters(0x08), 0);
}

// A snapshot loads as held only the keys of the ST's keyboard: every key the
// host's map gives is one (with the arrows as keys or as the joystick), and no
// code from 0x73 up is (its break would be a packet header, 0xF3-0xFF).
TEST(IkbdKeys, EveryKeyOfTheHostsMapIsAnStKeyAndNothingAbove0x72Is) {
    const int32_t arrows = g_bArrowForJoystick;
    host_select_backend(&g_headlessBackend);
    ASSERT_TRUE(dinput_init());
    for (int32_t joystick : {0, 1}) {
        g_bArrowForJoystick = joystick;
        dinput_apply_arrow_keys();
        for (int code = 0; code < 256; ++code)
            if (g_dikToSt[code]) {
                EXPECT_TRUE(ikbd_st_key(uint8_t(g_dikToSt[code]))) << std::hex << code << " gives " << g_dikToSt[code];
            }
    }
    g_bArrowForJoystick = arrows;
    dinput_apply_arrow_keys();
    EXPECT_FALSE(ikbd_st_key(0x00));
    for (int st = 0x73; st < 0x100; ++st) EXPECT_FALSE(ikbd_st_key(uint8_t(st))) << std::hex << st;
}

// ---- a program resetting the processor and setting mouse modes -----------------------

// tests/programs/keyboard_reset_mouse.s: keys typed while the output is paused
// wait in the processor; the reset drops them, so its 0xF0 is the next byte.
// Each mouse mode turns the mouse disabled by 0x12 on again: 0x92 answers
// that it is on, after the absolute, relative and keycode modes alike.
TEST(KeyboardResetAndMouse, AResetEmptiesTheOutputAndEachMouseModeTurnsTheMouseOn) {
    constexpr uint32_t STATE = 0x580, RESET_COUNT = 0x586, RING_COUNT = 0x5FE, RING_BYTES = 0x600;
    constexpr int DIK_A = 0x1E, DIK_S = 0x1F;
    AtScopeEnd stop([] {
        headless_clear_script();
        headless_shutdown();
    });
    ASSERT_NO_FATAL_FAILURE(headless_boot("keyboard_reset_mouse.rom", MACHINE_STFM));
    ASSERT_EQ(headless_run_until_long(STATE, 0x50415553, 50), 0x50415553u) << "the program paused the output";
    headless_script_key(headless_presented_frames() + 2, DIK_A, 3);
    headless_script_key(headless_presented_frames() + 8, DIK_S, 3);
    const uint32_t end = headless_run_until_long(STATE, 0x444F4E45, 100);
    const int beforeReset = ram_read_word(RESET_COUNT);
    std::vector<int> got;
    for (uint32_t i = 0; i < ram_read_word(RING_COUNT) && i < 64; ++i) got.push_back(ram_read_byte(RING_BYTES + i));
    stop.now();
    ASSERT_EQ(end, 0x444F4E45u) << "the program ran to its end";
    EXPECT_EQ(beforeReset, 0) << "nothing came during the pause";
    const std::vector<int> expected = {
        0xF0,                          // the reset's answer, and nothing of the keys
        0xF6, 0x00, 0, 0, 0, 0, 0, 0,  // on after 0x09
        0xF6, 0x00, 0, 0, 0, 0, 0, 0,  // after 0x08
        0xF6, 0x00, 0, 0, 0, 0, 0, 0,  // after 0x0A
        0xF6, 0x12, 0, 0, 0, 0, 0, 0,  // off
    };
    EXPECT_EQ(got, expected);
}

// ---- a program asking for the mouse and the joystick ----------------------------------

// tests/programs/mouse_ask.s: a click made while the mouse is still relative
// (the click that started a program) comes as its two packets; once the
// program has set absolute mode, the first interrogation finds no change, and
// a click after it is reported by the interrogations that follow, its
// press and its release once each.
TEST(MouseAsk, AClickBeforeAbsoluteModeIsNoChangeOfTheFirstInterrogation) {
    constexpr uint32_t STATE = 0x580, RING_COUNT = 0x5FE, RING_BYTES = 0x600;
    AtScopeEnd stop([] {
        scripted_buttons().clear();
        headless_shutdown();
    });
    ASSERT_NO_FATAL_FAILURE(headless_boot("mouse_ask.rom", MACHINE_STFM, scripted_mouse_backend()));
    const int start = headless_presented_frames();
    script_button(0, start + 2, 2);
    ASSERT_EQ(headless_run_until_long(STATE, 0x4142534F, 20), 0x4142534Fu) << "absolute mode set";
    headless_run_frames(3);
    script_button(0, headless_presented_frames() + 1, 1);
    headless_run_frames(6);
    std::vector<int> got;
    for (uint32_t i = 0; i < ram_read_word(RING_COUNT); ++i) got.push_back(ram_read_byte(RING_BYTES + i));
    stop.now();
    ASSERT_GE(got.size(), 6u + 9 * 8);
    EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 6), (std::vector<int>{0xFA, 0, 0, 0xF8, 0, 0}))
        << "the click's packets in relative mode";
    std::vector<int> buttons;  // the button byte of each position reply
    for (size_t i = 6; i + 9 <= got.size(); i += 9) {
        ASSERT_EQ(got[i], 0xF7) << i;
        ASSERT_EQ(got[i + 6], 0xFD) << i;
        buttons.push_back(got[i + 1]);
    }
    // The later click's press and release fall between other interrogations.
    const auto press = std::find(buttons.begin(), buttons.end(), 0x04);
    ASSERT_NE(press, buttons.end()) << "the later click is reported";
    ASSERT_GE(press - buttons.begin(), 3) << "not before it was made";
    ASSERT_NE(press + 1, buttons.end()) << "its release is asked for too";
    std::vector<int> expected(buttons.size(), 0x00);
    expected[size_t(press - buttons.begin())] = 0x04;
    expected[size_t(press - buttons.begin()) + 1] = 0x08;
    EXPECT_EQ(buttons, expected) << "no change before it, the press and the release once each";
}

}  // namespace
