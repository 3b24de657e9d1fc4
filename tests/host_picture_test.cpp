// The running machine's picture reaches the window: a known ST picture run
// through the SDL backend (the dummy video driver and SDL's software
// renderer) is read back from what the renderer shows, in both addressing
// modes of the host frame, and follows the machine from frame to frame.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

#include "cpu68k/cpu.h"
#include "headless_boot.h"
#include "host/host_internal.h"
#include "host/sdl_backend.h"

namespace {

// What the window shows, as RGB565 rows of the 800x600 picture.
std::vector<uint16_t> window_pixels() {
    std::vector<uint16_t> pixels(size_t(HOST_FRAME_WIDTH) * HOST_FRAME_HEIGHT);
    const SDL_Rect area = sdlhost::picture_rect();
    if (area.w != HOST_FRAME_WIDTH || area.h != HOST_FRAME_HEIGHT ||
        SDL_RenderReadPixels(sdlhost::renderer, &area, SDL_PIXELFORMAT_RGB565, pixels.data(), HOST_FRAME_PITCH) != 0)
        pixels.clear();
    return pixels;
}

// The row of the host frame that window row y shows: texture rendering draws
// 300 rows, each shown on two.
const uint16_t* frame_row(int y, bool texture) { return g_hostFrame + size_t(texture ? y / 2 : y) * HOST_FRAME_WIDTH; }

struct Rgb {
    int r, g, b;  // 0-7, as the ST's levels come out of RGB565
};
Rgb levels(uint16_t p) { return {p >> 13, (p >> 8) & 7, (p >> 2) & 7}; }

// The raster program flips palette entry 0 by 0x777 on every display line,
// from the colour it holds: two colours in bars one line high.
struct Bars {
    uint16_t start;
    Rgb a, b;
};

TEST(HostPicture, TheRunningMachinesFramesReachTheWindow) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (!host_sdl_available()) GTEST_SKIP() << "no SDL video";
    const auto fullscreen = restore_after(g_bFullscreen, 0);
    const auto texture = restore_after(g_bUseTexture);
    // Each frame drawn, each pixel as drawn, no profiler line or sound scope over it.
    const auto filtering = restore_after(g_bUseTextureFiltering, 0);
    const auto shown = {restore_after(g_frameSkip, 0), restore_after(g_bProfile, 0), restore_after(g_bSoundDebug, 0)};
    host_select_backend(&g_sdlBackend);
    win_create_main_window();
    const AtScopeEnd stop([] {
        machine_set_state(STATE_UI);
        dsound_shutdown();
        dinput_shutdown();
        d3d_shutdown();
        host_select_backend(&g_headlessBackend);
    });
    ASSERT_NO_FATAL_FAILURE(headless_boot("raster.rom", MACHINE_STFM, &g_sdlBackend));
    ASSERT_NE(sdlhost::renderer, nullptr);
    const Bars pictures[] = {
        {0x000, {0, 0, 0}, {7, 7, 7}},  // black and white
        {0x700, {7, 0, 0}, {0, 7, 7}},  // red and cyan
        {0x070, {0, 7, 0}, {7, 0, 7}},  // green and magenta
    };
    for (const int mode : {0, 1}) {
        g_bUseTexture = mode;
        for (const Bars& bars : pictures) {
            char start[8];
            std::snprintf(start, sizeof start, "%03X", bars.start);
            SCOPED_TRACE(std::string(mode ? "texture" : "CPU") + " rendering, bars from " + start);
            cpu_debug_write_byte(0xFF8240, uint8_t(bars.start >> 8));
            cpu_debug_write_byte(0xFF8241, uint8_t(bars.start));
            headless_run_frames(3);
            const std::vector<uint16_t> shown = window_pixels();
            ASSERT_EQ(shown.size(), size_t(HOST_FRAME_WIDTH) * HOST_FRAME_HEIGHT) << SDL_GetError();
            // The window shows the frame the machine drew last, pixel for pixel.
            int differing = 0;
            for (int y = 0; y < HOST_FRAME_HEIGHT; ++y)
                for (int x = 0; x < HOST_FRAME_WIDTH; ++x)
                    differing += shown[size_t(y) * HOST_FRAME_WIDTH + x] != frame_row(y, mode)[x];
            EXPECT_EQ(differing, 0);
            // And that frame is the program's: bars of its two colours on the screen's lines.
            std::set<std::pair<int, int>> seen;
            int flips = 0;
            for (int y = 200; y < 300; y += 2) {
                const Rgb c = levels(shown[size_t(y) * HOST_FRAME_WIDTH + 400]);
                const bool isA = c.r == bars.a.r && c.g == bars.a.g && c.b == bars.a.b;
                const bool isB = c.r == bars.b.r && c.g == bars.b.g && c.b == bars.b.b;
                EXPECT_TRUE(isA || isB) << "line " << y << ": " << c.r << c.g << c.b;
                seen.insert({isA, isB});
                flips += shown[size_t(y) * HOST_FRAME_WIDTH + 400] != shown[size_t(y + 2) * HOST_FRAME_WIDTH + 400];
            }
            EXPECT_EQ(seen.size(), 2u) << "both colours";
            EXPECT_GE(flips, 45) << "a bar on every line";
        }
    }
}

}  // namespace
