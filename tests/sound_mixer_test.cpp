// Frame mixer: source switches, the [1 2 1] low-pass across blocks, clamping,
// every frame size, the levels of DMA sound and the YM together, and the
// waveform display.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "headless_boot.h"
#include "machine/memory.h"
#include "scope_restore.h"
#include "sound/sound.h"
#include "sound/ym2149.h"
#include "ui/settings.h"

namespace {

// Saves and restores the sound settings and silences every source.
class SoundMixer : public ::testing::Test {
protected:
    int32_t saved[5] = {g_ymSound, g_diskSound, g_fastDisk, g_bDacSound, g_bLowPass};
    void SetUp() override {
        g_ymSound = g_diskSound = g_bDacSound = g_bLowPass = 0;
        g_fastDisk = 0;
        g_lowPassHistory[0] = g_lowPassHistory[1] = 0;
        g_currentDiskSound = nullptr;
        ym_clear_log();
        ym_close_log();
        dmasnd_reset();
        dmasnd_begin_frame();
    }
    void TearDown() override {
        g_ymSound = saved[0];
        g_diskSound = saved[1];
        g_fastDisk = saved[2];
        g_bDacSound = saved[3];
        g_bLowPass = saved[4];
        g_currentDiskSound = nullptr;
        g_lowPassHistory[0] = g_lowPassHistory[1] = 0;
        ym_clear_log();
    }
};

TEST_F(SoundMixer, AllSourcesOffGiveSilence) {
    std::fill(std::begin(g_soundOutput), std::end(g_soundOutput), int16_t(1234));
    for (int n : {1, 700, FRAME_SAMPLES, MAX_FRAME_SAMPLES}) {
        mix_frame(n);
        EXPECT_EQ(g_soundOutputCount, n);
        for (int i = 0; i < n; ++i) ASSERT_EQ(g_soundOutput[i], 0) << "n " << n << " sample " << i;
    }
}

TEST_F(SoundMixer, LowPassAcrossBlocks) {
    std::vector<int32_t> impulse = {4, 0, 0, 0, 0};
    mix_low_pass(impulse.data(), 5);
    EXPECT_EQ(impulse, (std::vector<int32_t>{1, 2, 1, 0, 0}));

    // The history carries: an impulse at the end of one block spills into the next.
    std::vector<int32_t> a = {0, 0, 8}, b = {0, 0};
    mix_low_pass(a.data(), 3);
    mix_low_pass(b.data(), 2);
    EXPECT_EQ(a, (std::vector<int32_t>{0, 0, 2}));
    EXPECT_EQ(b, (std::vector<int32_t>{4, 2}));

    // One-sample blocks, and a constant that the history already holds.
    g_lowPassHistory[0] = g_lowPassHistory[1] = -300;
    for (int i = 0; i < 4; ++i) {
        int32_t x = -300;
        mix_low_pass(&x, 1);
        EXPECT_EQ(x, -300);
    }
    EXPECT_EQ(g_lowPassHistory[0], -300);
    // Arithmetic shift rounds toward minus infinity.
    g_lowPassHistory[0] = g_lowPassHistory[1] = 0;
    int32_t odd = -1;
    mix_low_pass(&odd, 1);
    EXPECT_EQ(odd, -1);
    EXPECT_EQ(g_lowPassHistory[0], 0);
    EXPECT_EQ(g_lowPassHistory[1], -1);
    mix_low_pass(nullptr, 0);
    EXPECT_EQ(g_lowPassHistory[1], -1);
}

TEST_F(SoundMixer, ClampsToSixteenBits) {
    const int32_t in[] = {40000, -40000, 32767, -32768, 32768, -32769, 5};
    int16_t out[7];
    mix_to_int16(in, out, 7);
    const int16_t expected[] = {32767, -32768, 32767, -32768, 32767, -32768, 5};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

// Samples beyond 16 bits (a frame of an older snapshot, whose stereo spanned
// twice the range) are clamped, and the low-pass runs before the clamp.
TEST_F(SoundMixer, DmaSoundIsAddedAndClamped) {
    g_bDacSound = 1;
    g_dmaSoundSampleCount = 2;
    g_dmaSoundSamples[0] = 65024;
    g_dmaSoundSamples[1] = -65536;
    mix_frame(4);
    EXPECT_EQ(g_soundOutput[0], 32767);
    EXPECT_EQ(g_soundOutput[1], 32767);
    EXPECT_EQ(g_soundOutput[2], -32768);
    EXPECT_EQ(g_soundOutput[3], -32768);
    g_dmaSoundSampleCount = 0;
}

// The frame-end sequence through the register handlers: YM tone, noise and
// envelope with DMA sound, mixed whole at the largest frame size.
TEST_F(SoundMixer, FullFrameOfEverySource) {
    ASSERT_TRUE(memory_allocate());
    g_ymSound = g_bDacSound = g_bLowPass = 1;
    g_ym.PowerOn();
    ym_clear_log();
    const int writes[][2] = {{0, 0x40}, {2, 0x55}, {3, 1}, {4, 0x20}, {6, 7}, {7, 0x30}, {8, 0x10}, {9, 12}, {10, 9}, {11, 3}, {13, 14}};
    int32_t cycle = 100;
    for (const auto& w : writes) {
        ym_write_select(0xFF8800, uint32_t(w[0]), nullptr, cycle);
        ym_write_data(0xFF8802, uint32_t(w[1]), nullptr, cycle += 16);
    }
    for (int i = 0; i < 0x1000; ++i) ram_write_byte(0x80000 + uint32_t(i), uint8_t(i * 7));
    dmasnd_write_register(0xFF8903, 0x08, nullptr, 300);
    dmasnd_write_register(0xFF8905, 0x00, nullptr, 304);
    dmasnd_write_register(0xFF8907, 0x00, nullptr, 308);
    dmasnd_write_register(0xFF890F, 0x08, nullptr, 312);
    dmasnd_write_register(0xFF8911, 0x10, nullptr, 316);
    dmasnd_write_register(0xFF8913, 0x00, nullptr, 320);
    dmasnd_write_register(0xFF8921, 0x01, nullptr, 324);
    dmasnd_write_register(0xFF8901, 0x03, nullptr, 328);
    ym_close_log();
    dmasnd_end_frame();
    mix_frame(MAX_FRAME_SAMPLES);
    ym_clear_log();
    dmasnd_begin_frame();
    EXPECT_EQ(g_soundOutputCount, MAX_FRAME_SAMPLES);
    EXPECT_EQ(g_ym.regs[13], 14);
    const auto [lo, hi] = std::minmax_element(g_soundOutput, g_soundOutput + MAX_FRAME_SAMPLES);
    EXPECT_LT(*lo, 0);
    EXPECT_GT(*hi, 0);
    g_ym.PowerOn();
    dmasnd_reset();
}

// tests/programs/sound_dma_loud.s, frame by frame: full-scale stereo DMA
// sound (L = R) at volume 10 of 20 set in a TOS's encoding, at 20 (0 dB) in
// the common one, then with the YM at full level beside it. The source switches decide only
// what is added, so one run per switch gives each source's part of the same
// frames: the 32-bit mix before its clamp, and the output.
struct LoudRun {
    std::vector<int32_t> mix;
    std::vector<int16_t> out;
};
LoudRun run_loud(bool ym, bool dma, int first, int frames) {
    const auto kept = {restore_after(g_ymSound, ym), restore_after(g_bDacSound, dma), restore_after(g_bLowPass, 0)};
    LoudRun r;
    EXPECT_NO_FATAL_FAILURE(headless_boot("sound_dma_loud.rom", MACHINE_STE));
    AtScopeEnd stop([] {
        headless_shutdown();
        dmasnd_reset();
        dmasnd_begin_frame();
    });
    headless_run_frames(first);
    for (int f = 0; f < frames; ++f) {
        headless_run_frames(1);
        r.mix.insert(r.mix.end(), g_mixBuffer, g_mixBuffer + g_soundOutputCount);
        r.out.insert(r.out.end(), g_soundOutput, g_soundOutput + g_soundOutputCount);
    }
    return r;
}

// Both encodings set the volumes: the DMA sound spans half of 16 bits at
// 0 dB (as the same bytes in mono would), half that at 10 of 20 (linear),
// and enters the mix at 15/16 of that; beside the YM at full level, which
// swings over the other half, the two simply add, and nothing clips: the YM's
// output coupling, which lets its square droop past its own half, has room.
TEST(SoundLevels, FullScaleDmaAtZeroDbAndTheYmAtFullLevelShareTheOutput) {
    const auto span = [](const std::vector<int32_t>& v) { return std::minmax_element(v.begin(), v.end()); };
    const LoudRun quiet = run_loud(false, true, 20, 25);  // frames 20-44: 10 of 20
    EXPECT_EQ(*span(quiet.mix).first, -128 * 64 * 15 / 16);
    EXPECT_EQ(*span(quiet.mix).second, 127 * 64 * 15 / 16);
    const LoudRun full = run_loud(false, true, 70, 25);  // frames 70-94: 0 dB
    EXPECT_EQ(*span(full.mix).first, -128 * 128 * 15 / 16);
    EXPECT_EQ(*span(full.mix).second, 127 * 128 * 15 / 16);

    const LoudRun dma = run_loud(false, true, 150, 45);  // frames 150-194: with the YM
    const LoudRun ym = run_loud(true, false, 150, 45);
    const LoudRun both = run_loud(true, true, 150, 45);
    ASSERT_EQ(both.mix.size(), dma.mix.size());
    ASSERT_EQ(both.mix.size(), ym.mix.size());
    const auto [ymLow, ymHigh] = span(ym.mix);
    EXPECT_GT(*ymHigh - *ymLow, 32766) << "the YM at full level";
    EXPECT_LT(*ymHigh - *ymLow, 32766 * 102 / 100) << "its coupling's droop adds little";
    for (size_t i = 0; i < both.mix.size(); ++i) {
        ASSERT_EQ(both.mix[i], ym.mix[i] + dma.mix[i]) << i;
        ASSERT_GE(both.mix[i], -32768) << i << " clips";
        ASSERT_LE(both.mix[i], 32767) << i << " clips";
        ASSERT_EQ(both.out[i], both.mix[i]) << i;
    }
    const auto [low, high] = span(both.mix);
    EXPECT_LT(*low, *ymLow - 128 * 128 * 7 / 8) << "the DMA sound is heard whole beside the YM";
    EXPECT_GT(*high, *ymHigh + 127 * 128 * 7 / 8);
}

// With YM sound off the generator still takes its writes, and its output
// coupling rests on what it plays: switched on, a tone started meanwhile
// swings evenly about 0 from the first frame, with no thump.
TEST_F(SoundMixer, YmSoundSwitchedOnStartsWithTheCouplingAtRest) {
    g_ym.PowerOn();
    const int writes[][2] = {{0, 0x00}, {1, 0x01}, {7, 0x3E}, {8, 15}};
    for (const auto& w : writes) {
        ym_write_select(0xFF8800, uint32_t(w[0]), nullptr, 100);
        ym_write_data(0xFF8802, uint32_t(w[1]), nullptr, 100);
    }
    for (int frame = 0; frame < 3; ++frame) {
        ym_close_log();
        mix_frame(FRAME_SAMPLES);
        ym_clear_log();
        for (int i = 0; i < FRAME_SAMPLES; ++i) ASSERT_EQ(g_soundOutput[i], 0) << "YM sound off";
    }
    g_ymSound = 1;
    ym_close_log();
    mix_frame(FRAME_SAMPLES);
    ym_clear_log();
    const auto [lo, hi] = std::minmax_element(g_soundOutput, g_soundOutput + FRAME_SAMPLES);
    const int swing = *hi - *lo;
    EXPECT_GT(swing, g_ymVolumeTable[15] * 9 / 10);
    EXPECT_LT(std::abs(*hi + *lo), swing / 10) << *lo << " to " << *hi;
    g_ym.PowerOn();
}

TEST_F(SoundMixer, DiskNoiseOnlyWithDiskSoundAndNotFastDisk) {
    g_diskSound = 1;
    g_fastDisk = 1;
    g_diskSoundStep->Play();
    mix_frame(100);
    EXPECT_EQ(g_diskSoundStep->playPos, 0u);
    g_fastDisk = 0;
    mix_frame(100);
    EXPECT_EQ(g_diskSoundStep->playPos, 100u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(g_soundOutput[i], g_diskSoundStep->samples[i]) << i;
    g_diskSound = 0;
    mix_frame(100);
    EXPECT_EQ(g_diskSoundStep->playPos, 100u);
}

// ---- waveform display ---------------------------------------------------------------

class SoundScope : public ::testing::Test {
protected:
    static constexpr int PITCH = 1024;  // pixels a line, wider than the 800 drawn
    std::vector<uint16_t> frame = std::vector<uint16_t>(size_t(PITCH) * 600, 0);
    uint16_t at(int row, int x) const { return frame[size_t(row) * PITCH + size_t(x)]; }
    void draw(int count) { mix_draw_scope(frame.data(), PITCH * 2 + 1, count); }  // odd pitch rounds down
};

TEST_F(SoundScope, FewerThanEightSamplesDrawNothing) {
    std::fill(g_soundOutput, g_soundOutput + 8, int16_t(0x4000));
    draw(7);
    EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](uint16_t p) { return p == 0; }));
}

TEST_F(SoundScope, TraceJoinsSampledPointsOnEverySecondRow) {
    // 800 samples: column i reads samples 2i and 2i + 2 (step 2 << 16).
    for (int i = 0; i < 800; ++i) g_soundOutput[i] = int16_t(i < 400 ? 0x7F00 : -0x8000);
    draw(800);
    // Left half: high byte 127, row 44 only; the zero line stays.
    EXPECT_EQ(at(44, 0), 0xFFFF);
    EXPECT_EQ(at(44, 1), 0xFFFF);
    EXPECT_EQ(at(46, 0), 0);
    EXPECT_EQ(at(298, 0), 0xFF00);
    // Column 199 joins 127 (sample 398) and -128 (sample 400): rows 44..554 even.
    for (int row = 44; row <= 554; row += 2) ASSERT_EQ(at(row, 398), 0xFFFF) << row;
    EXPECT_EQ(at(45, 398), 0);
    EXPECT_EQ(at(556, 398), 0);
    // Right half: -128, row 554.
    EXPECT_EQ(at(554, 799), 0xFFFF);
    EXPECT_EQ(at(552, 799), 0);
    EXPECT_EQ(at(298, 799), 0xFF00);
    EXPECT_EQ(at(298, 800), 0);  // nothing past 800 pixels
}

// With 881 samples the step is 144343; with a count that is a multiple of 25
// the last point would lie one past the samples and takes the last one.
TEST_F(SoundScope, LastPointStaysInsideTheSamples) {
    std::fill(g_soundOutput, g_soundOutput + 1000, int16_t(0));
    g_soundOutput[1000] = int16_t(-0x8000);  // stale, must not be drawn
    draw(1000);
    EXPECT_EQ(at(554, 798), 0);
    EXPECT_EQ(at(298, 799), 0xFFFF);  // the trace over the zero line
    EXPECT_EQ(int64_t(881) * 65536 / 400, 144343);
}

}  // namespace
