// Screenshot encoding: a 400x300 GIF of a busy 256-colour picture and of a
// picture of large flat areas, and the 8-bit TGA run-length packets.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "media/gif_writer.h"
#include "media/media.h"

namespace {

// The flat picture is a grid of tiles 50 pixels wide and 60 high, numbered 8 to a row: x = 120, y
// = 130 gives 2 + 2 * 8 = 18. The busy one takes bits 16 to 23 of a fixed-seed generator.
std::vector<uint8_t> picture(bool busy) {
    std::vector<uint8_t> px(SHOT_PIXELS);
    uint32_t s = 12345;
    for (int i = 0; i < SHOT_PIXELS; ++i) {
        s = s * 1103515245u + 12345u;
        px[size_t(i)] = busy ? uint8_t(s >> 16) : uint8_t((i % SHOT_WIDTH) / 50 + (i / SHOT_WIDTH) / 60 * 8);
    }
    return px;
}

void BM_GifWrite(benchmark::State& state) {
    const std::vector<uint8_t> px = picture(state.range(0) != 0);
    for (auto _ : state) {
        std::FILE* f = std::fopen("/dev/null", "wb");
        benchmark::DoNotOptimize(gif_write(f, SHOT_WIDTH, SHOT_HEIGHT, px.data(), nullptr));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * SHOT_PIXELS);
}
BENCHMARK(BM_GifWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Neighbouring tiles differ, also where one row of pixels runs into the next, so the flat picture
// has runs of exactly 50 equal pixels. The null device keeps disk speed out of the result.
void BM_TgaRle(benchmark::State& state) {
    const std::vector<uint8_t> px = picture(false);
    std::FILE* f = std::fopen("/dev/null", "wb");
    for (auto _ : state) benchmark::DoNotOptimize(tga_write_rle(f, px.data(), SHOT_PIXELS));
    std::fclose(f);
    state.SetItemsProcessed(int64_t(state.iterations()) * SHOT_PIXELS);
}
BENCHMARK(BM_TgaRle)->Unit(benchmark::kMillisecond);

}  // namespace
