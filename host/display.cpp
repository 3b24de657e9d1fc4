// The host frame and its way to the screen, shared by every backend: the
// display table and its choice, the two addressing modes of the frame, the
// one-lock rule, presenting with the optional vertical-blank waits, clearing.
#include <cstring>

#include "host/host_internal.h"
#include "ui/settings.h"
#include "video/video.h"

uint16_t g_hostFrame[HOST_FRAME_WIDTH * HOST_FRAME_HEIGHT];
int g_hostFramePitch = HOST_FRAME_PITCH;

AdapterRecord g_adapters[MAX_ADAPTERS];
int32_t g_adapterCount = 0;
const AdapterRecord* g_currentAdapter = nullptr;
bool g_textureMode = false;
// 0 or 1 for an even or odd number of successful presents since d3d_init; d3d_flush_flips brings
// it back to 0.
int32_t g_flipParity = 0;
bool g_displayFullscreen = false;
uint64_t g_hostFrameGeneration = 0;

namespace {

enum class Lock { None, Write, Read };

bool g_deviceReady = false;
Lock g_lock = Lock::None;
// Latched when the frame is locked, so d3d_end_frame draws the layout the writer was given even if
// g_bUseTexture changes in between.
bool g_lockTexture = false;

constexpr int MAX_FRAME_SKIP = 9;

// One of the two is enough: d3d_init forces texture rendering on a display that has big textures
// but no RGB565 mode.
bool usable(const AdapterRecord& r) { return r.is565 || r.bigTextures; }

bool texture_rendering() { return g_textureMode && g_bUseTexture != 0; }

// One present; false when it failed (no parity change then).
bool present_once() {
    if (!g_deviceReady) return false;
    if (!g_host->video_present()) return false;
    g_flipParity ^= 1;
    return true;
}

uint16_t* lock_target(int* pitch, Lock kind) {
    // A second lock of either kind gets nullptr and leaves *pitch untouched, so callers must check
    // the result before writing.
    if (!g_deviceReady || g_lock != Lock::None) return nullptr;
    g_lockTexture = texture_rendering();
    // The halved pitch is 800 bytes while d3d_end_frame still draws rows of 1600, so two steps of
    // it make one drawn row.
    g_hostFramePitch = g_lockTexture ? HOST_FRAME_PITCH / 2 : HOST_FRAME_PITCH;
    if (pitch) *pitch = g_hostFramePitch;
    g_lock = kind;
    if (kind == Lock::Write) ++g_hostFrameGeneration;
    return g_hostFrame;
}

// Also reached before video_open was called (codes 100 and 103), so a backend's video_close must
// bear that. The error detail is fetched after the close and has to outlive it.
bool fail(int code) {
    g_host->video_close();
    g_deviceReady = false;
    g_currentAdapter = nullptr;
    host_setup_error("Graphics Error", host_graphics_error_text(code));
    return false;
}

}  // namespace

const char* host_graphics_error_text(int code) {
    switch (code) {
    case 100: return "Unable to start SDL's video: no display can be opened.";
    case 101: return "Unable to create the window and its SDL renderer.";
    case 102: return "The SDL renderer cannot show the picture's RGB565 textures.";
    case 103: return "No display was found that Orvex can use.";
    default: return "Unable to set up the display.";
    }
}

// Keeps a usable choice; otherwise takes the first usable record and writes its number back. With
// two displays, an index of 5 falls back to the scan from 0. On nullptr the index is unchanged.
const AdapterRecord* d3d_pick_adapter(int32_t* index) {
    if (*index >= 0 && *index < g_adapterCount && usable(g_adapters[*index])) return &g_adapters[*index];
    for (int32_t i = 0; i < g_adapterCount; ++i) {
        if (usable(g_adapters[i])) {
            *index = i;
            return &g_adapters[i];
        }
    }
    return nullptr;
}

// A rate the display lacks becomes its first one: 50 against {60, 75} gives 60. Without a list the
// rate passes through unchanged.
uint32_t d3d_adapter_refresh(const AdapterRecord* record, uint32_t rate) {
    if (!record || record->refreshCount <= 0) return rate;
    for (int32_t i = 0; i < record->refreshCount && i < 32; ++i)
        if (record->refreshRates[i] == rate) return rate;
    return record->refreshRates[0];
}

uint32_t d3d_adapter_refresh_at(const AdapterRecord* record, int n) {
    if (!record || record->refreshCount <= 0) return 0;
    if (n < 0 || n >= record->refreshCount || n >= 32) n = 0;
    return record->refreshRates[n];
}

bool d3d_init() {
    g_deviceReady = false;
    g_lock = Lock::None;
    g_flipParity = 0;
    ++g_hostFrameGeneration;
    const bool fullscreen = g_bFullscreen != 0;

    std::memset(g_adapters, 0, sizeof g_adapters);
    const int count = g_host->video_enumerate(g_adapters, MAX_ADAPTERS, fullscreen);
    if (count < 0) return fail(100);
    g_adapterCount = count > MAX_ADAPTERS ? MAX_ADAPTERS : count;

    const AdapterRecord* record = d3d_pick_adapter(&g_videoAdapter);
    if (!record) return fail(103);
    g_currentAdapter = record;
    // The setting itself is overwritten with the rate really used, as g_videoAdapter was by the
    // pick above.
    g_videoRefresh = int32_t(d3d_adapter_refresh(record, uint32_t(g_videoRefresh)));

    bool textures = false;
    const int code = g_host->video_open(record, uint32_t(g_videoRefresh), fullscreen, &textures);
    if (code != 0) return fail(code);
    g_displayFullscreen = fullscreen;

    g_textureMode = record->bigTextures && textures;
    if (g_bUseTexture && !g_textureMode) g_bUseTexture = 0;
    if (!record->is565) {
        if (!g_textureMode) return fail(102);
        g_bUseTexture = 1;
    }
    // Must precede the clear below, which does nothing while the device is not ready.
    g_deviceReady = true;

    d3d_clear_screen(true);
    video_build_colour_table();
    video_build_plane_tables();
    video_clear_log();
    video_close_log();
    video_reset_line_windows();
    return true;
}

void d3d_shutdown() {
    if (!g_deviceReady) return;
    g_host->video_close();
    g_deviceReady = false;
    g_lock = Lock::None;
    g_currentAdapter = nullptr;
}

uint16_t* d3d_lock_frame(int* pitch) { return lock_target(pitch, Lock::Write); }

uint16_t* d3d_lock_frame_readonly(int* pitch) { return lock_target(pitch, Lock::Read); }

void d3d_unlock_frame() { g_lock = Lock::None; }

// Only a write lock is drawn; a read lock stays held here and needs d3d_unlock_frame.
void d3d_end_frame() {
    if (g_lock != Lock::Write) return;
    g_lock = Lock::None;
    const int height = g_lockTexture ? HOST_TEXTURE_HEIGHT : HOST_FRAME_HEIGHT;
    g_host->video_draw(g_hostFrame, HOST_FRAME_WIDTH, height, HOST_FRAME_PITCH, g_bUseTextureFiltering != 0);
}

void d3d_present() {
    if (!present_once()) return;
    // Waits apply only in fullscreen with g_forceVBLSync set, and are capped: a g_frameSkip of 12
    // waits for 9 blanks.
    if (!g_displayFullscreen || !g_forceVBLSync || g_frameSkip <= 0) return;
    g_host->video_wait_vblanks(g_frameSkip > MAX_FRAME_SKIP ? MAX_FRAME_SKIP : g_frameSkip);
}

void d3d_flush_flips() {
    // One successful present turns 1 into 0; the break keeps a failing display from looping
    // forever.
    while (g_flipParity == 1)
        if (!present_once()) break;
}

void d3d_clear_screen(bool both) {
    if (!g_deviceReady) return;
    // Two passes present twice, which leaves the flip parity as it was when both succeed.
    for (int pass = 0; pass < (both ? 2 : 1); ++pass) {
        std::memset(g_hostFrame, 0, sizeof g_hostFrame);
        ++g_hostFrameGeneration;
        g_host->video_clear();
        d3d_present();
    }
}
