// Frame renderer: a plain low-resolution frame and a full-overscan frame with
// raster colours, both drawn into an 800x600 host frame in doubled-line mode.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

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

void BM_VideoRenderPlainLowRes(benchmark::State& state) {
    prepare_screen();
    video_close_log();
    HostFrame frame;
    for (auto _ : state) {
        video_render_frame(frame.pixels.data(), g_screenCopy, PITCH);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
}
BENCHMARK(BM_VideoRenderPlainLowRes);

// All four borders open on every line (272 display lines of 230 bytes), with
// the register writes a full-screen routine makes and two colour changes per line.
void BM_VideoRenderFullOverscan(benchmark::State& state) {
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
    HostFrame frame;
    for (auto _ : state) {
        video_render_frame(frame.pixels.data(), g_screenCopy, PITCH);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
    state.counters["records"] = double(g_videoLogWrite - g_videoEventLog);
    state.counters["top"] = g_topBorderOpen;
    state.counters["bottom"] = g_bottomBorderOpen;
}
BENCHMARK(BM_VideoRenderFullOverscan);

}  // namespace
