// STE DMA sound: playback at each rate, mono and stereo, looping, the
// microwire read through its mask, the lazy player with register reads and
// writes at their cycles, and the bounds of its log and of its address.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "headless_boot.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
#include "sound/sound.h"
#include "sound_dma_machine.h"
#include "tests/cpu_fixture.h"
#include "ui/settings.h"

namespace {

constexpr uint32_t BASE = 0xFF8900;

void write_byte(uint32_t offset, uint32_t value, int32_t cycle) {
    dmasnd_write_register(BASE + offset, value, nullptr, cycle);
}
void write_word(uint32_t offset, uint32_t value, int32_t cycle) {
    dmasnd_write_register_word(BASE + offset, value, nullptr, cycle);
}

class SoundDma : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(memory_allocate());
        dma_sound_player_reset();
        g_dmaSoundLogDropped = 0;
    }
    void TearDown() override { dma_sound_player_reset(); }
    // Frame start and end by byte writes, as a program would set them.
    void set_frame(uint32_t start, uint32_t end, int32_t cycle = 0) {
        write_byte(0x03, start >> 16, cycle);
        write_byte(0x05, (start >> 8) & 0xFF, cycle);
        write_byte(0x07, start & 0xFF, cycle);
        write_byte(0x0F, end >> 16, cycle);
        write_byte(0x11, (end >> 8) & 0xFF, cycle);
        write_byte(0x13, end & 0xFF, cycle);
    }
    static void fill(uint32_t address, int count, int first = 1) {
        for (int i = 0; i < count; ++i) ram_write_byte(address + uint32_t(i), uint8_t(first + i));
    }
    static std::vector<int32_t> samples() {
        return {g_dmaSoundSamples, g_dmaSoundSamples + g_dmaSoundSampleCount};
    }
};

TEST_F(SoundDma, StartValuesOfTheRegisterImage) {
    // A fresh image: ones in the unused and even bytes, zeros in the registers.
    dmasnd_reset();
    EXPECT_EQ(dmasnd_read_register(BASE + 0x01, nullptr, 0), 0u);
    EXPECT_EQ(dmasnd_read_register(BASE + 0x26, nullptr, 0), 0xFFu);
    EXPECT_EQ(dmasnd_read_register_word(BASE + 0x20, nullptr, 0), 0xFF00u);  // mode 0 after a reset
    EXPECT_EQ(g_dmaSoundPeriod, g_dmaSoundPeriods[0]);                      // the rate the mode reads
    EXPECT_EQ(dmasnd_read_microwire_data(BASE + 0x22, nullptr, 0), 0u);
}

// A machine reset stops the sound with its frame start, its frame end and the
// counter at 0, the frame in progress's end too; the microwire keeps its mask.
TEST_F(SoundDma, AResetClearsTheFrameAddresses) {
    set_frame(0x123456, 0x234568);
    write_byte(0x21, 0x03, 0);
    write_byte(0x01, 0x03, 0);
    write_word(0x24, 0x07FF, 0);
    dmasnd_catch_up(5000);
    ASSERT_EQ(g_dmaSoundAddress, 0x123456u + 2 * (5000 / 160)) << "playing";
    ASSERT_EQ(g_dmaSoundFrameEnd, 0x234568u);
    dmasnd_reset();
    for (uint32_t offset : {0x02u, 0x04u, 0x06u, 0x0Eu, 0x10u, 0x12u})
        EXPECT_EQ(dmasnd_read_register(BASE + offset + 1, nullptr, 7000), 0u) << std::hex << offset;
    EXPECT_EQ(dmasnd_read_counter_high(BASE + 0x09, nullptr, 7000), 0xFF00u);
    EXPECT_EQ(dmasnd_read_counter_mid(BASE + 0x0B, nullptr, 7000), 0xFF00u);
    EXPECT_EQ(dmasnd_read_counter_low(BASE + 0x0D, nullptr, 7000), 0xFF00u);
    EXPECT_EQ(g_dmaSoundFrameEnd, 0u);
    EXPECT_EQ(dmasnd_read_register(BASE + 0x01, nullptr, 7000), 0u);
    EXPECT_EQ(dmasnd_read_register_word(BASE + 0x24, nullptr, 7000), 0x07FFu);
}

// A word write stores both its bytes at its cycle: the even byte of the pair
// only reads back, as the word's high byte, and a byte write to the odd byte
// leaves it.
TEST_F(SoundDma, AWordWriteStoresItsEvenByte) {
    const struct {
        const char* name;
        uint32_t offset, word, read;
    } registers[] = {
        {"control (loop, not playing)", 0x00, 0xA502, 0xA502},
        {"frame start, high", 0x02, 0x5AFF, 0x5A3F},
        {"frame start, middle", 0x04, 0x3C12, 0x3C12},
        {"frame start, low", 0x06, 0xC3FF, 0xC3FE},
        {"frame end, high", 0x0E, 0x96C1, 0x9601},
        {"frame end, middle", 0x10, 0x6934, 0x6934},
        {"frame end, low", 0x12, 0x0F57, 0x0F56},
        {"mode", 0x20, 0xF081, 0xF081},
    };
    int32_t cycle = 100;
    for (const auto& r : registers) {
        SCOPED_TRACE(r.name);
        write_word(r.offset, r.word, cycle);
        EXPECT_EQ(dmasnd_read_register_word(BASE + r.offset, nullptr, cycle + 8), r.read);
        write_byte(r.offset + 1, 0x00, cycle + 16);
        EXPECT_EQ(dmasnd_read_register_word(BASE + r.offset, nullptr, cycle + 24), r.word & 0xFF00);
        cycle += 100;
    }
}

// The level of a stereo pair: both channels share the one output, half each.
int32_t stereo(int l, int r, int32_t left = MICROWIRE_0DB, int32_t right = MICROWIRE_0DB) {
    return (int8_t(l) * left + int8_t(r) * right) >> 1;
}

// 256 bytes from $010000 in stereo: 128 samples, each half of left and of
// right at 0 dB, then the play bit clears.
TEST_F(SoundDma, StereoPlaysOnceAndStops) {
    fill(0x10000, 256);
    ram_write_byte(0x10000, 127);
    ram_write_byte(0x10001, 127);
    ram_write_byte(0x10002, 0x80);  // -128
    set_frame(0x10000, 0x10100);
    write_byte(0x21, 0x03, 8);  // 50 kHz stereo
    write_byte(0x01, 0x01, 12);
    dmasnd_end_frame();
    const auto s = samples();
    ASSERT_EQ(s.size(), size_t(DMA_SOUND_MAX_SAMPLES));
    EXPECT_EQ(s[0], 127 * 128) << "(127, 127) as loud as 127 in mono";
    EXPECT_EQ(s[1], (-128 * 128 + 4 * 128) / 2);
    for (int i = 2; i < 128; ++i) ASSERT_EQ(s[size_t(i)], stereo(1 + 2 * i, 2 + 2 * i)) << i;
    for (size_t i = 128; i < s.size(); ++i) ASSERT_EQ(s[i], 0) << i;
    EXPECT_EQ(g_dmaSoundRegs[0x01] & 1, 0);
    EXPECT_EQ(g_dmaSoundAddress, 0x10000u);
}

TEST_F(SoundDma, LoopBitRestartsFromTheStart) {
    fill(0x10000, 256);
    set_frame(0x10000, 0x10100);
    write_byte(0x21, 0x03, 0);
    write_byte(0x01, 0x03, 0);
    dmasnd_end_frame();
    const auto s = samples();
    for (size_t i = 128; i < s.size(); ++i) ASSERT_EQ(s[i], s[i - 128]) << i;
    EXPECT_EQ(g_dmaSoundRegs[0x01], 0x03);
}

// Mono's bytes play in address order, two to a word, at the left and right
// volumes the microwire set: as loud as the same bytes as stereo pairs with
// L = R at every setting, half at 10 of 20 (linear), nothing at 0.
TEST_F(SoundDma, MonoPlaysItsBytesInOrderAtTheVolumesSet) {
    const struct {
        const char* name;
        uint32_t left, right;  // 0-20, as the commands give them
        int32_t level;         // of the byte 100
    } volumes[] = {
        {"0 dB", 20, 20, 100 * 128},
        {"half", 10, 10, 100 * 64},
        {"off", 0, 0, 0},
        {"left 0 dB, right off", 20, 0, 100 * 64},
    };
    constexpr uint32_t MONO = 0x20000, PAIRS = 0x21000, N = 64;
    for (uint32_t i = 0; i < N; ++i) {
        const uint8_t b = i == 0 ? 100 : uint8_t(int(i) - 20);
        ram_write_byte(MONO + i, b);
        ram_write_byte(PAIRS + 2 * i, b);
        ram_write_byte(PAIRS + 2 * i + 1, b);
    }
    auto play = [this](uint32_t start, uint32_t bytes, uint32_t mode, uint32_t left, uint32_t right) {
        dmasnd_reset();
        dmasnd_begin_frame();
        write_word(0x24, 0x07FF, 0);
        write_word(0x22, 0x0540 | left, 0);
        write_word(0x22, 0x0500 | right, 0);
        set_frame(start, start + bytes);
        write_byte(0x21, mode, 0);
        write_byte(0x01, 0x01, 0);
        dmasnd_end_frame();
        return samples();
    };
    for (const auto& v : volumes) {
        SCOPED_TRACE(v.name);
        const auto mono = play(MONO, N, 0x83, v.left, v.right);
        const auto pairs = play(PAIRS, 2 * N, 0x03, v.left, v.right);
        EXPECT_EQ(mono[0], v.level);
        for (uint32_t i = 0; i < N; ++i) ASSERT_EQ(mono[i], pairs[i]) << i;
        for (uint32_t i = 1; i < N; ++i)
            ASSERT_EQ(mono[i], ((int(i) - 20) * int32_t(v.left * 128 / 20) + (int(i) - 20) * int32_t(v.right * 128 / 20)) >> 1)
                << i;
        EXPECT_EQ(mono[N], 0) << "the frame's end";
    }
}

// Each rate collects 160256 / period samples, one byte pair per period.
TEST_F(SoundDma, EachRateCollectsItsSampleCount) {
    const struct {
        int mode;
        int32_t period, count;
    } rates[] = {{0, 1280, 125}, {1, 640, 250}, {2, 320, 500}, {3, 160, 1001}};
    for (const auto& r : rates) {
        SCOPED_TRACE(r.mode);
        dmasnd_reset();
        dmasnd_begin_frame();
        fill(0x40000, 4000);
        set_frame(0x40000, 0x41000);
        write_byte(0x21, uint32_t(r.mode), 0);
        write_byte(0x01, 0x01, 0);
        dmasnd_end_frame();
        EXPECT_EQ(g_dmaSoundPeriod, r.period);
        ASSERT_EQ(g_dmaSoundSampleCount, r.count);
        EXPECT_EQ(g_dmaSoundAddress, 0x40000u + 2 * uint32_t(r.count));
        EXPECT_EQ(g_dmaSoundSamples[r.count - 1], stereo(1 + 2 * (r.count - 1), 2 + 2 * (r.count - 1)));
        dmasnd_begin_frame();
    }
}

// The LMC1992 takes the data bits the mask selects, from the top; a command
// is the last 11 received: address 10, then left (101) or right (100) and the
// volume 0-20. Both encodings programs use decode alike: the command in the
// low 11 bits with the mask $07FF, and a TOS's, shifted left one with $0FFE.
TEST_F(SoundDma, MicrowireCommandsAreReadThroughTheMask) {
    constexpr int32_t UNSET = 77;
    const struct {
        const char* name;
        uint32_t mask, word;
        int32_t left, right;
    } commands[] = {
        {"left 20, low bits", 0x07FF, 0x0554, 128, UNSET},
        {"right 20, low bits", 0x07FF, 0x0514, UNSET, 128},
        {"left 10, low bits", 0x07FF, 0x054A, 64, UNSET},
        {"right 23 is taken as 20", 0x07FF, 0x0517, UNSET, 128},
        {"left 20, a TOS's", 0x0FFE, 0x0554 << 1, 128, UNSET},
        {"right 10, a TOS's", 0x0FFE, 0x050A << 1, UNSET, 64},
        {"right 0, a TOS's, stray bits outside the mask", 0x0FFE, 0xF000 | 0x0500 << 1 | 1, UNSET, 0},
        {"the low bits read through a TOS's mask", 0x0FFE, 0x0554, UNSET, UNSET},
        {"mask $FFFF: the last 11 bits of 16", 0xFFFF, 0xF554, 128, UNSET},
        {"11 bits spread over the word", 0xEAAF, 0xA20A | 0x1550, 64, UNSET},
        {"10 bits: no command", 0x03FF, 0x0154, UNSET, UNSET},
        {"no mask: no command", 0x0000, 0x0554, UNSET, UNSET},
        {"master volume: not modelled", 0x07FF, 0x04C0 | 40, UNSET, UNSET},
        {"treble: not modelled", 0x07FF, 0x0480 | 6, UNSET, UNSET},
        {"another chip's address (11)", 0x07FF, 0x0754, UNSET, UNSET},
        {"another chip's address (00), left's bits", 0x07FF, 0x0154, UNSET, UNSET},
        {"function 111", 0x07FF, 0x05D5, UNSET, UNSET},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        g_microwireVolume[0] = g_microwireVolume[1] = UNSET;
        write_word(0x24, c.mask, 90);
        write_word(0x22, c.word, 100);
        dmasnd_catch_up(200);
        EXPECT_EQ(g_microwireVolume[0], c.left) << std::hex << c.word;
        EXPECT_EQ(g_microwireVolume[1], c.right) << std::hex << c.word;
        EXPECT_EQ(dmasnd_read_register(BASE + 0x22, nullptr, 300), (c.word >> 8) & 0xFF);
        EXPECT_EQ(dmasnd_read_register(BASE + 0x23, nullptr, 300), c.word & 0xFF);
        EXPECT_EQ(dmasnd_read_register_word(BASE + 0x24, nullptr, 300), c.mask);
        EXPECT_EQ(dmasnd_read_microwire_data(BASE + 0x22, nullptr, 300), 0u);
        dmasnd_begin_frame();
    }
    // A byte write of the low byte alone has bits 8-15 clear: no command.
    g_microwireVolume[0] = UNSET;
    write_word(0x24, 0x07FF, 90);
    write_byte(0x23, 0x54, 100);
    dmasnd_catch_up(200);
    EXPECT_EQ(g_microwireVolume[0], UNSET);
}

// A command takes the mask written before it, at its own cycle: a mask
// written later, before the player catches up, does not change it.
TEST_F(SoundDma, EachCommandTakesTheMaskOfItsCycle) {
    g_microwireVolume[0] = g_microwireVolume[1] = 0;
    write_word(0x24, 0x0FFE, 100);
    write_word(0x22, 0x0554 << 1, 110);  // left 20, a TOS's
    write_word(0x24, 0x07FF, 120);
    write_word(0x22, 0x050A, 130);  // right 10, low bits
    write_word(0x24, 0x0000, 140);
    dmasnd_end_frame();
    EXPECT_EQ(g_microwireVolume[0], 128);
    EXPECT_EQ(g_microwireVolume[1], 64);
}

TEST_F(SoundDma, StereoSamplesUseBothVolumes) {
    ram_write_byte(0x30000, 100);
    ram_write_byte(0x30001, uint8_t(-30));
    write_word(0x24, 0x07FF, 0);
    write_word(0x22, 0x054A, 0);  // left 64
    write_word(0x22, 0x0514, 0);  // right 128
    set_frame(0x30000, 0x30002);
    write_byte(0x21, 0x03, 0);
    write_byte(0x01, 0x01, 0);
    dmasnd_end_frame();
    EXPECT_EQ(g_dmaSoundSamples[0], (100 * 64 - 30 * 128) / 2);
    EXPECT_EQ(g_dmaSoundSamples[1], 0);
}

// The same bytes play equally loud as mono and as stereo pairs with L = R at
// 0 dB: full scale spans -16384 to 16256 either way.
TEST_F(SoundDma, PairsWithLeftEqualRightPlayAsLoudAsMono) {
    const int8_t bytes[] = {-128, -77, -2, -1, 0, 1, 64, 127};
    const uint32_t n = uint32_t(std::size(bytes));
    for (uint32_t i = 0; i < n; ++i) {
        ram_write_byte(0x30000 + i, uint8_t(bytes[i]));
        ram_write_byte(0x31000 + 2 * i, uint8_t(bytes[i]));
        ram_write_byte(0x31001 + 2 * i, uint8_t(bytes[i]));
    }
    auto play = [this](uint32_t start, uint32_t end, uint32_t mode) {
        dmasnd_reset();
        dmasnd_begin_frame();
        set_frame(start, end);
        write_byte(0x21, mode, 0);
        write_byte(0x01, 0x01, 0);
        dmasnd_end_frame();
        return samples();
    };
    const auto mono = play(0x30000, 0x30000 + n, 0x83);
    const auto pairs = play(0x31000, 0x31000 + 2 * n, 0x03);
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(mono[i], bytes[i] * 128) << i;
        EXPECT_EQ(pairs[i], mono[i]) << i;
    }
}

// A counter read brings the player up to the read's cycle; periods run from
// cycle 0 of the frame.
TEST_F(SoundDma, CounterReadsAdvanceToTheReadCycle) {
    set_frame(0x12340, 0x20000);
    write_byte(0x21, 0x03, 0);
    write_byte(0x01, 0x01, 4);
    EXPECT_EQ(dmasnd_read_counter_high(BASE + 0x09, nullptr, 20 * 160 + 5), 0xFF01u);
    EXPECT_EQ(dmasnd_read_counter_mid(BASE + 0x0B, nullptr, 20 * 160 + 5), 0xFF23u);
    EXPECT_EQ(dmasnd_read_counter_low(BASE + 0x0D, nullptr, 20 * 160 + 5) & 0xFF, 0x40u + 40);
    EXPECT_EQ(g_dmaSoundPosition, 20 * 160 + 5);
    EXPECT_EQ(dmasnd_read_counter_low(BASE + 0x0D, nullptr, 21 * 160) & 0xFF, 0x40u + 42);
    // Reading again at an earlier cycle does not move the player back.
    EXPECT_EQ(dmasnd_read_counter_low(BASE + 0x0D, nullptr, 100) & 0xFF, 0x40u + 42);
    dmasnd_end_frame();
    EXPECT_EQ(g_dmaSoundSampleCount, DMA_SOUND_MAX_SAMPLES);
}

// In mono the counter reads by words: between a word's two samples its bit
// 0 reads clear.
TEST_F(SoundDma, TheMonoCounterReadsInWords) {
    set_frame(0x12340, 0x20000);
    write_byte(0x21, 0x83, 0);
    write_byte(0x01, 0x01, 0);
    for (uint32_t n = 1; n <= 4; ++n) {
        EXPECT_EQ(dmasnd_read_counter_low(BASE + 0x0D, nullptr, int32_t(n) * 160) & 0xFF, 0x40u + (n & ~1u))
            << n << " samples";
        EXPECT_EQ(g_dmaSoundAddress, 0x12340u + n);
    }
}

// Writes take effect at their own cycles even though the player catches up
// only at the frame end: a stop half-way keeps the first half playing, and a
// new frame address takes over only from its cycle.
TEST_F(SoundDma, MidFrameWritesLandAtTheirCycles) {
    fill(0x50000, 0x2000);
    set_frame(0x50000, 0x58000);
    write_byte(0x21, 0x03, 0);
    write_byte(0x01, 0x01, 0);
    write_byte(0x01, 0x00, 80001);  // stop: 500 periods have ended by then
    dmasnd_end_frame();
    auto s = samples();
    EXPECT_NE(s[0], 0);
    EXPECT_NE(s[499], 0);
    EXPECT_EQ(s[500], 0);

    dmasnd_begin_frame();
    fill(0x60000, 0x100, -100);
    set_frame(0x60000, 0x60100, 40000);  // not playing: the address follows at once
    write_byte(0x01, 0x01, 40000);
    dmasnd_end_frame();
    s = samples();
    EXPECT_EQ(s[248], 0);
    EXPECT_EQ(s[249], stereo(-100, -99));  // period 250 ends at 40000
}

TEST_F(SoundDma, ModeWriteShorterThanPhaseEndsThePeriodAtOnce) {
    write_byte(0x21, 0x00, 0);   // 1280 cycles a period
    write_byte(0x21, 0x03, 1000);  // the phase (1000) passes 160: period ends at 1000
    dmasnd_end_frame();
    EXPECT_EQ(g_dmaSoundSampleCount, 1 + (CYCLES_PER_FRAME - 1000) / 160);
}

// Only the play bit's rise starts a frame. Written while the sound plays,
// the control restarts nothing: the loop bit it writes decides at the frame's
// end whether another frame follows. A stop and a start restart it.
TEST_F(SoundDma, ControlWritesWhilePlayingRestartNothing) {
    constexpr int FRAME = 128;  // stereo samples of the frame
    const struct {
        const char* name;
        uint8_t first, second;  // the control written at 0, and after 50 samples
        bool stopWritten;       // a stop just before the second write
        int restartAt;          // the sample the frame starts again at
        int stopAt;             // the first silent sample, or 0
    } cases[] = {
        {"3 then 1: the frame in progress is the last", 0x03, 0x01, false, 0, FRAME},
        {"1 then 3: the sound loops at its end", 0x01, 0x03, false, FRAME, 0},
        {"1 then 1: plays on to its end", 0x01, 0x01, false, 0, FRAME},
        {"3 then 3: loops as if never written", 0x03, 0x03, false, FRAME, 0},
        {"3, a stop, then 3: starts again", 0x03, 0x03, true, 50, 0},
    };
    fill(0x10000, 2 * FRAME);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dmasnd_reset();
        dmasnd_begin_frame();
        set_frame(0x10000, 0x10000 + 2 * FRAME);
        write_byte(0x21, 0x03, 0);
        write_byte(0x01, c.first, 0);
        if (c.stopWritten) write_byte(0x01, 0x00, 50 * 160 + 1);
        write_byte(0x01, c.second, 50 * 160 + 2);
        dmasnd_end_frame();
        const auto s = samples();
        for (int i = 0; i < 50; ++i) ASSERT_EQ(s[size_t(i)], stereo(1 + 2 * i, 2 + 2 * i)) << i;
        const int end = c.stopAt ? c.stopAt : int(s.size());
        for (int i = 50; i < end; ++i) {
            const int k = i < c.restartAt ? i : (i - c.restartAt) % FRAME;
            ASSERT_EQ(s[size_t(i)], stereo(1 + 2 * k, 2 + 2 * k)) << i;
        }
        for (size_t i = size_t(end); i < s.size(); ++i) ASSERT_EQ(s[i], 0) << i;
        EXPECT_EQ(g_dmaSoundRegs[0x01] & 1, c.stopAt ? 0 : 1);
    }
}

// The frame start and end are taken together when a frame begins: written
// while a frame plays, they are the next frame's, however the new end lies
// to the counter; written while stopped, they take effect at once.
TEST_F(SoundDma, FrameAddressesWrittenWhilePlayingAreTheNextFrames) {
    constexpr uint32_t A = 0x10000, B = 0x18000;
    fill(A, 200, 1);
    fill(B, 40, -100);
    const struct {
        const char* name;
        uint32_t start, end;  // written after 20 samples of A (200 bytes)
        int32_t at;
    } cases[] = {
        {"a buffer below the counter", B, B + 40, 20 * 160 - 1},
        {"a shorter end in the same buffer", A, A + 20, 20 * 160 - 1},
        {"a shorter end still ahead of the counter", A, A + 100, 20 * 160 - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dmasnd_reset();
        dmasnd_begin_frame();
        set_frame(A, A + 200);
        write_byte(0x21, 0x03, 0);
        write_byte(0x01, 0x03, 0);
        if (c.start != A) set_frame(c.start, c.end, c.at);
        write_byte(0x0F, c.end >> 16, c.at);
        write_byte(0x11, (c.end >> 8) & 0xFF, c.at);
        write_byte(0x13, c.end & 0xFF, c.at);
        dmasnd_end_frame();
        const auto s = samples();
        for (int i = 0; i < 100; ++i) ASSERT_EQ(s[size_t(i)], stereo(1 + 2 * i, 2 + 2 * i)) << "the frame in progress, " << i;
        const int pairs = int(c.end - c.start) / 2;
        const int first = c.start == A ? 1 : -100;
        for (int i = 100; i < int(s.size()); ++i) {
            const int k = (i - 100) % pairs;
            ASSERT_EQ(s[size_t(i)], stereo(first + 2 * k, first + 1 + 2 * k)) << "the next frames, " << i;
        }
        EXPECT_GE(g_dmaSoundAddress, c.start);
        EXPECT_LT(g_dmaSoundAddress, c.end);
    }

    // Stopped, a new end takes effect at once: the next play ends there.
    dmasnd_reset();
    dmasnd_begin_frame();
    set_frame(A, A + 200);
    write_byte(0x13, 0x10, 100);
    write_byte(0x21, 0x03, 0);
    write_byte(0x01, 0x01, 200);
    dmasnd_end_frame();
    EXPECT_NE(g_dmaSoundSamples[8], 0);
    EXPECT_EQ(g_dmaSoundSamples[9], 0) << "8 pairs from the frame start";
}

// The counter moves by words: a looping sound switched between mono and
// stereo, also between the two samples of a mono word, ends each frame at its
// end and never leaves it. A stereo sample at such a switch takes the word
// whole.
TEST_F(SoundDma, ModeSwitchesAtOddCountersStillMeetTheEnd) {
    constexpr uint32_t START = 0x10000, BYTES = 16;
    for (uint32_t i = 0; i < BYTES; ++i) ram_write_byte(START + i, uint8_t(10 * (i + 1)));
    auto b = [](uint32_t i) { return int(int8_t(uint8_t(10 * (i % BYTES + 1)))); };
    const struct {
        const char* name;
        uint32_t firstMode;
        int samplesBefore;  // of the first mode, then the other
        int frameSamples;   // the first frame's
    } cases[] = {
        {"mono to stereo after 3 bytes", 0x83, 3, 3 + 7},
        {"mono to stereo after 1 byte", 0x83, 1, 1 + 8},
        {"mono to stereo after 4 bytes", 0x83, 4, 4 + 6},
        {"stereo to mono after 2 pairs", 0x03, 2, 2 + 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dmasnd_reset();
        dmasnd_begin_frame();
        set_frame(START, START + BYTES);
        write_byte(0x21, c.firstMode, 0);
        write_byte(0x01, 0x01, 0);
        write_byte(0x21, c.firstMode ^ 0x80, c.samplesBefore * 160 + 10);
        dmasnd_end_frame();
        const auto s = samples();
        ASSERT_EQ(g_dmaSoundRegs[0x01] & 1, 0) << "the frame ended";
        EXPECT_EQ(g_dmaSoundAddress, START);
        EXPECT_NE(s[size_t(c.frameSamples - 1)], 0);
        for (size_t i = size_t(c.frameSamples); i < s.size(); ++i) ASSERT_EQ(s[i], 0) << i;
        if (c.firstMode == 0x83) {
            const uint32_t word = uint32_t(c.samplesBefore) & ~1u;
            EXPECT_EQ(s[size_t(c.samplesBefore - 1)], b(uint32_t(c.samplesBefore - 1)) * 128);
            EXPECT_EQ(s[size_t(c.samplesBefore)], stereo(b(word), b(word + 1))) << "the word the counter stood in";
        } else {
            EXPECT_EQ(s[2], b(4) * 128);
            EXPECT_EQ(s[3], b(5) * 128);
        }
    }

    // Looping with a switch every 5 samples for a whole frame: the counter
    // stays inside the frame and meets its end again and again.
    dmasnd_reset();
    dmasnd_begin_frame();
    set_frame(START, START + BYTES);
    write_byte(0x21, 0x83, 0);
    write_byte(0x01, 0x03, 0);
    for (int k = 1; k < 200; ++k) write_byte(0x21, (k & 1) ? 0x03 : 0x83, k * 5 * 160 + 7);
    for (int32_t cycle = 1000; cycle < CYCLES_PER_FRAME; cycle += 997) {
        dmasnd_catch_up(cycle);
        ASSERT_GE(g_dmaSoundAddress, START) << cycle;
        ASSERT_LT(g_dmaSoundAddress, START + BYTES) << cycle;
    }
}

// A program may write the registers without pause and without reading: the
// log never passes its room and no write is lost.
TEST_F(SoundDma, UnbrokenWritesNeverOverrunTheLog) {
    for (int i = 0; i < 3 * REGISTER_LOG_ROOM; ++i) {
        write_word(0x24, uint32_t(i), i * 5);
        ASSERT_LE(g_dmaSoundLogWrite, g_dmaSoundWriteLog + REGISTER_LOG_ROOM);
    }
    EXPECT_EQ(g_dmaSoundLogWrite->delta, DMA_LOG_END);
    EXPECT_EQ(g_dmaSoundLogDropped, 0u);
    dmasnd_end_frame();
    const uint32_t last = 3 * REGISTER_LOG_ROOM - 1;
    EXPECT_EQ(g_dmaSoundRegs[0x24], (last >> 8) & 0xFF);
    EXPECT_EQ(g_dmaSoundRegs[0x25], last & 0xFF);
}

// An end address never met (below the start) lets the address run on; it
// wraps inside the 22-bit space, so every byte read is inside RAM, and it
// meets the end after the wrap.
TEST_F(SoundDma, RunawayAddressStaysInsideRam) {
    ram_write_byte(0x000000, 55);
    ram_write_byte(0x000001, 0);
    set_frame(0x3FFF00, 0x000010);
    write_byte(0x21, 0x03, 0);
    write_byte(0x01, 0x03, 0);
    dmasnd_end_frame();
    EXPECT_LT(g_dmaSoundAddress, RAM_AREA_SIZE);
    EXPECT_EQ(g_dmaSoundSamples[128], stereo(55, 0));  // wrapped to 0 after 128 samples
    EXPECT_EQ(g_dmaSoundSamples[136], g_dmaSoundSamples[0]);  // met the end at $10
}

TEST_F(SoundDma, WritesInTheFrameOvershootAreNotLost) {
    g_microwireVolume[0] = 0;
    write_word(0x24, 0x07FF, CYCLES_PER_FRAME + 8);
    write_word(0x22, 0x0554, CYCLES_PER_FRAME + 12);
    dmasnd_end_frame();
    EXPECT_EQ(g_microwireVolume[0], 128);
}

// The frame's samples stretch over the output by nearest-lower picks, at
// 15/16 of their level.
TEST_F(SoundDma, MixStretchesTheFrameSamples) {
    g_dmaSoundSampleCount = 130;
    for (int i = 0; i < 130; ++i) g_dmaSoundSamples[i] = i * 16;
    std::vector<int32_t> buffer(FRAME_SAMPLES, 7);
    mix_dma_sound(buffer.data(), FRAME_SAMPLES);
    const int32_t step = (130 << 16) / FRAME_SAMPLES;
    for (int i = 0; i < FRAME_SAMPLES; ++i) ASSERT_EQ(buffer[size_t(i)], 7 + ((i * step) >> 16) * 15) << i;

    g_dmaSoundSampleCount = 0;
    g_dmaSoundSamples[0] = 999;
    std::vector<int32_t> untouched(16, 3);
    mix_dma_sound(untouched.data(), 16);
    for (int32_t v : untouched) EXPECT_EQ(v, 3);
}

// A write that may start or stop the sound or move its next edge (the
// control and the mode) ends the processor's slice, so that the scheduler
// replays it before the next instruction and the MFP sees the signal's edges
// at their cycle; the microwire's writes let the slice run on.
class SoundDmaSlice : public CpuFixture {
protected:
    void SetUp() override {
        CpuFixture::SetUp();
        dma_sound_player_reset();
    }
    void TearDown() override { dma_sound_player_reset(); }
    RestoreAfter<uint32_t> machine{g_machineType, MACHINE_STE};
};

TEST_F(SoundDmaSlice, StartAndStopWritesEndTheSlice) {
    const struct {
        const char* name;
        uint16_t move;  // MOVE.B or MOVE.W #imm, abs.L
        uint16_t value, offset;
        bool ends;
    } cases[] = {
        {"play", 0x13FC, 0x01, 0x01, true},
        {"stop", 0x13FC, 0x00, 0x01, true},
        {"mode", 0x13FC, 0x81, 0x21, true},
        {"microwire mask", 0x33FC, 0x07FF, 0x24, false},
        {"microwire data", 0x33FC, 0x0554, 0x22, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        code({c.move, c.value, 0xFFFF, uint16_t(0x8900 + c.offset)});
        for (uint32_t a = CODE + 8; a < CODE + 1000; a += 2) poke_word(a, 0x4E71);  // NOP
        const int32_t ran = run(800);
        if (c.ends) {
            EXPECT_LT(ran, 40) << "the write's instruction alone";
            EXPECT_EQ(g_cpu.pc, CODE + 8);
        } else {
            EXPECT_GE(ran, 796);
        }
        TearDown();
    }
}

// Written while the sound is stopped, a frame start is where the counter
// stands at once: the reads of the instructions right after show it.
TEST_F(SoundDmaSlice, AStartWrittenWhileStoppedIsTheCounterAtOnce) {
    code({0x13FC, 0x0012, 0xFFFF, 0x8903,  // MOVE.B #$12,$FF8903
          0x13FC, 0x0034, 0xFFFF, 0x8905,  // MOVE.B #$34,$FF8905
          0x13FC, 0x0056, 0xFFFF, 0x8907,  // MOVE.B #$56,$FF8907
          0x1039, 0xFFFF, 0x8909,          // MOVE.B $FF8909,D0
          0x1239, 0xFFFF, 0x890B,          // MOVE.B $FF890B,D1
          0x1439, 0xFFFF, 0x890D});        // MOVE.B $FF890D,D2
    for (int i = 0; i < 6; ++i) run(1);
    EXPECT_EQ(g_cpu.pc, CODE + 3 * 8 + 3 * 6);
    EXPECT_EQ(D(0) & 0xFF, 0x12u);
    EXPECT_EQ(D(1) & 0xFF, 0x34u);
    EXPECT_EQ(D(2) & 0xFF, 0x56u);
}

// Sound a program starts in the very first frame after power-on plays from
// that frame, whatever a machine before left in the player.
TEST(SoundDmaMachine, PlaysFromTheFirstFrameAfterPowerOn) {
    const int32_t saved[2] = {g_ymSound, g_bDacSound};
    g_ymSound = 0;  // only the DMA sound reaches the output
    g_bDacSound = 1;
    g_dmaSoundPosition = CYCLES_PER_FRAME + 100;
    g_dmaSoundPhase = 77;
    ASSERT_NO_FATAL_FAILURE(headless_boot("sound_dma_loop.rom", MACHINE_STE));
    headless_run_frames(1);
    const int16_t* out = g_soundOutput;
    const int heard = int(std::count_if(out, out + g_soundOutputCount, [](int16_t v) { return v != 0; }));
    EXPECT_GT(heard, g_soundOutputCount / 4) << "the first frame plays the sawtooth from its start";
    EXPECT_EQ(g_dmaSoundRegs[0x01] & 1, 1) << "still playing";
    headless_shutdown();
    g_ymSound = saved[0];
    g_bDacSound = saved[1];
}

// tests/programs/sound_dma_rate_kept.s: the sound plays at the rate its mode
// reads. Never written, the mode is as power-on left it, 6,258 Hz: 125 stereo
// samples a frame; a RESET instruction leaves the 50 kHz a program set.
TEST(SoundDmaMachine, PlaysAtTheRateItsModeReads) {
    const struct {
        const char* name;
        uint16_t program;
        uint8_t mode;
        uint32_t bytesPerFrame;
    } cases[] = {
        {"the mode as at power-on", 0, 0x00, 2 * 125},
        {"50 kHz set before a RESET instruction", 1, 0x03, 2 * DMA_SOUND_MAX_SAMPLES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(headless_boot("sound_dma_rate_kept.rom", MACHINE_STE));
        ram_write_word(0x600, c.program);
        headless_run_frames(2);  // the sound plays from the first frame
        EXPECT_EQ(dmasnd_read_register_word(BASE + 0x20, nullptr, 0) & 0xFF, c.mode);
        const uint32_t before = g_dmaSoundAddress;
        headless_run_frames(1);
        EXPECT_EQ(g_dmaSoundAddress - before, c.bytesPerFrame) << "the counter's move in a frame";
        EXPECT_EQ(g_dmaSoundRegs[0x01] & 1, 1) << "still playing";
        dma_sound_machine_stop();
    }
}

}  // namespace
