// Frame renderer, whole frames: checksums of the host frame (and the guard
// areas around it) for raster, overscan, medium- and high-resolution and
// trick frames in every line mode, and for frame sequences drawn as the frame
// end draws them, where unchanged lines are kept from the frame before. The
// checksums were taken from the renderer that drew every line of every frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "machine/machine.h"
#include "machine/memory.h"
#include "ui/settings.h"
#include "video/video.h"
#include "video_frame_support.h"

using namespace video_test;

namespace {

void palette_event(int32_t cycle, int entry, uint32_t colour) {
    event(cycle, VIDEO_EVENT_PALETTE + 2 * uint32_t(entry), int32_t(swapped(colour & 0xFFF)));
}

uint64_t checksum(const std::vector<uint16_t>& pixels) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint16_t p : pixels) h = (h ^ p) * 0x100000001B3ull;
    return h;
}

void fill_screen(uint32_t seed) {
    for (size_t i = 0; i < sizeof g_screenCopy; i += 2) {
        seed = seed * 1103515245u + 12345u;
        host_write_u16(g_screenCopy + i, uint16_t(seed >> 16));
    }
}

// The 16 colours, set before the picture's first line.
void colour_events(uint32_t shift) {
    for (int i = 0; i < 16; ++i) palette_event(100 + 4 * i, i, uint32_t(0x0F1 * i + shift));
}

// ---- frames: each fills the log of frame `f` (and sets the border flags) -----------

// Low resolution, nothing but the colours.
void plain_frame(int) { colour_events(0); }

// All four borders open on every line and two colour changes per line, one in
// the border, one inside a block.
void overscan_frame(int f) {
    colour_events(0);
    g_topBorderOpen = g_bottomBorderOpen = 1;
    for (int line = 13; line < 285; ++line) {
        event(at_pair(line, -30), VIDEO_EVENT_LEFT_BORDER);
        palette_event(at_pair(line, 20), 0, uint32_t(line * 7 + f * ((line % 50) == 0)));
        palette_event(at_pair(line, 150 + line % 16), 1 + line % 15, uint32_t(line * 3));
        event(at_pair(line, 362), VIDEO_EVENT_RIGHT_BORDER);
    }
}

// Medium resolution with colour changes inside the blocks, two at one cycle.
void medium_frame(int f) {
    colour_events(0x300);
    event(200, VIDEO_EVENT_RESOLUTION, 1);
    for (int line = 42; line < 242; ++line) {
        if (line % 3 == 0) {
            const int inBlock = 44 + 16 * (line % 20) + 5;
            if (inBlock < 100) palette_event(at_pair(line, inBlock), line % 4, uint32_t(line * 11 + f));
            palette_event(at_pair(line, 100), 0, uint32_t(line));
            palette_event(at_pair(line, 100), 2, uint32_t(line * 5));
            if (inBlock > 100) palette_event(at_pair(line, inBlock), line % 4, uint32_t(line * 11 + f));
        }
        if (line == 150) event(at_pair(150, 200), VIDEO_EVENT_RESOLUTION, 0);  // low from the next line on
        if (line == 200) event(at_pair(200, -20), VIDEO_EVENT_RESOLUTION, 3);
    }
}

// Cuts, single side borders, screen writes during the frame, a switch to RAM.
void trick_frame(int f) {
    colour_events(0x050);
    for (int line = 42; line < 60; ++line) event(at_pair(line, 300), VIDEO_EVENT_LINE_CUT_106);
    for (int line = 60; line < 80; ++line) event(at_pair(line, 362), VIDEO_EVENT_RIGHT_BORDER);
    for (int line = 80; line < 100; ++line) event(at_pair(line, -30), VIDEO_EVENT_LEFT_BORDER);
    for (int line = 100; line < 110; ++line) {
        event(at_pair(line, 2), VIDEO_EVENT_LINE_CUT_2);
        event(at_pair(line, 362), VIDEO_EVENT_RIGHT_BORDER);  // after a cut: stays closed
    }
    for (int i = 0; i < 40; ++i)
        event(at_pair(110 + i, 60 + 7 * i), VIDEO_EVENT_RAM_WORD | uint32_t(0x1357 * (i + f)) << 16,
              int32_t(g_screenCopyBase + uint32_t(11000 + 160 * i + 8 * (i % 5))));
    event(at_pair(150, 30), VIDEO_EVENT_RAM_BYTE | 0xA5u << 16, int32_t(g_screenCopyBase + 12007));
    event(at_pair(180, -40), VIDEO_EVENT_VIDEO_POINTER, int32_t(0x30000 + 160 * f));
    for (int i = 0; i < 3; ++i) event(at_pair(200, -40), VIDEO_EVENT_LEFT_BORDER);  // wider than the line
}

// A full-screen routine's register writes: all four borders opened through the
// shifter, and two colour writes on every line, one inside a block.
void shifter_overscan_frame(int) {
    colour_events(0x011);
    shifter_write_sync(0xFF820A, 0, nullptr, 33 * 512 + 400);
    shifter_write_sync(0xFF820A, 2, nullptr, 33 * 512 + 420);
    for (int line = 34; line < 306; ++line) {
        const int32_t l = line * 512;
        shifter_write_resolution(0xFF8260, 2, nullptr, l + 8);
        shifter_write_resolution(0xFF8260, 0, nullptr, l + 20);
        shifter_write_palette_word(0xFF8240, uint32_t(line * 7) & 0x777, nullptr, l + 120);
        shifter_write_palette_word(0xFF8242 + 2 * uint32_t(line % 15), uint32_t(line * 3) & 0x777, nullptr,
                                   l + 260 + 4 * (line % 5));
        shifter_write_sync(0xFF820A, 0, nullptr, l + 388);
        shifter_write_sync(0xFF820A, 2, nullptr, l + 396);
        if (line == 261) {
            shifter_write_sync(0xFF820A, 0, nullptr, l + 400);
            shifter_write_sync(0xFF820A, 2, nullptr, l + 420);
        }
    }
    g_displayActive = 0;
}

// High resolution with colour changes in and between blocks, a line that turns
// low in its middle, and a video pointer whose lines run past the end of RAM.
void high_frame(int) {
    colour_events(0x104);
    for (uint32_t i = 0; i < 4096; i += 2) {
        ram_write_word(RAM_ADDRESS_MASK - 2047 + i, uint16_t(i * 0x1D3 ^ 0xA5C3));
        ram_write_word(i, uint16_t(i * 0x3B1 ^ 0x1234));
    }
    event(200, VIDEO_EVENT_RESOLUTION, 2);
    for (int line = 42; line < 242; ++line) {
        if (line % 2 == 0)
            palette_event(at_pair(line, 44 + 16 * (line % 20) + line % 16), line % 16, uint32_t(line * 13));
        if (line % 7 == 0) palette_event(at_pair(line, 10), 0, uint32_t(line * 5));
        if (line == 120) event(at_pair(120, 173), VIDEO_EVENT_RESOLUTION, 0);
        if (line == 121) event(at_pair(121, -20), VIDEO_EVENT_RESOLUTION, 2);
        if (line == 220) event(at_pair(220, -40), VIDEO_EVENT_VIDEO_POINTER, int32_t(RAM_ADDRESS_MASK - 1000));
    }
}

struct LineMode {
    const char* name;
    int texture;
    int softwareMode;
    int pitch;
};
constexpr LineMode LINE_MODES[] = {
    {"doubled", 0, 0, 1600}, {"half", 0, 1, 1600}, {"interlace", 0, 2, 1600},
    {"blend", 0, 3, 1600},   {"texture", 1, 3, 800},
};

class VideoRenderGolden : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(memory_allocate());
        // Whatever an earlier test drew, nothing of it is kept.
        video_clear_log();
        video_close_log();
        video_render_frame(nullptr, g_screenCopy, 0);
        g_machineType = MACHINE_STE;
        set_mode(LINE_MODES[0]);
        g_frameVideoBase = g_videoBase = 0x10000;
        g_videoResolution = 0;
        std::fill(std::begin(g_hostPalette), std::end(g_hostPalette), 0u);
        for (uint32_t i = 0; i < 0x10000; i += 2) ram_write_word(0x30000 + i, uint16_t(i * 0x2F1 ^ 0x5555));
        fill_screen(1);
        frame_ = guarded_frame();
    }
    void TearDown() override { reset_renderer_state(); }

    void set_mode(const LineMode& m) {
        g_bUseTexture = m.texture;
        g_softwareMode = m.softwareMode;
        pitch_ = m.pitch;
    }
    // Frame `f` of a sequence, drawn under write lock `generation` (0: unknown).
    uint64_t draw(void (*frame)(int), int f, uint64_t generation) {
        g_topBorderOpen = g_bottomBorderOpen = 0;
        video_reset_line_windows();
        video_clear_log();
        frame(f);
        video_close_log();
        video_render_frame(frame_.data() + GUARD, g_screenCopy, pitch_, generation);
        return checksum(frame_);
    }

    std::vector<uint16_t> frame_;
    int pitch_ = 1600;
};

struct Golden {
    const char* name;
    void (*frame)(int);
    uint64_t checksum[5];  // by line mode
};
const Golden SINGLE_FRAMES[] = {
    {"plain", plain_frame, {0x3F644F0A4D99B2E5ull, 0x216323859545D715ull, 0x216323859545D715ull, 0x8D67B41C66F14DFFull, 0xC8826E8698FF6B15ull}},
    {"overscan", overscan_frame, {0x7926A2A238167DB5ull, 0x7170FE23CD56FD6Dull, 0x7170FE23CD56FD6Dull, 0xB5ACCB65F2C599E9ull, 0xCAF0F1C0710B196Dull}},
    {"medium", medium_frame, {0x9AA49BDE44E11F15ull, 0x87798D3FFE9C6811ull, 0x87798D3FFE9C6811ull, 0x0222F55620B072B1ull, 0x302B74C6A877CB11ull}},
    {"tricks", trick_frame, {0xCCF34AF91FB0C435ull, 0xB8B078C9C693844Dull, 0xB8B078C9C693844Dull, 0x110C60EE41089F57ull, 0x98B52450B4D1C64Dull}},
    {"shifter overscan", shifter_overscan_frame, {0x0ED57C69093DCC85ull, 0x90F8A6F6DB36F585ull, 0x90F8A6F6DB36F585ull, 0x46BAC01749A59B59ull, 0x5AD678A47887FF85ull}},
    {"high", high_frame, {0x00BB4E9E8D1B57B5ull, 0xC6B6CA07B9E47AEDull, 0xC6B6CA07B9E47AEDull, 0x835D60B05B357C13ull, 0xBD8E3ED8C518E2EDull}},
};

TEST_F(VideoRenderGolden, WholeFramesInEveryLineMode) {
    for (const Golden& g : SINGLE_FRAMES) {
        for (int m = 0; m < 5; ++m) {
            SetUp();
            set_mode(LINE_MODES[m]);
            EXPECT_EQ(draw(g.frame, 0, 0), g.checksum[m]) << g.name << " " << LINE_MODES[m].name;
        }
    }
}

// A sequence as the frame end draws it: frame f under write lock f + 1, with
// the screen and the log changing a little from frame to frame.
void sequence_frame(int f) {
    g_topBorderOpen = f >= 5 ? 0 : 1;
    g_bottomBorderOpen = 1;
    if (f == 0) colour_events(0);
    for (int line = 0; line < 300; ++line) {
        if (f == 7 && line == 20) palette_event(at_pair(20, 10), 5, 0x123);
        if (f == 7 && line == 230) event(at_pair(230, -40), VIDEO_EVENT_VIDEO_POINTER, 0x30000);
        if (line < (g_topBorderOpen ? 13 : 42) || line >= 285) continue;
        if (line % 4 == 0) event(at_pair(line, -30), VIDEO_EVENT_LEFT_BORDER);
        if (f == 7 && line == 90)
            event(at_pair(90, 10), VIDEO_EVENT_RAM_WORD | 0xFFFFu << 16, int32_t(g_screenCopyBase + 91 * 200));
        if (line % 10 == 0) palette_event(at_pair(line, f == 2 && line == 100 ? 200 : 60), 0, uint32_t(line));
        if (f == 4 && line == 120) event(at_pair(120, 100), VIDEO_EVENT_RESOLUTION, 1);
        if (f == 4 && line == 160) event(at_pair(160, 100), VIDEO_EVENT_RESOLUTION, 0);
        if (line % 3 == 0) event(at_pair(line, 362), VIDEO_EVENT_RIGHT_BORDER);
    }
}

TEST_F(VideoRenderGolden, UnchangedLinesAreKeptFromTheFrameBefore) {
    // Per frame: the change made to the screen copy before the frame is drawn.
    const auto change_screen = [](int f) {
        if (f == 3) host_write_u16(g_screenCopy + 30 * 230 + 100, 0x0F0F);
        if (f == 6) std::memset(g_screenCopy + 200 * 160, 0, 320);
        if (f == 8) fill_screen(7);
    };
    const uint64_t expected[][10] = {
        {0xD2C8EADF130936E5ull, 0x0995B22B1D8891F5ull, 0x94361AA5E97CF975ull, 0x22F24D14EBD528B5ull, 0xA5354A653A361485ull, 0xBB3B6645B13535C5ull, 0xA9F15250427197E5ull, 0x9F60ADB611C9DFE5ull, 0x01F4B5542F771EB5ull, 0x01F4B5542F771EB5ull},
        {0x232B616E8A4229F5ull, 0x174851F7A4C6E77Dull, 0xA009CE023098FBBDull, 0xBED44CD2678E474Dull, 0x855AF4A4E13C77EBull, 0xFDBB7C17562D6065ull, 0xE0453F1A9B07FBB5ull, 0xBDF6CA4729FF8905ull, 0x68076D459148538Dull, 0x68076D459148538Dull},
        {0x232B616E8A4229F5ull, 0x174851F7A4C6E77Dull, 0xA009CE023098FBBDull, 0xBED44CD2678E474Dull, 0x855AF4A4E13C77EBull, 0xFDBB7C17562D6065ull, 0xE0453F1A9B07FBB5ull, 0xBDF6CA4729FF8905ull, 0x68076D459148538Dull, 0x68076D459148538Dull},
        {0x3D87CE11479B23B1ull, 0xA794E129AC261D8Full, 0x0880292DC086A3E7ull, 0xE2D71AED790D5A47ull, 0xA41CA2C5C570A192ull, 0x576CFFCB6BD604D9ull, 0xEAF95BA5264CC75Dull, 0xDC4EC0FE5BB3608Bull, 0xA74A70174948266Bull, 0xA74A70174948266Bull},
        {0x17C24EBD7539E3F5ull, 0xBC18EA9CEBC0837Dull, 0xEA3FC1BC8B86FBBDull, 0xE2B546558640D34Dull, 0x05C23A4E8F2FEEEBull, 0x35ADD3E69FD35E65ull, 0x3478FC9919E8A9B5ull, 0x6245249617380305ull, 0xF729BACA15BA3B8Dull, 0xF729BACA15BA3B8Dull},
    };
    for (int m = 0; m < 5; ++m) {
        SetUp();
        set_mode(LINE_MODES[m]);
        for (int f = 0; f < 10; ++f) {
            change_screen(f);
            EXPECT_EQ(draw(sequence_frame, f, uint64_t(f) + 1), expected[m][f])
                << LINE_MODES[m].name << " frame " << f;
        }
    }
}

// Whatever breaks the chain of write locks (a clear, an overlay, a lock by
// someone else, another buffer) makes the next frame draw every line again.
TEST_F(VideoRenderGolden, ABrokenChainOfLocksRedrawsEveryLine) {
    const uint64_t whole = draw(overscan_frame, 0, 0);
    for (const uint64_t gap : {uint64_t(0), uint64_t(2), uint64_t(5)}) {
        SetUp();
        draw(overscan_frame, 0, 10);
        std::fill(frame_.begin() + GUARD, frame_.begin() + GUARD + 800 * 100, 0);  // drawn over
        EXPECT_EQ(draw(overscan_frame, 0, gap ? 10 + gap : 0), whole) << "gap " << gap;
    }
    // The same lock chain continued on another buffer.
    SetUp();
    draw(overscan_frame, 0, 20);
    std::vector<uint16_t> other(frame_.size(), SENTINEL);
    std::swap(other, frame_);
    EXPECT_EQ(draw(overscan_frame, 0, 21), whole);
    // A frame drawn without a host frame leaves nothing to keep.
    SetUp();
    draw(overscan_frame, 0, 30);
    video_render_frame(nullptr, g_screenCopy, 0, 31);
    std::fill(frame_.begin() + GUARD, frame_.end() - GUARD, 0);
    EXPECT_EQ(draw(overscan_frame, 0, 32), whole);
    // The chain unbroken: the frame drawn over stays as it is.
    SetUp();
    draw(overscan_frame, 0, 40);
    std::fill(frame_.begin() + GUARD, frame_.begin() + GUARD + 800 * 100, 0);
    EXPECT_NE(draw(overscan_frame, 0, 41), whole);
}

}  // namespace
