// The menu shell: page switching, the top bar's buttons and hover rule, Run
// and Quit with their questions, and the quit that ends the main loop.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "cpu68k/cpu.h"
#include "debugger/debugger.h"
#include "floppy/disk_drive.h"
#include "floppy/disk_save.h"
#include "floppy_test_support.h"
#include "headless_boot.h"
#include "host/host_internal.h"
#include "host/sdl_backend.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/rom.h"
#include "machine/startup.h"
#include "mfp/mfp.h"
#include "scope_restore.h"
#include "sdl_window_scope.h"
#include "ui/settings.h"

// Last: the X server's reports come with Xlib's macros (None, Bool, ...).
#include <SDL_syswm.h>

namespace {

struct Recorder {
    std::vector<std::string> events;
    std::vector<std::string> boxes;
    int answer = IDYES;
    bool cursorVisible = true;
} g_rec;

int fake_box(const char* caption, const char* text, int flags) {
    g_rec.boxes.push_back(std::string(caption) + "|" + text + ((flags & MB_YESNO) ? "|yesno" : "|ok"));
    return (flags & MB_YESNO) ? g_rec.answer : IDOK;
}
void fake_cursor(bool visible) { g_rec.cursorVisible = visible; }

HostBackend make_backend() {
    HostBackend b = g_headlessBackend;
    b.name = "fake-window";
    b.message_box = fake_box;
    b.set_cursor_visible = fake_cursor;
    return b;
}
const HostBackend g_fakeWindow = make_backend();

template <int PAGE>
struct PageProbe {
    static void create() { g_rec.events.push_back("create " + std::to_string(PAGE)); }
    static void destroy() { g_rec.events.push_back("destroy " + std::to_string(PAGE)); }
    static constexpr PageHooks hooks{create, nullptr, nullptr, destroy};
};

// The centre of a top-bar button.
int cx(int i) { return (topbar_button_rect(i).left + topbar_button_rect(i).right) / 2; }
int cy(int i) { return (topbar_button_rect(i).top + topbar_button_rect(i).bottom) / 2; }

void click(int i) {
    topbar_mouse_move(cx(i), cy(i));
    topbar_mouse_down(cx(i), cy(i));
    topbar_mouse_up(cx(i), cy(i));
}

class HostWindow : public ::testing::Test {
protected:
    void SetUp() override {
        g_rec = Recorder{};
        saved_ = {g_debugEnabled, g_tosLoaded, g_bConfirmQuit, g_lastPage, g_emulationState};
        host_select_backend(&g_fakeWindow);
        win_register_page(0, &PageProbe<0>::hooks);
        win_register_page(1, &PageProbe<1>::hooks);
        win_register_page(2, &PageProbe<2>::hooks);
        win_register_page(3, &PageProbe<3>::hooks);
        win_show_page(-1);
        while (win_pump_messages()) {
        }
        g_rec.events.clear();
        g_debugEnabled = 0;
    }
    void TearDown() override {
        win_show_page(-1);
        machine_set_state(saved_.state);
        for (int p = 0; p < 4; ++p) win_register_page(p, nullptr);
        while (win_pump_messages()) {
        }
        host_select_backend(&g_headlessBackend);
        g_debugEnabled = saved_.debug;
        g_tosLoaded = saved_.tos;
        g_bConfirmQuit = saved_.confirm;
        g_lastPage = saved_.lastPage;
    }
    struct Saved {
        uint8_t debug, tos;
        int32_t confirm, lastPage, state;
    } saved_{};
};

TEST(HostTopBar, ButtonsSitWhereTheDialogUnitsPutThem) {
    struct Case {
        int index;
        TopBarRect r;
    } cases[] = {
        {0, {188, 16, 255, 44}}, {1, {278, 16, 411, 41}}, {2, {431, 16, 528, 44}},
        {3, {551, 16, 642, 41}}, {4, {662, 16, 711, 41}}, {5, {734, 16, 785, 44}},
    };
    for (const Case& c : cases) {
        const TopBarRect r = topbar_button_rect(c.index);
        EXPECT_EQ(r.left, c.r.left) << c.index;
        EXPECT_EQ(r.top, c.r.top) << c.index;
        EXPECT_EQ(r.right, c.r.right) << c.index;
        EXPECT_EQ(r.bottom, c.r.bottom) << c.index;
        EXPECT_LE(r.bottom, TOPBAR_HEIGHT);
    }
}

TEST_F(HostWindow, ShowingAPageBuildsItOnceAndSwapsOnlyThePage) {
    win_show_page(1);
    EXPECT_TRUE(g_topBarExists);
    EXPECT_TRUE(g_pageExists);
    EXPECT_TRUE(g_rec.cursorVisible);
    win_show_page(1);  // its own button: nothing is rebuilt
    click(2);
    EXPECT_EQ(g_shownPage, 2);
    EXPECT_EQ(g_lastPage, 2);
    EXPECT_TRUE(g_topBarExists);
    const std::vector<std::string> expected = {"create 1", "destroy 1", "create 2"};
    EXPECT_EQ(g_rec.events, expected);
    EXPECT_TRUE(topbar_button_highlighted(2)) << "the page's button and the hover";
    EXPECT_FALSE(topbar_button_highlighted(1));
    win_show_page(-1);
    EXPECT_FALSE(g_topBarExists);
    EXPECT_FALSE(g_pageExists);
    EXPECT_FALSE(g_rec.cursorVisible);
    EXPECT_EQ(g_rec.events.back(), "destroy 2");
}

TEST_F(HostWindow, TheDebugButtonExistsOnlyWithTheDebugSwitch) {
    win_show_page(1);
    EXPECT_FALSE(topbar_button_visible(0));
    click(0);
    EXPECT_EQ(g_topBarHover, -1);
    EXPECT_EQ(g_shownPage, 1);
    EXPECT_FALSE(topbar_button_highlighted(0));
    g_debugEnabled = 1;
    EXPECT_TRUE(topbar_button_visible(0));
    click(0);
    EXPECT_EQ(g_shownPage, 0);
    EXPECT_EQ(g_lastPage, 0);
}

TEST_F(HostWindow, HoverFollowsTheMouseOverTheBar) {
    win_show_page(1);
    topbar_mouse_move(cx(3), cy(3));
    EXPECT_EQ(g_topBarHover, 3);
    EXPECT_TRUE(topbar_button_highlighted(3));
    EXPECT_TRUE(topbar_button_highlighted(1)) << "the shown page stays lit";
    topbar_mouse_move(topbar_button_rect(3).right, cy(3));  // right edge is outside
    EXPECT_EQ(g_topBarHover, -1);
    topbar_mouse_move(5, 5);
    EXPECT_EQ(g_topBarHover, -1);
    topbar_mouse_up(5, 5);
    EXPECT_EQ(g_shownPage, 1);
}

TEST_F(HostWindow, RunRefusesWithoutATosImage) {
    machine_set_state(STATE_UI);
    win_show_page(1);
    g_tosLoaded = 0;
    click(4);
    ASSERT_EQ(g_rec.boxes.size(), 1u);
    EXPECT_EQ(g_rec.boxes[0],
              "Can't run...|Unable to run, no TOS ROM selected!\nPlease select a TOS ROM in the options.|ok");
    EXPECT_EQ(g_shownPage, 1);
    EXPECT_TRUE(g_topBarExists);
    EXPECT_EQ(g_emulationState, STATE_UI);
}

TEST_F(HostWindow, RunHidesTheMenuAndStartsTheMachine) {
    machine_set_state(STATE_UI);
    win_show_page(2);
    g_tosLoaded = 1;
    click(4);
    EXPECT_TRUE(g_rec.boxes.empty());
    EXPECT_EQ(g_shownPage, -1);
    EXPECT_FALSE(g_topBarExists);
    EXPECT_FALSE(g_pageExists);
    EXPECT_FALSE(g_rec.cursorVisible);
    EXPECT_EQ(g_topBarHover, -1);
    EXPECT_EQ(g_emulationState, STATE_RUNNING);
}

// Back from the running machine (F12) the pointer may already rest on a
// button: the bar takes its position when shown, so the first click works.
TEST_F(HostWindow, TheFirstClickAfterTheBarAppearsNeedsNoMove) {
    HostBackend backend = g_fakeWindow;
    backend.pointer_position = [](int* x, int* y) {
        *x = cx(4);
        *y = cy(4);
        return true;
    };
    host_select_backend(&backend);
    machine_set_state(STATE_UI);
    g_tosLoaded = 1;
    win_show_page(1);
    EXPECT_EQ(g_topBarHover, 4);
    EXPECT_TRUE(topbar_button_highlighted(4));
    topbar_mouse_down(cx(4), cy(4));
    topbar_mouse_up(cx(4), cy(4));
    EXPECT_EQ(g_emulationState, STATE_RUNNING) << "Run took the click";
    host_select_backend(&g_fakeWindow);
}

TEST_F(HostWindow, QuitAsksFirstWhenConfirmationIsOn) {
    win_show_page(1);
    g_bConfirmQuit = 1;
    g_rec.answer = IDNO;
    click(5);
    ASSERT_EQ(g_rec.boxes.size(), 1u);
    EXPECT_EQ(g_rec.boxes[0], "Quit...|Do you really want to quit Orvex?|yesno");
    EXPECT_FALSE(win_pump_messages());
    EXPECT_EQ(g_topBarHover, -1) << "the hover test ran at (0, 0)";
    EXPECT_EQ(g_shownPage, 1);
    g_rec.answer = IDYES;
    click(5);
    EXPECT_TRUE(win_pump_messages());
    EXPECT_FALSE(win_pump_messages()) << "the quit is taken once";
}

TEST_F(HostWindow, QuitWithoutConfirmationQuitsAtOnce) {
    win_show_page(3);
    g_bConfirmQuit = 0;
    click(5);
    EXPECT_TRUE(g_rec.boxes.empty());
    EXPECT_TRUE(win_pump_messages());
}

// A release acts only after a press made over the bar since it was shown: a
// press from before the bar came back (held across F12), a press let go over
// the page or held while the window lost the focus, or a release with no
// press at all does nothing over any button,
// and the click after them works.
TEST_F(HostWindow, AReleaseActsOnlyAfterAPressOverTheBarWhileItIsShown) {
    g_tosLoaded = 1;
    g_bConfirmQuit = 0;
    const struct {
        const char* what;
        void (*release)(int button, int page);
    } ways[] = {
        {"pressed before the bar came back",
         [](int i, int page) {
             topbar_mouse_down(cx(i), cy(i));
             win_show_page(-1);
             win_show_page(page);
             topbar_mouse_move(cx(i), cy(i));
             topbar_mouse_up(cx(i), cy(i));
         }},
        {"pressed on the bar, let go on the page, then a release alone",
         [](int i, int) {
             topbar_mouse_down(cx(i), cy(i));
             topbar_mouse_up(cx(i), PAGE_TOP + 100);
             topbar_mouse_up(cx(i), cy(i));
         }},
        {"pressed on the bar, let go there after the window lost the focus",
         [](int i, int) {
             topbar_mouse_down(cx(i), cy(i));
             topbar_focus_lost();
             topbar_mouse_up(cx(i), cy(i));
         }},
        {"let go outside the picture, then a release alone",
         [](int i, int) {
             topbar_mouse_down(cx(i), cy(i));
             topbar_mouse_up(-1, -1);
             topbar_mouse_up(cx(i), cy(i));
         }},
    };
    for (const auto& way : ways)
        for (int i = 1; i < TOPBAR_BUTTONS; ++i) {
            SCOPED_TRACE(std::string(way.what) + ", " + TOPBAR_WORDS[i]);
            machine_set_state(STATE_UI);
            const int page = i == 2 ? 1 : 2;
            win_show_page(page);
            topbar_mouse_move(cx(i), cy(i));
            way.release(i, page);
            EXPECT_EQ(g_shownPage, page);
            EXPECT_EQ(g_emulationState, STATE_UI);
            EXPECT_FALSE(win_pump_messages()) << "no quit";
            EXPECT_TRUE(topbar_button_highlighted(i)) << "the pointer still lies on it";
            click(i);
            if (i <= 3) {
                EXPECT_EQ(g_shownPage, i);
            } else if (i == 4) {
                EXPECT_EQ(g_emulationState, STATE_RUNNING);
            } else {
                EXPECT_TRUE(win_pump_messages());
            }
            win_show_page(-1);
        }
    EXPECT_TRUE(g_rec.boxes.empty());
}

TEST_F(HostWindow, PagesOutsideTheTableAreIgnored) {
    win_show_page(7);
    win_show_page(-2);
    EXPECT_EQ(g_shownPage, -1);
    EXPECT_TRUE(g_rec.events.empty());
    win_show_page(3);
    win_destroy_menu();
    EXPECT_FALSE(g_pageExists);
    EXPECT_FALSE(g_topBarExists);
}

TEST(HostMessageBox, WithoutADisplayTheDefaultAnswerIsTaken) {
    host_select_backend(&g_headlessBackend);
    EXPECT_EQ(host_message_box("Orvex v1.20", "Do you want to run Orvex in fullscreen ?", MB_YESNO), IDYES);
    EXPECT_EQ(host_message_box("Memory Error...", "Insufficient RAM to run Orvex!", MB_ICONEXCLAMATION), IDOK);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    host_select_backend(&g_sdlBackend);
    EXPECT_EQ(host_message_box("Quit...", "Do you really want to quit Orvex?", MB_YESNO | MB_ICONQUESTION), IDYES);
    host_select_backend(&g_headlessBackend);
}

// A box is as wide as its text: a short text is moved in by blanks until its
// box has room for the caption, each line by the same blanks so that the lines
// keep their places among themselves; a text wide enough stays as it is.
TEST(HostMessageBox, AShortTextMakesRoomForItsCaption) {
    struct Case {
        const char* caption;
        const char* text;
        const char* shown;
    } cases[] = {
        {"Already Running...", "Orvex is already running!", "  Orvex is already running!   "},
        {"Already Running...", "One\nTwo lines", "          One                 \n          Two lines"},
        {"Quit...", "Do you really want to quit Orvex?", "Do you really want to quit Orvex?"},
        {"", "", "            "},
    };
    for (const Case& c : cases) {
        const std::string shown = sdlhost::box_text(c.caption, c.text, sdlhost::BOX_MOST_COLUMNS);
        EXPECT_EQ(shown, c.shown) << c.caption << "|" << c.text;
        EXPECT_GE(shown.find('\n') == std::string::npos ? shown.size() : shown.find('\n'),
                  std::strlen(c.caption) + sdlhost::BOX_CAPTION_ROOM);
    }
    EXPECT_EQ(sdlhost::box_text("Already Running...", "Orvex", 20), "       Orvex        ")
        << "the caption's room never widens a box past its lines' budget";
}

// The lines of a text, and what it says once its breaks and blanks are taken out.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0;;) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}
std::string words_of(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\n') out += c;
    return out;
}

// A box fits its screen: its lines are broken at blanks to the columns the
// screen has room for, and a path longer than a line after its folders'
// separators; a path that fits a line is never broken, and nothing of the
// text is lost.
TEST(HostMessageBox, LongLinesAreBrokenToFitTheScreen) {
    struct Case {
        const char* text;
        size_t columns;
        const char* shown;
    } cases[] = {
        {"one two three", 7, "one two\nthree"},
        {"The TOS image /home/user/roms/tos.img is gone.", 20, "The TOS image /home/\nuser/roms/tos.img is\ngone."},
        {"Disk /a/b.st gone", 10, "Disk\n/a/b.st\ngone"},
        {"x /abcdefghijkl/m", 8, "x /abcde\nfghijkl/\nm"},
        {"a  b\n\nc", 10, "a  b\n\nc"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9\xC3\xA9", 3, "\xC3\xA9\xC3\xA9\xC3\xA9\n\xC3\xA9\xC3\xA9\xC3\xA9"},
        {"/\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 3, "/\xC3\xA9\xC3\xA9\n\xC3\xA9\xC3\xA9"},
        {"", 10, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(sdlhost::box_wrap(c.text, c.columns), c.shown) << c.text;

    // The refusal that made a box 1,353 pixels wide on a 1,024-pixel screen.
    const std::string folder = "/home/someone/emulation/atari-st/operating-systems/tos-from-my-st/", file = "tos206_uk.img";
    const std::string path = folder + file;
    ASSERT_EQ(path.size(), 79u);
    const std::string text = "ERROR: Unable to load slot 3\nThe snapshot's TOS image " + path +
                             " cannot be used: No such file or directory. The machine and the ROM list stay as "
                             "they were.";
    for (const int screen : {1024, 800, 640, 0}) {
        const size_t columns = sdlhost::box_columns(screen);
        const std::string shown = sdlhost::box_text("Orvex v1.20", text.c_str(), columns);
        const std::vector<std::string> lines = lines_of(shown);
        EXPECT_GT(lines.size(), 2u) << screen;
        for (const std::string& line : lines) {
            EXPECT_LE(line.size(), columns) << screen << ": " << line;
            EXPECT_LE(int(line.size()) * sdlhost::BOX_CHARACTER_PIXELS + sdlhost::BOX_FRAME_PIXELS,
                      screen > 0 ? screen : sdlhost::BOX_DEFAULT_SCREEN_WIDTH)
                << screen;
        }
        EXPECT_EQ(words_of(shown), words_of(text)) << screen << ": the whole text is there";
        if (path.size() <= columns) {
            EXPECT_NE(shown.find(path), std::string::npos) << screen << ": a path that fits a line is whole";
        } else {
            EXPECT_EQ(shown.find(path), std::string::npos) << screen;
            EXPECT_NE(shown.find(file), std::string::npos) << screen << ": broken after a folder, not in a name";
            EXPECT_NE(shown.find("/\n"), std::string::npos) << screen;
        }
    }
    EXPECT_EQ(sdlhost::box_columns(1024), 96u);
    EXPECT_EQ(sdlhost::box_columns(0), sdlhost::box_columns(sdlhost::BOX_DEFAULT_SCREEN_WIDTH));
    EXPECT_EQ(sdlhost::box_columns(7680), sdlhost::BOX_MOST_COLUMNS) << "a wide screen still gets readable lines";
    EXPECT_EQ(sdlhost::box_columns(120), sdlhost::BOX_FEWEST_COLUMNS);
}

// The SDL pump routes the mouse over the top bar to it, as a child window would.
TEST_F(HostWindow, SdlMouseEventsReachTheTopBar) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (!host_sdl_available()) GTEST_SKIP() << "no SDL video";
    const SdlWindowScope window;
    ASSERT_TRUE(window.ready());
    win_show_page(1);
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = cx(3);
    e.motion.y = cy(3);
    SDL_PushEvent(&e);
    EXPECT_FALSE(win_pump_messages());
    EXPECT_EQ(g_topBarHover, 3);
    for (const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        e = SDL_Event{};
        e.type = type;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = cx(3);
        e.button.y = cy(3);
        SDL_PushEvent(&e);
    }
    EXPECT_FALSE(win_pump_messages());
    EXPECT_EQ(g_shownPage, 3);
    // Below the bar the page gets the mouse: the hover stays as it was.
    e = SDL_Event{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = cx(3);
    e.motion.y = 300;
    SDL_PushEvent(&e);
    win_pump_messages();
    EXPECT_EQ(g_topBarHover, 3);
}

// The menu's frames follow a clock of the test's own: a frame is drawn after a
// change until two come out the same, then only when an animation is due.
TEST(HostMenuFrames, AChangeIsDrawnUntilItSettlesThenOnlyAnimationsDraw) {
    struct Case {
        const char* name;
        int32_t animation;                // ms to the next step after each frame; -1: nothing animates
        uint64_t (*picture)(uint32_t t);  // what a frame drawn at t shows
        int draws;                        // frames drawn over 6 s of idle passes
    } cases[] = {
        {"still", -1, [](uint32_t) { return uint64_t(7); }, 3},
        {"a caret blinking every 600 ms", 600, [](uint32_t t) { return uint64_t(t / 600 % 2); }, 3 + 10},
        {"a picture still moving", -1, [](uint32_t t) { return uint64_t(t); }, 600},
    };
    for (const Case& c : cases) {
        uint32_t now = 120000;
        menu_frames_drawn(now, 0, -1);
        menu_frames_changed();
        int draws = 0;
        const uint32_t end = now + 6000;
        while (now < end) {
            const uint32_t wait = menu_frames_wait_ms(now);
            if (wait > 0) {
                EXPECT_LE(wait, MENU_IDLE_WAIT_MS) << c.name;
                now += wait;
                continue;
            }
            ++draws;
            menu_frames_drawn(now, c.picture(now), c.animation);
            now += 1;  // the frame's own time
        }
        EXPECT_NEAR(draws, c.draws, 1) << c.name;
    }
    menu_frames_drawn(0, 0, -1);
}

// The SDL window with message boxes the test answers, its own clock and no
// wait: closing, the questions and the idle menu as the pump sees them.
int g_sdlClockMs = 0;
std::vector<int> g_waits;
uint32_t fake_now() { return uint32_t(g_sdlClockMs); }
void fake_wait(uint32_t ms) {
    g_waits.push_back(int(ms));
    g_sdlClockMs += int(ms);
}
const sdlhost::EventClock g_fakeClock = {fake_now, fake_wait};

struct Asked {
    std::string caption;
    int flags;
};
std::vector<Asked> g_asked;
int g_quitAnswer = IDYES, g_diskAnswer = IDCANCEL;
int answer_box(const char* caption, const char* text, int flags) {
    g_asked.push_back({caption, flags});
    (void)text;
    return std::string(caption) == "Quit..." ? g_quitAnswer : std::string(caption) == "Disk changed..." ? g_diskAnswer : IDOK;
}

class HostWindowSdl : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        if (!host_sdl_available()) GTEST_SKIP() << "no SDL video";
        backend_ = g_sdlBackend;
        backend_.message_box = answer_box;
        host_select_backend(&backend_);
        saved_ = {g_bConfirmQuit, g_emulationState, g_bFullscreen};
        g_bFullscreen = 0;
        g_sdlClockMs = 1000;
        g_waits.clear();
        sdlhost::set_event_clock(&g_fakeClock);
        win_create_main_window();
        ASSERT_TRUE(d3d_init());
        ASSERT_TRUE(dinput_init());
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        // A pass with no run and no pages: the pump holds back nothing for
        // pages an F12 of a test before asked for.
        win_show_page(-1);
        machine_set_state(STATE_OFF);
        win_pump_messages();
        g_asked.clear();
        g_quitAnswer = IDYES;
        g_diskAnswer = IDCANCEL;
    }
    // One keyboard scan of what the host reported: the bytes it queued.
    static std::vector<uint8_t> scan() {
        win_pump_messages();
        ikbd_scan_input();
        std::vector<uint8_t> out;
        while (ikbd_queue_has_data()) out.push_back(ikbd_queue_pop());
        return out;
    }
    void TearDown() override {
        if (IsSkipped()) return;
        win_show_page(-1);
        machine_set_state(saved_.state);
        dinput_shutdown();
        d3d_shutdown();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        sdlhost::set_event_clock(nullptr);
        host_select_backend(&g_headlessBackend);
        g_bConfirmQuit = saved_.confirm;
        g_bFullscreen = saved_.fullscreen;
    }
    static void push_close() {
        // What SDL sends for the window manager's close of its last window.
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        SDL_PushEvent(&e);
        e = SDL_Event{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
    }
    static void push_key(SDL_Scancode sc, bool down, Uint16 mod = 0) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    }
    // `n` frames of the window, 20 ms each.
    static void pump_frames(int n) {
        for (int i = 0; i < n; ++i) {
            g_sdlClockMs += 20;
            win_pump_messages();
        }
    }
    // Text typed into the menu's field, and `frames` frames for it to be seen.
    static void type_text(const char* text, int frames) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
        SDL_PushEvent(&e);
        pump_frames(frames);
    }
    // A host mouse event: a button ('L' or 'R') going down (x 1) or up (x 0),
    // or a movement ('M') by x, y.
    struct MouseEvent {
        char what;
        int x, y;
    };
    static void push_mouse(const MouseEvent& m) {
        SDL_Event e{};
        if (m.what == 'M') {
            e.type = SDL_MOUSEMOTION;
            e.motion.xrel = m.x;
            e.motion.yrel = m.y;
        } else {
            e.type = m.x ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.button = m.what == 'L' ? SDL_BUTTON_LEFT : SDL_BUTTON_RIGHT;
            e.button.state = m.x ? SDL_PRESSED : SDL_RELEASED;
        }
        SDL_PushEvent(&e);
    }
    static void push_alt_f4() {
        push_key(SDL_SCANCODE_LALT, true, KMOD_LALT);
        push_key(SDL_SCANCODE_F4, true, KMOD_LALT);
    }
    // Runs loop passes until the queue is empty and a few more: the number that ended the loop.
    static int passes_that_quit(int passes) {
        int quits = 0;
        for (int i = 0; i < passes; ++i) quits += machine_loop_pass() ? 1 : 0;
        return quits;
    }
    HostBackend backend_{};
    struct Saved {
        int32_t confirm, state;
        uint8_t fullscreen;
    } saved_{};
};

TEST_F(HostWindowSdl, EveryWayOfClosingAsksWhileConfirmQuitIsSet) {
    struct Way {
        const char* name;
        void (*push)();
    } ways[] = {
        {"the close box or the window manager's close", push_close},
        {"Alt+F4 reaching the window", push_alt_f4},
    };
    for (const int32_t state : {STATE_UI, STATE_RUNNING}) {
        machine_set_state(state);
        if (state == STATE_UI) win_show_page(1);
        for (const Way& way : ways) {
            const std::string name = std::string(way.name) + (state == STATE_UI ? ", pages shown" : ", running");
            g_bConfirmQuit = 1;
            g_asked.clear();
            g_quitAnswer = IDNO;
            way.push();
            for (int i = 0; i < 4; ++i) EXPECT_FALSE(win_pump_messages()) << name;
            ASSERT_EQ(g_asked.size(), 1u) << name << ": asked once, and No stays";
            EXPECT_EQ(g_asked[0].caption, "Quit...") << name;
            g_quitAnswer = IDYES;
            way.push();
            EXPECT_TRUE(win_pump_messages()) << name;
            for (int i = 0; i < 4; ++i) EXPECT_FALSE(win_pump_messages()) << name << ": one request, one quit";
            EXPECT_EQ(g_asked.size(), 2u) << name;
            g_bConfirmQuit = 0;
            way.push();
            EXPECT_TRUE(win_pump_messages()) << name;
            EXPECT_EQ(g_asked.size(), 2u) << name << ": no question without Confirm Quit";
            SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        }
        win_show_page(-1);
    }
    // Told to end from outside (a signal): nobody may be there to answer.
    g_bConfirmQuit = 1;
    g_asked.clear();
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    EXPECT_TRUE(win_pump_messages());
    EXPECT_FALSE(win_pump_messages());
    EXPECT_TRUE(g_asked.empty());
}

// Alt+F4 ends in the quit question. Its Alt reached the machine at the press,
// like any key; the close lets it go there at once, however long it is held.
TEST_F(HostWindowSdl, AnAltF4CloseLeavesNoAltPressedOnTheMachine) {
    machine_set_state(STATE_RUNNING);
    g_bConfirmQuit = 1;
    g_quitAnswer = IDNO;
    constexpr int DIK_LMENU = 0x38, DIK_F4 = 0x3E;
    // The window manager's Alt+F4: the window sees the Alt, then the close.
    push_key(SDL_SCANCODE_LALT, true, KMOD_LALT);
    EXPECT_FALSE(win_pump_messages());
    dinput_poll_keyboard();
    EXPECT_EQ(dinput_key_pressed(DIK_LMENU), 1) << "Alt is the machine's at once";
    push_close();
    EXPECT_FALSE(win_pump_messages());
    EXPECT_EQ(g_asked.size(), 1u);
    dinput_poll_keyboard();
    EXPECT_EQ(dinput_key_released(DIK_LMENU), 1) << "the close lets it go";
    g_sdlClockMs += 5000;  // Alt still held after the question
    for (int i = 0; i < 3; ++i) {
        win_pump_messages();
        dinput_poll_keyboard();
        EXPECT_EQ(dinput_key_down(DIK_LMENU), 0) << i;
    }
    push_key(SDL_SCANCODE_LALT, false);
    win_pump_messages();
    dinput_poll_keyboard();
    EXPECT_EQ(dinput_key_pressed(DIK_LMENU) | dinput_key_released(DIK_LMENU), 0);
    // Alt+F4 with no window manager to take it: the window's own close, within
    // one read of the Alt. The Alt was pressed, so it reaches the machine, and
    // the close lets it go at the next read; the F4 is the close's alone.
    push_alt_f4();
    EXPECT_FALSE(win_pump_messages());
    EXPECT_EQ(g_asked.size(), 2u);
    dinput_poll_keyboard();
    EXPECT_EQ(dinput_key_pressed(DIK_LMENU), 1);
    EXPECT_EQ(dinput_key_down(DIK_F4), 0);
    dinput_poll_keyboard();
    EXPECT_EQ(dinput_key_released(DIK_LMENU), 1) << "the close lets it go";
    EXPECT_EQ(dinput_key_down(DIK_F4), 0);
    push_key(SDL_SCANCODE_F4, false);
    push_key(SDL_SCANCODE_LALT, false);
    win_pump_messages();
    dinput_poll_keyboard();
    EXPECT_EQ(dinput_key_released(DIK_LMENU), 0);
    // The next Alt is the machine's again.
    push_key(SDL_SCANCODE_LALT, true);
    win_pump_messages();
    dinput_poll_keyboard();
    EXPECT_EQ(dinput_key_pressed(DIK_LMENU), 1);
    push_key(SDL_SCANCODE_LALT, false);
    win_pump_messages();
}

// Alt is an ST key like any other: seen down from the first keyboard scan after
// its press for as long as it is held, alone, with the mouse moving, tapped.
// The machine is driven as it runs: one pump a frame, then 16 keyboard reads
// 1.25 ms apart, as the keyboard processor scans.
TEST_F(HostWindowSdl, AnAltOfTheMachineStillReachesIt) {
    machine_set_state(STATE_RUNNING);
    constexpr int READS_PER_FRAME = 16, FRAMES = 30, PRESS_FRAME = 1;
    constexpr double MS_PER_READ = 20.0 / READS_PER_FRAME;
    struct Case {
        const char* name;
        SDL_Scancode key;
        int dik;
        int releaseFrame;  // FRAMES: held to the end
        bool mouse;        // the mouse moves every frame
        double heldMs;     // how long the machine sees it down
    } cases[] = {
        {"a 60 ms Alt tap", SDL_SCANCODE_LALT, 0x38, PRESS_FRAME + 3, false, 60},
        {"a 200 ms Alt tap", SDL_SCANCODE_LALT, 0x38, PRESS_FRAME + 10, false, 200},
        {"a held Alt", SDL_SCANCODE_LALT, 0x38, FRAMES, false, (FRAMES - PRESS_FRAME) * 20.0},
        {"Alt held with the mouse moving", SDL_SCANCODE_LALT, 0x38, FRAMES, true, (FRAMES - PRESS_FRAME) * 20.0},
        {"a 60 ms left Shift tap", SDL_SCANCODE_LSHIFT, 0x2A, PRESS_FRAME + 3, false, 60},
    };
    for (const Case& c : cases) {
        int firstDown = -1, readsDown = 0, presses = 0;
        for (int frame = 0; frame < FRAMES; ++frame) {
            if (frame == PRESS_FRAME) push_key(c.key, true);
            if (frame == c.releaseFrame) push_key(c.key, false);
            if (c.mouse) {
                SDL_Event e{};
                e.type = SDL_MOUSEMOTION;
                e.motion.xrel = 3;
                e.motion.yrel = -2;
                SDL_PushEvent(&e);
            }
            win_pump_messages();
            for (int r = 0; r < READS_PER_FRAME; ++r) {
                dinput_poll_keyboard();
                if (!dinput_key_down(c.dik)) continue;
                if (firstDown < 0) firstDown = frame * READS_PER_FRAME + r;
                ++readsDown;
                presses += dinput_key_pressed(c.dik);
            }
            g_sdlClockMs += 20;
        }
        EXPECT_EQ(firstDown, PRESS_FRAME * READS_PER_FRAME) << c.name << ": at the first read after the press";
        EXPECT_DOUBLE_EQ(readsDown * MS_PER_READ, c.heldMs) << c.name;
        EXPECT_EQ(presses, 1) << c.name << ": one press";
        if (c.releaseFrame == FRAMES) push_key(c.key, false);
        win_pump_messages();
        dinput_poll_keyboard();
    }
}

// Keys that change within one keyboard scan reach the machine in the order the
// host reported them: Shift a few microseconds before a letter gives the
// shifted letter, and a letter let go before its Shift stays shifted.
TEST_F(HostWindowSdl, KeysChangedWithinOneScanKeepTheHostsOrder) {
    machine_set_state(STATE_RUNNING);
    ikbd_init();
    using Bytes = std::vector<uint8_t>;
    scan();
    push_key(SDL_SCANCODE_LSHIFT, true);
    push_key(SDL_SCANCODE_A, true);
    EXPECT_EQ(scan(), (Bytes{0x2A, 0x1E})) << "Shift, then A";
    push_key(SDL_SCANCODE_A, false);
    push_key(SDL_SCANCODE_LSHIFT, false);
    EXPECT_EQ(scan(), (Bytes{0x9E, 0xAA}));
    push_key(SDL_SCANCODE_LALT, true);
    push_key(SDL_SCANCODE_Q, true);
    EXPECT_EQ(scan(), (Bytes{0x38, 0x10})) << "Alt, then Q";
    push_key(SDL_SCANCODE_LALT, false);
    push_key(SDL_SCANCODE_Q, false);
    EXPECT_EQ(scan(), (Bytes{0xB8, 0x90}));
    // A key changed twice within the scan changes once in each of two scans,
    // and what the host reported after its second change follows it there:
    // every change reaches the machine, in the host's order.
    push_key(SDL_SCANCODE_A, true);
    push_key(SDL_SCANCODE_LSHIFT, true);
    push_key(SDL_SCANCODE_A, false);
    push_key(SDL_SCANCODE_A, true);
    push_key(SDL_SCANCODE_Z, true);
    push_key(SDL_SCANCODE_Z, false);
    EXPECT_EQ(scan(), (Bytes{0x1E, 0x2A}));
    EXPECT_EQ(scan(), (Bytes{0x9E}));
    EXPECT_EQ(scan(), (Bytes{0x1E, 0x2C}));
    EXPECT_EQ(scan(), (Bytes{0xAC}));
    EXPECT_EQ(scan(), Bytes{});
    push_key(SDL_SCANCODE_A, false);
    push_key(SDL_SCANCODE_LSHIFT, false);
    scan();
}

// A tap shorter than a keyboard scan (pressed and let go before the scan, as
// a typing tool does it) reaches the machine as its make code and, one scan
// later, its break code; two such taps keep their order, and a word typed in
// one go arrives whole, one key a scan.
TEST_F(HostWindowSdl, ATapShorterThanAScanStillReachesTheMachine) {
    machine_set_state(STATE_RUNNING);
    ikbd_init();
    const auto tap = [](SDL_Scancode key) {
        push_key(key, true);
        push_key(key, false);
    };
    using Bytes = std::vector<uint8_t>;
    scan();
    tap(SDL_SCANCODE_A);
    EXPECT_EQ(scan(), Bytes{0x1E}) << "the make";
    EXPECT_EQ(scan(), Bytes{0x9E}) << "the break, one scan later";
    EXPECT_EQ(scan(), Bytes{});

    tap(SDL_SCANCODE_A);
    tap(SDL_SCANCODE_B);
    EXPECT_EQ(scan(), Bytes{0x1E});
    EXPECT_EQ(scan(), (Bytes{0x9E, 0x30}));
    EXPECT_EQ(scan(), Bytes{0xB0});

    // "Hi!" typed by a tool: Shift held around each capital and the '!'.
    push_key(SDL_SCANCODE_LSHIFT, true);
    tap(SDL_SCANCODE_H);
    push_key(SDL_SCANCODE_LSHIFT, false);
    tap(SDL_SCANCODE_I);
    push_key(SDL_SCANCODE_LSHIFT, true);
    tap(SDL_SCANCODE_1);
    push_key(SDL_SCANCODE_LSHIFT, false);
    Bytes all;
    for (int i = 0; i < 8; ++i) {
        const Bytes b = scan();
        all.insert(all.end(), b.begin(), b.end());
    }
    EXPECT_EQ(all, (Bytes{0x2A, 0x23, 0xA3, 0xAA, 0x17, 0x97, 0x2A, 0x02, 0x82, 0xAA}));
}

// A click shorter than a keyboard scan (a touchpad's tap, a tool's click with
// no delay) reaches the machine as its press and, a scan later, its release:
// in relative mode each change of a button is a packet of its own, with the
// movement that came before it, in the host's order.
TEST_F(HostWindowSdl, AClickShorterThanAScanReachesTheMachineAsPressAndRelease) {
    machine_set_state(STATE_RUNNING);
    using Bytes = std::vector<uint8_t>;
    struct Case {
        const char* what;
        std::vector<MouseEvent> events;  // all before the first scan
        std::vector<Bytes> scans;        // what each scan then sends
    };
    const Case cases[] = {
        {"a left click", {{'L', 1, 0}, {'L', 0, 0}}, {{0xFA, 0, 0}, {0xF8, 0, 0}}},
        {"a right click", {{'R', 1, 0}, {'R', 0, 0}}, {{0xF9, 0, 0}, {0xF8, 0, 0}}},
        {"a double click",
         {{'L', 1, 0}, {'L', 0, 0}, {'L', 1, 0}, {'L', 0, 0}},
         {{0xFA, 0, 0}, {0xF8, 0, 0}, {0xFA, 0, 0}, {0xF8, 0, 0}}},
        {"both buttons, each change on its own",
         {{'L', 1, 0}, {'R', 1, 0}, {'L', 0, 0}, {'R', 0, 0}},
         {{0xFA, 0, 0}, {0xFB, 0, 0}, {0xF9, 0, 0}, {0xF8, 0, 0}}},
        {"movement before, during and after a click",
         {{'M', 3, 0}, {'L', 1, 0}, {'M', 2, -1}, {'L', 0, 0}, {'M', 1, 1}},
         {{0xFA, 3, 0}, {0xF8, 2, 0xFF}, {0xF8, 1, 1}}},
    };
    for (const Case& c : cases) {
        ikbd_init();
        scan();
        for (const MouseEvent& m : c.events) push_mouse(m);
        for (size_t i = 0; i < c.scans.size(); ++i) EXPECT_EQ(scan(), c.scans[i]) << c.what << ", scan " << i;
        EXPECT_EQ(scan(), Bytes{}) << c.what << ": nothing more";
    }
}

// In absolute mode the ST learns of the buttons when it asks: a click between
// two interrogations is reported as both its press and its release; with the
// button action asking for it, the press and the release each make a report.
TEST_F(HostWindowSdl, InAbsoluteModeAClickIsReportedAsPressAndRelease) {
    machine_set_state(STATE_RUNNING);
    using Bytes = std::vector<uint8_t>;
    const auto send = [](std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) ikbd_receive_byte(b);
    };
    const auto click = [] {
        push_mouse({'L', 1, 0});
        push_mouse({'L', 0, 0});
    };
    ikbd_init();
    send({0x09, 0x01, 0x3F, 0x00, 0xC7, 0x0E, 0x00, 0x00, 0x10, 0x00, 0x20});
    scan();
    click();
    EXPECT_EQ(scan(), Bytes{});
    EXPECT_EQ(scan(), Bytes{});
    send({0x0D});
    EXPECT_EQ(scan(), (Bytes{0xF7, 0x0C, 0x00, 0x10, 0x00, 0x20})) << "down and up since the last question";
    send({0x0D});
    EXPECT_EQ(scan(), (Bytes{0xF7, 0x00, 0x00, 0x10, 0x00, 0x20}));
    // A press seen by one interrogation, its release by the next.
    push_mouse({'R', 1, 0});
    scan();
    send({0x0D});
    EXPECT_EQ(scan()[1], 0x01);
    push_mouse({'R', 0, 0});
    scan();
    send({0x0D});
    EXPECT_EQ(scan()[1], 0x02);
    // Button action 3: a report at the press and another at the release.
    send({0x07, 0x03});
    click();
    EXPECT_EQ(scan(), (Bytes{0xF7, 0x04, 0x00, 0x10, 0x00, 0x20}));
    EXPECT_EQ(scan(), (Bytes{0xF7, 0x08, 0x00, 0x10, 0x00, 0x20}));
    EXPECT_EQ(scan(), Bytes{});
    // Action 1 reports presses only; reporting off (0x12) reports nothing.
    send({0x07, 0x01});
    click();
    EXPECT_EQ(scan(), (Bytes{0xF7, 0x04, 0x00, 0x10, 0x00, 0x20}));
    EXPECT_EQ(scan(), Bytes{});
    send({0x12});
    click();
    EXPECT_EQ(scan(), Bytes{});
    EXPECT_EQ(scan(), Bytes{});
}

// Each of the debugger's dialogs works every time, whatever was pressed
// before: the Return that ends the T dialog starts a run and is let go while
// the menu is hidden; the dialogs after it still wait for their text, and
// their own Return takes it.
TEST_F(HostWindowSdl, TheDebuggersDialogsWorkAgainAfterARunStartedByReturn) {
    if (!sdlhost::guiReady) GTEST_SKIP() << "no GUI on this renderer";
    ASSERT_TRUE(machine_init());
    dbg_register_page();
    const auto lastPage = restore_after(g_lastPage, 0);
    const auto memViewStart = restore_after(g_memViewStart), disViewStart = restore_after(g_disViewStart);
    machine_set_state(STATE_UI);
    // Held over a few frames: the menu sees keys as they are at each frame.
    const auto tap = [&](SDL_Scancode key) {
        push_key(key, true);
        pump_frames(3);
        push_key(key, false);
        pump_frames(3);
    };
    // The run the T dialog starts, until it stops at its cycle and the page is back.
    const auto run_to_the_stop = [&] {
        push_key(SDL_SCANCODE_RETURN, true);
        pump_frames(6);
        ASSERT_EQ(g_emulationState, STATE_DEBUG_RUNNING);
        push_key(SDL_SCANCODE_RETURN, false);
        win_pump_messages();
        for (int i = 0; i < 100000 && g_emulationState == STATE_DEBUG_RUNNING; ++i) machine_step();
        ASSERT_EQ(g_emulationState, STATE_UI);
        machine_step();
        ASSERT_EQ(g_shownPage, 0);
        pump_frames(6);
    };
    win_show_page(0);
    ASSERT_EQ(g_shownPage, 0);
    pump_frames(6);
    for (int round = 0; round < 2; ++round) {
        tap(SDL_SCANCODE_T);
        ASSERT_EQ(g_dbgDialog, DBG_DIALOG_NOP_COUNT) << round;
        type_text("1", 6);
        run_to_the_stop();
        EXPECT_FALSE(ImGui::IsKeyDown(ImGui::GetKeyIndex(ImGuiKey_Enter))) << "the menu holds no key let go while it was hidden";
        for (const SDL_Scancode dialogKey : {SDL_SCANCODE_M, SDL_SCANCODE_G}) {
            tap(dialogKey);
            pump_frames(30);
            ASSERT_NE(g_dbgDialog, DBG_DIALOG_NONE) << round << ": the dialog waits for its text";
            type_text("FC0000", 6);
            tap(SDL_SCANCODE_RETURN);
            EXPECT_EQ(g_dbgDialog, DBG_DIALOG_NONE) << round;
            EXPECT_EQ(dialogKey == SDL_SCANCODE_M ? g_memViewStart : g_disViewStart, 0xFC0000u) << round;
            g_memViewStart = g_disViewStart = 0;
        }
    }
}

// The debugger's Ctrl+Tab goes by Ctrl as the Tab's own event has it: a
// quick chord, over before the page is told (as a tool types it), switches the
// pane every time, also with Ctrl let go before Tab; Tab alone, or Ctrl after
// Tab, does not.
TEST_F(HostWindowSdl, AQuickCtrlTabSwitchesTheDebuggersPaneEachTime) {
    ASSERT_TRUE(machine_init());
    dbg_register_page();
    const auto lastPage = restore_after(g_lastPage, 0);
    const auto focus = restore_after(g_dbgFocus, 0);
    machine_set_state(STATE_UI);
    win_show_page(0);
    ASSERT_EQ(g_shownPage, 0);
    using Batch = std::vector<std::pair<SDL_Scancode, bool>>;
    const SDL_Scancode TAB = SDL_SCANCODE_TAB, LC = SDL_SCANCODE_LCTRL, RC = SDL_SCANCODE_RCTRL;
    const struct {
        const char* what;
        Batch keys;
        bool switches;
    } cases[] = {
        {"a chord of the left Ctrl", {{LC, true}, {TAB, true}, {TAB, false}, {LC, false}}, true},
        {"a chord of the right Ctrl", {{RC, true}, {TAB, true}, {TAB, false}, {RC, false}}, true},
        {"Ctrl let go before Tab", {{LC, true}, {TAB, true}, {LC, false}, {TAB, false}}, true},
        {"Tab alone", {{TAB, true}, {TAB, false}}, false},
        {"Ctrl after Tab", {{TAB, true}, {LC, true}, {TAB, false}, {LC, false}}, false},
    };
    for (const auto& c : cases)
        for (int round = 0; round < 6; ++round) {
            const int32_t before = g_dbgFocus;
            Uint16 mod = 0;
            for (const auto& [key, down] : c.keys) {
                const Uint16 own = key == LC ? KMOD_LCTRL : key == RC ? KMOD_RCTRL : 0;
                mod = down ? Uint16(mod | own) : Uint16(mod & ~own);
                push_key(key, down, mod);
            }
            win_pump_messages();
            EXPECT_EQ(g_dbgFocus != before, c.switches) << c.what << ", round " << round;
        }
}

// The menu's fields see a quick chord and a quick Return: each key let go in
// the batch it went down in is seen down for a frame, with the modifiers of its
// own event. Ctrl+A selects the text typed before, which the next text
// replaces, and Return ends the dialog with it.
TEST_F(HostWindowSdl, TheMenuSeesQuickKeysAndChordsInItsFields) {
    if (!sdlhost::guiReady) GTEST_SKIP() << "no GUI on this renderer";
    ASSERT_TRUE(machine_init());
    dbg_register_page();
    const auto lastPage = restore_after(g_lastPage, 0);
    const auto disViewStart = restore_after(g_disViewStart);
    machine_set_state(STATE_UI);
    win_show_page(0);
    ASSERT_EQ(g_shownPage, 0);
    pump_frames(6);
    for (int round = 0; round < 4; ++round) {
        push_key(SDL_SCANCODE_G, true);
        push_key(SDL_SCANCODE_G, false);
        pump_frames(6);
        ASSERT_EQ(g_dbgDialog, DBG_DIALOG_CODE_ADDRESS) << round;
        type_text("123", 3);
        // Ctrl let go after A, and before it (as a tool types a chord).
        push_key(SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
        push_key(SDL_SCANCODE_A, true, KMOD_LCTRL);
        if (round % 2) {
            push_key(SDL_SCANCODE_A, false, KMOD_LCTRL);
            push_key(SDL_SCANCODE_LCTRL, false);
        } else {
            push_key(SDL_SCANCODE_LCTRL, false);
            push_key(SDL_SCANCODE_A, false);
        }
        pump_frames(3);
        type_text("FC0020", 3);
        push_key(SDL_SCANCODE_RETURN, true);
        push_key(SDL_SCANCODE_RETURN, false);
        pump_frames(3);
        EXPECT_EQ(g_dbgDialog, DBG_DIALOG_NONE) << round << ": Return ended the dialog";
        EXPECT_EQ(g_disViewStart, 0xFC0020u) << round << ": the text after Ctrl+A replaced the text before";
        g_dbgDialog = DBG_DIALOG_NONE;
        g_disViewStart = 0;
        pump_frames(3);
    }
}

// F11 and F12 are tested once a frame while the keyboard is polled many times
// in it: a tap of either between two tests is still seen, once.
TEST_F(HostWindowSdl, AShortTapOfTheMachineKeysIsSeenByTheNextTest) {
    machine_set_state(STATE_RUNNING);
    win_pump_messages();
    dinput_poll_keyboard();
    EXPECT_EQ(dinput_key_struck(DIK_F12), 0);
    // A key held is struck for as long as it is held.
    push_key(SDL_SCANCODE_F11, true);
    win_pump_messages();
    dinput_poll_keyboard();
    EXPECT_EQ(dinput_key_struck(DIK_F11), 1);
    EXPECT_EQ(dinput_key_struck(DIK_F11), 1);
    push_key(SDL_SCANCODE_F11, false);
    win_pump_messages();
    dinput_poll_keyboard();
    EXPECT_EQ(dinput_key_struck(DIK_F11), 0);
    // F12 last: what comes after it waits for the pages.
    push_key(SDL_SCANCODE_F12, true);
    push_key(SDL_SCANCODE_F12, false);
    win_pump_messages();
    for (int scan = 0; scan < 4; ++scan) dinput_poll_keyboard();  // down in one, up in the next
    EXPECT_EQ(dinput_key_down(DIK_F12), 0);
    EXPECT_EQ(dinput_key_struck(DIK_F12), 1);
    EXPECT_EQ(dinput_key_struck(DIK_F12), 0) << "seen once";
    machine_set_state(STATE_UI);
}

// A close, asked about and answered Yes, then Cancel on the disk question:
// the program goes on and asks nothing more, whichever way the close came.
TEST_F(HostWindowSdl, CancelOnTheDiskQuestionCancelsTheClose) {
    using namespace floppy_test;
    ASSERT_TRUE(memory_allocate());
    TempDir dir;
    DiskTraceScope quiet;
    const Geometry g{2, 1, 9};
    Bytes img = make_sector_image(g, 3);
    set_boot_sector(img, 9, 1, 18);
    const std::string path = dir.file("work.st");
    ASSERT_TRUE(write_file(path, img));
    ASSERT_TRUE(g_driveA.Insert(path.c_str()));
    ASSERT_TRUE(g_driveA.WriteSector(0, 0, 3, 0x1000));
    ASSERT_TRUE(g_driveA.IsModified());
    machine_set_state(STATE_UI);
    g_bConfirmQuit = 1;

    struct Way {
        const char* name;
        void (*close)();
    } ways[] = {
        {"the window manager's close", push_close},
        {"Alt+F4", push_alt_f4},
        {"the top bar's Quit", [] {
             win_show_page(1);
             const TopBarRect r = topbar_button_rect(5);
             topbar_mouse_move((r.left + r.right) / 2, (r.top + r.bottom) / 2);
             topbar_mouse_down((r.left + r.right) / 2, (r.top + r.bottom) / 2);
             topbar_mouse_up((r.left + r.right) / 2, (r.top + r.bottom) / 2);
         }},
    };
    for (const Way& way : ways) {
        g_asked.clear();
        g_quitAnswer = IDYES;
        g_diskAnswer = IDCANCEL;
        way.close();
        EXPECT_EQ(passes_that_quit(6), 0) << way.name;
        ASSERT_EQ(g_asked.size(), 2u) << way.name << ": each question once";
        EXPECT_EQ(g_asked[0].caption, "Quit...") << way.name;
        EXPECT_EQ(g_asked[1].caption, "Disk changed...") << way.name;
        // Cancel is offered; Return keeps the work; a run without a user keeps the file.
        const int flags = g_asked[1].flags;
        EXPECT_EQ(flags & 0x0F, MB_YESNOCANCEL) << way.name;
        EXPECT_EQ(host_default_button(flags), IDYES) << way.name;
        EXPECT_EQ(host_default_answer(flags), IDNO) << way.name;
        EXPECT_TRUE(g_driveA.IsModified()) << way.name;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    // No on the disk question: the quit stands, the file stays as it was.
    g_asked.clear();
    g_diskAnswer = IDNO;
    push_close();
    EXPECT_EQ(passes_that_quit(1), 1);
    EXPECT_EQ(g_asked.size(), 2u);
    EXPECT_EQ(read_file(path), img);
    g_driveA.Eject();
}

// With the pages shown and nothing happening, the pump sleeps on the event
// queue and draws nothing; an input is drawn until it settles.
TEST_F(HostWindowSdl, AnIdleMenuSleepsInsteadOfDrawing) {
    if (!sdlhost::guiReady) GTEST_SKIP() << "no GUI on this renderer";
    machine_set_state(STATE_UI);
    win_show_page(1);
    const auto frames_over = [](int passes) {
        const uint64_t before = sdlhost::guiFrames;
        for (int i = 0; i < passes; ++i) EXPECT_FALSE(win_pump_messages());
        return int(sdlhost::guiFrames - before);
    };
    const int shown = frames_over(200);
    EXPECT_GE(shown, 1) << "the page is drawn";
    EXPECT_LE(shown, 6) << "and then left alone";
    g_waits.clear();
    EXPECT_EQ(frames_over(200), 0);
    ASSERT_EQ(g_waits.size(), 200u);
    for (int w : g_waits) EXPECT_EQ(w, int(MENU_IDLE_WAIT_MS)) << "each pass waited for an event";
    // Joystick noise draws nothing; the mouse does.
    SDL_Event e{};
    e.type = SDL_JOYAXISMOTION;
    SDL_PushEvent(&e);
    EXPECT_EQ(frames_over(20), 0);
    e = SDL_Event{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 400;
    e.motion.y = 300;
    SDL_PushEvent(&e);
    const int moved = frames_over(200);
    EXPECT_GE(moved, 1);
    EXPECT_LE(moved, 6);
    // The running machine is not the menu's: its passes never wait.
    win_show_page(-1);
    machine_set_state(STATE_RUNNING);
    g_waits.clear();
    frames_over(20);
    EXPECT_TRUE(g_waits.empty());
}

// Shift as F11's own key event had it decides the reset: a quick Shift+F11,
// over within the scans of one frame (as a tool types it), resets cold with
// either Shift, also when Shift is let go at once after F11, in the scan that
// sees F11 go down; F11 alone, or a Shift that came after F11, resets warm.
// Each event carries the modifiers SDL gives it: those held after a
// modifier's own change.
TEST_F(HostWindowSdl, ShiftAsItWasWhenF11WentDownDecidesColdOrWarm) {
    ASSERT_TRUE(machine_init());
    using Scan = std::vector<std::pair<SDL_Scancode, bool>>;  // the key changes before one keyboard scan
    struct Case {
        const char* what;
        std::vector<Scan> scans;
        bool cold;
    };
    const SDL_Scancode F11 = SDL_SCANCODE_F11, LS = SDL_SCANCODE_LSHIFT, RS = SDL_SCANCODE_RSHIFT;
    const Case cases[] = {
        {"a chord of the left Shift", {{{LS, true}, {F11, true}, {F11, false}, {LS, false}}}, true},
        {"a chord of the right Shift", {{{RS, true}, {F11, true}, {F11, false}, {RS, false}}}, true},
        {"Shift let go before F11", {{{LS, true}, {F11, true}, {LS, false}, {F11, false}}}, true},
        {"Shift let go at once after F11, both seen by one scan", {{{LS, true}}, {{F11, true}, {LS, false}}, {{F11, false}}}, true},
        {"F11 alone", {{{F11, true}, {F11, false}}}, false},
        {"Shift after F11", {{{F11, true}}, {{LS, true}}, {{F11, false}, {LS, false}}}, false},
    };
    for (const Case& c : cases) {
        machine_set_state(STATE_RUNNING);
        ram_write_word(0x20000, 0xBEEF);
        Uint16 mod = 0;
        for (const Scan& scan : c.scans) {
            for (const auto& [key, down] : scan) {
                const Uint16 own = key == LS ? KMOD_LSHIFT : key == RS ? KMOD_RSHIFT : 0;
                mod = down ? Uint16(mod | own) : Uint16(mod & ~own);
                push_key(key, down, mod);
            }
            win_pump_messages();
            dinput_poll_keyboard();
        }
        for (int more = 0; more < 4; ++more) dinput_poll_keyboard();  // the frame's other scans
        ASSERT_EQ(dinput_key_down(DIK_F11), 0) << c.what << ": over before the main loop looks";
        machine_step();
        EXPECT_EQ(g_emulationState, STATE_RESET_HELD) << c.what;
        EXPECT_EQ(ram_read_word(0x20000) == 0, c.cold) << c.what;
        machine_step();
        EXPECT_EQ(g_emulationState, STATE_RUNNING) << c.what << ": F11 is up";
        machine_set_state(STATE_UI);
    }
}

}  // namespace

namespace {

// A page of four Dear ImGui controls, one of each kind, each counting its
// clicks; where each lies, and whether the toolkit sees the left button down.
struct ControlProbe {
    static constexpr int KINDS = 4;
    static constexpr const char* NAMES[KINDS] = {"button", "check box", "radio button", "list item"};
    static inline int clicks[KINDS];
    static inline ImVec2 centre[KINDS];
    static inline bool lit[KINDS];     // drawn under the pointer (hovered)
    static inline bool held[KINDS];    // drawn pressed (the active control)
    static inline bool leftDown = false;
    static void draw() {
        for (int k = 0; k < KINDS; ++k) {
            ImGui::SetCursorScreenPos(ImVec2(100, float(PAGE_TOP + 100 + 60 * k)));
            ImGui::PushID(k);
            bool clicked = false, on = false;
            switch (k) {
                case 0: clicked = ImGui::Button("probe", ImVec2(120, 24)); break;
                case 1: clicked = ImGui::Checkbox("probe", &on); break;
                case 2: clicked = ImGui::RadioButton("probe", false); break;
                default: clicked = ImGui::Selectable("probe", false, 0, ImVec2(120, 20)); break;
            }
            const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
            centre[k] = ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
            lit[k] = ImGui::IsItemHovered();
            held[k] = ImGui::IsItemActive();
            if (clicked) ++clicks[k];
            ImGui::PopID();
        }
        leftDown = ImGui::IsMouseDown(0);
    }
    // R starts the machine, as a page's own run command does.
    static void key(int vk, bool down, unsigned) {
        if (vk != 'R' || !down) return;
        win_show_page(-1);
        machine_set_state(STATE_RUNNING);
    }
    static constexpr PageHooks hooks{nullptr, draw, key, nullptr};
};

// The pages and the running machine as a user meets them: a small program
// runs, the main loop takes every pass, the pointer is put where the user
// moves it and the left button goes down and up as the host tells it.
class HostPagesAndRun : public HostWindowSdl {
protected:
    void SetUp() override {
        HostWindowSdl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!sdlhost::guiReady) GTEST_SKIP() << "no GUI on this renderer";
        ASSERT_TRUE(machine_init());
        rom_load_tos(test_program("raster.rom").c_str());
        ASSERT_TRUE(g_tosLoaded);
        machine_power_on();
        sdlhost::set_gui_pointer(pointer);
        win_register_page(1, &ControlProbe::hooks);
        std::fill(std::begin(ControlProbe::clicks), std::end(ControlProbe::clicks), 0);
        g_lastPage = 1;
        machine_set_state(STATE_OFF);  // the loop enters the pages afresh, whatever ran before
        machine_set_state(STATE_UI);
        passes(3);
        ASSERT_EQ(g_shownPage, 1);
    }
    void TearDown() override {
        if (!IsSkipped()) win_register_page(1, nullptr);
        sdlhost::set_gui_pointer(nullptr);
        HostWindowSdl::TearDown();
    }
    // Passes of the main loop, 20 ms apart on the menu's clock.
    static void passes(int n) {
        for (int i = 0; i < n; ++i) {
            g_sdlClockMs += 20;
            machine_loop_pass();
        }
    }
    // The pointer moved to `at`: the window is told, and the menu's frames find it there.
    static inline int pointerX = 0, pointerY = 0;
    static bool pointer(int* x, int* y) {
        *x = pointerX;
        *y = pointerY;
        return true;
    }
    static void point_at(ImVec2 at) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(sdlhost::window);
        e.motion.x = int(at.x);
        e.motion.y = int(at.y);
        e.motion.xrel = e.motion.x - pointerX;
        e.motion.yrel = e.motion.y - pointerY;
        pointerX = e.motion.x;
        pointerY = e.motion.y;
        SDL_PushEvent(&e);
    }
    static void push_left(ImVec2 at, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = SDL_GetWindowID(sdlhost::window);
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = int(at.x);
        e.button.y = int(at.y);
        SDL_PushEvent(&e);
    }
    // The X server's report of a press of the left button at `at`, which
    // comes ahead of SDL's own: where SDL holds the button (its release went
    // to another window) it drops the press, else its own press follows,
    // unless it ignores the click.
    enum class Sdl { holds, presses, ignores };
    static void server_press(ImVec2 at, Sdl sdl) {
#if defined(SDL_VIDEO_DRIVER_X11)
        static bool holds;
        holds = sdl == Sdl::holds;
        sdlhost::set_sdl_buttons_held([] { return holds ? uint32_t(SDL_BUTTON_LMASK) : 0u; });
        SDL_SysWMmsg msg{};
        msg.subsystem = SDL_SYSWM_X11;
        XButtonEvent& x = msg.msg.x11.event.xbutton;
        x.type = ButtonPress;
        x.button = Button1;
        x.x = int(at.x);
        x.y = int(at.y);
        SDL_Event e{};
        e.type = SDL_SYSWMEVENT;
        e.syswm.msg = &msg;
        SDL_PushEvent(&e);
        sdlhost::set_sdl_buttons_held(nullptr);
#endif
        if (sdl == Sdl::presses) push_left(at, true);
    }
    static bool server_reports() {
#if defined(SDL_VIDEO_DRIVER_X11)
        return true;
#else
        return false;
#endif
    }
    // The first click back after the left button was let go over another
    // window: SDL drops its press, which only the server reports.
    static void click_back(ImVec2 at) {
        server_press(at, Sdl::holds);
        push_left(at, false);
    }
    // The pointer moved to `at` and the left button held down there.
    static void hold_left(ImVec2 at) {
        point_at(at);
        passes(3);
        push_left(at, true);
        passes(3);
    }
    static ImVec2 topbar_centre(int i) {
        const TopBarRect r = topbar_button_rect(i);
        return ImVec2(float(r.left + r.right) / 2, float(r.top + r.bottom) / 2);
    }
    static ImVec2 run_button() { return topbar_centre(4); }
    // The window lost or got back the focus, as another program's window took it.
    static void focus(Uint8 event) {
        push_focus(event);
        passes(3);
    }
    static void push_focus(Uint8 event) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(sdlhost::window);
        e.window.event = event;
        SDL_PushEvent(&e);
    }
    // Another window took the focus and the pointer, then gave them back.
    static void leave_and_come_back() {
        focus(SDL_WINDOWEVENT_FOCUS_LOST);
        focus(SDL_WINDOWEVENT_LEAVE);
        focus(SDL_WINDOWEVENT_ENTER);
        focus(SDL_WINDOWEVENT_FOCUS_GAINED);
    }
    // Run clicked with a press and a release that one pass of the loop takes
    // together, before the menu draws again.
    static void quick_click_on_run() {
        point_at(run_button());
        passes(3);
        push_left(run_button(), true);
        push_left(run_button(), false);
        passes(1);
    }
    // F12 from the running machine, as the loop sees it; the pages are back.
    static void f12() {
        push_key(SDL_SCANCODE_F12, true);
        passes(2);
        push_key(SDL_SCANCODE_F12, false);
        passes(6);
    }
    // A click of its own on top-bar button i acts (Quit asks, answered No),
    // and the pages are back on page 1 after it.
    static void click_acts(int i) {
        push_left(topbar_centre(i), true);
        push_left(topbar_centre(i), false);
        passes(3);
        expect_acted(i);
    }
    // Top-bar button i acted on a click (Quit asks, answered No); the pages
    // are back on page 1.
    static void expect_acted(int i) {
        if (i <= 3) {
            EXPECT_EQ(g_shownPage, i);
            g_lastPage = 1;
            win_show_page(1);
        } else if (i == 4) {
            EXPECT_EQ(g_emulationState, STATE_RUNNING);
            f12();
        } else {
            ASSERT_EQ(g_asked.size(), 1u);
            EXPECT_EQ(g_asked[0].caption, "Quit...");
            g_asked.clear();
        }
    }
    const RestoreAfter<int32_t> lastPage_{g_lastPage};
};

// A quick click on Run (over before the menu's next frame, as a touchpad's tap
// or a tool's click) starts the machine; the pointer then moves onto a control
// of the page, and F12 brings the pages back there. The control is not acted
// on, whatever its kind: the pages act only on what is done once they are
// back, and a click of its own, quick too, then works at once.
TEST_F(HostPagesAndRun, AQuickClickOnRunIsNotActedOnWhenThePagesComeBack) {
    for (int kind = 0; kind < ControlProbe::KINDS; ++kind) {
        SCOPED_TRACE(ControlProbe::NAMES[kind]);
        const ImVec2 control = ControlProbe::centre[kind];
        std::fill(std::begin(ControlProbe::clicks), std::end(ControlProbe::clicks), 0);
        quick_click_on_run();
        ASSERT_EQ(g_emulationState, STATE_RUNNING);
        ASSERT_EQ(g_shownPage, -1);
        point_at(control);
        passes(3);
        f12();
        ASSERT_EQ(g_shownPage, 1);
        EXPECT_EQ(ControlProbe::clicks[kind], 0) << "a click from before the pages came back";
        EXPECT_FALSE(ControlProbe::leftDown);
        push_left(control, true);
        push_left(control, false);
        passes(6);
        EXPECT_EQ(ControlProbe::clicks[kind], 1);
        EXPECT_EQ(std::count(std::begin(ControlProbe::clicks), std::end(ControlProbe::clicks), 0),
                  ControlProbe::KINDS - 1);
    }
}

// A button held down when F12 brings the pages back is down for them, but it
// was pressed before: letting it go clicks nothing. A Run clicked with a held
// press works as before, and so does the next click.
TEST_F(HostPagesAndRun, AButtonHeldFromBeforeThePagesCameBackClicksNothing) {
    const ImVec2 button = ControlProbe::centre[0];
    point_at(run_button());
    passes(3);
    push_left(run_button(), true);
    passes(5);
    push_left(run_button(), false);
    passes(1);
    ASSERT_EQ(g_emulationState, STATE_RUNNING) << "a held click on Run";
    point_at(button);
    push_left(button, true);  // pressed for the machine
    passes(3);
    f12();
    ASSERT_EQ(g_shownPage, 1);
    EXPECT_TRUE(ControlProbe::leftDown) << "held then, so down for the pages";
    push_left(button, false);
    passes(6);
    EXPECT_FALSE(ControlProbe::leftDown);
    EXPECT_EQ(ControlProbe::clicks[0], 0);
    push_left(button, true);
    passes(3);
    push_left(button, false);
    passes(3);
    EXPECT_EQ(ControlProbe::clicks[0], 1);
}

// A button pressed in the running machine and held across F12 clicks nothing
// when it is let go over a button of the top bar, whether the pages are up by
// then or it comes right after F12, before they are; a click of its own on
// that button then works.
TEST_F(HostPagesAndRun, AButtonHeldAcrossF12ClicksNothingOnTheTopBar) {
    const auto confirm = restore_after(g_bConfirmQuit, 1);
    g_quitAnswer = IDNO;
    for (const bool soon : {false, true})
        for (int i = 1; i < TOPBAR_BUTTONS; ++i) {
            SCOPED_TRACE(std::string(TOPBAR_WORDS[i]) + (soon ? ", let go right after F12" : ", let go on the pages"));
            ASSERT_EQ(g_shownPage, 1);
            quick_click_on_run();
            ASSERT_EQ(g_emulationState, STATE_RUNNING);
            push_left(ControlProbe::centre[0], true);  // pressed for the machine
            passes(3);
            if (soon) {
                push_key(SDL_SCANCODE_F12, true);
                push_key(SDL_SCANCODE_F12, false);
                point_at(topbar_centre(i));
                push_left(topbar_centre(i), false);
                passes(8);
            } else {
                f12();
                point_at(topbar_centre(i));
                passes(2);
                push_left(topbar_centre(i), false);
                passes(6);
            }
            EXPECT_EQ(g_shownPage, 1);
            EXPECT_EQ(g_emulationState, STATE_UI);
            EXPECT_TRUE(g_asked.empty()) << "no quit question";
            click_acts(i);
        }
}

// Every press and release made once F12 has been pressed is the pages': a
// click at once, in the batch of events that brings F12, or in the next
// one, before the pages are up, reaches the control under the pointer, and
// never the machine.
TEST_F(HostPagesAndRun, AClickRightAfterF12ReachesThePages) {
    for (const int between : {0, 1})
        for (int kind = 0; kind < ControlProbe::KINDS; ++kind) {
            SCOPED_TRACE(std::string(ControlProbe::NAMES[kind]) + (between ? ", a pass after F12" : ", with F12"));
            const ImVec2 control = ControlProbe::centre[kind];
            std::fill(std::begin(ControlProbe::clicks), std::end(ControlProbe::clicks), 0);
            quick_click_on_run();
            ASSERT_EQ(g_emulationState, STATE_RUNNING);
            passes(3);
            push_key(SDL_SCANCODE_F12, true);
            push_key(SDL_SCANCODE_F12, false);
            passes(between);
            point_at(control);
            push_left(control, true);
            push_left(control, false);
            passes(8);
            ASSERT_EQ(g_shownPage, 1);
            EXPECT_EQ(ControlProbe::clicks[kind], 1);
            EXPECT_FALSE(ControlProbe::leftDown);
        }
}

// The pages let go of a button held on them when the window loses the focus:
// its release, made elsewhere, never comes, and the control it held does not
// act. The next click is one of its own.
TEST_F(HostPagesAndRun, LosingTheFocusLetsGoOfAButtonHeldOnThePages) {
    for (int kind = 0; kind < ControlProbe::KINDS; ++kind) {
        SCOPED_TRACE(ControlProbe::NAMES[kind]);
        const ImVec2 control = ControlProbe::centre[kind];
        hold_left(control);
        ASSERT_TRUE(ControlProbe::leftDown);
        focus(SDL_WINDOWEVENT_FOCUS_LOST);
        EXPECT_FALSE(ControlProbe::leftDown);
        EXPECT_EQ(ControlProbe::clicks[kind], 0) << "let go elsewhere";
        focus(SDL_WINDOWEVENT_FOCUS_GAINED);
        push_left(control, true);
        push_left(control, false);
        passes(6);
        EXPECT_EQ(ControlProbe::clicks[kind], 1);
        EXPECT_FALSE(ControlProbe::leftDown);
    }
}

// A press, a move and a release that the pump takes in one batch (the pages
// slow to draw) are a drag, as they were made: from empty ground onto a
// control, or off it, nothing acts; a quick click in one batch still does.
TEST_F(HostPagesAndRun, ADragTakenInOneBatchActsOnNothing) {
    const ImVec2 ground(400, float(PAGE_TOP + 40));
    for (int kind = 0; kind < ControlProbe::KINDS; ++kind) {
        SCOPED_TRACE(ControlProbe::NAMES[kind]);
        const ImVec2 control = ControlProbe::centre[kind];
        const std::pair<ImVec2, ImVec2> drags[] = {{ground, control}, {control, ground}};
        for (const auto& [from, to] : drags) {
            point_at(from);
            passes(3);
            push_left(from, true);
            point_at(to);
            push_left(to, false);
            passes(6);
            EXPECT_EQ(ControlProbe::clicks[kind], 0);
            EXPECT_FALSE(ControlProbe::leftDown);
        }
        point_at(control);
        push_left(control, true);
        push_left(control, false);
        passes(6);
        EXPECT_EQ(ControlProbe::clicks[kind], 1) << "a quick click in one batch";
    }
}

// A button held while another window took the focus and let go over that
// window leaves SDL sure it is still held: it drops the first click back's
// press, which the server still reports, and the click is still a click.
TEST_F(HostPagesAndRun, TheFirstClickBackAfterAReleaseElsewhereIsAClick) {
    if (!server_reports()) GTEST_SKIP() << "SDL without its X11 driver";
    for (int kind = 0; kind < ControlProbe::KINDS; ++kind) {
        SCOPED_TRACE(ControlProbe::NAMES[kind]);
        const ImVec2 control = ControlProbe::centre[kind];
        hold_left(control);
        leave_and_come_back();
        EXPECT_EQ(ControlProbe::clicks[kind], 0) << "let go elsewhere";
        click_back(control);
        passes(6);
        EXPECT_EQ(ControlProbe::clicks[kind], 1);
        EXPECT_FALSE(ControlProbe::leftDown);
    }
}

// Once the window has lost the focus with the left button held, only a click
// made here acts: the button let go when the focus is back (at once, in the
// batch that brings it, or later), and a drag back from empty ground after a
// release over the other window, act on nothing, on the pages as on the top
// bar. The next click of its own acts.
TEST_F(HostPagesAndRun, AfterAFocusLossWithTheButtonHeldOnlyAClickMadeHereActs) {
    if (!server_reports()) GTEST_SKIP() << "SDL without its X11 driver";
    const ImVec2 away(700, 560);  // on the page, on none of its controls
    enum Way { LET_GO_ONCE_BACK, LET_GO_AS_THE_FOCUS_COMES_BACK, DRAG_BACK, WAYS };
    static constexpr const char* WAY_NAMES[WAYS] = {"held across, let go once back",
                                                    "held across, let go as the focus comes back",
                                                    "let go elsewhere, then a drag back from empty ground"};
    const auto hold_leave_and_let_go = [&](Way way, ImVec2 target) {
        hold_left(target);
        focus(SDL_WINDOWEVENT_FOCUS_LOST);
        focus(SDL_WINDOWEVENT_LEAVE);
        focus(SDL_WINDOWEVENT_ENTER);
        push_focus(SDL_WINDOWEVENT_FOCUS_GAINED);
        if (way != LET_GO_AS_THE_FOCUS_COMES_BACK) passes(3);
        if (way == DRAG_BACK) {
            point_at(away);
            passes(3);
            server_press(away, Sdl::holds);
            passes(3);
            point_at(target);
            passes(3);
        }
        push_left(target, false);
        passes(6);
    };
    for (int way = 0; way < WAYS; ++way)
        for (int kind = 0; kind < ControlProbe::KINDS; ++kind) {
            SCOPED_TRACE(std::string(WAY_NAMES[way]) + ", " + ControlProbe::NAMES[kind]);
            std::fill(std::begin(ControlProbe::clicks), std::end(ControlProbe::clicks), 0);
            const ImVec2 control = ControlProbe::centre[kind];
            hold_leave_and_let_go(Way(way), control);
            EXPECT_EQ(ControlProbe::clicks[kind], 0);
            EXPECT_FALSE(ControlProbe::leftDown);
            push_left(control, true);
            push_left(control, false);
            passes(6);
            EXPECT_EQ(ControlProbe::clicks[kind], 1) << "a click of its own";
        }
    const auto confirm = restore_after(g_bConfirmQuit, 1);
    g_quitAnswer = IDNO;
    for (int way = 0; way < WAYS; ++way)
        for (int i = 1; i < TOPBAR_BUTTONS; ++i) {
            SCOPED_TRACE(std::string(WAY_NAMES[way]) + ", " + TOPBAR_WORDS[i]);
            ASSERT_EQ(g_shownPage, 1);
            hold_leave_and_let_go(Way(way), topbar_centre(i));
            EXPECT_EQ(g_shownPage, 1);
            EXPECT_EQ(g_emulationState, STATE_UI);
            EXPECT_TRUE(g_asked.empty()) << "no quit question";
            click_acts(i);
        }
}

// The first click back after a release over another window acts as soon as
// the pointer is back, before the focus follows it.
TEST_F(HostPagesAndRun, TheFirstClickBackActsBeforeTheFocusComesBack) {
    if (!server_reports()) GTEST_SKIP() << "SDL without its X11 driver";
    const auto leave_and_point_back = [](ImVec2 at) {
        hold_left(at);
        focus(SDL_WINDOWEVENT_FOCUS_LOST);
        focus(SDL_WINDOWEVENT_LEAVE);
        focus(SDL_WINDOWEVENT_ENTER);
    };
    for (int kind = 0; kind < ControlProbe::KINDS; ++kind) {
        SCOPED_TRACE(ControlProbe::NAMES[kind]);
        const ImVec2 control = ControlProbe::centre[kind];
        leave_and_point_back(control);
        click_back(control);
        passes(6);
        EXPECT_EQ(ControlProbe::clicks[kind], 1);
        focus(SDL_WINDOWEVENT_FOCUS_GAINED);
        EXPECT_EQ(ControlProbe::clicks[kind], 1);
        EXPECT_FALSE(ControlProbe::leftDown);
    }
    const auto confirm = restore_after(g_bConfirmQuit, 1);
    g_quitAnswer = IDNO;
    for (int i = 1; i < TOPBAR_BUTTONS; ++i) {
        SCOPED_TRACE(TOPBAR_WORDS[i]);
        ASSERT_EQ(g_shownPage, 1);
        leave_and_point_back(topbar_centre(i));
        click_back(topbar_centre(i));
        passes(3);
        focus(SDL_WINDOWEVENT_FOCUS_GAINED);
        expect_acted(i);
    }
}

// A press the server reports and SDL ignores (the click that gives the window
// the focus: SDL drops its press and its release) is no press here: nothing
// is held down, on the pages or for the machine, and the next click is one.
TEST_F(HostPagesAndRun, APressSdlIgnoresIsNoPress) {
    if (!server_reports()) GTEST_SKIP() << "SDL without its X11 driver";
    for (int kind = 0; kind < ControlProbe::KINDS; ++kind) {
        SCOPED_TRACE(ControlProbe::NAMES[kind]);
        std::fill(std::begin(ControlProbe::clicks), std::end(ControlProbe::clicks), 0);
        const ImVec2 control = ControlProbe::centre[kind];
        point_at(control);
        passes(3);
        server_press(control, Sdl::ignores);
        passes(6);
        EXPECT_FALSE(ControlProbe::leftDown);
        EXPECT_EQ(ControlProbe::clicks[kind], 0);
        server_press(control, Sdl::presses);
        push_left(control, false);
        passes(6);
        EXPECT_EQ(ControlProbe::clicks[kind], 1);
        EXPECT_FALSE(ControlProbe::leftDown);
    }
    quick_click_on_run();
    ASSERT_EQ(g_emulationState, STATE_RUNNING);
    ikbd_init();
    scan();
    server_press(ControlProbe::centre[0], Sdl::ignores);
    EXPECT_EQ(scan(), std::vector<uint8_t>{}) << "no button went down for the machine";
    server_press(ControlProbe::centre[0], Sdl::presses);
    EXPECT_EQ(scan(), (std::vector<uint8_t>{0xFA, 0, 0})) << "a press SDL reports";
    push_left(ControlProbe::centre[0], false);
    EXPECT_EQ(scan(), (std::vector<uint8_t>{0xF8, 0, 0}));
}

// Without a pointer of the test's own, the pages find it where SDL's events
// have put it, as the top bar does: a control is lit while the pointer is on
// it and takes a click; one held when another window takes the focus is let
// go of then, and drawn neither pressed nor lit once the pointer is over that
// window or has moved off the control; its release clicks nothing.
TEST_F(HostPagesAndRun, AControlLetGoOfAtAFocusLossIsDrawnLetGo) {
    sdlhost::set_gui_pointer(nullptr);
    const ImVec2 away(700, 560);  // on the page, on none of its controls
    for (const bool leaves : {true, false})
        for (int kind = 0; kind < ControlProbe::KINDS; ++kind) {
            SCOPED_TRACE(std::string(ControlProbe::NAMES[kind]) + (leaves ? ", the pointer on the other window"
                                                                          : ", the pointer moved on the page"));
            std::fill(std::begin(ControlProbe::clicks), std::end(ControlProbe::clicks), 0);
            const ImVec2 control = ControlProbe::centre[kind];
            point_at(control);
            passes(3);
            EXPECT_TRUE(ControlProbe::lit[kind]) << "where SDL's events put the pointer";
            push_left(control, true);
            passes(3);
            ASSERT_TRUE(ControlProbe::held[kind]);
            focus(SDL_WINDOWEVENT_FOCUS_LOST);
            EXPECT_FALSE(ControlProbe::held[kind]) << "let go of at the focus loss";
            if (leaves) {
                focus(SDL_WINDOWEVENT_LEAVE);
            } else {
                point_at(away);
                passes(3);
            }
            EXPECT_FALSE(ControlProbe::held[kind]);
            EXPECT_FALSE(ControlProbe::lit[kind]);
            push_left(leaves ? control : away, false);
            focus(SDL_WINDOWEVENT_FOCUS_GAINED);
            EXPECT_EQ(ControlProbe::clicks[kind], 0);
            point_at(control);
            push_left(control, true);
            push_left(control, false);
            passes(6);
            EXPECT_EQ(ControlProbe::clicks[kind], 1) << "the next click is one of its own";
        }
}

// A button pressed on the top bar and held while another window takes the
// focus is let go of there: its release, when it comes here after all, acts
// on none of the buttons, and the next click of its own does. Let go over
// that window, it leaves SDL sure the button is still held, and the first
// click back, its press reported by the server alone, acts.
TEST_F(HostPagesAndRun, LosingTheFocusLetsGoOfAPressOnTheTopBar) {
    if (!server_reports()) GTEST_SKIP() << "SDL without its X11 driver";
    const auto confirm = restore_after(g_bConfirmQuit, 1);
    g_quitAnswer = IDNO;
    for (const bool releasedElsewhere : {false, true})
        for (int i = 1; i < TOPBAR_BUTTONS; ++i) {
            SCOPED_TRACE(std::string(TOPBAR_WORDS[i]) + (releasedElsewhere ? ", let go over the other window" : ""));
            ASSERT_EQ(g_shownPage, 1);
            hold_left(topbar_centre(i));
            if (releasedElsewhere) {
                leave_and_come_back();
                EXPECT_EQ(g_shownPage, 1);
                click_back(topbar_centre(i));
                passes(3);
                expect_acted(i);
                continue;
            }
            focus(SDL_WINDOWEVENT_FOCUS_LOST);
            push_left(topbar_centre(i), false);
            passes(3);
            focus(SDL_WINDOWEVENT_FOCUS_GAINED);
            EXPECT_EQ(g_shownPage, 1);
            EXPECT_EQ(g_emulationState, STATE_UI);
            EXPECT_TRUE(g_asked.empty()) << "no quit question";
            click_acts(i);
        }
}

// A control held down when the pages are left (a key of the page starts the
// machine) is no longer active for them when F12 brings them back with the
// pointer on it: letting the button go in the running machine clicks nothing.
TEST_F(HostPagesAndRun, AControlHeldWhenThePagesWereLeftClicksNothingWhenTheyComeBack) {
    for (int kind = 0; kind < ControlProbe::KINDS; ++kind) {
        SCOPED_TRACE(ControlProbe::NAMES[kind]);
        const ImVec2 control = ControlProbe::centre[kind];
        std::fill(std::begin(ControlProbe::clicks), std::end(ControlProbe::clicks), 0);
        hold_left(control);
        push_key(SDL_SCANCODE_R, true);
        push_key(SDL_SCANCODE_R, false);
        passes(3);
        ASSERT_EQ(g_emulationState, STATE_RUNNING);
        push_left(control, false);
        passes(3);
        f12();
        ASSERT_EQ(g_shownPage, 1);
        EXPECT_EQ(ControlProbe::clicks[kind], 0);
        push_left(control, true);
        push_left(control, false);
        passes(6);
        EXPECT_EQ(ControlProbe::clicks[kind], 1);
    }
}

// The debugger's page shown by the loop, with the memory pane's cursor on a
// byte of 0 at 0x1000; the pages' own test page is back after it.
class HostDebuggerAndRun : public HostPagesAndRun {
protected:
    void SetUp() override {
        HostPagesAndRun::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        dbg_register_page();
        g_lastPage = 0;
        g_dbgFocus = 1;
        g_memViewStart = g_memCursor = 0x1000;
        g_memLowNibble = 0;
        cpu_debug_write_byte(0x1000, 0);
        machine_set_state(STATE_OFF);
        machine_set_state(STATE_UI);
        passes(3);
        ASSERT_EQ(g_shownPage, 0);
    }
    void TearDown() override {
        if (!IsSkipped()) machine_set_state(STATE_UI);
        win_show_page(-1);
        win_register_page(0, nullptr);
        HostPagesAndRun::TearDown();
    }
    static void tap(SDL_Scancode key) {
        push_key(key, true);
        push_key(key, false);
    }
    // A dialog opened by its key, waiting for its text.
    static void open_dialog(SDL_Scancode key) {
        push_key(key, true);
        passes(3);
        push_key(key, false);
        passes(6);
    }
    const RestoreAfter<int32_t> focus_{g_dbgFocus}, cycleBreak_{g_cycleBreak};
    const RestoreAfter<uint32_t> memViewStart_{g_memViewStart}, memCursor_{g_memCursor};
    const RestoreAfter<uint8_t> nibble_{g_memLowNibble};
};

// A dialog's field had the keyboard when the pages were left (Run clicked
// with the dialog open). Back at F12, the pages are judged as they are now,
// where no dialog is open: a key typed before their first new frame is the
// page's (a digit edits the memory pane's byte), also one typed with F12.
TEST_F(HostDebuggerAndRun, AKeyTypedAsThePagesComeBackIsThePagesAsTheyAreNow) {
    for (const bool withF12 : {false, true}) {
        SCOPED_TRACE(withF12 ? "typed with F12" : "typed once the pages are up, before they draw");
        cpu_debug_write_byte(0x1000, 0);
        g_memCursor = 0x1000;
        g_memLowNibble = 0;
        open_dialog(SDL_SCANCODE_M);
        ASSERT_EQ(g_dbgDialog, DBG_DIALOG_MEMORY_ADDRESS);
        ASSERT_TRUE(sdlhost::gui_text_field_active());
        quick_click_on_run();
        ASSERT_EQ(g_emulationState, STATE_RUNNING);
        passes(3);
        tap(SDL_SCANCODE_F12);
        if (withF12) {
            tap(SDL_SCANCODE_7);
        } else {
            for (int i = 0; i < 10 && g_shownPage < 0; ++i) passes(1);
            ASSERT_EQ(g_shownPage, 0);
            tap(SDL_SCANCODE_7);
        }
        passes(6);
        ASSERT_EQ(g_shownPage, 0);
        EXPECT_EQ(g_dbgDialog, DBG_DIALOG_NONE);
        EXPECT_EQ(dbg_read_byte(0x1000), 0x70);
    }
}

// T's Return starts a run: keys typed after it are the running machine's, as
// in any run, however soon they come (in the batch of events of the Return,
// or the next one); the Return itself is not.
TEST_F(HostDebuggerAndRun, KeysTypedAfterTsReturnAreTheRunningMachines) {
    for (const bool sameBatch : {true, false}) {
        SCOPED_TRACE(sameBatch ? "in the Return's batch" : "in the next batch");
        open_dialog(SDL_SCANCODE_T);
        ASSERT_EQ(g_dbgDialog, DBG_DIALOG_NOP_COUNT);
        type_text("100000", 6);
        tap(SDL_SCANCODE_RETURN);
        if (!sameBatch) win_pump_messages();
        tap(SDL_SCANCODE_7);
        win_pump_messages();
        ASSERT_EQ(g_emulationState, STATE_DEBUG_RUNNING);
        EXPECT_EQ(g_shownPage, -1);
        EXPECT_EQ(dbg_read_byte(0x1000), 0x00) << "not the page's";
        std::vector<uint8_t> bytes;
        for (int i = 0; i < 4; ++i)
            for (const uint8_t b : scan()) bytes.push_back(b);
        EXPECT_EQ(bytes, (std::vector<uint8_t>{0x08, 0x88})) << "the 7's press and release, and no Return";
        machine_set_state(STATE_UI);
        passes(3);
        ASSERT_EQ(g_shownPage, 0);
    }
}

// Every key typed after the Return that ends a debugger dialog reaches the
// page in its order, however soon: here all in the batch of events that one
// pump takes, the Return's press and release included.
TEST_F(HostWindowSdl, KeysTypedRightAfterADialogsReturnReachTheDebugger) {
    if (!sdlhost::guiReady) GTEST_SKIP() << "no GUI on this renderer";
    ASSERT_TRUE(machine_init());
    dbg_register_page();
    const auto lastPage = restore_after(g_lastPage, 0);
    const auto focus = restore_after(g_dbgFocus, 1);  // the memory pane
    const auto memViewStart = restore_after(g_memViewStart), disViewStart = restore_after(g_disViewStart);
    const auto cursor = restore_after(g_memCursor);
    const auto nibble = restore_after(g_memLowNibble);
    struct Case {
        const char* what;
        std::vector<SDL_Scancode> after;  // tapped right after the Return
        int32_t dialog;                   // the dialog open then
        uint8_t byte;                     // at 0x1000
        uint32_t cursor;
    } cases[] = {
        {"G opens its dialog", {SDL_SCANCODE_G}, DBG_DIALOG_CODE_ADDRESS, 0x00, 0x1000},
        {"a hex digit edits the byte", {SDL_SCANCODE_7}, DBG_DIALOG_NONE, 0x70, 0x1000},
        {"two digits make the byte, in order", {SDL_SCANCODE_1, SDL_SCANCODE_2}, DBG_DIALOG_NONE, 0x12, 0x1001},
        {"digits, then M", {SDL_SCANCODE_A, SDL_SCANCODE_B, SDL_SCANCODE_M}, DBG_DIALOG_MEMORY_ADDRESS, 0xAB, 0x1001},
    };
    machine_set_state(STATE_UI);
    win_show_page(0);
    ASSERT_EQ(g_shownPage, 0);
    pump_frames(6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cpu_debug_write_byte(0x1000, 0);
        push_key(SDL_SCANCODE_M, true);
        pump_frames(3);
        push_key(SDL_SCANCODE_M, false);
        pump_frames(6);
        ASSERT_EQ(g_dbgDialog, DBG_DIALOG_MEMORY_ADDRESS);
        type_text("1000", 6);
        push_key(SDL_SCANCODE_RETURN, true);
        push_key(SDL_SCANCODE_RETURN, false);
        for (const SDL_Scancode key : c.after) {
            push_key(key, true);
            push_key(key, false);
        }
        pump_frames(1);
        EXPECT_EQ(g_memViewStart, 0x1000u);
        EXPECT_EQ(g_dbgDialog, c.dialog);
        EXPECT_EQ(dbg_read_byte(0x1000), c.byte);
        EXPECT_EQ(g_memCursor, c.cursor);
        // Whatever is open is closed for the next case.
        push_key(SDL_SCANCODE_ESCAPE, true);
        pump_frames(3);
        push_key(SDL_SCANCODE_ESCAPE, false);
        pump_frames(6);
        ASSERT_EQ(g_dbgDialog, DBG_DIALOG_NONE);
    }
    win_show_page(-1);
    win_register_page(0, nullptr);
}

}  // namespace
