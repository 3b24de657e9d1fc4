// Keyboard processor input scan (keys, joystick, mouse packets in relative and
// absolute modes) and the KEYB snapshot chunk.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <vector>

#include "host/host.h"
#include "host_clock_support.h"
#include "machine/machine.h"
#include "machine/scheduler.h"
#include "machine/snapshot.h"
#include "mfp/mfp.h"
#include "snapshot_scratch.h"
#include "ui/settings.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Host input as the next device reads will find it.
struct FakeInput {
    uint8_t keys[256];
    int orderCount;  // the order of the changes the next read reports
    uint8_t order[8];
    int32_t dx, dy;
    uint8_t left, right;
    bool mouseFails;
    int keyboardReads;
} g_fake;

bool fake_read_keyboard(uint8_t state[256], KeyOrder* order) {
    ++g_fake.keyboardReads;
    std::memcpy(state, g_fake.keys, 256);
    order->count = g_fake.orderCount;
    std::memcpy(order->codes, g_fake.order, sizeof g_fake.order);
    g_fake.orderCount = 0;
    return true;
}

bool fake_read_mouse(int32_t* dx, int32_t* dy, uint8_t* left, uint8_t* right) {
    if (g_fake.mouseFails) return false;
    *dx = g_fake.dx;
    *dy = g_fake.dy;
    *left = g_fake.left;
    *right = g_fake.right;
    g_fake.dx = g_fake.dy = 0;  // movement is reported once
    return true;
}

constexpr int DIK_A = 0x1E, DIK_Q = 0x10, DIK_UP = 0xC8, DIK_LCONTROL = 0x1D;

Bytes drain() {
    Bytes out;
    while (ikbd_queue_has_data()) out.push_back(ikbd_queue_pop());
    return out;
}

class IkbdScan : public ::testing::Test {
protected:
    void SetUp() override {
        backend = g_headlessBackend;
        backend.read_keyboard = fake_read_keyboard;
        backend.read_mouse = fake_read_mouse;
        host_select_backend(&backend);
        savedState = g_emulationState;
        savedArrow = g_bArrowForJoystick;
        savedUseJoystick = g_bUseJoystick;
        g_bArrowForJoystick = 0;
        g_bUseJoystick = 1;
        g_fake = FakeInput{};
        ASSERT_TRUE(dinput_init());
        g_joystickPresent = true;
        g_joystickBits = 0;
        dinput_acquire();
        g_emulationState = STATE_RUNNING;
        ikbd_init();
    }
    void TearDown() override {
        g_emulationState = savedState;
        g_bArrowForJoystick = savedArrow;
        g_bUseJoystick = savedUseJoystick;
        g_joystickPresent = false;
        dinput_apply_arrow_keys();
        host_select_backend(&g_headlessBackend);
    }
    static void arrows_as_joystick() {
        g_bArrowForJoystick = 1;
        dinput_apply_arrow_keys();
    }
    static Bytes scan() {
        ikbd_scan_input();
        return drain();
    }
    HostBackend backend{};
    int32_t savedState = 0, savedArrow = 0, savedUseJoystick = 0;
};

TEST_F(IkbdScan, KeysGiveOneMakeAndOneBreak) {
    g_fake.keys[DIK_A] = 0x80;
    EXPECT_EQ(scan(), Bytes{0x1E});
    EXPECT_EQ(scan(), Bytes{});
    EXPECT_EQ(scan(), Bytes{});
    g_fake.keys[DIK_A] = 0;
    EXPECT_EQ(scan(), Bytes{0x9E});

    // Two keys in one scan go out in ascending DirectInput order; the host's
    // Page Up is the ST's Delete.
    g_fake.keys[DIK_A] = 0x80;
    g_fake.keys[DIK_Q] = 0x80;
    g_fake.keys[0xC9] = 0x80;
    EXPECT_EQ(scan(), (Bytes{0x10, 0x1E, 0x53}));
}

// A host that tells the order of its key changes has them sent in that order:
// Shift pressed just before a letter makes the letter shifted.
TEST_F(IkbdScan, KeysChangedInOneScanGoOutInTheHostsOrder) {
    constexpr int DIK_LSHIFT = 0x2A;
    const auto report = [](std::initializer_list<uint8_t> order) {
        g_fake.orderCount = 0;
        for (uint8_t code : order) g_fake.order[g_fake.orderCount++] = code;
    };
    g_fake.keys[DIK_LSHIFT] = g_fake.keys[DIK_A] = 0x80;
    report({DIK_LSHIFT, DIK_A});
    EXPECT_EQ(scan(), (Bytes{0x2A, 0x1E}));
    g_fake.keys[DIK_LSHIFT] = g_fake.keys[DIK_A] = 0;
    report({DIK_A, DIK_LSHIFT});
    EXPECT_EQ(scan(), (Bytes{0x9E, 0xAA}));
    // Keys the host names without a change are passed over; changes it does not
    // name follow in key-code order.
    g_fake.keys[DIK_Q] = g_fake.keys[DIK_A] = g_fake.keys[DIK_LSHIFT] = 0x80;
    report({0x39, DIK_LSHIFT});
    EXPECT_EQ(scan(), (Bytes{0x2A, 0x10, 0x1E}));
}

TEST_F(IkbdScan, NothingOutsideTheRunStates) {
    g_emulationState = STATE_UI;
    g_fake.keys[DIK_A] = 0x80;
    g_fake.dx = 5;
    const int reads = g_fake.keyboardReads;
    EXPECT_EQ(scan(), Bytes{});
    EXPECT_EQ(g_fake.keyboardReads, reads);
    EXPECT_EQ(g_mouseX, 0);
    g_emulationState = STATE_DEBUG_RUNNING;
    EXPECT_EQ(scan(), (Bytes{0x1E, 0xF8, 0x05, 0x00}));
}

TEST_F(IkbdScan, RelativeMousePackets) {
    g_fake.dx = 3;
    g_fake.dy = -2;
    g_fake.left = 1;
    EXPECT_EQ(scan(), (Bytes{0xFA, 0x03, 0xFE}));
    g_fake.left = 0;  // a button change alone sends a packet
    EXPECT_EQ(scan(), (Bytes{0xF8, 0x00, 0x00}));
    g_fake.right = 1;
    EXPECT_EQ(scan(), (Bytes{0xF9, 0x00, 0x00}));
    EXPECT_EQ(scan(), Bytes{});  // nothing changed
    EXPECT_EQ(g_mouseX, 3);
    EXPECT_EQ(g_mouseY, 0);  // kept at 0
}

TEST_F(IkbdScan, LargeMovementIsSplitOverPackets) {
    g_fake.dx = 300;
    g_fake.dy = -130;
    EXPECT_EQ(scan(), (Bytes{0xF8, 127, 0x80, 0xF8, 127, 0xFE, 0xF8, 46, 0x00}));
    g_fake.dx = 1000000;
    const Bytes b = scan();
    EXPECT_LE(b.size(), 24u);  // bounded, not 23,622 packets
    EXPECT_EQ(g_mouseX, 319);
}

TEST_F(IkbdScan, MouseMovesThePositionInEveryMode) {
    for (int mode = 0; mode < 2; ++mode) {
        ikbd_init();
        if (mode == 0) ikbd_receive_byte(0x12);  // reporting off
        else for (uint8_t b : {0x09, 0x01, 0x3F, 0x00, 0xC7}) ikbd_receive_byte(b);
        g_fake.dx = 400;
        g_fake.dy = 50;
        EXPECT_EQ(scan(), Bytes{}) << mode;
        EXPECT_EQ(g_mouseX, 319);
        EXPECT_EQ(g_mouseY, 50);
        g_fake.dx = -1000;
        g_fake.dy = 1000;
        EXPECT_EQ(scan(), Bytes{});
        EXPECT_EQ(g_mouseX, 0);
        EXPECT_EQ(g_mouseY, 199);
    }
}

TEST_F(IkbdScan, FailedMouseReadReportsNothing) {
    g_fake.mouseFails = true;
    g_fake.dx = 9;
    EXPECT_EQ(scan(), Bytes{});
    EXPECT_EQ(g_mouseX, 0);
}

TEST_F(IkbdScan, ArrowKeysAndLeftCtrlAsJoystick) {
    arrows_as_joystick();
    g_fake.keys[DIK_UP] = 0x80;
    EXPECT_EQ(scan(), (Bytes{0xFF, 0x01}));
    g_fake.keys[DIK_UP] = 0;
    EXPECT_EQ(scan(), (Bytes{0xFF, 0x00}));
    g_fake.keys[DIK_LCONTROL] = 0x80;
    EXPECT_EQ(scan(), (Bytes{0x1D, 0xFF, 0x80}));
}

TEST_F(IkbdScan, HostJoystickChangesInEventAndInterrogationModes) {
    g_joystickBits = 0x88;
    EXPECT_EQ(scan(), (Bytes{0xFF, 0x88}));
    EXPECT_EQ(scan(), Bytes{});

    ikbd_receive_byte(0x15);  // interrogation only
    g_joystickBits = 0x01;
    EXPECT_EQ(scan(), Bytes{});
    ikbd_receive_byte(0x14);  // back to events: only later changes count
    EXPECT_EQ(scan(), Bytes{});
    g_joystickBits = 0x00;
    EXPECT_EQ(scan(), (Bytes{0xFF, 0x00}));

    ikbd_receive_byte(0x1A);  // reporting off
    g_joystickBits = 0x04;
    EXPECT_EQ(scan(), Bytes{});
}

// The joystick reply gives the byte the last scan saw, the host joystick's
// bits ORed with the arrow keys' and left Ctrl's; a change not yet scanned is
// not in it.
TEST_F(IkbdScan, TheJoystickReplyGivesTheByteTheLastScanSaw) {
    arrows_as_joystick();
    ikbd_receive_byte(0x15);  // interrogation only
    g_fake.keys[DIK_UP] = 0x80;
    g_fake.keys[DIK_LCONTROL] = 0x80;
    g_joystickBits = 0x08;
    EXPECT_EQ(scan(), Bytes{0x1D}) << "left Ctrl's make, no joystick event";
    ikbd_receive_byte(0x16);
    EXPECT_EQ(drain(), (Bytes{0xFD, 0x00, 0x89}));
    g_joystickBits = 0x00;
    ikbd_receive_byte(0x16);
    EXPECT_EQ(drain(), (Bytes{0xFD, 0x00, 0x89})) << "before the next scan";
    EXPECT_EQ(scan(), Bytes{});
    ikbd_receive_byte(0x16);
    EXPECT_EQ(drain(), (Bytes{0xFD, 0x00, 0x81}));
}

// ---- the mouse buttons ------------------------------------------------------------

void send(std::initializer_list<int> bytes) {
    for (int b : bytes) ikbd_receive_byte(uint8_t(b));
}

// The position reply's button byte gives the changes since the interrogation
// before: a press (4 left, 1 right), a release (8 left, 2 right), both for a
// click between two interrogations, nothing for a button held on.
TEST_F(IkbdScan, MousePositionReplyReportsButtonChanges) {
    send({0x09, 0x01, 0x3F, 0x00, 0xC7, 0x0E, 0, 0x01, 0x02, 0x00, 0x63});
    g_fake.left = 1;
    EXPECT_EQ(scan(), Bytes{}) << "no packets in absolute mode";
    send({0x0D});
    EXPECT_EQ(drain(), (Bytes{0xF7, 0x04, 0x01, 0x02, 0x00, 0x63}));
    send({0x0D});
    EXPECT_EQ(drain(), (Bytes{0xF7, 0x00, 0x01, 0x02, 0x00, 0x63}));
    g_fake.left = 0;
    g_fake.right = 1;
    scan();
    send({0x0D});
    EXPECT_EQ(drain()[1], 0x08 | 0x01);
    g_fake.right = 0;
    scan();
    send({0x0D});
    EXPECT_EQ(drain()[1], 0x02);
    g_fake.left = 1;  // a click, its press and release in polls of their own
    scan();
    g_fake.left = 0;
    scan();
    send({0x0D});
    EXPECT_EQ(drain()[1], 0x0C);
}

// An interrogation reports the changes since absolute mode was entered, the
// last interrogation or the reset: the click that started a program, made in
// relative mode or before a reset, is none; a button held since is no press.
TEST_F(IkbdScan, AnInterrogationReportsTheChangesSinceAbsoluteModeTheLastOneOrTheReset) {
    const Bytes ABSOLUTE = {0x09, 0x01, 0x3F, 0x00, 0xC7};
    const Bytes RESET = {0x80, 0x01};
    const Bytes ASK = {0x0D};
    enum Kind { SEND, PRESS, RELEASE };
    struct Step {
        Kind kind;
        Bytes bytes;
    };
    const Step absolute{SEND, ABSOLUTE}, reset{SEND, RESET}, ask{SEND, ASK}, press{PRESS, {}}, release{RELEASE, {}};
    struct Case {
        const char* name;
        std::vector<Step> steps;  // then an interrogation
        uint8_t buttons;          // its button byte
    };
    const Case cases[] = {
        {"a click in relative mode", {press, release, absolute}, 0x00},
        {"a click in absolute mode before it is entered again", {absolute, press, release, absolute}, 0x00},
        {"a click before the reset", {absolute, press, release, reset, absolute}, 0x00},
        {"a click before the reset, asked in relative mode", {absolute, press, release, reset}, 0x00},
        {"a click before the last interrogation", {absolute, press, release, ask}, 0x00},
        {"a button held from relative mode", {press, absolute}, 0x00},
        {"a button held from relative mode, let go", {press, absolute, release}, 0x08},
        {"a click in absolute mode", {absolute, press, release}, 0x0C},
        {"a click after the last interrogation", {absolute, press, release, ask, press, release}, 0x0C},
        {"a press before the reset, a release after it", {absolute, press, reset, absolute, release}, 0x08},
    };
    for (const Case& c : cases) {
        ikbd_init();
        g_fake = FakeInput{};
        dinput_set_mouse_buttons_seen(0, 0);
        for (const Step& s : c.steps) {
            if (s.kind == SEND)
                for (uint8_t b : s.bytes) ikbd_receive_byte(b);
            else
                g_fake.left = s.kind == PRESS;
            scan();
        }
        send({0x0D});
        const Bytes reply = drain();
        ASSERT_EQ(reply.size(), 6u) << c.name;
        EXPECT_EQ(reply[0], 0xF7) << c.name;
        EXPECT_EQ(reply[1], c.buttons) << c.name;
    }
}

// Each press and each release goes out as its own packet, and the packets'
// header is the buttons the processor has: a poll that fails sends nothing
// and loses none of them.
TEST_F(IkbdScan, RelativePacketsCarryTheButtonsTheProcessorHas) {
    g_fake.left = 1;
    EXPECT_EQ(scan(), (Bytes{0xFA, 0x00, 0x00}));
    g_fake.mouseFails = true;
    EXPECT_EQ(scan(), Bytes{});
    g_fake.mouseFails = false;
    g_fake.dx = 4;
    EXPECT_EQ(scan(), (Bytes{0xFA, 0x04, 0x00})) << "still down";
    g_fake.right = 1;
    EXPECT_EQ(scan(), (Bytes{0xFB, 0x00, 0x00}));
    g_fake.left = 0;
    EXPECT_EQ(scan(), (Bytes{0xF9, 0x00, 0x00}));
    EXPECT_EQ(g_mouseButtons.down, MOUSE_RIGHT_DOWN);
}

// ---- the keys and the joystick the processor reported ------------------------------

// The keys the processor has reported down as a snapshot brings them back.
void set_reported(const std::vector<uint8_t>& scanCodes) {
    std::memset(g_ikbdKeysDown, 0, sizeof g_ikbdKeysDown);
    for (uint8_t st : scanCodes) g_ikbdKeysDown[st >> 5] |= 1u << (st & 31);
}

constexpr int DIK_S = 0x1F, DIK_LSHIFT = 0x2A, DIK_RCONTROL = 0x9D;

// After a load the first scan compares the host's keys with the keys and the
// joystick byte the loaded machine was told about, and sends only what
// differs: a key still held is not made again, one let go gets its break, one
// newly held its make; the joystick's packet goes out when its byte changed.
TEST_F(IkbdScan, AfterALoadOnlyTheDifferencesAreSent) {
    struct Case {
        const char* name;
        std::vector<uint8_t> reported;  // ST scan codes down in the loaded machine
        uint8_t joystick;               // the joystick byte it was told
        std::vector<int> held;          // host keys held at the load
        Bytes sent;
    };
    const Case cases[] = {
        {"a key held across the save", {0x1E}, 0, {DIK_A}, {}},
        {"a key let go before the load", {0x1E}, 0, {}, {0x9E}},
        {"a key pressed before the load", {}, 0, {DIK_A}, {0x1E}},
        {"some of each", {0x1E, 0x2A}, 0, {DIK_Q, DIK_LSHIFT}, {0x10, 0x9E}},
        {"the stick pushed across the save", {}, 0x01, {DIK_UP}, {}},
        {"the stick let go before the load", {0x1D}, 0x81, {}, {0x9D, 0xFF, 0x00}},
        {"the stick pushed before the load", {}, 0x00, {DIK_UP, DIK_LCONTROL}, {0x1D, 0xFF, 0x81}},
    };
    arrows_as_joystick();
    for (const Case& c : cases) {
        g_fake = FakeInput{};
        for (int code : c.held) g_fake.keys[code] = 0x80;
        ikbd_init();
        scan();  // the host's keys as the loading machine already saw them
        set_reported(c.reported);
        g_lastJoystick = c.joystick;
        ikbd_resync_input();
        EXPECT_EQ(scan(), c.sent) << c.name;
        EXPECT_EQ(scan(), Bytes{}) << c.name << ": settled";
    }
    // In interrogation mode the stick sends nothing, and the change is not sent later.
    ikbd_receive_byte(0x15);
    g_lastJoystick = 0x01;
    ikbd_resync_input();
    EXPECT_EQ(scan(), Bytes{});
    ikbd_receive_byte(0x14);
    EXPECT_EQ(scan(), Bytes{});
}

// After a load the first scan compares the host's buttons with those the
// loaded machine has, whatever the host last handed out before the load, and
// sends only the differences: in relative mode a packet, in absolute mode the
// change the next interrogation reports, once.
TEST_F(IkbdScan, AfterALoadOnlyTheButtonDifferencesAreSent) {
    struct Case {
        const char* name;
        bool absolute;
        IkbdMouseButtons loaded;  // the loaded machine's buttons
        uint8_t before;           // the left button as the host handed it out before the load
        uint8_t now;              // and as the host has it after
        Bytes sent;               // by the first scan
        uint8_t asked;            // the button byte of an interrogation after it
    };
    const Case cases[] = {
        {"held across the save", false, {MOUSE_LEFT_DOWN, 0}, 1, 1, {}, 0},
        {"held at the save, the host's up all along", false, {MOUSE_LEFT_DOWN, 0}, 0, 0, {0xF8, 0, 0}, 0x08},
        {"held at the save, let go at the load", false, {MOUSE_LEFT_DOWN, 0}, 1, 0, {0xF8, 0, 0}, 0x08},
        {"up at the save, the host's held all along", false, {0, 0}, 1, 1, {0xFA, 0, 0}, 0x04},
        {"up at the save, pressed at the load", false, {0, 0}, 0, 1, {0xFA, 0, 0}, 0x04},
        {"asked since the press, let go", true, {MOUSE_LEFT_DOWN, 0}, 0, 0, {}, 0x08},
        {"asked since the press, held on", true, {MOUSE_LEFT_DOWN, 0}, 0, 1, {}, 0x00},
        {"not asked since the press, held on", true, {MOUSE_LEFT_DOWN, 0x04}, 0, 1, {}, 0x04},
        {"not asked since the press, let go", true, {MOUSE_LEFT_DOWN, 0x04}, 1, 0, {}, 0x0C},
    };
    for (const Case& c : cases) {
        ikbd_init();
        g_fake = FakeInput{};
        g_fake.left = c.before;
        scan();  // the host's buttons as the loading machine saw them
        if (c.absolute) send({0x09, 0x01, 0x3F, 0x00, 0xC7});
        g_mouseButtons = c.loaded;
        ikbd_resync_input();
        g_fake.left = c.now;
        EXPECT_EQ(scan(), c.sent) << c.name;
        EXPECT_EQ(scan(), Bytes{}) << c.name << ": settled";
        send({0x0D});
        EXPECT_EQ(drain()[1], c.asked) << c.name;
        send({0x0D});
        EXPECT_EQ(drain()[1], 0x00) << c.name << ": reported once";
    }
}

// The joystick reply tells the ST the byte the scan last saw. Right after a
// load, before a scan has read the host's keys again, that is the byte the
// loaded machine was told, not a stick at rest while an arrow is held.
TEST_F(IkbdScan, TheFirstJoystickInterrogationAfterALoadAnswersWhatTheStWasTold) {
    arrows_as_joystick();
    send({0x15});
    g_fake.keys[DIK_UP] = 0x80;
    EXPECT_EQ(scan(), Bytes{}) << "interrogation mode";
    send({0x16});
    EXPECT_EQ(drain(), (Bytes{0xFD, 0x00, 0x01}));
    dinput_acquire();  // the key states start again from nothing, as for a load
    g_lastJoystick = 0x01;
    ikbd_resync_input();
    send({0x16});
    EXPECT_EQ(drain(), (Bytes{0xFD, 0x00, 0x01})) << "before the first scan";
    EXPECT_EQ(scan(), Bytes{});
    send({0x16});
    EXPECT_EQ(drain(), (Bytes{0xFD, 0x00, 0x01}));
    g_fake.keys[DIK_UP] = 0;
    scan();
    send({0x16});
    EXPECT_EQ(drain(), (Bytes{0xFD, 0x00, 0x00}));
}

// The host's key states start again from nothing whenever the machine enters
// a run state: a key let go while the pages were shown gets its break, one
// held all along is not made again.
TEST_F(IkbdScan, EnteringARunStateAgainSendsOnlyTheDifferences) {
    g_fake.keys[DIK_A] = g_fake.keys[DIK_S] = 0x80;
    EXPECT_EQ(scan(), (Bytes{0x1E, 0x1F}));
    g_emulationState = STATE_RUNNING;
    machine_set_state(STATE_UI);
    g_fake.keys[DIK_A] = 0;
    g_fake.keys[DIK_Q] = 0x80;
    EXPECT_EQ(scan(), Bytes{}) << "no scan while the pages are shown";
    machine_set_state(STATE_RUNNING);
    EXPECT_EQ(scan(), (Bytes{0x10, 0x9E}));
    EXPECT_EQ(scan(), Bytes{});
    g_fake.keys[DIK_S] = g_fake.keys[DIK_Q] = 0;
    EXPECT_EQ(scan(), (Bytes{0x90, 0x9F}));
}

// An ST key is down while any host key that gives it is: both Ctrl keys are
// the ST's one. The reset command does not touch the keys reported: a key
// held through it still gets its break.
TEST_F(IkbdScan, AnStKeyIsDownWhileAnyOfItsHostKeysIs) {
    g_fake.keys[DIK_LCONTROL] = 0x80;
    EXPECT_EQ(scan(), Bytes{0x1D});
    g_fake.keys[DIK_RCONTROL] = 0x80;
    EXPECT_EQ(scan(), Bytes{});
    g_fake.keys[DIK_LCONTROL] = 0;
    EXPECT_EQ(scan(), Bytes{});
    for (uint8_t b : {0x80, 0x01}) ikbd_receive_byte(b);
    EXPECT_EQ(scan(), Bytes{0xF0});
    g_fake.keys[DIK_RCONTROL] = 0;
    EXPECT_EQ(scan(), Bytes{0x9D});
}

// ---- KEYB chunk ---------------------------------------------------------------

class IkbdKeyb : public ::testing::Test {
protected:
    void SetUp() override {
        ikbd_init();
        f = std::tmpfile();
        ASSERT_NE(f, nullptr);
    }
    void TearDown() override {
        if (f) std::fclose(f);
    }
    // Payload of 18 values as a file would hold it.
    bool load(const std::vector<uint32_t>& values) {
        std::rewind(f);
        SnapshotFile w{f, 0x7FFFFFFF, false};
        for (uint32_t v : values) snap_write_u32(w, v);
        std::fflush(f);
        std::rewind(f);
        SnapshotFile r{f, long(values.size() * 4), false};
        const bool ok = ikbd_load_chunk_keyb(r);
        why = r.why;
        read = std::ftell(f);
        cutShort = r.error;
        return ok;
    }
    // A machine with something in every part of the chunk: the clock set and
    // run on, a threshold setting in progress, output paused, the joystick
    // reported, a byte waiting in the ACIA with one lost behind it, the MIDI
    // ACIA set up and sending a byte, two bytes queued and the next byte time
    // between two cycles. The keys down are the caller's.
    static void busy_keyboard() {
        for (uint8_t b : {0x1B, 0x26, 0x12, 0x31, 0x23, 0x59, 0x07}) ikbd_receive_byte(b);
        ikbd_clock_advance(12345);
        for (uint8_t b : {0x09, 0x02, 0x80, 0x01, 0x90, 0x0E, 0, 0, 9, 0, 7, 0x0F, 0x15, 0x0B, 3}) ikbd_receive_byte(b);
        g_ikbdPaused = true;
        g_lastJoystick = 0x81;
        acia_init();
        acia_write_register(0xFFFC00, 0x96, nullptr, 0);
        acia_receive_byte(0x9C);
        acia_receive_byte(0x1D);  // lost
        acia_write_register(0xFFFC04, 0x15, nullptr, 0);
        acia_write_register(0xFFFC06, 0x5A, nullptr, 0);
        while (ikbd_queue_has_data()) ikbd_queue_pop();
        ikbd_queue_push(0xF8);
        ikbd_queue_push(0x05);
        g_schedNextIkbdPart = 1234;
        g_mouseButtons = {MOUSE_LEFT_DOWN, 0x0C};  // a left click since the last interrogation, and a press
    }
    // What busy_keyboard leaves after the bytes queued: the byte time's part,
    // the keyboard's transmitter idle, MIDI's byte going out, the left click
    // (version 5); the left button down and the clock setting's bytes
    // (version 6).
    static std::vector<uint32_t> busy_transmitters() {
        return {1234, uint32_t(ACIA_SHIFT_IDLE), 0, 0, 0, 0, 2566, 2497, 0x5A, 0x5A, 0, 0x0C,
                MOUSE_LEFT_DOWN, 0x26, 0x12, 0x31, 0x23, 0x59, 0x07};
    }
    static std::vector<uint32_t> payload() {
        return {1, 1, 0, 1, 0x33, 400, 640, 5, 6, 7, 8, 9, 10, 123, 456, 1, 0, 0};
    }
    std::FILE* f = nullptr;
    const char* why = nullptr;  // the reason the last load gave
    long read = 0;              // bytes it took: the snapshot refuses any it left
    bool cutShort = false;      // it ran past the payload's end
};

// Version 6: the eighteen values of version 1, the command in progress and the
// parameter bytes it still expects, the ACIAs (the keyboard ACIA's status,
// data and interrupt request, the MIDI ACIA's control and data), the keyboard
// ACIA's control and a byte lost, the keys reported down (four words of 32
// scan codes), the joystick byte, the clock (year, month, day, hour, minute,
// second, cycles into the second) and the pause; then the bytes queued; then
// the next byte time's part of a cycle and both transmitters (the end of the
// character going with its part, its byte, the data register's byte and
// whether it is full), then the mouse button changes since the last
// interrogation, the buttons down and the six bytes of the last clock
// setting.
TEST_F(IkbdKeyb, SaveWritesTheValuesInOrder) {
    busy_keyboard();
    g_ikbdKeysDown[0] = 1u << 0x1E;
    g_ikbdKeysDown[1] = 1u << (0x2A - 32);
    SnapshotFile w{f, 0x7FFFFFFF, false};
    EXPECT_TRUE(ikbd_save_chunk_keyb(w));
    EXPECT_FALSE(w.error);
    std::fflush(f);
    EXPECT_EQ(std::ftell(f), 160 + 4 + 2 + 76);
    std::rewind(f);
    SnapshotFile r{f, 242, false};
    std::vector<uint32_t> v;
    for (int i = 0; i < 41; ++i) v.push_back(snap_read_u32(r));
    EXPECT_EQ(v, (std::vector<uint32_t>{6, 1, 0, 1, 0, 400, 640, 1, 1, 1, 3, 1, 1, 7, 9, 1, 1, 0, 0x0B, 1,
                                        0x83, 0x9C, 1, 0x15, 0x5A, 0x96, 1, 1u << 0x1E, 1u << 10, 0, 0, 0x81,
                                        26, 12, 31, 23, 59, 7, 12345, 1, 2}));
    uint8_t queued[2] = {};
    EXPECT_TRUE(snap_read_bytes(r, queued, 2));
    EXPECT_EQ(queued[0], 0xF8) << "the oldest byte first";
    EXPECT_EQ(queued[1], 0x05);
    std::vector<uint32_t> tail;
    for (int i = 0; i < 19; ++i) tail.push_back(snap_read_u32(r));
    EXPECT_EQ(tail, busy_transmitters());
    acia_init();
}

// The bytes still queued for the ACIA come back in their order, also from a
// ring that had wrapped: a packet half delivered at the save goes on after
// the load. A count beyond the queue is refused; with fewer bytes than the
// count the load runs short, and with more it stops at the count's.
TEST_F(IkbdKeyb, TheQueuedBytesComeBackInTheirOrder) {
    for (int i = 0; i < 1020; ++i) ikbd_queue_push(0);
    while (ikbd_queue_has_data()) ikbd_queue_pop();
    for (uint8_t b : {0xF8, 0x05, 0xFB, 0x1E, 0x9E, 0x39}) ikbd_queue_push(b);
    SnapshotFile w{f, 0x7FFFFFFF, false};
    ASSERT_TRUE(ikbd_save_chunk_keyb(w));
    std::fflush(f);
    const long size = std::ftell(f);
    ikbd_init();
    ikbd_queue_push(0x42);
    std::rewind(f);
    SnapshotFile r{f, size, false};
    ASSERT_TRUE(ikbd_load_chunk_keyb(r)) << (r.why ? r.why : "");
    std::vector<uint8_t> got;
    while (ikbd_queue_has_data()) got.push_back(ikbd_queue_pop());
    EXPECT_EQ(got, (std::vector<uint8_t>{0xF8, 0x05, 0xFB, 0x1E, 0x9E, 0x39}));
    ikbd_queue_push(0x77);
    EXPECT_EQ(ikbd_queue_pop(), 0x77) << "the ring goes on from the loaded bytes";

    // The layout of version 4, which ends with the bytes queued.
    std::vector<uint32_t> v;
    std::rewind(f);
    SnapshotFile all{f, size, false};
    for (int i = 0; i < 41; ++i) v.push_back(snap_read_u32(all));
    v[0] = 4;
    v[40] = 1025;
    ikbd_queue_push(0x42);
    EXPECT_FALSE(load(v));
    EXPECT_STREQ(why, "more bytes queued than the queue holds");
    v[40] = 1;  // one byte said, none there
    EXPECT_FALSE(load(v));
    EXPECT_TRUE(cutShort);
    EXPECT_EQ(g_ikbdQueueCount, 1) << "nothing changed";
    v[40] = 2;  // two bytes said, four there
    v.push_back(0x1E9E39FB);
    EXPECT_TRUE(load(v)) << (why ? why : "");
    EXPECT_FALSE(cutShort);
    EXPECT_EQ(read, 41 * 4 + 2) << "the load stops at the bytes its count gives";
}

// Each version's payload, cut from a version-6 save, brings back every value
// it holds, and the values it does not hold take what its version gives,
// whatever the machine had: the loaded state, saved again, shows both.
TEST_F(IkbdKeyb, EachVersionBringsBackWhatItHoldsAndGivesTheRest) {
    const IkbdHostClock savedClock = g_ikbdHostClock;
    g_ikbdHostClock = fixed_host_clock<2031, 7, 9, 21, 5, 44>;
    auto save = [&] {
        std::rewind(f);
        SnapshotFile w{f, 0x7FFFFFFF, false};
        EXPECT_TRUE(ikbd_save_chunk_keyb(w));
        std::fflush(f);
        Bytes d(static_cast<size_t>(std::ftell(f)));
        std::rewind(f);
        EXPECT_EQ(std::fread(d.data(), 1, d.size(), f), d.size());
        return d;
    };
    auto load_bytes = [&](const Bytes& d) {
        std::rewind(f);
        std::fwrite(d.data(), 1, d.size(), f);
        std::fflush(f);
        std::rewind(f);
        SnapshotFile r{f, long(d.size()), false};
        const bool ok = ikbd_load_chunk_keyb(r) && std::ftell(f) == long(d.size());
        EXPECT_TRUE(ok) << (r.why ? r.why : "");
        return ok;
    };
    auto payload = [](const std::vector<uint32_t>& values, const Bytes& queued) {
        Bytes d;
        for (uint32_t v : values)
            for (int i = 0; i < 4; ++i) d.push_back(uint8_t(v >> (8 * i)));
        d.insert(d.end(), queued.begin(), queued.end());
        return d;
    };

    // The saved machine, with two keys down (A and keypad Enter).
    busy_keyboard();
    g_ikbdKeysDown[0] = 1u << 0x1E;
    g_ikbdKeysDown[3] = 1u << (0x72 - 96);
    const std::vector<uint32_t> saved = {
        6, 1, 0, 1, 0, 400, 640, 1, 1, 1, 3, 1, 1, 7, 9, 1, 1, 0, 0x0B, 1,  // the values 0-19
        0x83, 0x9C, 1, 0x15, 0x5A, 0x96, 1, 1u << 0x1E, 0, 0, 1u << (0x72 - 96), 0x81, 26, 12, 31, 23, 59, 7, 12345, 1,
    };
    const Bytes queued = {0xF8, 0x05};
    const std::vector<uint32_t> transmitters = busy_transmitters();
    const auto join = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Bytes v6 = save();
    ASSERT_EQ(v6, join(payload(saved, payload({2}, queued)), payload(transmitters, {})));

    using Values = std::vector<std::pair<size_t, uint32_t>>;
    // Without version 6 (the values after the bytes queued, from 0): the
    // buttons as version 5's changes give them (a click: up) and no clock
    // setting's byte that sets a field.
    const Values before6 = {{12, 0}, {13, 0xFF}, {14, 0xFF}, {15, 0xFF}, {16, 0xFF}, {17, 0xFF}, {18, 0xFF}};
    // Without version 5: the byte time on a whole cycle, both transmitters
    // idle, no click to report.
    Values before5 = before6;
    before5.insert(before5.end(), {{0, 0}, {6, uint32_t(ACIA_SHIFT_IDLE)}, {7, 0}, {8, 0}, {9, 0}, {11, 0}});
    // Without version 4: the TOS's control, no byte lost, no key, the joystick
    // centred, the host's clock, output going on.
    const Values before4 = {{25, 0x96}, {26, 0}, {27, 0}, {30, 0}, {31, 0},  {32, 31}, {33, 7},
                            {34, 9},    {35, 21}, {36, 5}, {37, 44}, {38, 0}, {39, 0}};
    // Without version 3: the ACIA empty, nothing queued.
    Values before3 = before4;
    before3.insert(before3.end(), {{20, 0x02}, {21, 0}, {22, 0}, {23, 0}, {24, 0}});
    Values before2 = before3;  // no command in progress either
    before2.insert(before2.end(), {{18, 0}, {19, 0}});
    const struct {
        uint32_t version;
        size_t values;
        Values given;
        Bytes queue;  // what comes back
    } cases[] = {
        {6, 40, {}, queued},
        {5, 40, {}, queued},
        {4, 40, {}, queued},
        {3, 25, before4, queued},
        {2, 20, before3, {}},
        {1, 18, before2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        std::vector<uint32_t> held(saved.begin(), saved.begin() + long(c.values));
        held[0] = c.version;
        const std::vector<uint32_t> held5(transmitters.begin(), transmitters.begin() + 12);
        const Bytes tail = c.version >= 6   ? payload(transmitters, {})
                           : c.version == 5 ? payload(held5, {})
                                            : Bytes{};
        const Bytes file = join(payload(held, c.version >= 3 ? payload({2}, queued) : Bytes{}), tail);
        // Another machine: other keys, joystick, pause, clock, command, ACIA and queue.
        ikbd_init();
        ikbd_receive_byte(0x0E);
        g_ikbdKeysDown[2] = 4;
        g_lastJoystick = 0x04;
        g_ikbdPaused = true;
        g_ikbdClock = {1, 2, 3, 4, 5, 6, 7};
        acia_init();
        acia_write_register(0xFFFC00, 0x16, nullptr, 0);
        acia_receive_byte(0x33);
        acia_write_register(0xFFFC04, 0x77, nullptr, 0);
        acia_write_kbd_data(0xFFFC02, 0x16, nullptr, 0);
        g_schedNextIkbdPart = 77;
        g_mouseButtons = {MOUSE_RIGHT_DOWN, 0x03};
        std::memset(g_ikbdClockSetting, 0x42, sizeof g_ikbdClockSetting);
        ikbd_queue_push(0x42);
        ASSERT_TRUE(load_bytes(file));

        std::vector<uint32_t> expected = saved;
        expected[0] = 6;
        for (const auto& [at, value] : c.given) expected[at] = value;
        std::vector<uint32_t> expectedTail = transmitters;
        for (const auto& [at, value] : c.version < 5 ? before5 : c.version < 6 ? before6 : Values{})
            expectedTail[at] = value;
        EXPECT_EQ(save(), join(payload(expected, payload({uint32_t(c.queue.size())}, c.queue)), payload(expectedTail, {})));
    }
    g_ikbdHostClock = savedClock;
    acia_init();
}

// A chunk of version 5 knew the buttons only by the changes its next
// interrogation would report: a button pressed and not released since they
// were cleared is down; any other comes back up. A clock setting in progress
// had its fields set as its bytes came: the bytes still to come complete it,
// and the fields set before the save stay.
TEST_F(IkbdKeyb, AVersionFiveChunkGivesTheButtonsItsChangesTell) {
    acia_init();
    send({0x1B, 0x26, 0x12, 0x14});
    SnapshotFile w{f, 0x7FFFFFFF, false};
    ASSERT_TRUE(ikbd_save_chunk_keyb(w));
    std::fflush(f);
    const long size = std::ftell(f);
    ASSERT_EQ(size, 60 * 4) << "nothing queued: u32s only";
    std::rewind(f);
    SnapshotFile r{f, size, false};
    std::vector<uint32_t> v5;
    for (int i = 0; i < 53; ++i) v5.push_back(snap_read_u32(r));
    v5[0] = 5;
    const struct {
        uint32_t changes;
        uint8_t down;
    } cases[] = {
        {0x00, 0}, {0x04, MOUSE_LEFT_DOWN}, {0x08, 0}, {0x0C, 0}, {0x01, MOUSE_RIGHT_DOWN}, {0x03, 0},
        {0x05, MOUSE_LEFT_DOWN | MOUSE_RIGHT_DOWN}, {0x09, MOUSE_RIGHT_DOWN}, {0x06, MOUSE_LEFT_DOWN}, {0x0F, 0},
    };
    for (const auto& c : cases) {
        v5[52] = c.changes;
        g_mouseButtons = {MOUSE_LEFT_DOWN | MOUSE_RIGHT_DOWN, 0};
        ASSERT_TRUE(load(v5)) << (why ? why : "");
        EXPECT_EQ(g_mouseButtons.changes, c.changes);
        EXPECT_EQ(g_mouseButtons.down, c.down) << c.changes;
    }
    // The clock as the older build left it: year, month and day set.
    for (size_t at = 32; at < 39; ++at) v5[at] = std::vector<uint32_t>{26, 12, 14, 9, 9, 9, 5000}[at - 32];
    ASSERT_TRUE(load(v5)) << (why ? why : "");
    ASSERT_EQ(g_ikbdParamsLeft, 3);
    send({0x14, 0x43, 0x08, 0x1C});
    EXPECT_EQ(drain(), (Bytes{0xFC, 0x26, 0x12, 0x14, 0x14, 0x43, 0x08}));
    EXPECT_EQ(g_ikbdClock.cycles, 0);
}

// A chunk of version 1 knows no keys, joystick, clock or pause: it loads with
// no key down, the joystick centred, the clock from the host's and output
// going on.
TEST_F(IkbdKeyb, LoadRestoresTheModesAndEmptiesTheQueue) {
    const IkbdHostClock savedClock = g_ikbdHostClock;
    g_ikbdHostClock = fixed_host_clock<2031, 7, 9, 21, 5, 44>;
    ikbd_queue_push(0x11);
    g_lastJoystick = 0x08;
    g_ikbdKeysDown[1] = 0x40;
    g_ikbdPaused = true;
    ikbd_receive_byte(0x0E);  // a version 1 chunk has no command in progress
    const bool loaded = load(payload());
    g_ikbdHostClock = savedClock;
    ASSERT_TRUE(loaded);
    EXPECT_EQ(g_lastJoystick, 0);
    EXPECT_EQ(g_ikbdKeysDown[1], 0u);
    EXPECT_FALSE(g_ikbdPaused);
    EXPECT_EQ(g_ikbdClock.year, 31);
    EXPECT_EQ(g_ikbdClock.month, 7);
    EXPECT_EQ(g_ikbdClock.second, 44);
    EXPECT_FALSE(ikbd_queue_has_data());
    EXPECT_TRUE(g_mouseAbsolute);
    EXPECT_FALSE(g_mouseYAtTop);
    EXPECT_TRUE(g_mouseEnabled);
    EXPECT_EQ(g_mouseButtonAction, 0x33);
    EXPECT_EQ(g_mouseMaxY, 400);
    EXPECT_EQ(g_mouseMaxX, 640);
    EXPECT_EQ(g_mouseKeycodeDeltaY, 5);
    EXPECT_EQ(g_mouseKeycodeDeltaX, 6);
    EXPECT_EQ(g_mouseThresholdY, 7);
    EXPECT_EQ(g_mouseThresholdX, 8);
    EXPECT_EQ(g_mouseScaleY, 9);
    EXPECT_EQ(g_mouseScaleX, 10);
    EXPECT_EQ(g_mouseY, 123);
    EXPECT_EQ(g_mouseX, 456);
    EXPECT_TRUE(g_joystickInterrogateMode);
    EXPECT_FALSE(g_joystickEnabled);
    EXPECT_EQ(g_ikbdParamsLeft, 0);
}

TEST_F(IkbdKeyb, BadPayloadsAreRefusedAndChangeNothing) {
    const PayloadFault cases[] = {
        {"unknown mouse mode", 1, 2, "unknown mouse or joystick mode"},
        {"unknown joystick mode", 15, 0xFFFFFFFF, "unknown mouse or joystick mode"},
        {"mouse flag", 3, 7, "unknown mouse or joystick mode"},
        {"negative maximum", 6, 0xFFFFFFFF, "mouse position or maximum out of range"},
        {"position beyond 16 bits", 14, 0x10000, "mouse position or maximum out of range"},
        {"scale beyond a byte", 12, 256, "mouse parameter out of range"},
    };
    for (const PayloadFault& c : cases) {
        ikbd_init();
        ikbd_queue_push(0x42);
        std::vector<uint32_t> v = payload();
        v[size_t(c.index)] = c.value;
        // The reason goes to the snapshot's one message, not to a line of its own.
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(load(v)) << c.name;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.name;
        ASSERT_NE(why, nullptr) << c.name;
        EXPECT_STREQ(why, c.reason) << c.name;
        EXPECT_FALSE(g_mouseAbsolute) << c.name;
        EXPECT_EQ(g_mouseMaxX, 319) << c.name;
        EXPECT_EQ(g_ikbdQueueCount, 1) << c.name;
    }
    // A payload that ends early.
    std::vector<uint32_t> shortPayload = payload();
    shortPayload.resize(10);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(load(shortPayload));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(cutShort);
    EXPECT_EQ(g_mouseMaxX, 319);
}

}  // namespace
