// One frame's sound as the frame end makes it: the YM2149 with three tones,
// noise and envelope, DMA sound in stereo at 50 kHz, the drive motor, the
// low-pass; with a tracker's worth of register writes during the frame.
#include <benchmark/benchmark.h>

#include "machine/memory.h"
#include "sound/sound.h"
#include "sound/ym2149.h"
#include "ui/settings.h"

namespace {

void ym_set(int reg, int value, int32_t cycle) {
    ym_write_select(0xFF8800, uint32_t(reg), nullptr, cycle);
    ym_write_data(0xFF8802, uint32_t(value), nullptr, cycle);
}

void start_sources() {
    memory_allocate();
    g_ymSound = g_bDacSound = g_bLowPass = g_diskSound = 1;
    g_fastDisk = 0;
    ym_clear_log();
    const int regs[][2] = {{0, 0x1C}, {1, 0x01}, {2, 0xFD}, {3, 0x00}, {4, 0x77}, {5, 0x02}, {6, 0x09},
                           {7, 0x30}, {8, 0x10}, {9, 0x0D}, {10, 0x0B}, {11, 0x80}, {12, 0x00}, {13, 0x0E}};
    for (const auto& r : regs) ym_set(r[0], r[1], 0);
    for (uint32_t i = 0; i < 0x10000; ++i) ram_write_byte(0x100000 + i, uint8_t(i * 13));
    const uint32_t writes[][2] = {{0x03, 0x10}, {0x05, 0x00}, {0x07, 0x00}, {0x0F, 0x11},
                                  {0x11, 0x00}, {0x13, 0x00}, {0x21, 0x03}, {0x01, 0x03}};
    for (const auto& w : writes) dmasnd_write_register(0xFF8900 + w[0], w[1], nullptr, 0);
    g_diskSoundMotor->Play();
}

void BM_SoundFrame(benchmark::State& state) {
    const int n = int(state.range(0));
    start_sources();
    int frame = 0;
    for (auto _ : state) {
        // A player routine once a frame: volumes, a tone and a counter poll.
        for (int i = 0; i < 12; ++i) ym_set(8 + i % 3, (frame + i) & 15, 2000 + i * 40);
        ym_set(0, frame & 0xFF, 2600);
        benchmark::DoNotOptimize(dmasnd_read_counter_low(0xFF890D, nullptr, 3000));
        ym_close_log();
        dmasnd_end_frame();
        mix_frame(n);
        ym_clear_log();
        dmasnd_begin_frame();
        benchmark::DoNotOptimize(g_soundOutput[n - 1]);
        ++frame;
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SoundFrame)->Arg(FRAME_SAMPLES)->Arg(MAX_FRAME_SAMPLES);

}  // namespace
