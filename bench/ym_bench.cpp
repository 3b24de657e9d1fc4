// The YM2149 generator alone, one frame of 881 samples: three tones, the
// envelope and noise on every channel, the noise at the period given (1 is the
// fastest, several shifts a sample; 9 one shift every few samples).
#include <benchmark/benchmark.h>

#include <vector>

#include "sound/sound.h"
#include "sound/ym2149.h"

namespace {

void BM_YmFrame(benchmark::State& state) {
    CYm2149 ym(YM_CPU_CLOCK, YM_CLOCK_DIVIDER, YM_OUTPUT_RATE);
    const int regs[][2] = {{0, 0x1C}, {1, 0x01}, {2, 0xFD}, {3, 0x00}, {4, 0x77}, {5, 0x02},
                           {7, 0x00}, {8, 0x10}, {9, 0x0D}, {10, 0x0B}, {11, 0x80}, {12, 0x00}, {13, 0x0E}};
    for (const auto& r : regs) ym.WriteRegister(r[0], uint32_t(r[1]));
    ym.WriteRegister(6, uint32_t(state.range(0)));
    const RegisterWrite endOnly[1] = {{YM_LOG_END, 0, 0}};
    std::vector<int32_t> out(FRAME_SAMPLES);
    for (auto _ : state) {
        ym.Render(endOnly, out.data(), FRAME_SAMPLES);
        benchmark::DoNotOptimize(out[FRAME_SAMPLES - 1]);
    }
    state.SetItemsProcessed(state.iterations() * FRAME_SAMPLES);
}
BENCHMARK(BM_YmFrame)->Arg(1)->Arg(9);

}  // namespace
