// The frame mixer: YM2149, drive noise and DMA sound summed into a 32-bit
// buffer, optionally low-passed, clamped to 16 bits; and the waveform display.
#include <algorithm>

#include "sound/sound.h"
#include "sound/ym2149.h"
#include "ui/settings.h"

int32_t g_mixBuffer[MAX_FRAME_SAMPLES];
int16_t g_soundOutput[MAX_FRAME_SAMPLES];
int32_t g_soundOutputCount = 0;
int32_t g_lowPassHistory[2] = {0, 0};

void mix_frame(int n) {
    n = std::clamp(n, 0, MAX_FRAME_SAMPLES);
    std::fill(g_mixBuffer, g_mixBuffer + n, 0);
    // Render writes rather than adds, so it comes first. With YM sound off it
    // makes no samples but still replays the log: the generator keeps every
    // write and every machine reset, and sounds right when it is switched on,
    // its output coupling at rest on what it plays then (no click).
    g_ym.Render(g_ymWriteLog, g_mixBuffer, g_ymSound ? n : 0);
    if (!g_ymSound) g_ym.SettleCoupling();
    if (g_diskSound && !g_fastDisk) mix_disk_sound(g_mixBuffer, n);
    if (g_bDacSound) mix_dma_sound(g_mixBuffer, n);
    if (g_bLowPass) mix_low_pass(g_mixBuffer, n);
    mix_to_int16(g_mixBuffer, g_soundOutput, n);
    g_soundOutputCount = n;
}

// [1 2 1] / 4 over the stream of blocks. The two previous inputs are kept as
// they are read, so the block is filtered in place without a copy.
void mix_low_pass(int32_t* block, int n) {
    if (n <= 0) return;
    int32_t older = g_lowPassHistory[0];
    int32_t newer = g_lowPassHistory[1];
    for (int i = 0; i < n; ++i) {
        const int32_t x = block[i];
        block[i] = (older + 2 * newer + x) >> 2;
        older = newer;
        newer = x;
    }
    g_lowPassHistory[0] = older;
    g_lowPassHistory[1] = newer;
}

void mix_to_int16(const int32_t* block, int16_t* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = int16_t(std::clamp(block[i], -32768, 32767));
}

void mix_draw_scope(uint16_t* pixels, int pitchBytes, int count) {
    constexpr int COLUMNS = 400;
    constexpr int TOP_ROW = 44;
    constexpr int ZERO_ROW = 298;
    if (!pixels || pitchBytes <= 0 || count < 8) return;
    count = std::min(count, MAX_FRAME_SAMPLES);
    const int pitch = (pitchBytes & ~1) / 2;
    const int32_t step = int32_t(int64_t(count) * 65536 / COLUMNS);
    // The last column's end point would fall one past the samples when count is
    // a multiple of 25; it takes the last sample instead.
    auto high_byte = [count](int32_t p) { return int(g_soundOutput[std::min(p >> 16, count - 1)] >> 8); };
    int32_t p = 0;
    for (int i = 0; i < COLUMNS; ++i) {
        const int a = high_byte(p);
        p += step;
        const int b = high_byte(p);
        uint16_t* zero = pixels + ptrdiff_t(ZERO_ROW) * pitch + 2 * i;
        zero[0] = zero[1] = 0xFF00;
        const int rowA = TOP_ROW + 2 * (127 - a);
        const int rowB = TOP_ROW + 2 * (127 - b);
        for (int row = std::min(rowA, rowB); row <= std::max(rowA, rowB); row += 2) {
            uint16_t* px = pixels + ptrdiff_t(row) * pitch + 2 * i;
            px[0] = px[1] = 0xFFFF;
        }
    }
}
