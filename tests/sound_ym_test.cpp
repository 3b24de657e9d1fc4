// YM2149: register file and log, and the generator's samples against values
// worked out from the chip's description (phase steps, LFSR, envelope ramps,
// mixer masks, volume table, the output's AC coupling); a machine reset and
// the RESET instruction reaching the generator through the frame end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "machine/scheduler.h"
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

// The level of a generator just reset (every channel at level 0), where its
// output coupling rests after power-on.
constexpr int32_t RESET_LEVEL = 3 * V0 - 32768;

// Expected output: the generator's levels through the output coupling, a
// capacitor in a one-pole high-pass with a time constant of 2048 samples,
// charged at first to `rest`; worked in double precision.
std::vector<int32_t> ac_coupled(const std::vector<int32_t>& raw, double rest = RESET_LEVEL) {
    std::vector<int32_t> out;
    double level = rest;
    for (int32_t x : raw) {
        out.push_back(int32_t(std::lround(x - level)));
        level += (x - level) / 2048;
    }
    return out;
}

// The generator's levels behind an output, the coupling undone (to within a
// unit of rounding).
std::vector<int32_t> uncoupled(const std::vector<int32_t>& out, double rest = RESET_LEVEL) {
    std::vector<int32_t> raw;
    double level = rest;
    for (int32_t y : out) {
        raw.push_back(int32_t(std::lround(y + level)));
        level += y / 2048.0;
    }
    return raw;
}

// Samples equal to within the integer coupling's rounding.
void expect_samples(const std::vector<int32_t>& got, const std::vector<int32_t>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    int faults = 0;
    for (size_t i = 0; i < got.size() && faults < 5; ++i)
        if (std::abs(got[i] - want[i]) > 1) {
            ADD_FAILURE() << what << ": sample " << i << " is " << got[i] << ", not " << want[i];
            ++faults;
        }
}

// What the coupling makes of a level change, at the generator and in the
// whole machine alike; each asserts (use with ASSERT_NO_FATAL_FAILURE).

// Silence up to the write's sample `at`, and there a step of `size`.
void expect_silence_then_step(const std::vector<int32_t>& out, size_t at, int32_t size, const std::string& what) {
    ASSERT_LT(at, out.size()) << what << ": no write's sample";
    for (size_t i = 0; i < at; ++i) ASSERT_EQ(out[i], 0) << what << ": before the write, sample " << i;
    EXPECT_EQ(out[at], size) << what << ": the step at the write";
}

// A step of `size` at sample 0 (the write's) that decays as through a
// capacitor: never rising, never below 0, more than half of it left a frame
// later, at most 1 a second later.
void expect_step_decays(const std::vector<int32_t>& out, int32_t size, const std::string& what) {
    ASSERT_GE(out.size(), size_t(50 * FRAME_SAMPLES)) << what << ": a second of samples";
    for (size_t i = 1; i < out.size(); ++i) {
        ASSERT_LE(out[i], out[i - 1]) << what << ": decaying, sample " << i;
        ASSERT_GE(out[i], 0) << what << ": no overshoot, sample " << i;
    }
    EXPECT_GT(out[FRAME_SAMPLES], size / 2) << what << ": a frame later";
    EXPECT_LE(out[50 * FRAME_SAMPLES - 1], 1) << what << ": a second later";
}

// After a fall, from the sample `from` to the frame's end: below 0, creeping
// back towards silence, and no step at the next frame's start.
void expect_creeps_back(const std::vector<int32_t>& frame, const std::vector<int32_t>& next, size_t from,
                        const std::string& what) {
    ASSERT_LT(from, frame.size()) << what;
    ASSERT_FALSE(next.empty()) << what;
    for (size_t i = from; i < frame.size(); ++i) {
        ASSERT_LT(frame[i], 0) << what << ": after the fall, sample " << i;
        if (i > from) {
            ASSERT_GE(frame[i], frame[i - 1]) << what << ": back towards silence, sample " << i;
        }
    }
    EXPECT_GE(next[0], frame.back()) << what << ": no step at the next frame's start";
    EXPECT_LE(next[0] - frame.back(), 8) << what << ": no step at the next frame's start";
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
    // The generator's levels in the samples a render makes: its output with
    // the coupling, as it stood before the render, undone.
    std::vector<int32_t> render_levels(const std::vector<RegisterWrite>& log, int n = FRAME_SAMPLES) {
        const double rest = double(ym->couplingLevel) / (1 << YM_COUPLING_FRACTION);
        return uncoupled(render(log, n), rest);
    }
};

// Every level equals `level`, to within the coupling's rounding.
void expect_levels(const std::vector<int32_t>& levels, int32_t level, const std::string& what) {
    ASSERT_FALSE(levels.empty()) << what;
    for (size_t i = 0; i < levels.size(); ++i) ASSERT_NEAR(levels[i], level, 1) << what << ": sample " << i;
}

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
    EXPECT_EQ(ym->NoiseStep(2), 93126u);  // more than one shift a sample
    EXPECT_EQ(ym->NoiseStep(1), 186253u);
    EXPECT_EQ(ym->NoiseStep(0), ym->NoiseStep(1));
    EXPECT_EQ(ym->NoiseStep(0x20), ym->NoiseStep(0)) << "five bits";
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
    expect_levels(uncoupled(out), 3 * V0 - 32768, "after the reset");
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
        expect_samples(out, ac_coupled(raw), "period " + std::to_string(period));
        // One period of the square wave is 16 * period chip clocks.
        const double samplesPerCycle = 44100.0 * 16 * period / 2005312.0;
        int rises = 0;
        for (size_t i = 1; i < out.size(); ++i) rises += out[i] > out[i - 1] + V15 / 2;
        EXPECT_NEAR(rises, FRAME_SAMPLES / samplesPerCycle, 1.0) << "period " << period;
    }
}

TEST_F(SoundYmGenerator, TonePeriodsBelowSixHoldTheOutputHigh) {
    const auto levels = render_levels(make_log({{0, 0, 3}, {0, 7, 0x3E}, {0, 8, 15}}));
    EXPECT_EQ(ym->tonePhase[0], 0x80000000u);
    expect_levels(levels, V15 + 2 * V0 - 32768, "tone A held high at level 15");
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
    expect_samples(out, ac_coupled(raw), "noise");
}

// The brightest noise, periods 0-2 (0 counts as 1), shifts the register at
// the chip's rate, clock / (16 x period): 125 kHz for period 1, more than once
// between two output samples, each sample hearing the output as the last
// shift left it. Noise on channel A alone at level 15, for a second: each
// period's output is the reference's, and changes at least as often as
// period 3's; period 0 is period 1 sample for sample.
TEST_F(SoundYmGenerator, TheFastestNoisePeriodsSoundAtTheChipsRate) {
    constexpr int FRAMES = 50;
    auto second_of_noise = [&](int period) {
        ym = std::make_unique<CYm2149>(YM_CPU_CLOCK, YM_CLOCK_DIVIDER, YM_OUTPUT_RATE);
        std::vector<int32_t> out = render(make_log({{0, 6, period}, {0, 7, 0x37}, {0, 8, 15}}));
        for (int f = 1; f < FRAMES; ++f) {
            const auto more = render(make_log({}));
            out.insert(out.end(), more.begin(), more.end());
        }
        return out;
    };
    // Sample-to-sample changes of the noise: a flip moves the output by
    // about the channel's volume, the coupling's creep by a unit or two.
    auto changes = [](const std::vector<int32_t>& out) {
        int n = 0;
        for (size_t i = 1; i < out.size(); ++i) n += std::abs(out[i] - out[i - 1]) > V15 / 2;
        return n;
    };
    std::map<int, int> perSecond;
    for (int period : {0, 1, 2, 3}) {
        const auto out = second_of_noise(period);
        perSecond[period] = changes(out);
        // The reference: the shifts due by each sample, clock / (16 x period)
        // a second, in the generator's phase units (0x10000 a shift).
        const int64_t step = int64_t(2005312.0 / (44100.0 * std::max(period, 1) * 8.0) * 32768.0);
        uint32_t shift = 1;
        int64_t shifts = 0;
        bool output = true;
        std::vector<int32_t> raw;
        for (size_t i = 0; i < out.size(); ++i) {
            for (; shifts < int64_t(i) * step / 0x10000; ++shifts) {
                const uint32_t b = (shift ^ (shift >> 2)) & 1;
                shift = shift >> 1 | b << 16;
                if (b == 0) output = !output;
            }
            raw.push_back((output ? V15 : 0) + 2 * V0 - 32768);
        }
        expect_samples(out, ac_coupled(raw), "noise period " + std::to_string(period));
    }
    for (const auto& [period, n] : perSecond) RecordProperty("changes_a_second_period_" + std::to_string(period), n);
    EXPECT_EQ(second_of_noise(0), second_of_noise(1)) << "period 0 counts as 1";
    for (int period : {0, 1, 2}) {
        EXPECT_GE(perSecond[period], perSecond[3]) << "period " << period << " at least as bright as 3";
        EXPECT_GT(perSecond[period], FRAMES * FRAME_SAMPLES * 45 / 100) << "period " << period;
    }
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
        expect_samples(out, ac_coupled(raw), "mixer " + std::to_string(c.mixer) + " volume " + std::to_string(c.volume));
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
        expect_samples(out, ac_coupled(raw), "shape " + std::to_string(shape));
    }
}

TEST_F(SoundYmGenerator, ShapeWriteRestartsAndPeriodZeroHolds) {
    // Shape 11 falls once, then holds 15. Rewriting it mid-frame restarts the fall.
    const int32_t restart = 100000;  // falls inside sample 549
    const auto raw = uncoupled(render(make_log({{0, 11, 1}, {0, 13, 11}, {0, 7, 0x3F}, {0, 8, 0x10}, {restart, 13, 11}})));
    const int restartSample = int(int64_t(restart) * 4096 / 745012);
    ASSERT_EQ(restartSample, 549);
    EXPECT_NEAR(raw[size_t(restartSample) - 1], raw[200], 1);  // holding 15
    EXPECT_NEAR(raw[size_t(restartSample)], raw[0], 1);        // from the top
    EXPECT_LT(raw[size_t(restartSample) + 1], raw[size_t(restartSample)] - 1000);  // falling again

    // With period 0 the envelope stays on the level it has reached.
    ym = std::make_unique<CYm2149>(YM_CPU_CLOCK, YM_CLOCK_DIVIDER, YM_OUTPUT_RATE);
    render(make_log({{0, 11, 1}, {0, 13, 10}, {0, 7, 0x3F}, {0, 8, 0x10}}), 5);
    const uint32_t held = ym->envelopePhase;
    const int32_t heldLevel = g_ymVolumeTable[envelope_level(10, true, int(held >> 27))] + 2 * V0 - 32768;
    const auto levels = render_levels(make_log({{0, 11, 0}}), 50);
    EXPECT_EQ(ym->envelopePhase, held);
    expect_levels(levels, heldLevel, "the envelope held");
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

// Volume steps each land at their own sample, as steps of the output;
// records for ports A and B move time on but change nothing.
TEST_F(SoundYmGenerator, VolumeStepsAndPortWritesKeepTime) {
    const auto out = render(make_log({{0, 7, 0x3F}, {0, 14, 0xFF}, {40000, 8, 10}, {80000, 15, 0}, {120000, 8, 5}}));
    const int32_t raw10 = g_ymVolumeTable[10] + 2 * V0 - 32768;
    const int32_t raw5 = g_ymVolumeTable[5] + 2 * V0 - 32768;
    const int32_t raw0 = RESET_LEVEL;
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[218], 0);  // 40000 cycles fall in sample 219
    EXPECT_EQ(out[219], raw10 - raw0);
    std::vector<int32_t> raw(FRAME_SAMPLES, raw0);
    std::fill(raw.begin() + 219, raw.end(), raw10);
    std::fill(raw.begin() + 659, raw.end(), raw5);  // 120000 in sample 659
    expect_samples(out, ac_coupled(raw), "volume steps");
    EXPECT_LT(out[659], out[658] - (raw10 - raw5) + 2);
    EXPECT_EQ(ym->regs[7], 0x3F);
}

// The output is AC-coupled, as the ST's is: nothing moves before a write, and
// a level change is heard at its write. A note started 0.3 frame into a frame
// is silence up to its write and a step there (it starts on the tone's high
// half); ended in a later frame, the output falls at that write and creeps
// back to silence from below, across the frame's end without a step.
TEST_F(SoundYmGenerator, ANoteIsHeardFromItsWriteToItsEnd) {
    constexpr int32_t START = 48077;  // 0.3 frame, inside sample 264
    constexpr int32_t END = 96154;    // 0.6 frame, inside sample 528
    const std::vector<std::vector<RegisterWrite>> frames = {
        make_log({{0, 7, 0x3F}, {0, 0, 0}, {0, 1, 0}}),  // silent; the tone's phase held high
        make_log({{START, 1, 1}, {START, 7, 0x3E}, {START, 8, 15}}),
        make_log({}),
        make_log({{END, 7, 0x3F}, {END, 8, 0}}),
        make_log({}),
    };
    std::vector<std::vector<int32_t>> out;
    for (const auto& log : frames) out.push_back(render(log));
    for (int32_t v : out[0]) ASSERT_EQ(v, 0) << "silence";
    ASSERT_NO_FATAL_FAILURE(expect_silence_then_step(out[1], 264, V15 - V0, "the note"));
    // The tone (period 0x100: 45 samples a half) swings about the level the
    // coupling charges to; its first half stands above 0 throughout.
    for (int i = 264; i < 264 + 44; ++i) EXPECT_GT(out[1][size_t(i)], V15 / 2) << i;
    EXPECT_GT(*std::max_element(out[3].begin() + 528 - 90, out[3].begin() + 528), V15 / 4) << "still playing";
    ASSERT_NO_FATAL_FAILURE(expect_creeps_back(out[3], out[4], 528, "the note's end"));
    for (size_t i = 1; i < out[4].size(); ++i) ASSERT_GE(out[4][i], out[4][i - 1]) << i;
}

// A plain volume step is a step at its write that decays over the frames
// after it, as through a capacitor: more than half of it is left a frame
// later, nothing of it a second later, and it never overshoots; it is no
// pulse of one frame.
TEST_F(SoundYmGenerator, AVolumeStepIsAStepThatDecaysOverFrames) {
    struct Case {
        int32_t cycle;
        int level;
    };
    for (const Case c : {Case{80128, 12}, Case{546, 15}, Case{159000, 4}}) {
        ym = std::make_unique<CYm2149>(YM_CPU_CLOCK, YM_CLOCK_DIVIDER, YM_OUTPUT_RATE);
        const int at = int(int64_t(c.cycle) * 4096 / 745012);
        const int32_t step = g_ymVolumeTable[c.level] - V0;
        std::vector<int32_t> out = render(make_log({{0, 7, 0x3F}, {c.cycle, 8, c.level}}));
        for (int f = 0; f < 60; ++f) {
            const auto more = render(make_log({}));
            out.insert(out.end(), more.begin(), more.end());
        }
        const std::string what = "level " + std::to_string(c.level) + " at cycle " + std::to_string(c.cycle);
        ASSERT_NO_FATAL_FAILURE(expect_silence_then_step(out, size_t(at), step, what));
        ASSERT_NO_FATAL_FAILURE(expect_step_decays({out.begin() + at, out.end()}, step, what));
        EXPECT_LT(out[size_t(at) + FRAME_SAMPLES], step * 7 / 10) << what << ": a frame later";
    }
}

// Sample playback through a volume register: the output is the sample's
// levels through the coupling, the same at a frame's start as anywhere else.
// Each frame centred on its own range made a step at every frame start, a
// 50 Hz buzz under the sample.
TEST_F(SoundYmGenerator, SamplePlaybackThroughAVolumeRegisterHasNoFrameRateSteps) {
    constexpr int FRAMES = 12;
    constexpr int32_t RATE = 1283;  // cycles a sample: 6.25 kHz
    // A 4-bit sample: a 27 Hz swing whose depth rises and falls over the run.
    auto level_at = [](int64_t t) {
        const double s = t / 8021248.0;
        const double depth = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 3.1 * s);
        return int(std::lround(7.5 + 7.5 * depth * std::sin(2 * std::numbers::pi * 27 * s)));
    };
    std::vector<int32_t> out, raw;
    int level = 0;
    int64_t nextWrite = 0;
    for (int f = 0; f < FRAMES; ++f) {
        const int64_t frameStart = int64_t(f) * CYCLES_PER_FRAME;
        std::vector<RegisterWrite> log;
        int32_t last = 0;
        if (f == 0) log.push_back({0, 7, 0x3F});
        // The level each sample of the frame hears: the last write before its end.
        std::vector<int> heard(FRAME_SAMPLES);
        int sample = 0;
        for (; nextWrite < frameStart + 160240; nextWrite += RATE) {
            const int32_t cycle = int32_t(nextWrite - frameStart);
            const int lands = int(int64_t(cycle) * 4096 / 745012);
            for (; sample < lands; ++sample) heard[size_t(sample)] = level;
            level = level_at(nextWrite);
            log.push_back({cycle - last, 8, level});
            last = cycle;
        }
        for (; sample < FRAME_SAMPLES; ++sample) heard[size_t(sample)] = level;
        nextWrite = std::max(nextWrite, frameStart + CYCLES_PER_FRAME);
        log.push_back({YM_LOG_END, 0, 0});
        const auto frame = render(log);
        out.insert(out.end(), frame.begin(), frame.end());
        for (int h : heard) raw.push_back(g_ymVolumeTable[h] + 2 * V0 - 32768);
    }
    expect_samples(out, ac_coupled(raw), "the sample through the coupling");
    for (int f = 1; f < FRAMES; ++f) {
        const size_t first = size_t(f) * FRAME_SAMPLES;
        const int32_t jump = out[first] - out[first - 1], played = raw[first] - raw[first - 1];
        EXPECT_NEAR(jump, played, 24) << "the step at frame " << f << "'s start";
    }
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

// Switched on again, a generator that played sounds as a new one from the
// same writes, sample for sample, where a reset keeps its periods, phases,
// envelope and coupling. The writes after leave the periods and the envelope
// as they were: channel A plays the envelope, B and C hold their volumes,
// then B's noise and C's tone start, C's fine period alone written.
TEST_F(SoundYmGenerator, SwitchedOnAgainItSoundsAsANewOne) {
    render(make_log({{0, 0, 0x40}, {0, 1, 1}, {0, 3, 2}, {0, 5, 3}, {0, 6, 9}, {0, 7, 0x30}, {0, 8, 15},
                     {0, 9, 0x10}, {0, 10, 7}, {0, 11, 3}, {0, 13, 14}}),
           1000);
    const auto next =
        make_log({{0, 7, 0x3F}, {0, 8, 0x10}, {0, 9, 15}, {0, 10, 8}, {50000, 4, 0x30}, {50000, 6, 5}, {50000, 7, 0x2B}});
    const auto fresh = std::make_unique<CYm2149>(YM_CPU_CLOCK, YM_CLOCK_DIVIDER, YM_OUTPUT_RATE);
    std::vector<int32_t> heard(FRAME_SAMPLES);
    fresh->Render(next.data(), heard.data(), FRAME_SAMPLES);
    ym->Reset();
    EXPECT_NE(render(next), heard) << "the reset keeps what the tune left";
    ym->PowerOn();
    EXPECT_EQ(render(next), heard);
    uint8_t regs[14], freshRegs[14];
    int32_t shapeWritten = -1;
    ym->GetRegisters(regs, &shapeWritten);
    fresh->GetRegisters(freshRegs, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(regs, regs + 14), std::vector<uint8_t>(freshRegs, freshRegs + 14));
    EXPECT_EQ(shapeWritten, 0) << "no shape written since";
}

TEST_F(SoundYmGenerator, WritesAfterTheLastSampleStillReachTheGenerator) {
    const auto out = render(make_log({{0, 7, 0x3F}, {160250, 8, 15}, {160300, 9, 12}}));
    expect_levels(uncoupled(out), 3 * V0 - 32768, "no sample hears the late writes");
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
    constexpr long BYTES = 4 + 14 + 11 * 4;
    ASSERT_EQ(std::ftell(f), BYTES);
    uint8_t bytes[BYTES];
    std::rewind(f);
    ASSERT_EQ(std::fread(bytes, 1, BYTES, f), size_t(BYTES));
    EXPECT_EQ(bytes[0], 4);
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
    EXPECT_EQ(b.couplingLevel, a.couplingLevel);
    EXPECT_NE(a.couplingLevel, a.RestingLevel() * 32768) << "the saved coupling is not at rest";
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

// A version-1 state (the registers alone) and a version-2 state (without the
// output coupling) still load, the coupling at rest on their sound; before
// version 4 (whether the noise period was written) the noise runs after the
// load, as it did. A version this program does not know, or a noise
// register, switch or coupling the chip cannot hold, is refused with its
// reason and changes nothing.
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
    std::vector<uint32_t> coupled = good;
    coupled.push_back(uint32_t(-1000 * 32768));
    auto coupled_with = [&](uint32_t v) {
        std::vector<uint32_t> w = coupled;
        w.back() = v;
        return w;
    };
    std::vector<uint32_t> noiseHeld = coupled;  // its period never written
    noiseHeld.push_back(0);
    std::vector<uint32_t> noiseTwice = coupled;
    noiseTwice.push_back(2);
    const Case cases[] = {
        {"version 1", {}, 1, nullptr},
        {"version 2", good, 2, nullptr},
        {"version 3", coupled, 3, nullptr},
        {"version 4", noiseHeld, 4, nullptr},
        {"version 5", noiseHeld, 5, "it is of a later version than this program reads"},
        {"noise period written twice", noiseTwice, 4, "its YM2149 state is not one the chip can reach"},
        {"version 0", {}, 0, "its version is not one this program knows"},
        {"empty noise register", with(4, 0), 2, "its YM2149 state is not one the chip can reach"},
        {"noise register past 17 bits", with(4, 0x20000), 2, "its YM2149 state is not one the chip can reach"},
        {"noise output no mask", with(5, 0x00FF), 2, "its YM2149 state is not one the chip can reach"},
        {"envelope repeat 2", with(7, 2), 2, "its YM2149 state is not one the chip can reach"},
        {"reset flag 2", with(8, 2), 2, "its YM2149 state is not one the chip can reach"},
        {"coupling above the levels", coupled_with(1), 3, "its YM2149 state is not one the chip can reach"},
        {"coupling below them", coupled_with(0x80000000), 3, "its YM2149 state is not one the chip can reach"},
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
            EXPECT_EQ(y.couplingLevel, k.version >= 3 ? -1000 * 32768 : y.RestingLevel() * 32768) << k.name;
            // Before version 4 the registers' writers set the noise going.
            EXPECT_EQ(y.noiseStep != 0, k.version < 4) << k.name;
        }
        std::fclose(f);
    }
}

// A state saved before the output coupling was kept loads with the coupling
// at rest on the sound it holds, as after a long run: a level that holds
// gives silence from the first sample, a running tone swings evenly about 0
// (a tone gated by noise about its mean), so the first frame after the load
// makes no click.
TEST(SoundYmState, AStateWithoutTheCouplingStartsAtRestOnItsSound) {
    struct Case {
        const char* name;
        uint8_t mixer, volume;
        bool swings, evenly;
    };
    const Case cases[] = {
        {"silent", 0x3F, 0, false, false},
        {"a held level", 0x3F, 12, false, false},
        {"a tone", 0x3E, 15, true, true},
        {"a tone under noise", 0x36, 13, true, false},
    };
    const RegisterWrite endOnly[1] = {{YM_LOG_END, 0, 0}};
    for (const Case& c : cases) {
        YmState s{};
        s.version = 2;
        const uint8_t regs[14] = {0x00, 0x01, 0, 0, 0, 0, 0x08, c.mixer, c.volume, 0, 0, 0, 0, 0};
        std::copy(std::begin(regs), std::end(regs), s.regs);
        s.tonePhase[0] = 0x40000000;
        s.noiseShift = 0x1234;
        s.noiseOutput = 0xFFFF;
        s.couplingLevel = -5 * 32768;  // what a version 2 does not hold
        CYm2149 ym(YM_CPU_CLOCK, YM_CLOCK_DIVIDER, YM_OUTPUT_RATE);
        ym.SetState(s);
        std::vector<int32_t> out(FRAME_SAMPLES);
        ym.Render(endOnly, out.data(), FRAME_SAMPLES);
        const auto [lo, hi] = std::minmax_element(out.begin(), out.end());
        if (!c.swings) {
            EXPECT_EQ(*lo, 0) << c.name;
            EXPECT_EQ(*hi, 0) << c.name;
            continue;
        }
        const int32_t swing = *hi - *lo;
        EXPECT_GT(swing, g_ymVolumeTable[c.volume] * 9 / 10) << c.name;
        if (c.evenly) {
            EXPECT_LT(std::abs(*hi + *lo), swing / 10) << c.name << ": " << *lo << " to " << *hi;
        }
        double sum = 0;
        for (int32_t v : out) sum += v;
        EXPECT_LT(std::abs(sum / FRAME_SAMPLES), swing / 20.0) << c.name << ": the mean stays near 0";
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

// tests/programs/ym_reset_instruction.s: the RESET instruction resets the
// generator where it runs, half-way through its frame: the tone is heard up
// to there and silence after it; a program reads the registers as the reset
// set them, and the tone's period stays.
TEST(SoundYmResetInstruction, SilencesTheGeneratorWhereItRuns) {
    constexpr uint32_t DONE = 0x608;
    const auto ym = restore_after(g_ymSound, 1);
    const auto lowPass = restore_after(g_bLowPass, 0);
    AtScopeEnd stop(headless_shutdown);
    ASSERT_NO_FATAL_FAILURE(headless_boot("ym_reset_instruction.rom", MACHINE_STFM));
    auto frame = [] {
        headless_run_frames(1);
        return std::vector<int16_t>(g_soundOutput, g_soundOutput + g_soundOutputCount);
    };
    std::vector<int16_t> out;
    for (int i = 0; i < 20 && ram_long(DONE) != 0x4F4B; ++i) out = frame();
    ASSERT_EQ(ram_long(DONE), 0x4F4Bu);
    ASSERT_EQ(out.size(), size_t(FRAME_SAMPLES));
    // The largest step between two samples of a stretch of the frame.
    auto steps = [](const std::vector<int16_t>& s, size_t from, size_t to) {
        int most = 0;
        for (size_t i = from + 1; i < to; ++i) most = std::max(most, std::abs(s[i] - s[i - 1]));
        return most;
    };
    // The RESET runs some 96,000 cycles in, at output sample 530; the tone
    // steps every 45 samples, next at 552.
    EXPECT_GT(steps(out, 400, 525), 3000) << "the tone up to the RESET";
    EXPECT_LT(steps(out, 545, out.size()), 50) << "silence after it";
    const std::vector<int16_t> next = frame();
    EXPECT_LT(steps(next, 0, next.size()), 50);
    EXPECT_EQ(g_ym.regs[7], 0x7F);
    EXPECT_EQ(g_ym.regs[8], 0);
    EXPECT_EQ(g_ym.regs[1], 1) << "periods stay";
    EXPECT_EQ(g_ymRegs[7], 0xFF) << "the mixer as a program reads it";
    EXPECT_EQ(g_ymRegs[8], 0);
}

// ---- what a program's writes sound like ---------------------------------------

// A program writes the YM2149 at points of its frames (tests/programs/
// sound_heard.s); the frames' output is taken as the machine makes it.
class SoundHeard : public ::testing::Test {
protected:
    struct Frame {
        std::vector<int32_t> out;
        uint16_t marks;  // bit k: mark k had been set by the frame's end
    };
    std::vector<Frame> frames;

    void SetUp() override {
        g_ymSound = 1;
        g_bLowPass = 0;
        g_bDacSound = 0;
        ASSERT_NO_FATAL_FAILURE(headless_boot("sound_heard.rom", MACHINE_STFM));
        for (int f = 0; f < 400 && ram_read_word(0x640) != 0x444F; ++f) {
            headless_run_frames(1);
            Frame frame{{g_soundOutput, g_soundOutput + g_soundOutputCount}, 0};
            for (int k = 0; k < 5; ++k) frame.marks |= uint16_t(ram_read_word(0x600 + 2 * uint32_t(k)) ? 1u << k : 0u);
            frames.push_back(frame);
        }
        ASSERT_EQ(ram_read_word(0x640), 0x444F) << "the program ran to its end";
    }
    void TearDown() override {
        headless_shutdown();
        g_ymSound = saved[0];
        g_bLowPass = saved[1];
        g_bDacSound = saved[2];
    }
    // The frame in which the program set mark k.
    size_t frame_of(int mark) const {
        for (size_t f = 0; f < frames.size(); ++f)
            if (frames[f].marks & (1u << mark)) return f;
        ADD_FAILURE() << "mark " << mark << " never set";
        return 0;
    }
    // The sample of its frame that a part's write falls in, from the line
    // its mark gives: within a line and a half (3 samples a line; the count
    // may take a blank that was waiting while masked).
    int sample_of(int mark) const {
        const int32_t cycle = (ram_read_word(0x600 + 2 * uint32_t(mark)) - 1) * CYCLES_PER_LINE + CYCLES_PER_LINE / 2;
        return int(int64_t(cycle) * 4096 / 745012);
    }
    // The first sample of frame f that is not 0.
    int first_sound(size_t f) const {
        const auto& out = frames[f].out;
        return int(std::find_if(out.begin(), out.end(), [](int32_t v) { return v != 0; }) - out.begin());
    }
    int32_t saved[3] = {g_ymSound, g_bLowPass, g_bDacSound};
};

// Silence is 0 until the note's write, 0.3 frame into its frame; there the
// note starts as a step, a frame's worth of time later than the frame's start
// where a centred frame moved it.
TEST_F(SoundHeard, ANoteIsSilenceUntilItsWriteAndAStepAtIt) {
    const size_t on = frame_of(0);
    for (size_t f = 0; f < on; ++f)
        for (int32_t v : frames[f].out) ASSERT_EQ(v, 0) << "frame " << f << " before the note";
    const int at = first_sound(on);
    EXPECT_NEAR(at, 0.3 * FRAME_SAMPLES, 0.03 * FRAME_SAMPLES) << "the note's sample";
    EXPECT_NEAR(at, sample_of(0), 4) << "where the program wrote";
    ASSERT_NO_FATAL_FAILURE(expect_silence_then_step(frames[on].out, size_t(at), V15 - V0, "the note"));
}

// The note's end is a fall at its write, 0.6 frame in; from there the output
// creeps back to silence, across the frame's end without a step.
TEST_F(SoundHeard, ANoteEndsAtItsWriteAndFadesWithoutAStep) {
    const size_t off = frame_of(1);
    const auto& out = frames[off].out;
    const auto& next = frames[off + 1].out;
    const int end = sample_of(1);
    EXPECT_NEAR(end, 0.6 * FRAME_SAMPLES, 0.03 * FRAME_SAMPLES) << "the end's sample";
    EXPECT_GT(*std::max_element(out.begin() + end - 94, out.begin() + end - 5), V15 / 4) << "playing up to it";
    // From sample end + 4 on: the write lies within a line and a half of `end`.
    ASSERT_NO_FATAL_FAILURE(expect_creeps_back(out, next, size_t(end) + 4, "the note's end"));
}

// A plain volume step: 0 up to its write, the step there, more than half of
// it left a frame later and nothing a second later, never below 0.
TEST_F(SoundHeard, AVolumeStepDecaysOverFrames) {
    const size_t step = frame_of(2);
    const int at = first_sound(step);
    EXPECT_NEAR(at, 0.5 * FRAME_SAMPLES, 0.03 * FRAME_SAMPLES);
    EXPECT_NEAR(at, sample_of(2), 4) << "where the program wrote";
    const int32_t size = g_ymVolumeTable[12] - V0;
    ASSERT_NO_FATAL_FAILURE(expect_silence_then_step(frames[step].out, size_t(at), size, "the step"));
    std::vector<int32_t> after(frames[step].out.begin() + at, frames[step].out.end());
    for (size_t f = step + 1; f < step + 51; ++f) after.insert(after.end(), frames[f].out.begin(), frames[f].out.end());
    ASSERT_NO_FATAL_FAILURE(expect_step_decays(after, size, "the step"));
}

// Sample playback through channel C's volume: with the coupling undone, every
// sample of every frame of the playback, frame starts included, is one of the
// 16 levels the channel takes; a frame centred on itself leaves nothing of
// the kind.
TEST_F(SoundHeard, SamplePlaybackIsTheSamplesLevelsInEveryFrame) {
    const size_t on = frame_of(3), off = frame_of(4);
    ASSERT_GT(off, on + 10);
    for (int32_t v : frames[on - 1].out) ASSERT_EQ(v, 0) << "at rest before the playback";
    std::vector<int32_t> out;
    for (size_t f = on; f < off; ++f) out.insert(out.end(), frames[f].out.begin(), frames[f].out.end());
    const std::vector<int32_t> raw = uncoupled(out);
    std::vector<int32_t> levels;
    for (uint16_t v : g_ymVolumeTable) levels.push_back(v + 2 * V0 - 32768);
    int faults = 0;
    std::vector<bool> heard(16);
    for (size_t i = 0; i < raw.size() && faults < 5; ++i) {
        const auto near = std::find_if(levels.begin(), levels.end(), [&](int32_t l) { return std::abs(raw[i] - l) <= 2; });
        if (near == levels.end()) {
            ADD_FAILURE() << "frame " << on + i / FRAME_SAMPLES << " sample " << i % FRAME_SAMPLES << ": level "
                          << raw[i] << " is none of the channel's";
            ++faults;
        } else {
            heard[size_t(near - levels.begin())] = true;
        }
    }
    EXPECT_EQ(std::count(heard.begin(), heard.end(), true), 16) << "the wave takes every level";
}

}  // namespace
