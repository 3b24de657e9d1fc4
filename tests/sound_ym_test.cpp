// YM2149: register file and log, and the generator's samples against values
// worked out from the chip's description (phase steps, LFSR, envelope ramps,
// mixer masks, volume table, DC removal); a machine reset reaching the
// generator through the frame end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "machine/snapshot.h"
#include "sound/sound.h"
#include "sound/ym2149.h"
#include "tests/headless_boot.h"

namespace {

constexpr uint32_t YM_SELECT = 0xFF8800;
constexpr uint32_t YM_DATA = 0xFF8802;
constexpr int32_t V15 = 10922;  // level 15
constexpr int32_t V0 = 20;      // level 0

void ym_write(int reg, int value, int32_t cycle) {
    ym_write_select(YM_SELECT, uint32_t(reg), nullptr, cycle);
    ym_write_data(YM_DATA, uint32_t(value), nullptr, cycle);
}

class SoundYmRegisters : public ::testing::Test {
protected:
    void SetUp() override {
        ym_clear_log();
        std::fill(std::begin(g_ymRegs), std::end(g_ymRegs), 0);
        g_ymSelect = 0;
        g_ymLogDropped = 0;
    }
    void TearDown() override {
        ym_clear_log();
        ym_clear_log();  // also drops anything carried from an overflow test
    }
    size_t logged() const { return size_t(g_ymLogWrite - g_ymWriteLog); }
};

TEST_F(SoundYmRegisters, WordWriteToSelectTakesHighByte) {
    ym_write_select_word(YM_SELECT, 0x0712, nullptr, 0);
    EXPECT_EQ(g_ymSelect, 7u);
    ym_write_data_word(YM_DATA, 0x3EAB, nullptr, 10);
    EXPECT_EQ(g_ymRegs[7], 0x3E);
    EXPECT_EQ(ym_read_data(YM_SELECT, nullptr, 0), 0x3Eu);
    EXPECT_EQ(ym_read_data_word(YM_SELECT, nullptr, 0), 0x3EFFu);
    EXPECT_EQ(ym_read_select_word(YM_DATA, nullptr, 0), 0x07FFu);
}

TEST_F(SoundYmRegisters, SelectAboveFifteenDropsDataAndReadsOnes) {
    ym_write(3, 0x55, 100);
    ym_write_select(YM_SELECT, 0x1F, nullptr, 200);
    EXPECT_EQ(ym_read_select(YM_DATA, nullptr, 0), 0x1Fu);
    EXPECT_EQ(ym_read_data(YM_SELECT, nullptr, 0), 0xFFu);
    EXPECT_EQ(ym_read_data_word(YM_SELECT, nullptr, 0), 0xFFFFu);
    const size_t before = logged();
    ym_write_data(YM_DATA, 0x99, nullptr, 300);
    EXPECT_EQ(logged(), before);
    for (uint8_t r : g_ymRegs) EXPECT_NE(r, 0x99);
    ym_write_select(YM_SELECT, 3, nullptr, 400);
    EXPECT_EQ(ym_read_data(YM_SELECT, nullptr, 0), 0x55u);
}

TEST_F(SoundYmRegisters, RecordsCarryCyclesSincePreviousWrite) {
    ym_write(0, 0x12, 1000);
    ym_write(14, 0xFE, 1024);
    ASSERT_EQ(logged(), 2u);
    EXPECT_EQ(g_ymWriteLog[0].delta, 1000);
    EXPECT_EQ(g_ymWriteLog[0].reg, 0);
    EXPECT_EQ(g_ymWriteLog[0].value, 0x12);
    EXPECT_EQ(g_ymWriteLog[1].delta, 24);
    EXPECT_EQ(g_ymWriteLog[1].reg, 14);
    EXPECT_EQ(g_ymLogTime, 1024);
    ym_close_log();
    EXPECT_EQ(g_ymWriteLog[2].delta, YM_LOG_END);
    ym_clear_log();
    EXPECT_EQ(logged(), 0u);
    EXPECT_EQ(g_ymLogTime, 0);
}

TEST_F(SoundYmRegisters, PortAGivesFloppySideAndDriveSelects) {
    ym_write(14, 0x05, 0);  // side bit set: side 0; drive A selected (bit 1 clear)
    EXPECT_EQ(ym_port_a(), 0x05);
    EXPECT_EQ(ym_floppy_side(), 0);
    EXPECT_TRUE(ym_drive_a_selected());
    EXPECT_FALSE(ym_drive_b_selected());
    ym_set_port_a(0x02);
    EXPECT_EQ(ym_floppy_side(), 1);
    EXPECT_FALSE(ym_drive_a_selected());
    EXPECT_TRUE(ym_drive_b_selected());
}

// A guest hammering the data register can never write past the log; the
// register file keeps every value and the generator gets the last values in
// the next frame.
TEST_F(SoundYmRegisters, FullLogNeverOverrunsAndCarriesLastValues) {
    const int writes = REGISTER_LOG_ROOM + 5000;
    for (int i = 0; i < writes; ++i) ym_write(i & 1 ? 8 : 9, i & 0x0F, i * 7);
    EXPECT_EQ(logged(), size_t(REGISTER_LOG_ROOM));
    EXPECT_GT(g_ymLogDropped, 0u);
    EXPECT_EQ(g_ymRegs[8], (writes - 1) & 0x0F);
    ym_close_log();
    EXPECT_EQ(g_ymWriteLog[REGISTER_LOG_ROOM].delta, YM_LOG_END);

    CYm2149 ym(YM_CPU_CLOCK, YM_CLOCK_DIVIDER, YM_OUTPUT_RATE);
    std::vector<int32_t> out(FRAME_SAMPLES);
    ym.Render(g_ymWriteLog, out.data(), FRAME_SAMPLES);
    ym_clear_log();
    ASSERT_GE(logged(), 1u);
    for (size_t i = 0; i < logged(); ++i) EXPECT_EQ(g_ymWriteLog[i].delta, 0);
    ym_close_log();
    ym.Render(g_ymWriteLog, out.data(), FRAME_SAMPLES);
    EXPECT_EQ(ym.regs[8], g_ymRegs[8]);
    EXPECT_EQ(ym.regs[9], g_ymRegs[9]);
}

// ---- generator ----------------------------------------------------------------------

// A frame log built by hand: {cycle, register, value} in cycle order.
struct Write {
    int32_t cycle;
    int reg;
    int value;
};

std::vector<RegisterWrite> make_log(std::initializer_list<Write> writes) {
    std::vector<RegisterWrite> log;
    int32_t last = 0;
    for (const Write& w : writes) {
        log.push_back({w.cycle - last, w.reg, w.value});
        last = w.cycle;
    }
    log.push_back({YM_LOG_END, 0, 0});
    return log;
}

// Expected output: the raw samples less the centre of their range.
std::vector<int32_t> dc_removed(std::vector<int32_t> raw) {
    const auto [lo, hi] = std::minmax_element(raw.begin(), raw.end());
    const int32_t centre = (*lo + *hi) >> 1;
    for (int32_t& s : raw) s -= centre;
    return raw;
}

class SoundYmGenerator : public ::testing::Test {
protected:
    std::unique_ptr<CYm2149> ym = std::make_unique<CYm2149>(YM_CPU_CLOCK, YM_CLOCK_DIVIDER, YM_OUTPUT_RATE);
    std::vector<int32_t> render(const std::vector<RegisterWrite>& log, int n = FRAME_SAMPLES) {
        std::vector<int32_t> out(size_t(n) + 1, 0x5A5A5A5A);
        ym->Render(log.data(), out.data(), n);
        EXPECT_EQ(out[size_t(n)], 0x5A5A5A5A) << "wrote past n samples";
        out.resize(size_t(n));
        return out;
    }
};

TEST_F(SoundYmGenerator, ConstantsAndWorkedSteps) {
    const uint16_t divided[16] = {20, 53, 88, 125, 193, 258, 385, 525, 753, 1029, 1523, 2077, 3110, 4395, 7073, 10922};
    const uint16_t original[16] = {62,   161,  265,  377,  580,  774,   1155,  1575,
                                   2260, 3088, 4570, 6233, 9330, 13187, 21220, 32767};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(g_ymVolumeTable[i], divided[i]);
        EXPECT_EQ(g_ymVolumeTable[i], original[i] / 3);
    }
    EXPECT_EQ(ym->ymClock, 2005312);
    EXPECT_EQ(ym->cyclesPerSample, 745012);
    EXPECT_EQ(ym->ToneStep(0, 6), 2034379596u);
    EXPECT_EQ(ym->ToneStep(0, 5), 0u);
    EXPECT_EQ(ym->ToneStep(0x10, 6), 2034379596u);  // coarse uses 4 bits
    EXPECT_EQ(ym->NoiseStep(3), 62084u);
    EXPECT_EQ(ym->NoiseStep(31), 6008u);
    EXPECT_EQ(ym->NoiseStep(2), 0u);
    EXPECT_EQ(ym->EnvelopeStep(0, 1), 381446174u);
    EXPECT_EQ(ym->EnvelopeStep(255, 255), 5820u);
    EXPECT_EQ(ym->EnvelopeStep(0, 0), 0u);
}

TEST_F(SoundYmGenerator, CyclesPerSampleSpansTheSameTimeForAnyCount) {
    const struct {
        int n;
        int32_t expected;
    } cases[] = {{881, 745012}, {882, 744167}, {440, 1491717}, {4096, 160243}};
    const auto log = make_log({});
    for (const auto& c : cases) {
        render(log, c.n);
        EXPECT_EQ(ym->cyclesPerSample, c.expected) << "n = " << c.n;
    }
}

TEST_F(SoundYmGenerator, AfterResetEveryChannelOutputsLevelZero) {
    const auto out = render(make_log({}));
    EXPECT_EQ(ym->blockMin, 3 * V0 - 32768);
    EXPECT_EQ(ym->blockMax, 3 * V0 - 32768);
    for (int32_t s : out) ASSERT_EQ(s, 0);
}

// Tone A at full volume, B and C switched off (they give their level-0 volume).
TEST_F(SoundYmGenerator, TonePeriodGivesSquareWaveOfThatFrequency) {
    for (int period : {6, 0x100, 0x3E8, 0xFFF}) {
        ym = std::make_unique<CYm2149>(YM_CPU_CLOCK, YM_CLOCK_DIVIDER, YM_OUTPUT_RATE);
        const auto out = render(make_log({{0, 0, period & 0xFF}, {0, 1, period >> 8}, {0, 7, 0x3E}, {0, 8, 15}}));
        const uint32_t step = uint32_t(2005312.0 / (44100.0 * period * 8.0) * 2147483648.0);
        // The fine write alone gives a period below 6 when the low byte is
        // small, which parks the phase at 0x80000000.
        const uint32_t phase0 = (period & 0xFF) <= 5 ? 0x80000000u : 0;
        std::vector<int32_t> raw;
        for (uint32_t i = 0; i < FRAME_SAMPLES; ++i) {
            const bool high = (phase0 + step * i) & 0x80000000u;
            raw.push_back((high ? V15 : 0) + 2 * V0 - 32768);
        }
        EXPECT_EQ(out, dc_removed(raw)) << "period " << period;
        // One period of the square wave is 16 * period chip clocks.
        const double samplesPerCycle = 44100.0 * 16 * period / 2005312.0;
        int rises = 0;
        for (size_t i = 1; i < out.size(); ++i) rises += out[i] > out[i - 1];
        EXPECT_NEAR(rises, FRAME_SAMPLES / samplesPerCycle, 1.0) << "period " << period;
    }
}

TEST_F(SoundYmGenerator, TonePeriodsBelowSixHoldTheOutputHigh) {
    const auto out = render(make_log({{0, 0, 3}, {0, 7, 0x3E}, {0, 8, 15}}));
    EXPECT_EQ(ym->tonePhase[0], 0x80000000u);
    EXPECT_EQ(ym->blockMin, V15 + 2 * V0 - 32768);
    EXPECT_EQ(ym->blockMax, ym->blockMin);
}

// Noise on channel A only: the 17-bit register steps once each time the phase
// passes 0x10000, and the output flips when the feedback bit is 0.
TEST_F(SoundYmGenerator, NoiseFollowsTheShiftRegister) {
    const auto out = render(make_log({{0, 6, 3}, {0, 7, 0x37}, {0, 8, 15}}));
    uint32_t shift = 1, phase = 0;
    int32_t output = 0xFFFF;
    std::vector<int32_t> raw;
    for (int i = 0; i < FRAME_SAMPLES; ++i) {
        if (phase >= 0x10000) {
            const uint32_t b = (shift ^ (shift >> 2)) & 1;
            shift = shift >> 1 | b << 16;
            if (b == 0) output ^= 0xFFFF;
            phase &= 0xFFFF;
        }
        raw.push_back((output ? V15 : 0) + 2 * V0 - 32768);
        phase += 62084;
    }
    // Worked by hand: the first shift (sample 2) feeds back 1, then zeros toggle.
    const int32_t first[] = {V15, V15, V15, 0, V15, 0, V15, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(raw[size_t(i)], first[i] + 2 * V0 - 32768) << i;
    EXPECT_EQ(out, dc_removed(raw));
}

// Tone bits and noise output of the first n samples, worked from the steps:
// the tone is bit 31 of its phase, the noise flips when the feedback bit is 0.
struct ChannelBits {
    std::vector<bool> tone, noise;
};
ChannelBits reference_bits(uint32_t toneStep, uint32_t tonePhase, uint32_t noiseStep, int n) {
    ChannelBits bits;
    uint32_t shift = 1, phase = 0;
    bool output = true;
    for (int i = 0; i < n; ++i) {
        if (phase >= 0x10000) {
            const uint32_t b = (shift ^ (shift >> 2)) & 1;
            shift = shift >> 1 | b << 16;
            if (b == 0) output = !output;
            phase &= 0xFFFF;
        }
        bits.tone.push_back(tonePhase & 0x80000000u);
        bits.noise.push_back(output);
        tonePhase += toneStep;
        phase += noiseStep;
    }
    return bits;
}

// Channel A with a running tone (period 0x123) and running noise (period 5):
// each mixer combination gates its volume by tone AND noise, the switched-off
// source counting as always on.
TEST_F(SoundYmGenerator, MixerGatesVolumeByToneAndNoise) {
    const struct {
        int mixer, volume;
        bool tone, noise;
    } cases[] = {
        {0x3F, 15, false, false}, {0x3E, 15, true, false}, {0x37, 12, false, true},
        {0x36, 7, true, true},    {0x36, 1, true, true},   {0x2E, 15, true, false},  // B's noise bit: no effect on A
    };
    const uint32_t toneStep = uint32_t(2005312.0 / (44100.0 * 0x123 * 8.0) * 2147483648.0);
    const uint32_t noiseStep = uint32_t(2005312.0 / (44100.0 * 5 * 8.0) * 32768.0);
    const ChannelBits bits = reference_bits(toneStep, 0, noiseStep, FRAME_SAMPLES);
    for (const auto& c : cases) {
        ym = std::make_unique<CYm2149>(YM_CPU_CLOCK, YM_CLOCK_DIVIDER, YM_OUTPUT_RATE);
        const auto out = render(make_log({{0, 0, 0x23}, {0, 1, 0x01}, {0, 6, 5}, {0, 7, c.mixer}, {0, 8, c.volume}}));
        // B and C: tone and noise off unless the mixer turns B's noise on.
        std::vector<int32_t> raw;
        for (size_t i = 0; i < FRAME_SAMPLES; ++i) {
            const bool on = (!c.tone || bits.tone[i]) && (!c.noise || bits.noise[i]);
            const int32_t b = (c.mixer & 0x10) ? V0 : (bits.noise[i] ? V0 : 0);
            raw.push_back((on ? g_ymVolumeTable[c.volume] : 0) + b + V0 - 32768);
        }
        EXPECT_EQ(out, dc_removed(raw)) << "mixer " << c.mixer << " volume " << c.volume;
    }
}

// Expected level of each shape at envelope step k (32 steps a pass): the first
// pass plays ramps 1-2, every later pass ramps 3-4.
int envelope_level(int shape, bool firstPass, int k) {
    enum Ramp { F, R, L, H };
    static const Ramp ramps[16][4] = {
        {F, L, L, L}, {F, L, L, L}, {F, L, L, L}, {F, L, L, L}, {R, L, L, L}, {R, L, L, L},
        {R, L, L, L}, {R, L, L, L}, {F, F, F, F}, {F, L, L, L}, {F, R, F, R}, {F, H, H, H},
        {R, R, R, R}, {R, H, H, H}, {R, F, R, F}, {R, L, L, L},
    };
    const Ramp r = ramps[shape][(firstPass ? 0 : 2) + k / 16];
    const int j = k % 16;
    return r == F ? 15 - j : r == R ? j : r == L ? 0 : 15;
}

TEST_F(SoundYmGenerator, EveryEnvelopeShapePlaysItsRamps) {
    constexpr int period = 10;
    const uint32_t step = uint32_t(2005312.0 / (period * 44100.0 * 512.0) * 4294967296.0);
    for (int shape = 0; shape < 16; ++shape) {
        ym = std::make_unique<CYm2149>(YM_CPU_CLOCK, YM_CLOCK_DIVIDER, YM_OUTPUT_RATE);
        const auto out = render(make_log({{0, 11, period}, {0, 12, 0}, {0, 13, shape}, {0, 7, 0x3F}, {0, 8, 0x10}}));
        std::vector<int32_t> raw;
        uint32_t phase = 0;
        bool firstPass = true;
        for (int i = 0; i < FRAME_SAMPLES; ++i) {
            raw.push_back(g_ymVolumeTable[envelope_level(shape, firstPass, int(phase >> 27))] + 2 * V0 - 32768);
            phase += step;
            if (phase < step) firstPass = false;
        }
        EXPECT_EQ(out, dc_removed(raw)) << "shape " << shape;
    }
}

TEST_F(SoundYmGenerator, ShapeWriteRestartsAndPeriodZeroHolds) {
    // Shape 11 falls once, then holds 15. Rewriting it mid-frame restarts the fall.
    const int32_t restart = 100000;  // falls inside sample 549
    auto out = render(make_log({{0, 11, 1}, {0, 13, 11}, {0, 7, 0x3F}, {0, 8, 0x10}, {restart, 13, 11}}));
    const int restartSample = int(int64_t(restart) * 4096 / 745012);
    ASSERT_EQ(restartSample, 549);
    EXPECT_EQ(out[size_t(restartSample) - 1], out[200]);              // holding 15
    EXPECT_EQ(out[size_t(restartSample)], out[0]);                    // from the top
    EXPECT_LT(out[size_t(restartSample) + 1], out[size_t(restartSample)]);  // falling again

    // With period 0 the envelope stays on the level it has reached.
    ym = std::make_unique<CYm2149>(YM_CPU_CLOCK, YM_CLOCK_DIVIDER, YM_OUTPUT_RATE);
    render(make_log({{0, 11, 1}, {0, 13, 10}, {0, 7, 0x3F}, {0, 8, 0x10}}), 5);
    const uint32_t held = ym->envelopePhase;
    render(make_log({{0, 11, 0}}), 50);
    EXPECT_EQ(ym->envelopePhase, held);
    EXPECT_EQ(ym->blockMin, ym->blockMax);
}

// A write lands in the output sample whose time span contains its cycle:
// sample k spans cycles k * 745012 / 4096 up to (k + 1) * 745012 / 4096.
TEST_F(SoundYmGenerator, MidFrameWriteLandsAtItsCyclePosition) {
    for (int32_t cycle : {80000, 546, 545, 160000}) {
        ym = std::make_unique<CYm2149>(YM_CPU_CLOCK, YM_CLOCK_DIVIDER, YM_OUTPUT_RATE);
        ym_clear_log();
        ym_write(7, 0x3F, 4);
        ym_write(8, 15, cycle);
        ym_close_log();
        std::vector<int32_t> out(FRAME_SAMPLES);
        ym->Render(g_ymWriteLog, out.data(), FRAME_SAMPLES);
        ym_clear_log();
        const int first = int(int64_t(cycle) * 4096 / 745012);
        for (int i = 0; i < FRAME_SAMPLES; ++i)
            ASSERT_EQ(out[size_t(i)] > 0, i >= first) << "cycle " << cycle << " sample " << i;
    }
}

// Sample playback through a volume register gives a stepped wave around zero;
// records for ports A and B move time on but change nothing.
TEST_F(SoundYmGenerator, VolumeStepsAndPortWritesKeepTime) {
    const auto out = render(make_log({{0, 7, 0x3F}, {0, 14, 0xFF}, {40000, 8, 10}, {80000, 15, 0}, {120000, 8, 5}}));
    const int32_t raw10 = g_ymVolumeTable[10] + 2 * V0 - 32768;
    const int32_t raw5 = g_ymVolumeTable[5] + 2 * V0 - 32768;
    const int32_t raw0 = 3 * V0 - 32768;
    const int32_t centre = (raw0 + raw10) >> 1;
    EXPECT_EQ(out[0], raw0 - centre);
    EXPECT_EQ(out[218], raw0 - centre);  // 40000 cycles fall in sample 219
    EXPECT_EQ(out[219], raw10 - centre);
    EXPECT_EQ(out[658], raw10 - centre);  // 120000 in sample 659
    EXPECT_EQ(out[659], raw5 - centre);
    EXPECT_EQ(ym->regs[7], 0x3F);
}

TEST_F(SoundYmGenerator, ResetTakesEffectAtItsCycle) {
    // Sound on, a reset in mid-frame, then the program's own writes after it.
    render(make_log({{0, 7, 0x3E}, {0, 8, 15}, {80000, YM_RESET_RECORD, 0}, {90000, 7, 0x3E}, {90000, 9, 12}}));
    EXPECT_EQ(ym->regs[7], 0x3E) << "the write after the reset stands";
    EXPECT_EQ(ym->regs[8], 0) << "the reset silenced channel A";
    EXPECT_EQ(ym->regs[9], 12);
    // With no room left in the log the reset falls back to the end of the next frame.
    ym->resetRequested = true;
    ym->Render(nullptr, nullptr, 0);
    EXPECT_FALSE(ym->resetRequested);
    EXPECT_EQ(ym->regs[7], 0x7F);
}

TEST_F(SoundYmGenerator, WritesAfterTheLastSampleStillReachTheGenerator) {
    const auto out = render(make_log({{0, 7, 0x3F}, {160250, 8, 15}, {160300, 9, 12}}));
    EXPECT_EQ(ym->blockMax, 3 * V0 - 32768);
    EXPECT_EQ(ym->regs[8], 15);
    EXPECT_EQ(ym->regs[9], 12);
}

TEST_F(SoundYmGenerator, GetRegistersReportsShapeWritesOnce) {
    render(make_log({{0, 0, 0x1FF}, {0, 1, 0xFF}, {0, 13, 0x2A}, {0, 9, 0xFF}}), 4);
    uint8_t regs[14];
    int32_t flag = -1;
    ym->GetRegisters(regs, &flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(regs[0], 0xFF);
    EXPECT_EQ(regs[1], 0x0F);
    EXPECT_EQ(regs[9], 0x1F);
    EXPECT_EQ(regs[13], 0x0A);
    ym->GetRegisters(regs, &flag);
    EXPECT_EQ(flag, 0);
}

// The generator's state: its version, the 14 registers, then where tones,
// noise and envelope stand and a waiting reset. A loaded generator goes on
// with the same samples; a state of version 1 sets the registers alone.
TEST(SoundYmState, SaveAndLoadRoundTripAndShortPayloadChangesNothing) {
    CYm2149 a(YM_CPU_CLOCK, YM_CLOCK_DIVIDER, YM_OUTPUT_RATE);
    const uint8_t values[14] = {0x34, 0x01, 0x80, 0x02, 0xFF, 0x0F, 0x11, 0x38, 0x1F, 0x0C, 0x05, 0x40, 0x02, 0x0E};
    for (int r = 0; r < 14; ++r) a.WriteRegister(r, values[r]);
    RegisterWrite endOnly[1] = {{YM_LOG_END, 0, 0}};
    std::vector<int32_t> warm(500);
    a.Render(endOnly, warm.data(), int(warm.size()));  // phases away from their starts
    a.resetRequested = true;
    a.shapeWritten = 0;
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    SnapshotFile file{f, 0, false};
    ASSERT_TRUE(a.SaveState(file));
    EXPECT_EQ(a.shapeWritten, 0) << "a save leaves the recorder's flag";
    constexpr long BYTES = 4 + 14 + 9 * 4;
    ASSERT_EQ(std::ftell(f), BYTES);
    uint8_t bytes[BYTES];
    std::rewind(f);
    ASSERT_EQ(std::fread(bytes, 1, BYTES, f), size_t(BYTES));
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(bytes[1] | bytes[2] | bytes[3], 0);
    for (int r = 0; r < 14; ++r) EXPECT_EQ(bytes[4 + r], values[r]) << r;

    CYm2149 b(YM_CPU_CLOCK, YM_CLOCK_DIVIDER, YM_OUTPUT_RATE);
    std::rewind(f);
    file = {f, BYTES, false};
    ASSERT_TRUE(b.LoadState(file));
    for (int r = 0; r < 14; ++r) EXPECT_EQ(b.regs[r], a.regs[r]) << r;
    EXPECT_EQ(b.toneStep[0], a.toneStep[0]);
    EXPECT_EQ(b.envelopeStep, a.envelopeStep);
    EXPECT_EQ(b.volumeSource[0], &b.envelopeVolume);
    EXPECT_EQ(b.shapeWritten, 1);
    EXPECT_TRUE(b.resetRequested);
    a.resetRequested = b.resetRequested = false;
    std::vector<int32_t> outA(2000), outB(2000);
    a.Render(endOnly, outA.data(), int(outA.size()));
    b.Render(endOnly, outB.data(), int(outB.size()));
    EXPECT_EQ(outA, outB) << "the loaded generator goes on where the saved one stood";

    CYm2149 c(YM_CPU_CLOCK, YM_CLOCK_DIVIDER, YM_OUTPUT_RATE);
    std::rewind(f);
    file = {f, 10, false};  // payload cut short
    EXPECT_FALSE(c.LoadState(file));
    EXPECT_TRUE(file.error);
    EXPECT_EQ(c.regs[0], 0);
    EXPECT_EQ(c.regs[7], 0x7F);
    std::fclose(f);
}

// A version-1 state (the registers alone) still loads; a version this program
// does not know, or a noise register or switch the chip cannot hold, is
// refused with its reason and changes nothing.
TEST(SoundYmState, OlderStatesLoadAndImpossibleOnesAreRefused) {
    struct Case {
        const char* name;
        std::vector<uint32_t> words;  // after the version and the registers
        uint32_t version;
        const char* reason;  // nullptr: loads
    };
    const std::vector<uint32_t> good = {1, 2, 3, 0x8000, 0x1234, 0xFFFF, 77, 1, 0};
    auto with = [&](size_t at, uint32_t v) {
        std::vector<uint32_t> w = good;
        w[at] = v;
        return w;
    };
    const Case cases[] = {
        {"version 1", {}, 1, nullptr},
        {"version 2", good, 2, nullptr},
        {"version 3", good, 3, "it is of a later version than this program reads"},
        {"version 0", {}, 0, "its version is not one this program knows"},
        {"empty noise register", with(4, 0), 2, "its YM2149 state is not one the chip can reach"},
        {"noise register past 17 bits", with(4, 0x20000), 2, "its YM2149 state is not one the chip can reach"},
        {"noise output no mask", with(5, 0x00FF), 2, "its YM2149 state is not one the chip can reach"},
        {"envelope repeat 2", with(7, 2), 2, "its YM2149 state is not one the chip can reach"},
        {"reset flag 2", with(8, 2), 2, "its YM2149 state is not one the chip can reach"},
    };
    for (const Case& k : cases) {
        std::FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        SnapshotFile file{f, 0x7FFFFFFF, false};
        snap_write_u32(file, k.version);
        const uint8_t regs[14] = {0x10, 0x02, 0, 0, 0, 0, 0, 0x3E, 0x0F, 0, 0, 0, 0, 0x0A};
        snap_write_bytes(file, regs, 14);
        for (uint32_t w : k.words) snap_write_u32(file, w);
        file.limit = std::ftell(f);
        std::rewind(f);
        CYm2149 y(YM_CPU_CLOCK, YM_CLOCK_DIVIDER, YM_OUTPUT_RATE);
        y.tonePhase[0] = 5;
        const bool loaded = y.LoadState(file);
        EXPECT_EQ(loaded, k.reason == nullptr) << k.name;
        if (k.reason) {
            EXPECT_STREQ(file.why, k.reason) << k.name;
            EXPECT_EQ(y.regs[7], 0x7F) << k.name << ": nothing changed";
            EXPECT_EQ(y.tonePhase[0], 5u) << k.name;
        } else {
            EXPECT_EQ(y.regs[7], 0x3E) << k.name;
            EXPECT_EQ(y.regs[8], 0x0F) << k.name;
            EXPECT_EQ(y.envelopeShape, 0x0A) << k.name;
            // Version 1 keeps the positions; version 2 brings its own.
            EXPECT_EQ(y.tonePhase[0], k.version == 1 ? 5u : 1u) << k.name;
            EXPECT_EQ(y.noiseShift, k.version == 1 ? 1u : 0x1234u) << k.name;
            EXPECT_EQ(y.envelopePhase, k.version == 1 ? 0u : 77u) << k.name;
        }
        std::fclose(f);
    }
}

// ---- machine reset through the whole frame ---------------------------------------

// A sound device that plays but whose play cursor cannot be read: with VBL
// pacing the frame end takes no samples from it.
HostBackend mute_backend() {
    HostBackend b = g_headlessBackend;
    b.sound_open = [](int*) { return true; };
    b.sound_close = [] {};
    b.sound_set_playing = [](bool) {};
    b.sound_play_cursor = [](uint32_t*) { return false; };
    b.sound_rewind = [] {};
    b.sound_lock = [](bool) {};
    return b;
}

class SoundYmMachine : public ::testing::Test {
protected:
    void boot(bool unmixedFrames) {
        static const HostBackend mute = mute_backend();
        ASSERT_NO_FATAL_FAILURE(headless_boot("ym_reset.rom", MACHINE_STFM, unmixedFrames ? &mute : &g_headlessBackend));
        g_forceVBLSync = unmixedFrames;
        g_displayFullscreen = unmixedFrames;
    }
    void TearDown() override {
        headless_shutdown();
        g_ymSound = savedYm;
        g_forceVBLSync = savedVbl;
        g_displayFullscreen = false;
    }
    int32_t savedYm = g_ymSound, savedVbl = g_forceVBLSync;
};

// The program's tone (mixer 0x3E, volume 15) must give way to the reset's
// silence (mixer 0x7F, volume 0) whether or not the frames make YM samples.
TEST_F(SoundYmMachine, ResetReachesTheGeneratorWithoutYmSamples) {
    struct Case {
        const char* name;
        int32_t ymSound;
        bool unmixedFrames;
    };
    const Case cases[] = {
        {"YM sound on", 1, false},
        {"YM sound off", 0, false},
        {"frames not mixed", 1, true},
    };
    for (const Case& c : cases) {
        g_ymSound = c.ymSound;
        ASSERT_NO_FATAL_FAILURE(boot(c.unmixedFrames));
        g_ym.Reset();
        headless_run_frames(3);
        ASSERT_EQ(ram_read_word(0x600), 0x594D) << c.name << ": the program ran";
        EXPECT_EQ(g_ym.regs[7], 0x3E) << c.name;
        EXPECT_EQ(g_ym.regs[8], 15) << c.name;
        machine_reset(false);
        headless_run_frames(2);
        EXPECT_EQ(g_ym.regs[7], 0x7F) << c.name;
        EXPECT_EQ(g_ym.regs[8], 0) << c.name;
        EXPECT_EQ(g_ym.regs[1], 1) << c.name << ": periods stay";
        TearDown();
    }
}

}  // namespace
