// Shared pieces of the renderer tests: the host frame with guard areas around
// it, frame cycles of the picture, and log events written as the chips write
// them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ui/settings.h"
#include "video/video.h"

namespace video_test {

constexpr int HOST_WIDTH = 800;
constexpr int HOST_LINES = 600;
constexpr int GUARD = 4096;  // pixels before and after the frame
constexpr uint16_t SENTINEL = 0x5A5A;

// A host frame of 800 x 600 pixels between two guard areas, all SENTINEL.
inline std::vector<uint16_t> guarded_frame() {
    return std::vector<uint16_t>(HOST_WIDTH * HOST_LINES + 2 * GUARD, SENTINEL);
}

constexpr int32_t picture_line_start(int line) { return 10752 + 512 * line; }
// Frame cycle of visible pair `pair` of picture line `line`.
constexpr int32_t at_pair(int line, int pair) { return picture_line_start(line) + 56 + pair; }

// A colour word with its bytes swapped, as the log holds palette writes.
inline uint32_t swapped(uint32_t w) { return ((w & 0xFF) << 8) | (w >> 8); }

inline void event(int32_t cycle, uint32_t code, int32_t value = 0) {
    ASSERT_TRUE(video_append_event(cycle, code, value));
}

// What the renderer tests change: the log, the resolution, the line mode and
// the border flags.
inline void reset_renderer_state() {
    video_clear_log();
    video_close_log();
    g_videoResolution = 0;
    g_bUseTexture = 0;
    g_softwareMode = 0;
    g_topBorderOpen = g_bottomBorderOpen = 0;
}

}  // namespace video_test
