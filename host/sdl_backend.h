// The SDL backend's parts and the state they share (window, renderer, the
// picture's place in the window, input gathered by the pump).
#pragma once

#include <SDL.h>

#include <string>

#include "host/host_internal.h"

namespace sdlhost {

extern SDL_Window* window;
extern SDL_Renderer* renderer;
extern bool guiReady;

// The clock that the menu's frames follow, and the wait for the next event;
// tests give their own (null: SDL's).
struct EventClock {
    uint32_t (*nowMs)();
    void (*waitEvent)(uint32_t timeoutMs);
};
void set_event_clock(const EventClock* clock);
uint32_t now_ms();
// The buttons SDL holds as down now (a press of one of them it drops as no
// change); tests give their own (null: SDL's).
void set_sdl_buttons_held(uint32_t (*held)());

// Window (sdl_window.cpp).
void create_window();
bool pump_messages();
void menu_changed();
void set_cursor_visible(bool visible);
int message_box(const char* caption, const char* text, int flags);
// The text a box shows, in lines of at most `columns` characters (see
// box_wrap), moved in by blanks until the box is wide enough for the caption,
// with this many characters more for the window manager's buttons.
constexpr size_t BOX_CAPTION_ROOM = 12;
std::string box_text(const char* caption, const char* text, size_t columns);
// SDL sizes a box by its longest line and never to the screen. Its font is a
// 12-point bitmap font of the X server, at most this wide a character on
// average; the box adds its margins and frame.
constexpr int BOX_CHARACTER_PIXELS = 10;
constexpr int BOX_FRAME_PIXELS = 60;
constexpr int BOX_DEFAULT_SCREEN_WIDTH = 800;  // when the screen cannot be asked
constexpr size_t BOX_MOST_COLUMNS = 100;       // a line still read at a glance
constexpr size_t BOX_FEWEST_COLUMNS = 20;
// The characters a line of a box may hold on a screen this many pixels wide
// (0 or less: not known).
size_t box_columns(int screenWidth);
// The text with each line longer than `columns` characters broken at blanks;
// a word longer than a line (a path) is broken after its folder separators,
// and only a piece between two of them that is still too long is cut where
// the line ends. Nothing but the blanks at a break is dropped.
std::string box_wrap(const std::string& text, size_t columns);
// Keeps SDL's error text of a failure (and tells standard error), for the
// set-up messages; `what` names the part that failed.
void note_error(const char* what);
// A set-up step starts with no reason noted, so its box never shows an older step's.
void forget_error();
const char* error_detail();
bool pointer_position(int* x, int* y);

// Display (sdl_video.cpp).
int video_enumerate(AdapterRecord* table, int capacity, bool fullscreen);
int video_open(const AdapterRecord* record, uint32_t refresh, bool fullscreen, bool* textures);
void video_close();
void video_draw(const uint16_t* pixels, int width, int height, int pitch, bool filtered);
bool video_present();
void video_wait_vblanks(int count);
void video_clear();
// Recreates what a lost renderer took with it.
void video_device_reset();
// The menu's picture: draws the GUI frame into the 800x600 picture and presents.
void video_present_gui(void (*renderDrawData)());
// Presents again what was presented last (the menu's last frame, or the
// machine's picture): what a closed message box uncovered is drawn over.
void video_repaint();
// A window position in the 800x600 picture; false outside it.
bool window_to_frame(int wx, int wy, int* x, int* y);
// The picture's place in the renderer's output (pixels).
SDL_Rect picture_rect();

// Input (sdl_input.cpp).
void input_event(const SDL_Event& e);
// The user asked to close the window: an Alt held then (the Alt of Alt+F4) is
// let go on the machine's side at once and stays up there while it is held.
void input_close_requested();
int input_open();
void input_close();
void set_input_capture(bool acquired);
bool read_keyboard(uint8_t state[256], KeyOrder* order);
bool read_mouse(int32_t* dx, int32_t* dy, uint8_t* left, uint8_t* right);
bool joystick_open();
bool read_joystick(int32_t* x, int32_t* y, uint8_t* fire);

// Sound (sdl_audio.cpp).
bool sound_open(int* errorCode);
void sound_close();
void sound_set_playing(bool playing);
bool sound_play_cursor(uint32_t* byteOffset);
void sound_rewind();
void sound_lock(bool locked);

// The GUI (sdl_gui.cpp): Dear ImGui over the renderer.
bool gui_init();
void gui_shutdown();
// An event for the menu, while it is shown.
void gui_event(const SDL_Event& e);
// Every mouse button and focus event, whether the menu is shown or not: the
// buttons held when it comes back.
void gui_host_event(const SDL_Event& e);
// A text field of the menu has the keyboard now (as the last frame left it;
// none before the menu's first frame since it was shown).
bool gui_text_field_active();
// The menu starts from the input as it is: each time it is shown or hidden,
// no key, press, release or character it held before is acted on, and no
// control it had active acts; a button held now is down for it, but no press
// of its own.
void gui_restart_input();
// Where the menu's frames find the pointer, in window coordinates (false: not
// over the window); tests give their own (null: where SDL's events have put
// it, as the top bar finds it).
void set_gui_pointer(bool (*pointer)(int* x, int* y));
// One menu frame drawn and presented; its fingerprint (menu_frames_drawn).
uint64_t gui_frame();
// True while the pages lay out a frame (a click on the page acts in it).
bool gui_drawing();
// Milliseconds to the next step of what animates on the menu; -1: nothing.
int32_t gui_next_animation_ms();
// Menu frames drawn so far.
extern uint64_t guiFrames;
void gui_device_reset(bool lost);

}  // namespace sdlhost
