// The sound ring: free room, samples played, the wrap of writes, the pacing
// wait and its bound, stop and restart, and running without a sound device.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/host_internal.h"

namespace {

// A sound device whose play cursor the test moves.
struct FakeDevice {
    uint32_t cursor = 0;
    bool cursorFails = false;
    bool openFails = false;
    int openError = 0;
    bool playing = false;
    uint32_t advancePerRead = 0;  // the device plays this many bytes between reads
    int reads = 0;
    int locks = 0;
    std::vector<std::string> boxes;
} g_dev;

bool fake_open(int* code) {
    *code = g_dev.openError;
    return !g_dev.openFails;
}
void fake_close() {}
void fake_set_playing(bool p) { g_dev.playing = p; }
bool fake_cursor(uint32_t* c) {
    ++g_dev.reads;
    if (g_dev.cursorFails) return false;
    if (g_dev.playing) g_dev.cursor = (g_dev.cursor + g_dev.advancePerRead) % SOUND_RING_BYTES;
    *c = g_dev.cursor;
    return true;
}
void fake_rewind() { g_dev.cursor = 0; }
void fake_lock(bool l) { g_dev.locks += l ? 1 : 0; }
int fake_box(const char* caption, const char* text, int) {
    g_dev.boxes.push_back(std::string(caption) + "|" + text);
    return IDOK;
}

HostBackend make_backend() {
    HostBackend b = g_headlessBackend;
    b.name = "fake-sound";
    b.message_box = fake_box;
    b.sound_open = fake_open;
    b.sound_close = fake_close;
    b.sound_set_playing = fake_set_playing;
    b.sound_play_cursor = fake_cursor;
    b.sound_rewind = fake_rewind;
    b.sound_lock = fake_lock;
    return b;
}

const HostBackend g_fakeSound = make_backend();

std::vector<int16_t> ramp(int count, int16_t start) {
    std::vector<int16_t> v(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) v[size_t(i)] = int16_t(start + i);
    return v;
}

class HostSound : public ::testing::Test {
protected:
    void SetUp() override {
        g_dev = FakeDevice{};
        host_select_backend(&g_fakeSound);
        ASSERT_TRUE(dsound_init());
        ASSERT_TRUE(g_soundOn);
        g_soundDroppedBlocks = 0;
    }
    void TearDown() override {
        dsound_shutdown();
        host_select_backend(&g_headlessBackend);
    }
};

TEST_F(HostSound, FreeRoomIsMeasuredFromTheWritePositionToThePlayCursor) {
    EXPECT_EQ(dsound_free_samples(), SOUND_RING_SAMPLES) << "equal positions: the whole ring is free";
    const std::vector<int16_t> block = ramp(881, 0);
    dsound_write(block.data(), 881 * 2, true);
    EXPECT_EQ(g_ringWritePos, 1762u);
    EXPECT_EQ(dsound_free_samples(), SOUND_RING_SAMPLES - 881);
    g_dev.cursor = 1000;  // played 500 samples
    EXPECT_EQ(dsound_free_samples(), SOUND_RING_SAMPLES - 881 + 500);
    g_dev.cursor = 2000;  // overtook the write position: room up to the cursor
    EXPECT_EQ(dsound_free_samples(), (2000 - 1762) / 2);
    g_dev.cursorFails = true;  // an unreadable cursor counts as 0
    EXPECT_EQ(dsound_free_samples(), (SOUND_RING_BYTES - 1762) / 2);
}

TEST_F(HostSound, SamplesPlayedCountsCursorMovementFromTheSecondCall) {
    dsound_restart();
    g_dev.cursor = 800;
    EXPECT_EQ(dsound_samples_played(), 0) << "the first call after a restart";
    g_dev.cursor = 2562;
    EXPECT_EQ(dsound_samples_played(), 881);
    EXPECT_EQ(dsound_samples_played(), 0) << "unmoved cursor";
    g_dev.cursor = 100;  // wrapped past the end of the ring
    EXPECT_EQ(dsound_samples_played(), int32_t((SOUND_RING_BYTES - 2562 + 100) / 2));
    g_dev.cursorFails = true;
    EXPECT_EQ(dsound_samples_played(), 0);
    g_dev.cursorFails = false;
    g_dev.cursor = 1000;
    EXPECT_EQ(dsound_samples_played(), 0) << "a failed read starts the count afresh";
    g_dev.cursor = 1100;
    EXPECT_EQ(dsound_samples_played(), 50);
}

TEST_F(HostSound, WritesWrapAroundTheEndOfTheRing) {
    const std::vector<int16_t> first = ramp(4000, 1);
    dsound_write(first.data(), 4000 * 2, false);
    const std::vector<int16_t> second = ramp(200, 10000);
    dsound_write(second.data(), 200 * 2, false);
    EXPECT_EQ(g_ringWritePos, uint32_t((4200 - SOUND_RING_SAMPLES) * 2));
    EXPECT_EQ(g_soundRingData[3999], 4000);
    for (int i = 0; i < 96; ++i) ASSERT_EQ(g_soundRingData[4000 + i], 10000 + i);
    for (int i = 0; i < 104; ++i) ASSERT_EQ(g_soundRingData[i], 10096 + i);
    EXPECT_EQ(g_soundRingData[104], 105) << "beyond the block the ring keeps its contents";
}

TEST_F(HostSound, OversizedAndOddBlocksStayInsideTheRing) {
    std::vector<int16_t> big(6000, 7);
    dsound_write(big.data(), 6000 * 2, false);  // clamped to one ring
    EXPECT_EQ(g_ringWritePos, 0u);
    dsound_write(big.data(), 3, false);  // one whole sample
    EXPECT_EQ(g_ringWritePos, 2u);
    dsound_write(big.data(), 1, false);
    dsound_write(big.data(), -5, false);
    dsound_write(nullptr, 100, false);
    EXPECT_EQ(g_ringWritePos, 2u);
}

TEST_F(HostSound, TheWaitEndsAsSoonAsTheDevicePlaysEnough) {
    std::vector<int16_t> block(881, 1);
    for (int i = 0; i < 4; ++i) dsound_write(block.data(), 881 * 2, true);  // 3524 queued, no wait
    EXPECT_EQ(g_dev.reads, 4);
    EXPECT_LT(dsound_free_samples(), 881);
    g_dev.advancePerRead = 64;  // the device plays on
    dsound_write(block.data(), 881 * 2, true);
    EXPECT_EQ(g_soundDroppedBlocks, 0u);
    EXPECT_EQ(g_ringWritePos, uint32_t(5 * 1762 % SOUND_RING_BYTES));
}

TEST_F(HostSound, NoWaitLastsForEver) {
    std::vector<int16_t> block(SOUND_RING_SAMPLES, 3);
    dsound_write(block.data(), SOUND_RING_BYTES / 2, true);
    const uint32_t pos = g_ringWritePos;
    // The cursor never moves (a stuck device): the wait gives up and drops the block.
    const auto start = std::chrono::steady_clock::now();
    dsound_write(block.data(), SOUND_RING_BYTES, true);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(g_soundDroppedBlocks, 1u);
    EXPECT_EQ(g_ringWritePos, pos);
    EXPECT_LT(waited, std::chrono::seconds(5));
    // An unreadable cursor (room counted from 0) gives up the same way.
    g_dev.cursorFails = true;
    dsound_write(block.data(), SOUND_RING_BYTES, true);
    EXPECT_EQ(g_soundDroppedBlocks, 2u);
}

TEST_F(HostSound, AStoppedRingIsNeverWaitedFor) {
    std::vector<int16_t> block(881, 5);
    for (int i = 0; i < 4; ++i) dsound_write(block.data(), 881 * 2, true);
    dsound_stop();
    EXPECT_FALSE(g_dev.playing);
    const int reads = g_dev.reads;
    const uint32_t pos = g_ringWritePos;
    dsound_write(block.data(), 881 * 2, true);
    EXPECT_EQ(g_dev.reads, reads) << "no wait on a ring that does not play";
    EXPECT_EQ(g_ringWritePos, pos);
    EXPECT_EQ(g_soundDroppedBlocks, 1u);
}

TEST_F(HostSound, RestartBeginsFromSilenceAtTheStart) {
    std::vector<int16_t> block(1000, 99);
    dsound_write(block.data(), 2000, false);
    g_dev.cursor = 1500;
    dsound_samples_played();
    dsound_stop();
    dsound_restart();
    EXPECT_TRUE(g_dev.playing);
    EXPECT_EQ(g_dev.cursor, 0u);
    EXPECT_EQ(g_ringWritePos, 0u);
    EXPECT_FALSE(g_havePrevPlay);
    for (int i = 0; i < SOUND_RING_SAMPLES; ++i) ASSERT_EQ(g_soundRingData[i], 0);
    EXPECT_GT(g_dev.locks, 0) << "the ring is written with the device held off";
}

TEST(HostSoundOff, WithoutADeviceNothingPacesAndTheSoundIsCaptured) {
    host_select_backend(&g_headlessBackend);
    ASSERT_TRUE(dsound_init());
    EXPECT_FALSE(g_soundOn);
    EXPECT_EQ(dsound_samples_played(), SOUND_UNPACED_SAMPLES);
    headless_capture_sound(true);
    const std::vector<int16_t> block = ramp(881, -400);
    dsound_write(block.data(), 881 * 2, true);
    int count = 0;
    const int16_t* captured = headless_sound(&count);
    ASSERT_EQ(count, 881);
    EXPECT_EQ(captured[0], -400);
    EXPECT_EQ(captured[880], 480);
    headless_capture_sound(false);
    dsound_restart();
    dsound_stop();
    dsound_shutdown();
}

// ---- pacing by the clock, for a window without a sound device ------------------

struct FakeClock {
    uint64_t now = 1'000'000'000;
    uint64_t slept = 0;
    int sleeps = 0;
} g_clock;
const PacingClock FAKE_CLOCK = {[] { return g_clock.now; },
                                [](uint64_t ns) {
                                    g_clock.now += ns;
                                    g_clock.slept += ns;
                                    ++g_clock.sleeps;
                                }};

class HostSoundPacing : public ::testing::Test {
protected:
    void SetUp() override {
        g_clock = FakeClock{};
        host_set_pacing_clock(&FAKE_CLOCK);
    }
    void TearDown() override {
        host_set_pacing_clock(nullptr);
        dsound_shutdown();
        host_select_backend(&g_headlessBackend);
    }
    // A frame of emulation that takes `work` of the clock, then its sound.
    void frame(uint64_t work, bool wait = true) {
        g_clock.now += work;
        dsound_write(block_.data(), FRAME_BYTES, wait);
    }
    static constexpr int FRAME_BYTES = 881 * 2;
    std::vector<int16_t> block_ = std::vector<int16_t>(881, 0);
};

TEST_F(HostSoundPacing, AWindowWithoutASoundDeviceRunsFiftyFramesASecond) {
    HostBackend window = g_headlessBackend;
    window.pacedByClock = true;
    host_select_backend(&window);
    ASSERT_TRUE(dsound_init());
    ASSERT_FALSE(g_soundOn);
    dsound_restart();
    const uint64_t start = g_clock.now;
    for (int i = 0; i < 50; ++i) frame(2'000'000);  // 2 ms of work a frame
    // 50 frames of 881 samples at 44100 Hz take 0.9989 s from the first frame's
    // end (its 2 ms of work come before), the last frame's wait included.
    EXPECT_NEAR(double(g_clock.now - start), 2e6 + 50 * 881 * 1e9 / 44100, 1e5);
    EXPECT_EQ(g_clock.sleeps, 50) << "it sleeps rather than spinning";
    EXPECT_NEAR(double(g_clock.slept), 2e6 + 50 * (881 * 1e9 / 44100 - 2e6), 1e5);

    // A frame far slower than real time (a busy host) is not made up for by a burst.
    frame(500'000'000);
    const int sleepsBefore = g_clock.sleeps;
    const uint64_t t0 = g_clock.now;
    for (int i = 0; i < 10; ++i) frame(0);
    EXPECT_EQ(g_clock.sleeps - sleepsBefore, 10);
    EXPECT_NEAR(double(g_clock.now - t0), 10 * 881 * 1e9 / 44100, 1e5);

    // The vertical-blank mode writes without waiting: the display paces then.
    const uint64_t t1 = g_clock.now;
    frame(0, false);
    EXPECT_EQ(g_clock.now, t1);
}

// Five days of sound in nine steps: samples times nanoseconds passes 64 bits
// on the last, and the pace must still hold to the nanosecond.
TEST_F(HostSoundPacing, DaysWithoutAStopKeepThePace) {
    const uint64_t start = g_clock.now;
    uint64_t total = 0;
    for (int i = 0; i < 9; ++i) {
        host_pace_samples(INT32_MAX);
        total += INT32_MAX;
    }
    EXPECT_EQ(g_clock.sleeps, 9);
    EXPECT_EQ(g_clock.now - start, total / SOUND_RATE * 1'000'000'000 + total % SOUND_RATE * 1'000'000'000 / SOUND_RATE);
}

TEST_F(HostSoundPacing, HeadlessRunsStayAsFastAsTheyCan) {
    host_select_backend(&g_headlessBackend);
    ASSERT_TRUE(dsound_init());
    dsound_restart();
    for (int i = 0; i < 50; ++i) frame(0);
    EXPECT_EQ(g_clock.sleeps, 0);
}

struct AudioErrorCase {
    int code;
    const char* text;
};

TEST(HostSoundOff, AFailedSetUpSaysSoAndRunsWithoutSound) {
    const AudioErrorCase cases[] = {
        {0, "Unable to start SDL's audio. Orvex goes on without sound."},
        {1, "Unable to open the sound device. Orvex goes on without sound.\n\nSDL audio (alsa): no card"},
    };
    for (const AudioErrorCase& c : cases) {
        g_dev = FakeDevice{};
        g_dev.openFails = true;
        g_dev.openError = c.code;
        // What the platform said comes after the text, when it said something.
        HostBackend backend = g_fakeSound;
        backend.error_detail = c.code == 1 ? +[] { return "SDL audio (alsa): no card"; } : +[] { return ""; };
        host_select_backend(&backend);
        EXPECT_TRUE(dsound_init()) << "start-up goes on";
        EXPECT_FALSE(g_soundOn);
        ASSERT_EQ(g_dev.boxes.size(), 1u);
        EXPECT_EQ(g_dev.boxes[0], std::string("Audio Error|") + c.text);
        EXPECT_EQ(dsound_samples_played(), SOUND_UNPACED_SAMPLES);
        dsound_shutdown();
    }
    host_select_backend(&g_headlessBackend);
}

// The SDL device (the dummy driver in CI) plays the ring at its own pace.
TEST(HostSoundSdl, TheDevicePlaysTheRingAndPacesTheWrites) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    host_select_backend(&g_sdlBackend);
    ASSERT_TRUE(dsound_init());
    if (!g_soundOn) {
        host_select_backend(&g_headlessBackend);
        GTEST_SKIP() << "no SDL audio device";
    }
    dsound_restart();
    EXPECT_EQ(dsound_samples_played(), 0);
    std::vector<int16_t> block(881, 0);
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < 12; ++frame) dsound_write(block.data(), 881 * 2, true);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The device's own thread plays the ring; under a loaded machine it may fall
    // behind the bounded wait now and then, but most blocks must get in.
    EXPECT_LT(g_soundDroppedBlocks, 6u);
    // Twelve frames with room for about four: the writes waited for the device.
    EXPECT_GT(elapsed, std::chrono::milliseconds(60));
    dsound_samples_played();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const int32_t played = dsound_samples_played();
    EXPECT_GT(played, 0);
    dsound_stop();
    const uint32_t dropped = g_soundDroppedBlocks;
    dsound_write(block.data(), 881 * 2, true);
    EXPECT_EQ(g_soundDroppedBlocks, dropped + 1);
    dsound_shutdown();
    EXPECT_FALSE(g_soundOn);
    host_select_backend(&g_headlessBackend);
}

}  // namespace
