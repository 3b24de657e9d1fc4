// The menu shell: page switching, the top bar's buttons and hover rule, Run
// and Quit with their questions, and the quit that ends the main loop.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/host_internal.h"
#include "machine/machine.h"
#include "machine/rom.h"
#include "ui/settings.h"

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

// The SDL pump routes the mouse over the top bar to it, as a child window would.
TEST_F(HostWindow, SdlMouseEventsReachTheTopBar) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (!host_sdl_available()) GTEST_SKIP() << "no SDL video";
    host_select_backend(&g_sdlBackend);
    const uint8_t fullscreen = g_bFullscreen;
    g_bFullscreen = 0;
    win_create_main_window();
    ASSERT_TRUE(d3d_init());
    win_show_page(1);
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = cx(3);
    e.motion.y = cy(3);
    SDL_PushEvent(&e);
    EXPECT_FALSE(win_pump_messages());
    EXPECT_EQ(g_topBarHover, 3);
    e = SDL_Event{};
    e.type = SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = cx(3);
    e.button.y = cy(3);
    SDL_PushEvent(&e);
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
    win_show_page(-1);
    d3d_shutdown();
    g_bFullscreen = fullscreen;
}

}  // namespace
