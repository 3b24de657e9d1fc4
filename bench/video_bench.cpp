// Frame renderer: a plain low-resolution frame and a full-overscan frame with
// raster colours, both drawn into an 800x600 host frame in doubled-line mode:
// drawn whole (no earlier picture to keep), as the frame end draws them when
// nothing changed since the last frame, and when the screen changes every frame.
// STE blitter: a patterned fill and a skewed copy of most of a screen, as the
// machine runs them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_machine.h"
#include "machine/machine.h"
#include "machine/memory.h"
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

// The blitter as the machine runs it (bench/programs/blitter.s): most of a
// low-resolution screen drawn plane by plane as a TOS draws, each plane a HOG
// transfer that the scheduler gives the bus while the processor waits; a fill
// with the halftone (HOP 1) and both edges masked, or a copy from 37 pixels to
// the left and 3 lines up (skew 5, FXSR). One frame of the whole machine per
// iteration; words/s counts the words the blitter moved.
enum class Blit { Fill, SkewedCopy };

void BM_Blitter(benchmark::State& state, Blit blit) {
    constexpr uint32_t MODE = 0x0600, PLANES = 0x0604, WORDS_PER_PLANE = 19 * 180;
    if (!bench_start_machine(std::string(ORVEX_BENCH_PROGRAMS_DIR) + "/blitter.rom", MACHINE_STE)) {
        state.SkipWithError("cannot start the machine on the blitter program");
        return;
    }
    ram_write_word(MODE, blit == Blit::Fill ? 0 : 1);
    for (int i = 0; i < 25; ++i) machine_step();  // past the program's start-up
    const uint32_t planesBefore = bench_ram_read_long(PLANES);
    for (auto _ : state) machine_step();
    const uint32_t planes = bench_ram_read_long(PLANES) - planesBefore;
    if (planes == 0) state.SkipWithError("the program drew nothing");
    state.counters["words/s"] = benchmark::Counter(double(planes) * WORDS_PER_PLANE, benchmark::Counter::kIsRate);
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    machine_set_state(STATE_UI);
}
BENCHMARK_CAPTURE(BM_Blitter, fill, Blit::Fill)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Blitter, skewed_copy, Blit::SkewedCopy)->Unit(benchmark::kMillisecond);

}  // namespace
