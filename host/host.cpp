// The platform-independent half of the window: backend choice, message boxes,
// page switching and the top bar's behaviour. Drawing belongs to the backend.
#include <cstdio>
#include <string>

#include "host/host_internal.h"
#include "machine/machine.h"
#include "machine/rom.h"
#include "ui/profiler.h"
#include "ui/settings.h"

const HostBackend* g_host = &g_headlessBackend;

int32_t g_shownPage = -1;
int32_t g_topBarHover = -1;
bool g_topBarExists = false;
bool g_pageExists = false;

namespace {

bool g_quitPosted = false;
// The left button went down over the top bar while it was shown, and has not
// been let go since: only its release acts (one held across F12 does not).
bool g_topBarPressed = false;
const PageHooks* g_pageHooks[4] = {};
int32_t g_createdPage = -1;

// Dialog units of the top bar's "MS Sans Serif" 8 font to pixels, rounded.
constexpr int dlu_x(int v) { return (v * 6 + 2) / 4; }
constexpr int dlu_y(int v) { return (v * 13 + 4) / 8; }

struct DluRect {
    int x, y, w, h;
};
constexpr DluRect TOPBAR_BUTTON_DLU[TOPBAR_BUTTONS] = {
    {125, 10, 45, 17}, {185, 10, 89, 15}, {287, 10, 65, 17},
    {367, 10, 61, 15}, {441, 10, 33, 15}, {489, 10, 34, 17},
};

int topbar_first() { return g_debugEnabled ? 0 : 1; }

void destroy_page() {
    if (!g_pageExists) return;
    const PageHooks* hooks = g_createdPage >= 0 ? g_pageHooks[g_createdPage] : nullptr;
    if (hooks && hooks->destroy) hooks->destroy();
    g_pageExists = false;
    g_createdPage = -1;
}

void hover_update(int x, int y) {
    g_topBarHover = -1;
    for (int i = topbar_first(); i < TOPBAR_BUTTONS; ++i) {
        const TopBarRect r = topbar_button_rect(i);
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) g_topBarHover = i;
    }
}

}  // namespace

void host_select_backend(const HostBackend* backend) { g_host = backend ? backend : &g_headlessBackend; }
const HostBackend* host_backend() { return g_host; }

int host_message_box(const char* caption, const char* text, int flags) {
    if (g_host->message_box) return g_host->message_box(caption, text, flags);
    // A question says which answer was taken for the user.
    const int answer = host_default_answer(flags);
    const char* taken = answer == IDYES ? " Yes" : answer == IDNO ? " No" : "";
    std::fprintf(stderr, "%s: %s%s\n", caption, text, taken);
    return answer;
}

void host_setup_error(const char* caption, const char* text) {
    const char* detail = g_host->error_detail ? g_host->error_detail() : nullptr;
    std::string message = text;
    if (detail && *detail) message += std::string("\n\n") + detail;
    host_message_box(caption, message.c_str(), MB_OK | MB_ICONERROR);
}

// ---- window and pages --------------------------------------------------------

void win_create_main_window() {
    g_topBarExists = false;
    g_pageExists = false;
    g_host->create_window();
}

bool win_pump_messages() {
    // The window's close asks as the top bar's Quit does.
    if (g_host->pump_messages() && win_confirm_quit()) g_quitPosted = true;
    if (g_quitPosted) {
        g_quitPosted = false;
        return true;
    }
    return false;
}

void win_post_quit() { g_quitPosted = true; }

bool win_confirm_quit() {
    return !g_bConfirmQuit ||
           host_message_box("Quit...", "Do you really want to quit Orvex?", MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void win_register_page(int page, const PageHooks* hooks) {
    if (page >= 0 && page < 4) g_pageHooks[page] = hooks;
}

const PageHooks* win_page_hooks(int page) { return page >= 0 && page < 4 ? g_pageHooks[page] : nullptr; }

void win_show_page(int page) {
    if (page == g_shownPage) return;
    if (page < -1 || page > 3) return;
    g_shownPage = page;
    if (page == -1) {
        prof_resume();  // the time the menu was open is no frame's
        dinput_poll_keyboard();
        destroy_page();
        g_topBarExists = false;
        g_host->set_cursor_visible(false);
        g_host->menu_changed();
        return;
    }
    d3d_flush_flips();
    if (!g_topBarExists) {
        g_topBarExists = true;
        g_topBarHover = -1;
        g_topBarPressed = false;
        // The pointer may already rest on a button: the first click must not
        // wait for a move to find it.
        int x = 0, y = 0;
        if (g_host->pointer_position && g_host->pointer_position(&x, &y) && y < TOPBAR_HEIGHT) hover_update(x, y);
    }
    destroy_page();
    g_pageExists = true;
    g_createdPage = page;
    const PageHooks* hooks = g_pageHooks[page];
    if (hooks && hooks->create) hooks->create();
    g_host->set_cursor_visible(true);
    g_host->menu_changed();
}

void win_destroy_menu() {
    destroy_page();
    g_topBarExists = false;
    g_host->menu_changed();
}

// ---- top bar -----------------------------------------------------------------

const char* const TOPBAR_WORDS[TOPBAR_BUTTONS] = {"Debug", "Disk Menu", "Options", "Record", "Run", "Quit"};

TopBarRect topbar_button_rect(int index) {
    if (index < 0 || index >= TOPBAR_BUTTONS) return {0, 0, 0, 0};
    const DluRect& d = TOPBAR_BUTTON_DLU[index];
    return {dlu_x(d.x), dlu_y(d.y), dlu_x(d.x + d.w), dlu_y(d.y + d.h)};
}

bool topbar_button_visible(int index) { return index >= topbar_first() && index < TOPBAR_BUTTONS; }

bool topbar_button_highlighted(int index) {
    return topbar_button_visible(index) && (index == g_shownPage || index == g_topBarHover);
}

void topbar_mouse_move(int x, int y) {
    if (g_topBarExists) hover_update(x, y);
}

void topbar_mouse_down(int x, int y) {
    if (!g_topBarExists) return;
    g_topBarPressed = true;
    hover_update(x, y);
}

void topbar_focus_lost() { g_topBarPressed = false; }

void topbar_mouse_up(int x, int y) {
    if (!g_topBarExists) return;
    const bool pressed = g_topBarPressed;
    g_topBarPressed = false;
    if (y < 0 || y >= TOPBAR_HEIGHT) return;  // let go over the page
    if (!pressed) {
        hover_update(x, y);
        return;
    }
    const int hover = g_topBarHover;
    if (hover >= 0 && hover <= 3) {
        g_lastPage = hover;
        win_show_page(hover);
        hover_update(x, y);
    } else if (hover == 4) {
        if (!g_tosLoaded) {
            host_message_box("Can't run...",
                             "Unable to run, no TOS ROM selected!\nPlease select a TOS ROM in the options.",
                             MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        g_topBarHover = -1;
        win_show_page(-1);
        machine_set_state(STATE_RUNNING);
    } else if (hover == 5) {
        if (win_confirm_quit()) win_post_quit();
        hover_update(0, 0);
    } else {
        hover_update(x, y);
    }
}
