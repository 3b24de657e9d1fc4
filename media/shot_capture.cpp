/*
 * Copies every second pixel of every second host line and turns the result into a 12-bit picture
 * with a palette and colour map. shot_capture fills g_shotCapture bottom row first; shot_to_rgb12
 * flips a picture upright and shot_build_palette counts its colours. Buffers, map and palette are
 * shared globals, so shot_to_indices is right only for the picture reduced last.
 */
#include <cstring>

#include "host/host.h"
#include "media/screenshot.h"

uint16_t g_shotCapture[SHOT_PIXELS];
uint16_t g_shotPreview[SHOT_PIXELS];
uint16_t g_shotRgb12[SHOT_PIXELS];
int32_t g_shotColours = 0;
ShotColourEntry g_shotColourMap[4096];
uint8_t g_shotPalette[256][3];
char g_shotPath[SHOT_PATH_ROOM];

namespace {

constexpr int HOST_BOTTOM_LINE = 598;  // first host line of the last emulated line

}  // namespace

bool shot_capture_frame(const uint16_t* pixels, int pitchBytes) {
    if (!pixels || pitchBytes <= 0 || (pitchBytes & 1)) return false;
    const long pitch = pitchBytes / 2;
    if (HOST_BOTTOM_LINE * pitch + HOST_FRAME_WIDTH > long(HOST_FRAME_WIDTH) * HOST_FRAME_HEIGHT) return false;
    for (int r = 0; r < SHOT_HEIGHT; ++r) {
        const uint16_t* line = pixels + (HOST_BOTTOM_LINE - 2 * r) * pitch;
        uint16_t* out = g_shotCapture + r * SHOT_WIDTH;
        for (int x = 0; x < SHOT_WIDTH; ++x) {
            const uint16_t v = line[2 * x];
            // Drops the lowest green bit to go from 5-6-5 to 5-5-5: 0xFFFF becomes 0x7FFF.
            out[x] = uint16_t(((v >> 1) & 0x7FE0) | (v & 0x1F));
        }
    }
    return true;
}

int shot_reduce(const uint16_t* picture) {
    shot_to_rgb12(g_shotRgb12, picture);
    g_shotColours = shot_build_palette(g_shotRgb12);
    return g_shotColours;
}

int shot_capture() {
    int pitch = 0;
    const uint16_t* pixels = d3d_lock_frame_readonly(&pitch);
    if (pixels) {
        shot_capture_frame(pixels, pitch);
        d3d_unlock_frame();
    }
    return shot_reduce();
}

void shot_to_rgb12(uint16_t* dst, const uint16_t* src) {
    for (int r = 0; r < SHOT_HEIGHT; ++r) {
        const uint16_t* in = src + (SHOT_HEIGHT - 1 - r) * SHOT_WIDTH;
        uint16_t* out = dst + r * SHOT_WIDTH;
        for (int x = 0; x < SHOT_WIDTH; ++x) {
            const unsigned c = in[x];
            // Keeps the top four of each five bits: 0x7C00 becomes 0xF00.
            out[x] = uint16_t((((c >> 11) & 0xF) << 8) | (((c >> 6) & 0xF) << 4) | ((c >> 1) & 0xF));
        }
    }
}

int shot_build_palette(const uint16_t* picture) {
    std::memset(g_shotColourMap, 0, sizeof g_shotColourMap);
    // Black holds index 0 even when the picture has none, so the count is at least 1.
    g_shotColourMap[0] = {0, 1};
    g_shotPalette[0][0] = g_shotPalette[0][1] = g_shotPalette[0][2] = 0;
    int next = 1;
    for (int i = 0; i < SHOT_PIXELS; ++i) {
        const unsigned c = picture[i] & 0xFFF;
        ShotColourEntry& e = g_shotColourMap[c];
        if (e.used) continue;
        // Past 255 the index wraps and no palette entry is stored, but the count goes on: a result
        // above 256 tells the caller that the indices cannot be used.
        e.index = uint8_t(next);
        e.used = 1;
        if (next < 256) {
            // Entries are stored blue, green, red, with each low nibble filled: 0xF00 gives 0F 0F
            // FF.
            g_shotPalette[next][0] = uint8_t(((c & 0xF) << 4) | 0xF);
            g_shotPalette[next][1] = uint8_t((((c >> 4) & 0xF) << 4) | 0xF);
            g_shotPalette[next][2] = uint8_t((((c >> 8) & 0xF) << 4) | 0xF);
        }
        next += 1;
    }
    return next;
}

std::unique_ptr<uint8_t[]> shot_to_indices(const uint16_t* picture, bool bottomUp) {
    std::unique_ptr<uint8_t[]> indices(new (std::nothrow) uint8_t[SHOT_PIXELS]);
    if (!indices) return indices;
    for (int r = 0; r < SHOT_HEIGHT; ++r) {
        const uint16_t* in = picture + (bottomUp ? SHOT_HEIGHT - 1 - r : r) * SHOT_WIDTH;
        uint8_t* out = indices.get() + r * SHOT_WIDTH;
        for (int x = 0; x < SHOT_WIDTH; ++x) out[x] = g_shotColourMap[in[x] & 0xFFF].index;
    }
    return indices;
}

int shot_colour_count() { return g_shotColours; }
uint16_t* shot_capture_buffer() { return g_shotCapture; }
uint16_t* shot_preview_buffer() { return g_shotPreview; }
bool shot_capture_pending() { return false; }
