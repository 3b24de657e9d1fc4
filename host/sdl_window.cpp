// SDL main window, its event pump and message boxes, and the SDL backend table.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>

#include <SDL_syswm.h>

#include "host/sdl_backend.h"
#include "host/text_wrap.h"
#include "machine/machine.h"
#include "ui/settings.h"

namespace sdlhost {

SDL_Window* window = nullptr;

namespace {

char g_errorDetail[512];

uint32_t sdl_now_ms() { return SDL_GetTicks(); }
void sdl_wait_event(uint32_t timeoutMs) { SDL_WaitEventTimeout(nullptr, int(timeoutMs)); }
const EventClock SDL_CLOCK = {sdl_now_ms, sdl_wait_event};
const EventClock* g_clock = &SDL_CLOCK;

bool running_state() { return g_emulationState == STATE_RUNNING || g_emulationState == STATE_DEBUG_RUNNING; }

bool menu_shown() { return g_shownPage >= 0; }

bool headless_driver(const char* driver) {
    return driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0);
}

// A button let go over another window that took the pointer while it was
// held is never reported let go: SDL keeps it held, drops its next press as no
// change and reports only the release after it. The X server's own report of
// that press comes ahead of SDL's handling of it and stands in for it, where
// and when it was made: the first click back is a click, a drag is a drag, and
// a release with no press reported since (the button held across a focus
// loss) stays a release. Of the server's reports only such a press is kept.
uint32_t sdl_buttons_held() { return SDL_GetMouseState(nullptr, nullptr); }
uint32_t (*g_sdlButtonsHeld)() = sdl_buttons_held;

// A press of a button in the server's report `e`, as SDL names the button;
// false for anything else (the wheel's buttons included).
bool server_press(const SDL_Event& e, SDL_MouseButtonEvent* press) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (e.type != SDL_SYSWMEVENT || !e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
    const XEvent& x = e.syswm.msg->msg.x11.event;
    if (x.type != ButtonPress) return false;
    // 4 to 7 turn the wheel; from 8 on they follow the first three.
    const unsigned b = x.xbutton.button;
    const unsigned button = b < 4 ? b : b - 4;
    if ((b >= 4 && b <= 7) || button < 1 || button > 32) return false;
    *press = SDL_MouseButtonEvent{};
    press->type = SDL_MOUSEBUTTONDOWN;
    press->timestamp = e.common.timestamp;
    press->windowID = window ? SDL_GetWindowID(window) : 0;
    press->button = uint8_t(button);
    press->state = SDL_PRESSED;
    press->clicks = 1;
    press->x = x.xbutton.x;
    press->y = x.xbutton.y;
    return true;
#else
    (void)e;
    (void)press;
    return false;
#endif
}

// Called as each event joins the queue, before SDL handles what the server
// reported: the buttons SDL holds then are the ones whose press it drops.
int keep_event(void*, SDL_Event* e) {
    if (e->type != SDL_SYSWMEVENT) return 1;
    SDL_MouseButtonEvent press;
    return server_press(*e, &press) && (g_sdlButtonsHeld() & (uint32_t(1) << (press.button - 1))) ? 1 : 0;
}

// Starts SDL's video. Without a display SDL falls back to a driver that shows
// nothing; that counts as no display unless it was asked for by name.
bool start_video() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    // A fullscreen window stays up while a message box or another program has
    // the focus; Alt+Tab away and back finds it as it was.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // Closing the window is a request the user may still cancel, never a quit by itself.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        note_error("SDL video");
        return false;
    }
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    SDL_SetEventFilter(keep_event, nullptr);
    const char* requested = std::getenv("SDL_VIDEODRIVER");
    if ((!requested || !*requested) && headless_driver(SDL_GetCurrentVideoDriver())) {
        SDL_SetError("no display: neither DISPLAY nor WAYLAND_DISPLAY names one");
        note_error("SDL video");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    return true;
}

// Boxes that only tell something, asked for while the pages lay out a frame
// (one after another, as adding a ROM does). Each waits until a frame drawn
// after its request, and after the box before it closed, is on screen: the
// page shows what the click did, no box lies over another's leftovers, and
// they come one at a time, in their order.
struct PendingBox {
    std::string caption, text;
    int flags;
    uint64_t frame;  // guiFrames when it was asked for
};
std::deque<PendingBox> g_pendingBoxes;
uint64_t g_boxClosedAtFrame = 0;
// Shows the first of them (below); `now` without waiting for a frame.
void show_pending_box(bool now);

// A message box can only appear on a real display.
bool can_show_boxes() {
    const char* driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : std::getenv("SDL_VIDEODRIVER");
    if (headless_driver(driver)) return false;
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

// A small window icon drawn here: a white ring on the top bar's blue.
void set_icon() {
    constexpr int SIZE = 32;
    static uint16_t pixels[SIZE * SIZE];
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            const int dx = 2 * x - SIZE + 1, dy = 2 * y - SIZE + 1;
            const int d2 = dx * dx + dy * dy;
            pixels[y * SIZE + x] = d2 >= 18 * 18 && d2 <= 26 * 26 ? 0xFFFF : 0x10AF;
        }
    SDL_Surface* icon =
        SDL_CreateRGBSurfaceWithFormatFrom(pixels, SIZE, SIZE, 16, SIZE * 2, SDL_PIXELFORMAT_RGB565);
    if (!icon) return;
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

// The top bar gets the mouse while it lies over the bar, as a child window
// would; it is told of every release of the left button, to end its press.
void topbar_mouse(const SDL_Event& e) {
    if (!g_topBarExists) return;
    const int wx = e.type == SDL_MOUSEMOTION ? e.motion.x : e.button.x;
    const int wy = e.type == SDL_MOUSEMOTION ? e.motion.y : e.button.y;
    int x = -1, y = -1;
    const bool over = window_to_frame(wx, wy, &x, &y) && y < TOPBAR_HEIGHT;
    if (!over) x = y = -1;
    if (e.type == SDL_MOUSEMOTION) {
        if (over) topbar_mouse_move(x, y);
    } else if (e.button.button == SDL_BUTTON_LEFT) {
        if (e.type == SDL_MOUSEBUTTONUP)
            topbar_mouse_up(x, y);
        else if (over)
            topbar_mouse_down(x, y);
    }
}

// What asks to close the window: its close box or the window manager's close,
// and Alt+F4 where no window manager takes it first.
bool close_request(const SDL_Event& e) {
    if (e.type == SDL_WINDOWEVENT) return e.window.event == SDL_WINDOWEVENT_CLOSE;
    return e.type == SDL_KEYDOWN && e.key.keysym.scancode == SDL_SCANCODE_F4 && (e.key.keysym.mod & KMOD_ALT);
}

// What can change the menu's picture; anything else (a joystick's noise) draws nothing.
bool redraws_menu(const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTEDITING:
    case SDL_TEXTINPUT:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_WINDOWEVENT:
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET: return true;
    default: return false;
    }
}

// A key went down for the menu since its last frame.
bool g_keyDownSinceFrame = false;

void draw_menu_frame() {
    g_keyDownSinceFrame = false;
    const uint64_t fingerprint = gui_frame();
    menu_frames_drawn(now_ms(), fingerprint, gui_next_animation_ms());
}

// A key goes to the page unless a text field has it. The field's state is
// the one its last frame left (a Return that ended a dialog has been seen by
// then, see the pump), never a flag that lags a frame behind: a key typed
// right after that Return is the page's. Pages just come back have no field
// with the keyboard until they draw one.
void page_key(const SDL_Event& e) {
    if (!g_pageExists || g_shownPage < 0 || gui_text_field_active()) return;
    const PageHooks* hooks = win_page_hooks(g_shownPage);
    const int vk = host_keycode_to_vk(e.key.keysym.sym);
    if (hooks && hooks->key && vk) hooks->key(vk, e.type == SDL_KEYDOWN, host_key_mods(e.key.keysym.mod));
}

// Input made after the F12 that ends a run is the pages': it waits in the
// queue until they are up, which the main loop's next steps do (it sees F12
// within a frame, or a keyboard scan of a debug run, and shows the pages at
// the pass after), so a click made at once is neither the machine's nor lost
// on the way. So does input that comes once the machine has stopped in any
// other way (a break in a debug run), for the pass until the pages are up.
// F12's own release is the machine's, as its press was. The wait for the
// machine to take F12 ends when it leaves the run, or after PAGES_AWAIT_MS.
constexpr uint32_t PAGES_AWAIT_MS = 500;
bool g_pagesAwaited = false;
uint32_t g_pagesAwaitedSince = 0;

bool is_f12(const SDL_Event& e) { return host_scancode_to_dik(e.key.keysym.scancode) == DIK_F12; }

// The machine has stopped and the pages come up at this pass's step.
bool pages_due() { return g_emulationState == STATE_UI && g_enteredState != STATE_UI && !menu_shown(); }

bool pages_awaited() {
    if (!running_state()) g_pagesAwaited = false;
    if (g_pagesAwaited && now_ms() - g_pagesAwaitedSince >= PAGES_AWAIT_MS) g_pagesAwaited = false;
    return g_pagesAwaited || pages_due();
}

bool next_is_f12_release() {
    SDL_Event next;
    return SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 && next.type == SDL_KEYUP &&
           is_f12(next);
}

// The next event the pump takes now, of those SDL had when the pump began
// (SDL_PumpEvents); false: none, or none until the pages are up. Taken from
// the queue directly: SDL_PollEvent ends a batch at a mark of its own, which
// a batch cut short by the wait would leave ahead of what comes next.
bool next_event(SDL_Event* e) {
    SDL_MouseButtonEvent press;
    do {
        if (pages_awaited() && !next_is_f12_release()) return false;
        if (SDL_PeepEvents(e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1) return false;
    } while (e->type == SDL_SYSWMEVENT && !server_press(*e, &press));
    if (e->type == SDL_SYSWMEVENT) e->button = press;
    if (e->type == SDL_KEYDOWN && !e->key.repeat && running_state() && is_f12(*e)) {
        g_pagesAwaited = true;
        g_pagesAwaitedSince = now_ms();
    }
    return true;
}

// After a message box the window takes the screen and the focus again: a
// window manager may have lowered a fullscreen window under the box, and
// without one the focus went with the box and nothing would have it.
void back_to_front() {
    if (!window) return;
    if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(window);
    SDL_RaiseWindow(window);
    SDL_SetWindowInputFocus(window);
}

}  // namespace

void note_error(const char* what) {
    std::snprintf(g_errorDetail, sizeof g_errorDetail, "%s: %s", what, SDL_GetError());
    std::fprintf(stderr, "%s\n", g_errorDetail);
}

void forget_error() { g_errorDetail[0] = 0; }

const char* error_detail() { return g_errorDetail; }

bool pointer_position(int* x, int* y) {
    if (!window || SDL_GetMouseFocus() != window) return false;
    int wx = 0, wy = 0;
    SDL_GetMouseState(&wx, &wy);
    return window_to_frame(wx, wy, x, y);
}

void create_window() {
    if (!start_video() || window) return;
    // A fullscreen window starts where it is to stay: without a window manager
    // nothing would move it there.
    const int at = g_bFullscreen ? 0 : SDL_WINDOWPOS_CENTERED;
    window = SDL_CreateWindow(g_versionText, at, at, HOST_FRAME_WIDTH, HOST_FRAME_HEIGHT, SDL_WINDOW_SHOWN);
    if (!window) {
        note_error("SDL window");
        return;
    }
    set_icon();
}

void set_event_clock(const EventClock* clock) { g_clock = clock ? clock : &SDL_CLOCK; }

void set_sdl_buttons_held(uint32_t (*held)()) { g_sdlButtonsHeld = held ? held : sdl_buttons_held; }

uint32_t now_ms() { return g_clock->nowMs(); }

bool pump_messages() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    // With the menu up nothing runs: sleep until an event comes or a frame is due.
    if (menu_shown()) {
        const uint32_t wait = guiReady ? menu_frames_wait_ms(now_ms()) : MENU_IDLE_WAIT_MS;
        if (wait > 0) g_clock->waitEvent(wait);
    }
    SDL_PumpEvents();
    SDL_Event e;
    while (next_event(&e)) {
        if (close_request(e)) {
            // One request, however many ways it came (the window's close and
            // the quit that may follow it): Cancel leaves none behind. What
            // was still to be told comes before the question.
            while (!g_pendingBoxes.empty()) show_pending_box(true);
            SDL_FlushEvent(SDL_QUIT);
            input_close_requested();
            if (menu_shown()) menu_frames_changed();
            return true;
        }
        if (e.type == SDL_QUIT) {
            // Told to end from outside (SIGTERM, SIGINT): no one may be there
            // to answer "really?"; a changed disk is still asked about.
            win_post_quit();
            return false;
        }
        // The menu reads keys as they are at its frames: each key press is
        // shown by a frame of its own, before the next key changes, so a quick
        // tap or chord (Return, Ctrl+A in a field) is seen as typed. That
        // frame may leave the pages (a dialog's Return that starts a run):
        // the key is then the running machine's.
        const bool aKey = e.type == SDL_KEYDOWN || e.type == SDL_KEYUP;
        if (menu_shown() && aKey && g_keyDownSinceFrame && guiReady) draw_menu_frame();
        if (menu_shown()) {
            gui_event(e);
            if (e.type == SDL_KEYDOWN) g_keyDownSinceFrame = true;
            if (redraws_menu(e)) menu_frames_changed();
        }
        gui_host_event(e);
        input_event(e);
        switch (e.type) {
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED && running_state()) SDL_ShowCursor(SDL_DISABLE);
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) topbar_focus_lost();
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: page_key(e); break;
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: topbar_mouse(e); break;
        case SDL_RENDER_DEVICE_RESET: video_device_reset(); break;
        default: break;
        }
    }
    if (menu_shown() && guiReady && menu_frames_wait_ms(now_ms()) == 0) draw_menu_frame();
    show_pending_box(false);
    return false;
}

namespace {
bool g_menuWasShown = false;
}  // namespace

// Leaving the menu for the running machine ends what its toolkit holds: a
// quick click on Run (pressed and let go before any frame) would otherwise be
// acted on at the next F12 over whatever lies under the pointer then, and a
// Return that ended a dialog and started a run, let go while the menu is
// hidden, would end the next dialog as soon as that opens. Coming back, it
// acts only on input made from then on.
void menu_changed() {
    if (menu_shown() != g_menuWasShown) {
        gui_restart_input();
        g_keyDownSinceFrame = false;
        g_pagesAwaited = false;
    }
    g_menuWasShown = menu_shown();
    menu_frames_changed();
}

void set_cursor_visible(bool visible) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

namespace {

// The width of the screen the window is on, or of the first; 0 when not known.
int screen_width() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
    const int display = window ? SDL_GetWindowDisplayIndex(window) : 0;
    SDL_Rect bounds{};
    return SDL_GetDisplayBounds(display >= 0 ? display : 0, &bounds) == 0 ? bounds.w : 0;
}

int show_box(const char* caption, const char* text, int flags) {
    // Every line fits the screen, so the box does and its text is read whole.
    const std::string shown = box_text(caption, text, box_columns(screen_width()));
    const int buttons = flags & 0x0F;
    const bool yesNo = buttons == MB_YESNO || buttons == MB_YESNOCANCEL;
    const bool cancel = buttons == MB_YESNOCANCEL;
    const int returnKey = host_default_button(flags);
    if (can_show_boxes()) {
        // Return takes the default button; Escape (or closing the box) Cancel, else No.
        auto role = [&](int id) {
            return (id == returnKey ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0) |
                   (id == (cancel ? IDCANCEL : yesNo ? IDNO : IDOK) ? SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT : 0);
        };
        const SDL_MessageBoxButtonData okButton[] = {{uint32_t(role(IDOK)), IDOK, "OK"}};
        const SDL_MessageBoxButtonData yesNoButtons[] = {
            {uint32_t(role(IDYES)), IDYES, "Yes"}, {uint32_t(role(IDNO)), IDNO, "No"},
            {uint32_t(role(IDCANCEL)), IDCANCEL, "Cancel"}};
        const int icon = flags & 0xF0;
        SDL_MessageBoxData data{};
        data.flags = icon == MB_ICONERROR          ? SDL_MESSAGEBOX_ERROR
                     : icon == MB_ICONEXCLAMATION ? SDL_MESSAGEBOX_WARNING
                                                  : SDL_MESSAGEBOX_INFORMATION;
        data.window = window;
        data.title = caption;
        data.message = shown.c_str();
        data.numbuttons = yesNo ? (cancel ? 3 : 2) : 1;
        data.buttons = yesNo ? yesNoButtons : okButton;
        // While the box waits for its answer the machine stands still: its
        // sound does not loop the ring, and the pointer is free for the box.
        const bool playing = g_soundPlaying;
        const bool relative = SDL_GetRelativeMouseMode();
        if (playing) sound_set_playing(false);
        if (relative) SDL_SetRelativeMouseMode(SDL_FALSE);
        int answer = -1;
        const int shown = SDL_ShowMessageBox(&data, &answer);
        if (relative) SDL_SetRelativeMouseMode(SDL_TRUE);
        if (playing) sound_set_playing(true);
        back_to_front();
        video_repaint();
        if (shown == 0) {
            if (answer == IDOK || answer == IDYES || answer == IDNO || (cancel && answer == IDCANCEL)) return answer;
            return cancel ? IDCANCEL : yesNo ? IDNO : IDOK;
        }
    }
    const int answer = host_default_answer(flags);
    const char* taken = yesNo ? (answer == IDYES ? " Yes" : " No") : "";
    std::fprintf(stderr, "%s: %s%s\n", caption, text, taken);
    return answer;
}

void show_pending_box(bool now) {
    if (g_pendingBoxes.empty()) return;
    // The frame being drawn when it was asked for is counted once it is presented.
    const uint64_t due = std::max(g_pendingBoxes.front().frame + 2, g_boxClosedAtFrame + 1);
    if (!now && menu_shown() && guiReady && guiFrames < due) return;
    const PendingBox box = std::move(g_pendingBoxes.front());
    g_pendingBoxes.pop_front();
    show_box(box.caption.c_str(), box.text.c_str(), box.flags);
    g_boxClosedAtFrame = guiFrames;
    menu_frames_changed();
}

}  // namespace

size_t box_columns(int screenWidth) {
    const int width = screenWidth > 0 ? screenWidth : BOX_DEFAULT_SCREEN_WIDTH;
    const int fit = (width - BOX_FRAME_PIXELS) / BOX_CHARACTER_PIXELS;
    return std::clamp(size_t(std::max(fit, 0)), BOX_FEWEST_COLUMNS, BOX_MOST_COLUMNS);
}

std::string box_wrap(const std::string& text, size_t columns) {
    return text_wrap(text, float(std::max<size_t>(columns, 1)),
                     [](std::string_view piece) { return float(text_characters(piece)); });
}

// SDL sizes a box by its text alone, and a window manager then cuts a
// caption longer than that ("Already Running..." over "Orvex is already
// running!"). The text's lines keep their place among themselves, moved in by
// blanks on the left and one line widened by blanks on the right, so the box
// has room for the caption beside the window manager's buttons.
std::string box_text(const char* caption, const char* text, size_t columns) {
    std::string message = box_wrap(text ? text : "", columns);
    const size_t wanted = std::min((caption ? std::strlen(caption) : 0) + BOX_CAPTION_ROOM, columns);
    size_t longest = 0;
    for (size_t start = 0;;) {
        const size_t end = message.find('\n', start);
        longest = std::max(longest, text_characters(std::string_view(message).substr(start, end - start)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (longest >= wanted) return message;
    const std::string left((wanted - longest) / 2, ' ');
    std::string out = left;
    for (char c : message) {
        out += c;
        if (c == '\n') out += left;
    }
    const size_t firstLine = std::min(out.find('\n'), out.size());
    const size_t firstLength = text_characters(std::string_view(out).substr(0, firstLine));
    if (firstLength < wanted) out.insert(firstLine, wanted - firstLength, ' ');
    return out;
}

int message_box(const char* caption, const char* text, int flags) {
    if ((flags & 0x0F) == MB_OK && gui_drawing() && can_show_boxes()) {
        g_pendingBoxes.push_back({caption ? caption : "", text ? text : "", flags, guiFrames});
        menu_frames_changed();
        return IDOK;
    }
    while (!g_pendingBoxes.empty()) show_pending_box(true);
    return show_box(caption, text, flags);
}

}  // namespace sdlhost

bool host_sdl_available() { return sdlhost::start_video(); }

const HostBackend g_sdlBackend = {
    "sdl",
    sdlhost::create_window,
    sdlhost::pump_messages,
    sdlhost::menu_changed,
    sdlhost::set_cursor_visible,
    sdlhost::message_box,
    sdlhost::video_enumerate,
    sdlhost::video_open,
    sdlhost::video_close,
    sdlhost::video_draw,
    sdlhost::video_present,
    sdlhost::video_wait_vblanks,
    sdlhost::video_clear,
    sdlhost::input_open,
    sdlhost::input_close,
    sdlhost::set_input_capture,
    sdlhost::read_keyboard,
    sdlhost::read_mouse,
    sdlhost::joystick_open,
    sdlhost::read_joystick,
    sdlhost::sound_open,
    sdlhost::sound_close,
    sdlhost::sound_set_playing,
    sdlhost::sound_play_cursor,
    sdlhost::sound_rewind,
    sdlhost::sound_lock,
    nullptr,
    true,
    sdlhost::error_detail,
    sdlhost::pointer_position,
};
