// The menu's frame schedule: draw while what is shown changes, then sleep.
#include "host/host_internal.h"

namespace {

// Frames still to be compared before the picture counts as settled: a change
// is drawn at least this many times, so a window that Dear ImGui hides for
// its first frame (a popup being sized) still appears.
constexpr int SETTLE_FRAMES = 3;

int g_unsettled = 0;
uint32_t g_lastDraw = 0;
uint64_t g_lastFingerprint = 0;
int32_t g_animationDue = -1;

uint32_t remaining(uint32_t nowMs, uint32_t after) {
    const uint32_t since = nowMs - g_lastDraw;
    return since >= after ? 0 : after - since;
}

}  // namespace

void menu_frames_changed() { g_unsettled = SETTLE_FRAMES; }

uint32_t menu_frames_wait_ms(uint32_t nowMs) {
    if (g_unsettled > 0) return remaining(nowMs, MENU_FRAME_MS);
    if (g_animationDue >= 0) {
        const uint32_t due = uint32_t(g_animationDue) < MENU_FRAME_MS ? MENU_FRAME_MS : uint32_t(g_animationDue);
        const uint32_t wait = remaining(nowMs, due);
        return wait < MENU_IDLE_WAIT_MS ? wait : MENU_IDLE_WAIT_MS;
    }
    return MENU_IDLE_WAIT_MS;
}

void menu_frames_drawn(uint32_t nowMs, uint64_t fingerprint, int32_t nextAnimationMs) {
    g_lastDraw = nowMs;
    // While a change settles, a frame unlike the one before keeps it drawing;
    // an animation's step is drawn once.
    if (g_unsettled > 0 && fingerprint != g_lastFingerprint && g_unsettled < 2) g_unsettled = 2;
    if (g_unsettled > 0) --g_unsettled;
    g_lastFingerprint = fingerprint;
    g_animationDue = nextAnimationMs;
}
