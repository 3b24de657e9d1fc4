// Drive-noise clips: lengths and chaining, positions kept across cut-ins, and
// the built-in PCM itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "sound/sound.h"

namespace {

// The clips are shared globals whose play positions outlive a test, so the fixture rewinds each
// one in this list; the level checks at the end walk the same list.
CDiskSound* const CLIPS[] = {g_diskSoundMotor, g_diskSoundSpinUp, g_diskSoundStep, g_diskSoundSeek,
                             g_diskSoundSpinDown};

class SoundDisk : public ::testing::Test {
protected:
    void SetUp() override {
        for (CDiskSound* c : CLIPS) c->playPos = 0;
        g_currentDiskSound = nullptr;
    }
    // Resets again afterwards, so no later test inherits a current clip, such as the local one of
    // the empty-clip test, which is gone by then.
    void TearDown() override { SetUp(); }
    // One frame of drive noise alone.
    static std::vector<int32_t> frame(int n = FRAME_SAMPLES) {
        // Zeroed first, so a sample the mixer leaves alone reads as silence.
        std::vector<int32_t> buffer(size_t(n), 0);
        mix_disk_sound(buffer.data(), n);
        return buffer;
    }
};

TEST_F(SoundDisk, ClipLengthsAndChains) {
    // The tests below use these lengths as plain numbers, so a changed clip shows up here first.
    // The motor chains to itself, which makes it loop; only spin-down has no successor.
    const struct {
        CDiskSound* clip;
        int32_t count;
        CDiskSound* next;
    } clips[] = {
        {g_diskSoundMotor, 43252, g_diskSoundMotor},  {g_diskSoundSpinUp, 17420, g_diskSoundMotor},
        {g_diskSoundStep, 2211, g_diskSoundMotor},    {g_diskSoundSeek, 13539, g_diskSoundMotor},
        {g_diskSoundSpinDown, 13182, nullptr},
    };
    for (const auto& c : clips) {
        EXPECT_EQ(c.clip->sampleCount, c.count);
        EXPECT_EQ(c.clip->nextClip, c.next);
        ASSERT_NE(c.clip->samples, nullptr);
    }
}

TEST_F(SoundDisk, SpinUpThenMotorOverFrames) {
    g_diskSoundSpinUp->Play();
    // 19 whole frames take 16739 samples and leave 681, so spin-up must still be current after
    // each one.
    for (int f = 0; f < 19; ++f) {
        const auto out = frame();
        ASSERT_EQ(g_currentDiskSound, g_diskSoundSpinUp) << f;
        ASSERT_EQ(out[0], g_diskSoundSpinUp->samples[f * FRAME_SAMPLES]);
    }
    const auto out = frame();  // 17420 = 19 x 881 + 681
    for (int i = 0; i < 681; ++i) ASSERT_EQ(out[size_t(i)], g_diskSoundSpinUp->samples[19 * FRAME_SAMPLES + i]) << i;
    for (int i = 681; i < FRAME_SAMPLES; ++i) ASSERT_EQ(out[size_t(i)], g_diskSoundMotor->samples[i - 681]) << i;
    EXPECT_EQ(g_currentDiskSound, g_diskSoundMotor);
    // A clip that ran out is back at 0, while the motor stands at the 200 samples that filled the
    // frame.
    EXPECT_EQ(g_diskSoundSpinUp->playPos, 0u);
    EXPECT_EQ(g_diskSoundMotor->playPos, uint32_t(FRAME_SAMPLES - 681));
}

TEST_F(SoundDisk, MotorLoopsWithinOneCall) {
    g_diskSoundMotor->Play();
    // Ten samples before the end: outputs 0 to 9 are the clip's last ten, outputs 10 to 19 its
    // first ten, which leaves the position at 10.
    g_diskSoundMotor->playPos = 43252 - 10;
    const auto out = frame(20);
    EXPECT_EQ(out[9], g_diskSoundMotor->samples[43251]);
    EXPECT_EQ(out[10], g_diskSoundMotor->samples[0]);
    EXPECT_EQ(g_diskSoundMotor->playPos, 10u);
    EXPECT_EQ(g_currentDiskSound, g_diskSoundMotor);
}

TEST_F(SoundDisk, StepCutsInAndMotorResumesWhereItWas) {
    g_diskSoundMotor->Play();
    frame(5000);
    g_diskSoundStep->Play();
    // Long enough for the whole step clip and 100 samples more, which must continue the motor from
    // 5000, not from its start.
    const auto out = frame(2211 + 100);
    for (int i = 0; i < 2211; ++i) ASSERT_EQ(out[size_t(i)], g_diskSoundStep->samples[i]) << i;
    for (int i = 0; i < 100; ++i) ASSERT_EQ(out[size_t(2211 + i)], g_diskSoundMotor->samples[5000 + i]) << i;
}

// The scheduler sets the spin-down clip directly; it ends the chain.
TEST_F(SoundDisk, SpinDownEndsInSilence) {
    g_diskSoundMotor->Play();
    frame(300);
    // Set without Play(), so the clip starts from the position 0 that SetUp gave it.
    g_currentDiskSound = g_diskSoundSpinDown;
    const auto out = frame(13182 + 500);
    for (int i = 0; i < 13182; ++i) ASSERT_EQ(out[size_t(i)], g_diskSoundSpinDown->samples[i]) << i;
    for (int i = 13182; i < 13182 + 500; ++i) ASSERT_EQ(out[size_t(i)], 0) << i;
    EXPECT_EQ(g_currentDiskSound, nullptr);
    EXPECT_EQ(g_diskSoundSpinDown->playPos, 0u);
    frame(10);  // nothing current: nothing happens
    // The motor keeps the 300 it had when spin-down cut in.
    EXPECT_EQ(g_diskSoundMotor->playPos, 300u);
}

// A chain that a caller broke (an empty clip) stops instead of spinning.
TEST_F(SoundDisk, EmptyClipEndsTheChain) {
    // With length 0 it uses up none of the 50 samples asked for, so a mixer looping until the
    // buffer is full would never return.
    CDiskSound empty(nullptr, 0, true, nullptr);
    empty.Play();
    const auto out = frame(50);
    EXPECT_EQ(g_currentDiskSound, nullptr);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int32_t v) { return v == 0; }));
}

// The built-in noise is audible but modest, and the motor loop joins without a
// jump: its last sample leads into its first, and spin-up leads into it.
TEST_F(SoundDisk, BuiltInPcmIsAudibleAndJoinsSmoothly) {
    for (CDiskSound* c : CLIPS) {
        const auto [lo, hi] = std::minmax_element(c->samples, c->samples + c->sampleCount);
        // The swing between extremes rules out a silent or constant clip; the peak limit below
        // keeps each under half of the 16-bit range.
        EXPECT_GT(*hi - *lo, 500) << c->sampleCount;
        EXPECT_LT(std::max(std::abs(int(*lo)), std::abs(int(*hi))), 16000) << c->sampleCount;
    }
    auto largest_step = [](const int16_t* s, int n) {
        int m = 0;
        for (int i = 1; i < n; ++i) m = std::max(m, std::abs(s[i] - s[i - 1]));
        return m;
    };
    const int16_t* motor = g_diskSoundMotor->samples;
    // The motor's own steepest step is the yardstick: a seam no steeper than that does not stand
    // out.
    const int inside = largest_step(motor, 43252);
    EXPECT_LE(std::abs(motor[0] - motor[43251]), inside);
    const int16_t* up = g_diskSoundSpinUp->samples;
    EXPECT_LE(std::abs(motor[0] - up[17419]), inside);
    // Silence follows spin-down, so ending on 0 avoids a jump there.
    EXPECT_EQ(g_diskSoundSpinDown->samples[13181], 0);
}

}  // namespace
