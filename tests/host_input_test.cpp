// Host input: the key tables (SDL scancode to DirectInput code to ST scan
// code), key transitions, mouse reads and their failures, the joystick's
// scaling and thresholds, and the SDL pump's keyboard and mouse events.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "host/host_internal.h"
#include "host/sdl_backend.h"
#include "machine/machine.h"
#include "mfp/mfp.h"
#include "ui/settings.h"

namespace {

// 93 DirectInput codes of the ST's keys.
const std::set<int>& mapped_dik_codes() {
    // Filled on the first call and returned as it stands afterwards, so dinput_init runs here at
    // most once however many tests ask for the set.
    static std::set<int> codes;
    if (codes.empty()) {
        host_select_backend(&g_headlessBackend);
        const int32_t arrows = g_bArrowForJoystick;
        // With the flag at 1 the four arrow codes have no ST code, as
        // ArrowKeysFollowTheJoystickSetting shows. Forcing it before dinput_init keeps them out of
        // the set, so the count of 93 does not depend on the setting in force.
        g_bArrowForJoystick = 1;
        dinput_init();
        for (int i = 0; i < 256; ++i)
            if (g_dikToSt[i]) codes.insert(i);
        // Putting the flag back is not enough: the table keeps the arrows as they were last
        // applied, so dinput_apply_arrow_keys has to run after each change of the flag.
        g_bArrowForJoystick = arrows;
        dinput_apply_arrow_keys();
    }
    return codes;
}

TEST(HostKeys, EveryStKeyHasAHostKey) {
    const std::set<int>& wanted = mapped_dik_codes();
    EXPECT_EQ(wanted.size(), 93u);
    // The check goes one way only. Every code with an ST key must be reachable, but host keys may
    // also give codes without one, such as 0x57 for F11.
    std::set<int> reachable;
    for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc)
        if (const uint8_t dik = host_scancode_to_dik(sc)) reachable.insert(dik);
    for (const int dik : wanted) EXPECT_TRUE(reachable.count(dik)) << "no host key gives DIK 0x" << std::hex << dik;
    // These are the arrows and F11 and F12, which the wanted set lacks because they have no ST
    // code there; they need a host key all the same.
    for (const int dik : {0xC8, 0xD0, 0xCB, 0xCD, 0x57, 0x58}) EXPECT_TRUE(reachable.count(dik)) << std::hex << dik;
}

TEST(HostKeys, ScancodesTranslateByPosition) {
    // dik is the code expected for the scancode and st what the table holds for that code, 0 where
    // the ST has no such key. Several host keys may share a value: both control keys end at ST
    // code 0x1D, though their codes 0x1D and 0x9D differ, while BACKSLASH and NONUSHASH already
    // share code 0x2B.
    struct Case {
        SDL_Scancode sc;
        int dik;
        int st;
    } cases[] = {
        {SDL_SCANCODE_A, 0x1E, 0x1E},         {SDL_SCANCODE_ESCAPE, 0x01, 0x01},    {SDL_SCANCODE_0, 0x0B, 0x0B},
        {SDL_SCANCODE_F10, 0x44, 0x44},       {SDL_SCANCODE_F11, 0x57, 0},          {SDL_SCANCODE_F12, 0x58, 0},
        {SDL_SCANCODE_LCTRL, 0x1D, 0x1D},     {SDL_SCANCODE_RCTRL, 0x9D, 0x1D},     {SDL_SCANCODE_LALT, 0x38, 0x38},
        {SDL_SCANCODE_RALT, 0xB8, 0},         {SDL_SCANCODE_KP_PERIOD, 0x53, 0x71}, {SDL_SCANCODE_KP_ENTER, 0x9C, 0x72},
        {SDL_SCANCODE_NONUSBACKSLASH, 0x56, 0x60},
        {SDL_SCANCODE_HOME, 0xC7, 0x48},      {SDL_SCANCODE_DELETE, 0xD3, 0x4B},    {SDL_SCANCODE_END, 0xCF, 0x50},
        {SDL_SCANCODE_PAGEDOWN, 0xD1, 0x4D},  {SDL_SCANCODE_INSERT, 0xD2, 0x52},    {SDL_SCANCODE_PAGEUP, 0xC9, 0x53},
        {SDL_SCANCODE_SCROLLLOCK, 0x46, 0x61}, {SDL_SCANCODE_PRINTSCREEN, 0xB7, 0x62}, {SDL_SCANCODE_KP_DIVIDE, 0xB5, 0x65},
        {SDL_SCANCODE_KP_MULTIPLY, 0x37, 0x66}, {SDL_SCANCODE_KP_0, 0x52, 0x70},    {SDL_SCANCODE_KP_7, 0x47, 0x67},
        {SDL_SCANCODE_NONUSHASH, 0x2B, 0x2B}, {SDL_SCANCODE_BACKSLASH, 0x2B, 0x2B}, {SDL_SCANCODE_UNKNOWN, 0, 0},
    };
    // Called for its side effect, not its result: the first call runs dinput_init, and the table
    // lookups below need that when this test runs alone.
    mapped_dik_codes();
    for (const Case& c : cases) {
        EXPECT_EQ(host_scancode_to_dik(c.sc), c.dik) << SDL_GetScancodeName(c.sc);
        EXPECT_EQ(g_dikToSt[c.dik], uint32_t(c.st)) << SDL_GetScancodeName(c.sc);
    }
    // The valid scancodes run from 0 to SDL_NUM_SCANCODES - 1. One step outside at either end must
    // give 0, the value for no key, rather than an index past the table.
    EXPECT_EQ(host_scancode_to_dik(-1), 0);
    EXPECT_EQ(host_scancode_to_dik(SDL_NUM_SCANCODES), 0);
}

TEST(HostKeys, ArrowKeysFollowTheJoystickSetting) {
    mapped_dik_codes();
    const int32_t saved = g_bArrowForJoystick;
    // At 0 the arrows are the ST's own cursor keys. At 1 they belong to the joystick and their
    // entries become 0, so that a press does not reach the ST as a key as well.
    g_bArrowForJoystick = 0;
    dinput_apply_arrow_keys();
    EXPECT_EQ(g_dikToSt[host_scancode_to_dik(SDL_SCANCODE_UP)], 0x48u);
    EXPECT_EQ(g_dikToSt[host_scancode_to_dik(SDL_SCANCODE_DOWN)], 0x50u);
    EXPECT_EQ(g_dikToSt[host_scancode_to_dik(SDL_SCANCODE_LEFT)], 0x4Bu);
    EXPECT_EQ(g_dikToSt[host_scancode_to_dik(SDL_SCANCODE_RIGHT)], 0x4Du);
    g_bArrowForJoystick = 1;
    dinput_apply_arrow_keys();
    for (const SDL_Scancode sc : {SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT})
        EXPECT_EQ(g_dikToSt[host_scancode_to_dik(sc)], 0u);
    g_bArrowForJoystick = saved;
    dinput_apply_arrow_keys();
}

TEST(HostKeys, PagesGetVirtualKeyCodes) {
    // Looked up by SDL keycode, not by scancode, so the result follows the keyboard layout.
    // Letters come out as capitals: SDLK_m is the character 'm' and gives 'M'. Keypad digits keep
    // codes of their own (KP_3 gives 0x63, not '3'), while keypad Enter gives 0x0D.
    struct Case {
        SDL_Keycode key;
        int vk;
    } cases[] = {
        {SDLK_F5, 0x74}, {SDLK_F8, 0x77}, {SDLK_t, 'T'},       {SDLK_m, 'M'},       {SDLK_TAB, 0x09},
        {SDLK_DOWN, 0x28}, {SDLK_UP, 0x26}, {SDLK_PAGEDOWN, 0x22}, {SDLK_HOME, 0x24}, {SDLK_BACKSPACE, 0x08},
        {SDLK_DELETE, 0x2E}, {SDLK_7, '7'}, {SDLK_KP_3, 0x63}, {SDLK_f, 'F'},       {SDLK_KP_ENTER, 0x0D},
        {SDLK_UNKNOWN, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(host_keycode_to_vk(c.key), c.vk) << SDL_GetKeyName(c.key);
}

// A backend whose raw reads the test scripts.
struct FakeInput {
    // Returned by fake_open: 0 lets dinput_init succeed, while another value makes it fail and
    // show a message box.
    int openError = 0;
    bool keyboardFails = false;
    // Indexed by DirectInput code; the tests write 0x80 for a key that is down and 0 for one that
    // is up.
    uint8_t keys[256] = {};
    std::vector<uint8_t> order;  // the order the next read reports
    bool mouseFails = false;
    int32_t dx = 0, dy = 0;
    uint8_t left = 0, right = 0;
    bool joystick = true;
    // Already on the scale of -1000 to 1000 that host_scale_axis produces, so the thresholds can
    // be tested without raw axis values.
    int32_t jx = 0, jy = 0;
    uint8_t fire = 0;
    // Each value passed to set_input_capture, oldest first. Tests read acquiring and releasing off
    // the end of this list.
    std::vector<bool> captures;
    std::vector<std::string> boxes;
} g_in;

int fake_open() { return g_in.openError; }
void fake_capture(bool on) { g_in.captures.push_back(on); }
bool fake_keyboard(uint8_t state[256], KeyOrder* order) {
    // Returns before touching state or order, so a failed read hands over nothing and leaves the
    // scripted order in place.
    if (g_in.keyboardFails) return false;
    for (int i = 0; i < 256; ++i) state[i] = g_in.keys[i];
    order->count = int(g_in.order.size());
    for (size_t i = 0; i < g_in.order.size(); ++i) order->codes[i] = g_in.order[i];
    // The order serves one read. A test that polls again without setting a new one reports an
    // empty order, while the key states stay as they were.
    g_in.order.clear();
    return true;
}
bool fake_mouse(int32_t* dx, int32_t* dy, uint8_t* l, uint8_t* r) {
    // The four outputs are left unwritten on failure, so the zeros a test then sees in MousePoll
    // come from dinput_poll_mouse.
    if (g_in.mouseFails) return false;
    *dx = g_in.dx;
    *dy = g_in.dy;
    *l = g_in.left;
    *r = g_in.right;
    return true;
}
bool fake_joystick_open() { return g_in.joystick; }
bool fake_joystick(int32_t* x, int32_t* y, uint8_t* f) {
    *x = g_in.jx;
    *y = g_in.jy;
    *f = g_in.fire;
    return true;
}
int fake_box(const char* caption, const char* text, int) {
    // Caption and text are joined by a bar so that one comparison covers both; IDOK is returned at
    // once, so no test waits for a user.
    g_in.boxes.push_back(std::string(caption) + "|" + text);
    return IDOK;
}

HostBackend make_backend() {
    // Starting from a copy of the headless backend keeps its hooks for everything not replaced
    // below, such as video and sound.
    HostBackend b = g_headlessBackend;
    b.name = "fake-input";
    b.message_box = fake_box;
    b.input_open = fake_open;
    b.set_input_capture = fake_capture;
    b.read_keyboard = fake_keyboard;
    b.read_mouse = fake_mouse;
    b.joystick_open = fake_joystick_open;
    b.read_joystick = fake_joystick;
    return b;
}
const HostBackend g_fakeInput = make_backend();

// Gives each test a fresh script and an initialised input layer on the fake backend. Cases that
// need another script during dinput_init, such as a failed open or no joystick, use plain TEST and
// do these steps themselves.
class HostInput : public ::testing::Test {
protected:
    void SetUp() override {
        g_in = FakeInput{};
        savedJoystick_ = g_bUseJoystick;
        host_select_backend(&g_fakeInput);
        ASSERT_TRUE(dinput_init());
    }
    void TearDown() override {
        // The shutdown comes before the switch of backend, so that it acts on the backend the
        // input was opened with.
        dinput_shutdown();
        host_select_backend(&g_headlessBackend);
        g_bUseJoystick = savedJoystick_;
    }
    int32_t savedJoystick_ = 0;
};

TEST_F(HostInput, PressAndReleaseAreSeenOnceAndNeverTogether) {
    dinput_acquire();
    g_in.keys[0x39] = 0x80;
    dinput_poll_keyboard();
    EXPECT_EQ(dinput_key_down(0x39), 1);
    EXPECT_EQ(dinput_key_pressed(0x39), 1);
    EXPECT_EQ(dinput_key_released(0x39), 0);
    // The key is still held. A press is a difference between two successive scans, so this second
    // scan makes both states equal and the press disappears while the key stays down.
    dinput_poll_keyboard();
    EXPECT_EQ(dinput_key_pressed(0x39), 0) << "reported once";
    g_in.keys[0x39] = 0;
    dinput_poll_keyboard();
    EXPECT_EQ(dinput_key_released(0x39), 1);
    EXPECT_EQ(dinput_key_pressed(0x39), 0);
    EXPECT_EQ(dinput_key_down(0x39 + 0x100), 0) << "codes are bounded to the table";
}

TEST_F(HostInput, AcquiringClearsTheStatesSoAHeldKeyIsPressedAtTheFirstScan) {
    g_in.keys[0x1E] = 0x80;
    // The second poll uses up the press, so both the current and the previous state hold the key.
    // Only then does the later press prove that dinput_acquire cleared them.
    dinput_poll_keyboard();
    dinput_poll_keyboard();
    EXPECT_EQ(dinput_key_pressed(0x1E), 0);
    dinput_acquire();
    EXPECT_TRUE(g_inputAcquired);
    EXPECT_EQ(dinput_key_down(0x1E), 0);
    dinput_poll_keyboard();
    EXPECT_EQ(dinput_key_pressed(0x1E), 1);
    dinput_unacquire();
    EXPECT_FALSE(g_inputAcquired);
    // Counted from the end, so captures requested earlier do not matter: the last two must be the
    // true of dinput_acquire and the false of dinput_unacquire.
    ASSERT_GE(g_in.captures.size(), 2u);
    EXPECT_TRUE(g_in.captures[g_in.captures.size() - 2]);
    EXPECT_FALSE(g_in.captures.back());
}

// The changes of one poll in the host's order; what it names twice or without
// a change counts once or not at all, and what it leaves out follows by code.
TEST_F(HostInput, KeyChangesFollowTheOrderTheHostReports) {
    dinput_acquire();
    const auto changes = [] { return std::vector<uint8_t>(g_keyChanges, g_keyChanges + g_keyChangeCount); };
    using Codes = std::vector<uint8_t>;
    g_in.keys[0x2A] = g_in.keys[0x1E] = 0x80;
    // 0x2A before 0x1E is the reverse of code order, so a list merely sorted by code would fail
    // here.
    g_in.order = {0x2A, 0x1E};
    dinput_poll_keyboard();
    EXPECT_EQ(changes(), (Codes{0x2A, 0x1E}));
    dinput_poll_keyboard();
    EXPECT_EQ(changes(), Codes{}) << "nothing changed";
    g_in.keys[0x2A] = g_in.keys[0x1E] = 0;
    g_in.keys[0x50] = g_in.keys[0x10] = 0x80;
    // 0x39 did not change and is dropped; 0x1E is named twice and kept once; 0x50 follows. The
    // changes left out, the press of 0x10 and the release of 0x2A, are added in ascending order,
    // which gives 1E, 50, 10, 2A.
    g_in.order = {0x39, 0x1E, 0x1E, 0x50};
    dinput_poll_keyboard();
    EXPECT_EQ(changes(), (Codes{0x1E, 0x50, 0x10, 0x2A}));
    // A failed read changes nothing.
    g_in.keys[0x50] = 0;
    // The script holds a real change and names it, but the read fails. The list must come out
    // empty, not repeat the four changes of the poll before.
    g_in.order = {0x50};
    g_in.keyboardFails = true;
    dinput_poll_keyboard();
    EXPECT_EQ(changes(), Codes{});
}

TEST_F(HostInput, AFailedKeyboardReadKeepsTheLastStateAndReacquires) {
    dinput_acquire();
    g_in.keys[0x10] = 0x80;
    dinput_poll_keyboard();
    g_in.keyboardFails = true;
    // Counted just before the failing poll, so that exactly one new capture request can be put
    // down to it.
    const size_t captures = g_in.captures.size();
    dinput_poll_keyboard();
    EXPECT_EQ(dinput_key_down(0x10), 1);
    EXPECT_EQ(dinput_key_pressed(0x10), 0) << "no transition appears";
    ASSERT_EQ(g_in.captures.size(), captures + 1);
    EXPECT_TRUE(g_in.captures.back());
}

TEST_F(HostInput, MouseReadsReportMovementAndButtonChanges) {
    MousePoll m;
    g_in.dx = 5;
    g_in.dy = -3;
    g_in.left = 1;
    dinput_poll_mouse(&m);
    EXPECT_EQ(m.dx, 5);
    EXPECT_EQ(m.dy, -3);
    EXPECT_EQ(m.left, 1);
    EXPECT_EQ(m.leftChanged, 1);
    EXPECT_EQ(m.rightChanged, 0);
    // A failed read reports nothing at all.
    g_in.mouseFails = true;
    // The buttons move while reads fail. The left button then reads 0 although the last good read
    // had 1, and still no change is flagged, since the poll has nothing to compare.
    g_in.left = 0;
    g_in.right = 1;
    dinput_poll_mouse(&m);
    EXPECT_EQ(m.dx, 0);
    EXPECT_EQ(m.dy, 0);
    EXPECT_EQ(m.left, 0);
    EXPECT_EQ(m.leftChanged, 0);
    // The next good read compares with the read before the failure.
    g_in.mouseFails = false;
    g_in.dx = g_in.dy = 0;
    // The last good read had left 1 and right 0; now they are 0 and 1, so both count as changed.
    // Had the failed poll's zeros been remembered, the release of the left button would be lost.
    dinput_poll_mouse(&m);
    EXPECT_EQ(m.left, 0);
    EXPECT_EQ(m.leftChanged, 1);
    EXPECT_EQ(m.right, 1);
    EXPECT_EQ(m.rightChanged, 1);
}

TEST_F(HostInput, JoystickDirectionsNeedMoreThanHalfTheRange) {
    g_bUseJoystick = 1;
    ASSERT_TRUE(g_joystickPresent);
    // The limit is strict: 500 is still centred and 501 counts. Negative y sets 0x01, positive y
    // 0x02, negative x 0x04, positive x 0x08 and fire 0x80, so 1000, -1000 with fire gives 0x08 +
    // 0x01 + 0x80 = 0x89.
    struct Case {
        int32_t x, y;
        uint8_t fire, bits;
    } cases[] = {
        {0, 0, 0, 0x00},    {500, 0, 0, 0x00},   {501, 0, 0, 0x08},   {-501, 0, 0, 0x04}, {0, 501, 0, 0x02},
        {0, -501, 0, 0x01}, {0, -500, 0, 0x00},  {1000, -1000, 1, 0x89}, {-1000, 1000, 1, 0x86},
    };
    for (const Case& c : cases) {
        g_in.jx = c.x;
        g_in.jy = c.y;
        g_in.fire = c.fire;
        dinput_poll_joystick();
        EXPECT_EQ(g_joystickBits, c.bits) << c.x << "," << c.y;
        EXPECT_EQ(dinput_joystick_bits(), c.bits);
    }
    // The script still holds the last case, a full diagonal with fire, so the zero bits can only
    // come from the setting being off.
    g_bUseJoystick = 0;
    dinput_poll_joystick();
    EXPECT_EQ(g_joystickBits, 0);
    EXPECT_EQ(dinput_joystick_bits(), 0);
}

TEST(HostInputScale, AxesAreScaledToAThousandEachWay) {
    // The values near the middle matter to the direction test: 16384 scales to 500 and stays
    // centred, while 16417 * 1000 / 32767 is about 501.02 and gives 501, the smallest value that
    // counts as a direction. The two ends, 32767 and -32768, differ in size but both reach a full
    // 1000.
    struct Case {
        int32_t raw, scaled;
    } cases[] = {{0, 0}, {32767, 1000}, {-32768, -1000}, {16384, 500}, {16417, 501}, {-16417, -501}, {-32767, -1000}};
    for (const Case& c : cases) EXPECT_EQ(host_scale_axis(c.raw), c.scaled) << c.raw;
}

TEST(HostInputSetUp, AFailedSetUpShowsTheInputError) {
    g_in = FakeInput{};
    // Set before dinput_init, which opens the keyboard through fake_open. This is why the test
    // cannot use the fixture, whose set-up asserts success.
    g_in.openError = 201;
    host_select_backend(&g_fakeInput);
    EXPECT_FALSE(dinput_init());
    ASSERT_EQ(g_in.boxes.size(), 1u);
    EXPECT_EQ(g_in.boxes[0], "Input Error|Unable to open the keyboard.");
    dinput_shutdown();
    host_select_backend(&g_headlessBackend);
}

TEST(HostInputSetUp, WithoutAJoystickItsBitsStayZero) {
    g_in = FakeInput{};
    g_in.joystick = false;
    // A full deflection that would set bit 0x08 if it were read. With the setting also switched on
    // below, only the missing joystick can keep the bits at zero.
    g_in.jx = 1000;
    host_select_backend(&g_fakeInput);
    ASSERT_TRUE(dinput_init());
    const int32_t saved = g_bUseJoystick;
    g_bUseJoystick = 1;
    EXPECT_FALSE(g_joystickPresent);
    dinput_poll_joystick();
    EXPECT_EQ(dinput_joystick_bits(), 0);
    g_bUseJoystick = saved;
    dinput_shutdown();
    host_select_backend(&g_headlessBackend);
}

// The SDL pump turns key and mouse events into DirectInput states.
class HostInputSdl : public ::testing::Test {
protected:
    void SetUp() override {
        // The last argument 0 keeps a driver that the environment already names.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        if (!host_sdl_available()) GTEST_SKIP() << "no SDL video";
        host_select_backend(&g_sdlBackend);
        // No run and no pages: the pump takes every event at once.
        state_ = g_emulationState;
        machine_set_state(STATE_OFF);
        win_create_main_window();
        ASSERT_TRUE(dinput_init());
        // A pump returns true when it met a close or a quit. Pumping until it returns false keeps
        // such events, and input left by an earlier test, out of this one.
        while (win_pump_messages()) {
        }
    }
    void TearDown() override {
        // Google Test runs TearDown even after a skip in SetUp. Nothing was selected or
        // initialised then, and state_ does not hold the machine's state.
        if (IsSkipped()) return;
        machine_set_state(state_);
        dinput_shutdown();
        host_select_backend(&g_headlessBackend);
    }
    int32_t state_ = STATE_OFF;
    // This helper and the three below only push to SDL's queue. Nothing reaches the input layer
    // until win_pump_messages runs, so tests pump before they poll.
    static void key(SDL_Scancode sc, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
        SDL_PushEvent(&e);
    }
    static void motion(int dx, int dy) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.xrel = dx;
        e.motion.yrel = dy;
        SDL_PushEvent(&e);
    }
    static void button(Uint8 which, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = which;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
    }
    static void window_event(Uint8 event) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = event;
        SDL_PushEvent(&e);
    }
};

TEST_F(HostInputSdl, KeyEventsBecomeDirectInputStates) {
    dinput_acquire();
    key(SDL_SCANCODE_F12, true);
    key(SDL_SCANCODE_RSHIFT, true);
    EXPECT_FALSE(win_pump_messages());
    dinput_poll_keyboard();
    EXPECT_EQ(dinput_key_down(0x58), 1);
    EXPECT_EQ(dinput_key_down(0x36), 1);
    EXPECT_EQ(dinput_key_pressed(0x58), 1);
    // Two host keys on one code: the code is down while either is.
    key(SDL_SCANCODE_BACKSLASH, true);
    key(SDL_SCANCODE_NONUSHASH, true);
    // Both keys give code 0x2B and NONUSHASH is still held, so this release must not clear the
    // code. It goes up only with the second key's release below.
    key(SDL_SCANCODE_BACKSLASH, false);
    key(SDL_SCANCODE_F12, false);
    win_pump_messages();
    dinput_poll_keyboard();
    EXPECT_EQ(dinput_key_down(0x2B), 1);
    EXPECT_EQ(dinput_key_released(0x58), 1);
    key(SDL_SCANCODE_NONUSHASH, false);
    key(SDL_SCANCODE_RSHIFT, false);
    win_pump_messages();
    dinput_poll_keyboard();
    EXPECT_EQ(dinput_key_down(0x2B), 0);
    dinput_unacquire();
}

TEST_F(HostInputSdl, MouseMovementIsSummedWhileCapturedOnly) {
    MousePoll m;
    motion(40, 40);  // before the capture: the menu's pointer, not the ST's mouse
    win_pump_messages();
    dinput_acquire();
    dinput_poll_mouse(&m);
    EXPECT_EQ(m.dx, 0);
    EXPECT_EQ(m.dy, 0);
    // The two movements arrive in one pump and are read as one sum: 3 + 4 = 7 and -2 - 1 = -3.
    motion(3, -2);
    motion(4, -1);
    button(SDL_BUTTON_RIGHT, true);
    win_pump_messages();
    dinput_poll_mouse(&m);
    EXPECT_EQ(m.dx, 7);
    EXPECT_EQ(m.dy, -3);
    EXPECT_EQ(m.right, 1);
    EXPECT_EQ(m.rightChanged, 1);
    EXPECT_EQ(m.left, 0);
    // Reading takes the movement and the change flag away, but the button's state remains until
    // its release arrives.
    dinput_poll_mouse(&m);
    EXPECT_EQ(m.dx, 0) << "each movement is reported once";
    EXPECT_EQ(m.rightChanged, 0);
    button(SDL_BUTTON_RIGHT, false);
    win_pump_messages();
    dinput_poll_mouse(&m);
    EXPECT_EQ(m.right, 0);
    EXPECT_EQ(m.rightChanged, 1);
    dinput_unacquire();
}

// Button changes wait for the reads in a bounded queue: a flood of clicks
// while nothing reads the mouse keeps its newest changes, loses no movement,
// and ends with the buttons as the host has them; clicks after it come through
// whole. Changes from before the capture are no run's.
TEST_F(HostInputSdl, ButtonChangesWaitInABoundedQueue) {
    MousePoll m;
    button(SDL_BUTTON_LEFT, true);  // the menu's click
    win_pump_messages();
    dinput_acquire();
    dinput_poll_mouse(&m);
    EXPECT_EQ(m.left, 1) << "held as the run starts";
    button(SDL_BUTTON_LEFT, false);
    win_pump_messages();
    dinput_poll_mouse(&m);
    EXPECT_EQ(m.leftChanged, 1);
    // 1000 clicks make 2000 button changes, far more than the 64 the test allows the queue to
    // hold.
    constexpr int CLICKS = 1000;
    for (int i = 0; i < CLICKS; ++i) {
        motion(1, 0);
        button(SDL_BUTTON_LEFT, true);
        button(SDL_BUTTON_LEFT, false);
        if (i % 100 == 99) win_pump_messages();  // within SDL's own queue
    }
    // Movement after the last click has no button change behind it to carry it, yet it must be
    // counted too: 1000 + 5 in all.
    motion(5, 0);
    win_pump_messages();
    int reads = 0, changes = 0, moved = 0;
    // A read hands over at most one change of a button, so the queue takes many reads to empty.
    // The first read with neither a change nor movement ends the loop; the limit of 4000 ends it
    // if that never comes.
    for (; reads < 4 * CLICKS; ++reads) {
        dinput_poll_mouse(&m);
        moved += m.dx;
        if (!m.leftChanged && m.dx == 0) break;
        changes += m.leftChanged;
    }
    EXPECT_LE(changes, 64) << "the queue is bounded";
    EXPECT_GE(changes, 32) << "and keeps the newest changes";
    EXPECT_EQ(m.left, 0) << "ending as the host has it";
    EXPECT_EQ(moved, CLICKS + 5) << "every movement reported";
    button(SDL_BUTTON_LEFT, true);
    button(SDL_BUTTON_LEFT, false);
    win_pump_messages();
    // Press and release came in one pump but take two reads, so a quick click is not swallowed.
    dinput_poll_mouse(&m);
    EXPECT_EQ(m.left, 1);
    EXPECT_EQ(m.leftChanged, 1);
    dinput_poll_mouse(&m);
    EXPECT_EQ(m.left, 0);
    EXPECT_EQ(m.leftChanged, 1);
    dinput_unacquire();
}

// A click still waiting for the reads when a run stops is no next run's: the
// run that follows starts from the buttons as they are, and the ST gets
// neither its press nor its release, nor the movement before it. A press
// waiting with the button still held reaches it once, as the button's state.
TEST_F(HostInputSdl, AClickQueuedWhenARunStopsIsNotReplayedIntoTheNext) {
    const int32_t state = g_emulationState;
    // Set directly, so that the first machine_set_state below is a real change from STATE_UI to
    // STATE_RUNNING.
    g_emulationState = STATE_UI;
    ikbd_init();
    // Runs one input scan and empties the keyboard processor's queue, returning exactly the bytes
    // the ST would receive for it.
    const auto scan = [] {
        ikbd_scan_input();
        std::vector<uint8_t> out;
        while (ikbd_queue_has_data()) out.push_back(ikbd_queue_pop());
        return out;
    };
    using Bytes = std::vector<uint8_t>;
    machine_set_state(STATE_RUNNING);
    EXPECT_EQ(scan(), Bytes{});
    motion(3, 0);
    button(SDL_BUTTON_LEFT, true);
    button(SDL_BUTTON_LEFT, false);
    button(SDL_BUTTON_RIGHT, true);
    button(SDL_BUTTON_RIGHT, false);
    win_pump_messages();
    machine_set_state(STATE_UI);  // stopped before a scan took them
    machine_set_state(STATE_RUNNING);
    EXPECT_EQ(scan(), Bytes{}) << "no click replayed";
    EXPECT_EQ(scan(), Bytes{});

    button(SDL_BUTTON_LEFT, true);
    button(SDL_BUTTON_LEFT, false);
    button(SDL_BUTTON_LEFT, true);
    win_pump_messages();
    machine_set_state(STATE_UI);
    machine_set_state(STATE_RUNNING);
    // An ST relative mouse packet is 0xF8 plus the button bits, then the x and y movement. The
    // left button is 0x02, hence 0xFA; the release further down gives plain 0xF8.
    EXPECT_EQ(scan(), (Bytes{0xFA, 0x00, 0x00})) << "held: one press";
    EXPECT_EQ(scan(), Bytes{});
    button(SDL_BUTTON_LEFT, false);
    win_pump_messages();
    EXPECT_EQ(scan(), (Bytes{0xF8, 0x00, 0x00}));
    machine_set_state(STATE_UI);
    g_emulationState = state;
}

// The running machine takes the pointer only: never the keyboard (Alt+Tab and
// the window manager's keys stay the user's), and not while another window has
// the focus.
TEST_F(HostInputSdl, TheCaptureLeavesTheKeyboardAndFollowsTheFocus) {
    dinput_acquire();
    ASSERT_NE(sdlhost::window, nullptr);
    EXPECT_FALSE(SDL_GetWindowKeyboardGrab(sdlhost::window));
    // Taking or freeing the pointer drops the movement queued so far: each
    // focus change is pumped before the next movement.
    const auto focus = [](Uint8 event) {
        window_event(event);
        win_pump_messages();
    };
    MousePoll m;
    focus(SDL_WINDOWEVENT_FOCUS_LOST);
    motion(5, 5);  // over another program's window
    win_pump_messages();
    dinput_poll_mouse(&m);
    EXPECT_EQ(m.dx, 0);
    focus(SDL_WINDOWEVENT_FOCUS_GAINED);
    motion(2, 1);
    win_pump_messages();
    dinput_poll_mouse(&m);
    // 2 and not 7: movement made without the focus is dropped for good, not held back until the
    // focus returns.
    EXPECT_EQ(m.dx, 2);
    EXPECT_EQ(m.dy, 1);
    dinput_unacquire();
}

// The close box and the window manager's close end the loop while the machine runs.
TEST_F(HostInputSdl, TheWindowClosesWhileTheMachineRuns) {
    const int32_t state = g_emulationState;
    // Only the state variable is changed, and no machine is started: the pump has to see
    // STATE_RUNNING when the close arrives.
    g_emulationState = STATE_RUNNING;
    dinput_acquire();
    window_event(SDL_WINDOWEVENT_CLOSE);
    EXPECT_TRUE(win_pump_messages());
    dinput_unacquire();
    g_emulationState = state;
}

TEST_F(HostInputSdl, AClosedWindowEndsTheLoop) {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    EXPECT_TRUE(win_pump_messages());
    // The quit is used up by the pump that reports it, so the next pump returns false again.
    EXPECT_FALSE(win_pump_messages());
}

}  // namespace

// A set-up step names only its own failure: a reason noted by an earlier step
// (a sound device that failed, a vsync switch) is not shown with the next one.
TEST_F(HostInputSdl, ASetUpStepShowsNoOlderReason) {
    AdapterRecord records[4];
    for (int step = 0; step < 2; ++step) {
        SDL_SetError("an earlier failure");
        // Noted anew for each step, so each has an older reason of its own to clear; the assertion
        // below makes sure there is one before the step runs.
        sdlhost::note_error("SDL audio");
        ASSERT_STRNE(sdlhost::error_detail(), "");
        if (step == 0) EXPECT_GT(sdlhost::video_enumerate(records, 4, false), 0);
        else EXPECT_EQ(sdlhost::input_open(), 0);
        EXPECT_STREQ(sdlhost::error_detail(), "") << step;
    }
}
