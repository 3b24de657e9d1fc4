// Frame renderer: a plain low-resolution frame and a full-overscan frame with
// raster colours, both drawn into an 800x600 host frame in doubled-line mode:
// drawn whole (no earlier picture to keep), as the frame end draws them when
// nothing changed since the last frame, and when the screen changes every frame.
// STE blitter: a patterned fill and a skewed copy of most of a screen.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "machine/io_bus.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "tests/blitter_bus.h"
#include "ui/settings.h"
#include "video/video.h"

namespace {

constexpr int PITCH = 1600;

struct HostFrame {
    std::vector<uint16_t> pixels = std::vector<uint16_t>(800 * 600);
};

void prepare_screen() {
    memory_allocate();
    g_bUseTexture = 0;
    g_softwareMode = 0;
    g_frameVideoBase = 0;
    g_displayActive = g_topBorderOpen = g_bottomBorderOpen = 0;
    g_videoResolution = 0;
    video_reset_line_windows();
    video_clear_log();
    for (size_t i = 0; i < sizeof g_screenCopy; i += 2) host_write_u16(g_screenCopy + i, uint16_t(i * 0x9E37 >> 3));
    for (int i = 0; i < 16; ++i) g_hostPalette[i] = uint32_t(0x0841 * i) * 0x10001u;
}

enum class Frames { Whole, Unchanged, NewScreen };

// One frame per iteration. Unchanged: the frame end's path, each frame under
// the write lock that follows the last one's. NewScreen: the same, with one of
// two different screen copies in turn.
void render_frames(benchmark::State& state, Frames frames) {
    HostFrame frame;
    static uint8_t otherCopy[sizeof g_screenCopy];
    for (size_t i = 0; i < sizeof otherCopy; ++i) otherCopy[i] = uint8_t(g_screenCopy[i] ^ 0x5A);
    uint64_t generation = 0;
    for (auto _ : state) {
        ++generation;
        const uint8_t* copy = frames == Frames::NewScreen && (generation & 1) ? otherCopy : g_screenCopy;
        video_render_frame(frame.pixels.data(), copy, PITCH, frames == Frames::Whole ? 0 : generation);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_VideoRenderPlainLowRes(benchmark::State& state, Frames frames) {
    prepare_screen();
    video_close_log();
    render_frames(state, frames);
}
BENCHMARK_CAPTURE(BM_VideoRenderPlainLowRes, whole, Frames::Whole);
BENCHMARK_CAPTURE(BM_VideoRenderPlainLowRes, unchanged, Frames::Unchanged);
BENCHMARK_CAPTURE(BM_VideoRenderPlainLowRes, new_screen, Frames::NewScreen);

// All four borders open on every line (272 display lines of 230 bytes), with
// the register writes a full-screen routine makes and two colour changes on
// every line.
void BM_VideoRenderFullOverscan(benchmark::State& state, Frames frames) {
    prepare_screen();
    g_displayActive = 1;
    shifter_write_sync(0xFF820A, 0, nullptr, 33 * 512 + 400);
    shifter_write_sync(0xFF820A, 2, nullptr, 33 * 512 + 420);
    for (int line = 34; line < 306; ++line) {
        const int32_t l = line * 512;
        shifter_write_resolution(0xFF8260, 2, nullptr, l + 8);
        shifter_write_resolution(0xFF8260, 0, nullptr, l + 20);
        shifter_write_palette_word(0xFF8240, uint32_t(line * 7) & 0x777, nullptr, l + 120);
        shifter_write_palette_word(0xFF8242, uint32_t(line * 3) & 0x777, nullptr, l + 260);
        shifter_write_sync(0xFF820A, 0, nullptr, l + 388);
        shifter_write_sync(0xFF820A, 2, nullptr, l + 396);
        if (line == 261) {
            shifter_write_sync(0xFF820A, 0, nullptr, l + 400);
            shifter_write_sync(0xFF820A, 2, nullptr, l + 420);
        }
    }
    video_close_log();
    render_frames(state, frames);
    state.counters["records"] = double(g_videoLogWrite - g_videoEventLog);
    state.counters["top"] = g_topBorderOpen;
    state.counters["bottom"] = g_bottomBorderOpen;
}
BENCHMARK_CAPTURE(BM_VideoRenderFullOverscan, whole, Frames::Whole);
BENCHMARK_CAPTURE(BM_VideoRenderFullOverscan, unchanged, Frames::Unchanged);
BENCHMARK_CAPTURE(BM_VideoRenderFullOverscan, new_screen, Frames::NewScreen);

// Most of a low-resolution screen, plane by plane as a TOS draws: a fill with
// the halftone (HOP 1) and both edges masked, or a copy from 37 pixels to the
// left and 3 lines up (skew 5, FXSR), whole-screen words per iteration.
enum class Blit { Fill, SkewedCopy };

// Register writes go through the bus, as a program's do.
void set16(int i, uint32_t v) { io_write_word(0xFF8A00u + uint32_t(i), v & 0xFFFF, nullptr, 0); }
void set_address(int i, uint32_t a) {
    io_write_byte(0xFF8A00u + uint32_t(i), (a >> 16) & 0xFF, nullptr, 0);
    set16(i + 1, a);
}

void BM_Blitter(benchmark::State& state, Blit blit) {
    memory_allocate();
    memory_build_lists();
    g_machineType = MACHINE_STE;
    constexpr uint32_t SCREEN = 0x78000, LINES = 180, WORDS = 19;
    for (uint32_t i = 0; i < 32000; i += 2) ram_write_word(SCREEN + i, uint16_t(i * 0x9E37 >> 3));
    for (int i = 0; i < 16; ++i) set16(2 * i, 0x1111u * uint32_t(i) ^ 0xA5A5);
    const bool fill = blit == Blit::Fill;
    uint64_t words = 0;
    for (auto _ : state) {
        for (uint32_t plane = 0; plane < 4; ++plane) {
            const uint32_t src = SCREEN + 2 * plane, dst = SCREEN + 3 * 160 + 16 + 2 * plane;
            set16(0x20, 8);
            set16(0x22, 160 - (WORDS - 1) * 8);
            set_address(0x25, src);
            set16(0x28, 0x07FF);
            set16(0x2A, 0xFFFF);
            set16(0x2C, 0xFFE0);
            set16(0x2E, 8);
            set16(0x30, 160 - (WORDS - 1) * 8);
            set_address(0x33, dst);
            set16(0x36, WORDS);
            set16(0x38, LINES);
            set16(0x3A, fill ? 0x0107 : 0x0203);
            io_write_byte(0xFF8A3D, fill ? 0 : 0x85, nullptr, 0);
            io_write_byte(0xFF8A3C, 0xC0 | (plane & 15), nullptr, 0);
            blit_drive_to_end();
        }
        words += 4 * WORDS * LINES;
        benchmark::DoNotOptimize(g_ramHost);
    }
    state.counters["words/s"] = benchmark::Counter(double(words), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_Blitter, fill, Blit::Fill);
BENCHMARK_CAPTURE(BM_Blitter, skewed_copy, Blit::SkewedCopy);

}  // namespace
