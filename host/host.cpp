// The platform-independent half of the host layer: the calls forward to the
// backend chosen at start-up.
#include "host/host.h"

namespace {
const HostBackend* g_host = &g_headlessBackend;
}

void host_select_backend(const HostBackend* backend) { g_host = backend; }

void win_create_main_window() { g_host->create_window(); }
bool win_pump_messages() { return g_host->pump_messages(); }
void win_show_page(int page) { g_host->show_page(page); }
void win_destroy_menu() { g_host->destroy_menu(); }

bool d3d_init() { return g_host->video_init(); }
void d3d_clear_screen(bool both) { g_host->clear_screen(both); }
uint16_t* d3d_lock_frame(int* pitch) { return g_host->lock_frame(pitch); }
void d3d_end_frame() { g_host->end_frame(); }
void d3d_present() { g_host->present(); }
void d3d_shutdown() { g_host->video_shutdown(); }

bool dsound_init() { return g_host->sound_init(); }
void dsound_restart() { g_host->sound_restart(); }
void dsound_stop() { g_host->sound_stop(); }
int32_t dsound_samples_played() { return g_host->sound_samples_played(); }
void dsound_write(const int16_t* samples, int bytes, bool wait) { g_host->sound_write(samples, bytes, wait); }
void dsound_shutdown() { g_host->sound_shutdown(); }

// ---- input -----------------------------------------------------------------

uint32_t g_dikToSt[256];
uint8_t g_keyState[256];
uint8_t g_prevKeyState[256];
uint8_t g_joystickBits = 0;
bool g_joystickPresent = false;
bool g_inputAcquired = false;

bool host_read_keyboard(uint8_t state[256]) { return g_host->read_keyboard(state); }
bool host_read_mouse(int32_t* dx, int32_t* dy, uint8_t* left, uint8_t* right) {
    return g_host->read_mouse(dx, dy, left, right);
}
bool host_read_joystick(int32_t* x, int32_t* y, uint8_t* fire) { return g_host->read_joystick(x, y, fire); }
bool host_input_init() { return g_host->input_init(); }
void host_input_shutdown() { g_host->input_shutdown(); }
void host_set_input_capture(bool acquired) { g_host->set_input_capture(acquired); }
