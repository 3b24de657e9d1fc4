// STE DMA sound as players drive it, heard in the machine's output: buffers
// chained from the frame-end interrupt, mode switches of a looping sound, the
// control written again while it plays, a TOS's bit-by-bit changes of the mode
// byte, mono and stereo at the volumes set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "headless_boot.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "mfp/mfp.h"
#include "sound/sound.h"
#include "sound_dma_machine.h"
#include "ui/settings.h"

namespace {

constexpr uint32_t FINISHED = 0x4F4B;  // what a program's DONE long holds at its end

// Only DMA sound reaches the output, unfiltered: each DMA sample there is
// its level x 15/16, held for as many output samples as the stretch gives.
class DmaSoundHeard : public ::testing::Test {
protected:
    void TearDown() override { dma_sound_machine_stop(); }
    void boot(const char* program, uint32_t machine = MACHINE_STE) {
        ASSERT_NO_FATAL_FAILURE(headless_boot(program, machine));
    }
    // One frame; its output samples are appended to `out`.
    static void frame(std::vector<int16_t>& out) {
        headless_run_frames(1);
        out.insert(out.end(), g_soundOutput, g_soundOutput + g_soundOutputCount);
    }
    // Frames until the long at `done` says the program has finished, at most
    // `frames` of them; their output.
    static std::vector<int16_t> run_to(uint32_t done, int frames) {
        std::vector<int16_t> out;
        for (int i = 0; i < frames && ram_long(done) != FINISHED; ++i) frame(out);
        return out;
    }
    // The DMA samples in the order heard: each run of equal output samples
    // once, from the first sound on, the silence after the last left out.
    static std::vector<int> heard(const std::vector<int16_t>& out) {
        std::vector<int> samples;
        for (int16_t v : out)
            if (samples.empty() ? v != 0 : v != samples.back()) samples.push_back(v);
        while (!samples.empty() && samples.back() == 0) samples.pop_back();
        return samples;
    }
    static constexpr int LEVEL = 128 * 15 / 16;  // a byte's step at 0 dB in the output

    RestoreAfter<int32_t> ym{g_ymSound, 0};
    RestoreAfter<int32_t> dac{g_bDacSound, 1};
    RestoreAfter<int32_t> lowPass{g_bLowPass, 0};
};

// tests/programs/sound_dma_chain.s: three buffers chained from timer A's
// frame-end interrupt for 5 seconds. Every byte is heard, in order, A B C A B
// C ..., and each buffer's end is one interrupt.
TEST_F(DmaSoundHeard, BuffersChainedFromTheFrameEndInterruptPlayInOrder) {
    constexpr uint32_t ENDS = 0x604, PLAYED = 0x60C, DONE = 0x610;
    ASSERT_NO_FATAL_FAILURE(boot("sound_dma_chain.rom"));
    const std::vector<int> samples = heard(run_to(DONE, 300));
    ASSERT_EQ(ram_long(DONE), FINISHED);
    std::vector<int> cycle;
    for (int i = 1; i <= 100; ++i) cycle.push_back(i);
    for (int i = 1; i <= 60; ++i) cycle.push_back(-i);
    for (int i = 1; i <= 75; ++i) {
        cycle.push_back(-i);
        cycle.push_back(i);
    }
    ASSERT_EQ(cycle.size(), 310u);
    // 250 frames of 250 samples at 12.5 kHz.
    EXPECT_GE(samples.size(), 248u * 250);
    EXPECT_LE(samples.size(), 251u * 250);
    uint32_t ended = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const size_t k = i % cycle.size();
        ASSERT_EQ(samples[i], cycle[k] * LEVEL) << "sample " << i << ", byte " << k << " of A B C";
        if (k == 99 || k == 159 || k == 309) ++ended;
    }
    EXPECT_EQ(ram_long(PLAYED), ended) << "one interrupt at each buffer's end";
    EXPECT_GE(ram_long(PLAYED), 200u);
    EXPECT_EQ(ram_long(ENDS), ram_long(PLAYED) + 1) << "and the stop";
}

// tests/programs/sound_dma_switch.s: a looping sound switched between mono
// and stereo at every VBL, every other switch between a word's two bytes.
// The counter never leaves the buffer and the frame ends keep coming.
TEST_F(DmaSoundHeard, ModeSwitchesKeepTheCounterInsideTheBuffer) {
    constexpr uint32_t OUTSIDE = 0x608, PLAYED = 0x610, DONE = 0x614;
    ASSERT_NO_FATAL_FAILURE(boot("sound_dma_switch.rom"));
    const std::vector<int16_t> out = run_to(DONE, 130);
    ASSERT_EQ(ram_long(DONE), FINISHED);
    EXPECT_EQ(ram_long(OUTSIDE), 0u) << "VBLs that found the counter outside the buffer";
    // 125 samples a frame, in turn 125 and 250 bytes: 100 frames play 18,750
    // bytes of 202 at a time.
    EXPECT_GE(ram_long(PLAYED), 90u);
    EXPECT_LE(ram_long(PLAYED), 94u);
    // Nothing but the buffer is ever heard: its bytes in mono, its words as
    // stereo pairs.
    std::vector<int> buffer;
    for (int i = 0; i < 202; ++i) buffer.push_back(int8_t(uint8_t(5 * i)));
    std::vector<int> levels;
    for (int i = 0; i < 202; ++i) {
        levels.push_back(buffer[size_t(i)] * LEVEL);
        if (!(i & 1)) levels.push_back(((buffer[size_t(i)] + buffer[size_t(i) + 1]) * 64) * 15 / 16);
    }
    for (int v : heard(out))
        ASSERT_NE(std::find(levels.begin(), levels.end(), v), levels.end()) << v << " is none of the buffer's";
}

// tests/programs/sound_dma_control.s: the control written again with play and
// loop each VBL restarts nothing, so a frame longer than a VBL still ends;
// play alone written then makes the frame in progress the last.
TEST_F(DmaSoundHeard, TheControlWrittenWhilePlayingRestartsNothing) {
    constexpr uint32_t ENDS_AT_50 = 0x60C, STOP_VBL = 0x610, ENDS_STOP = 0x614, ENDS_AFTER = 0x618,
                       DONE = 0x61C;
    ASSERT_NO_FATAL_FAILURE(boot("sound_dma_control.rom"));
    run_to(DONE, 100);
    ASSERT_EQ(ram_long(DONE), FINISHED);
    // 50 frames of 250 samples: 12,500 of the 300-byte frame.
    EXPECT_GE(ram_long(ENDS_AT_50), 40u);
    EXPECT_LE(ram_long(ENDS_AT_50), 42u);
    // 1 is written at VBL 51; the frame in progress ends within 300 samples.
    EXPECT_LE(ram_long(STOP_VBL), 53u);
    EXPECT_GE(ram_long(ENDS_STOP) - ram_long(ENDS_AT_50), 1u);
    EXPECT_LE(ram_long(ENDS_STOP) - ram_long(ENDS_AT_50), 2u);
    EXPECT_EQ(ram_long(ENDS_AFTER), ram_long(ENDS_STOP)) << "nothing plays after the last frame";
    EXPECT_EQ(g_dmaSoundRegs[0x01] & 1, 0);
}

// tests/programs/sound_dma_mode.s: the mode byte reads back as it was
// written, so the TOS's way of setting the rate and the channels bit by bit
// leaves the mode it means, and the sound plays at it.
TEST_F(DmaSoundHeard, TheModeByteChangedBitByBitReadsBack) {
    constexpr uint32_t READS = 0x600, DONE = 0x620;
    ASSERT_NO_FATAL_FAILURE(boot("sound_dma_mode.rom"));
    run_to(DONE, 10);
    ASSERT_EQ(ram_long(DONE), FINISHED);
    const struct {
        const char* step;
        uint8_t mode;
    } steps[] = {
        {"written: mono, 12.5 kHz", 0x81},     {"rate 25 kHz: read, and.b, or.b, write", 0x82},
        {"stereo: bclr #7", 0x02},             {"mono: bset #7", 0x82},
        {"rate 12.5 kHz: and.b, or.b", 0x81},  {"stereo: and.b #$7F", 0x01},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(steps[i].step);
        EXPECT_EQ(ram_read_byte(READS + 4 * uint32_t(i)), steps[i].mode) << "byte read";
        EXPECT_EQ(ram_read_word(READS + 4 * uint32_t(i) + 2), 0xFF00u | steps[i].mode) << "word read";
    }
    std::vector<int16_t> out;
    for (int i = 0; i < 10; ++i) frame(out);
    EXPECT_EQ(g_dmaSoundPeriod, 640);
    // A 250 Hz square: two sign changes in each of its 50 periods a second.
    int changes = 0;
    for (size_t i = 1; i < out.size(); ++i) changes += (out[i] > 0) != (out[i - 1] > 0);
    EXPECT_NEAR(changes, 100, 2);
}

// tests/programs/sound_dma_volumes.s: mono plays at the microwire's volumes
// as stereo pairs with L = R do: the same level at 20, 10 and 5 of 20, in
// linear steps.
TEST_F(DmaSoundHeard, MonoAndStereoPlayAlikeAtEveryVolume) {
    constexpr uint32_t PHASE = 0x604;
    ASSERT_NO_FATAL_FAILURE(boot("sound_dma_volumes.rom"));
    int peak[8] = {};
    int frames[8] = {};
    for (int i = 0; i < 200 && ram_read_byte(PHASE) < 7; ++i) {
        const int phase = ram_read_byte(PHASE);
        std::vector<int16_t> out;
        frame(out);
        // The frames wholly in a phase, once its start has passed.
        if (phase == 0 || ram_read_byte(PHASE) != phase || ++frames[phase] < 3) continue;
        for (int16_t v : out) peak[phase] = std::max(peak[phase], std::abs(int(v)));
    }
    ASSERT_EQ(ram_read_byte(PHASE), 7) << "the program went through its phases";
    const struct {
        const char* name;
        int mono, stereo, level;
    } volumes[] = {
        {"20 of 20", 1, 2, 100 * LEVEL},
        {"10 of 20", 3, 4, 100 * LEVEL / 2},
        {"5 of 20", 5, 6, 100 * LEVEL / 4},
    };
    for (const auto& v : volumes) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(peak[v.mono], v.level) << "mono";
        EXPECT_EQ(peak[v.stereo], v.level) << "stereo";
    }
}

}  // namespace
