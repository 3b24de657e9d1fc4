// STE blitter: logic operations, increments, counts, the busy bit, the bounds,
// transfers that span frames at the bus rate, their snapshot state, and a
// program that polls the busy bit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine/io_bus.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
#include "machine/snapshot.h"
#include "tests/headless_boot.h"
#include "tests/snapshot_scratch.h"
#include "ui/settings.h"
#include "video/video.h"

namespace {

class VideoBlitter : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(memory_allocate());
        memory_build_lists();
        g_machineType = MACHINE_STE;
        blit_reset();
        std::memset(g_blitterRegs, 0, sizeof g_blitterRegs);
        blit_new_frame();
    }
    void TearDown() override {
        blit_reset();
        blit_new_frame();
    }

    static void set16(int i, uint32_t v) {
        g_blitterRegs[i] = uint8_t(v >> 8);
        g_blitterRegs[i + 1] = uint8_t(v);
    }
    static void set_address(int i, uint32_t a) {
        g_blitterRegs[i] = uint8_t(a >> 16);
        g_blitterRegs[i + 1] = uint8_t(a >> 8);
        g_blitterRegs[i + 2] = uint8_t(a);
    }
    // Source and destination walks of one shape; op in $FF8A3B.
    static void setup(uint32_t src, uint32_t dst, uint32_t xCount, uint32_t yCount, int op, int32_t xInc = 2,
                      int32_t yInc = 2) {
        set16(0x20, uint32_t(xInc));
        set16(0x22, uint32_t(yInc));
        set_address(0x25, src);
        set16(0x2E, uint32_t(xInc));
        set16(0x30, uint32_t(yInc));
        set_address(0x33, dst);
        set16(0x36, xCount);
        set16(0x38, yCount);
        g_blitterRegs[0x3B] = uint8_t(op);
    }
    static void start() {
        g_blitterRegs[0x3C] |= 0x80;
        blit_run();
    }
};

TEST_F(VideoBlitter, EveryLogicOperation) {
    const uint16_t expected[16] = {0x0000, 0xC0C0, 0x3030, 0xF0F0, 0x0C0C, 0xCCCC, 0x3C3C, 0xFCFC,
                                   0x0303, 0xC3C3, 0x3333, 0xF3F3, 0x0F0F, 0xCFCF, 0x3F3F, 0xFFFF};
    for (int op = 0; op < 16; ++op) {
        ram_write_word(0x10000, 0xF0F0);
        ram_write_word(0x20000, 0xCCCC);
        ram_write_word(0x20002, 0x1234);
        setup(0x10000, 0x20000, 1, 1, op | 0xF0);  // upper bits of the op byte ignored
        start();
        EXPECT_EQ(ram_read_word(0x20000), expected[op]) << op;
        EXPECT_EQ(ram_read_word(0x20002), 0x1234) << op;
    }
}

TEST_F(VideoBlitter, CopiesLinesOfWordsBetweenPictures) {
    for (uint32_t i = 0; i < 320; i += 2) {
        ram_write_word(0x10000 + i, uint16_t(0x100 + i));
        ram_write_word(0x20000 + i, 0);
    }
    setup(0x10000, 0x20000, 4, 2, 3, 2, 154);
    start();
    for (uint32_t i = 0; i < 320; i += 2) {
        const bool copied = i < 8 || (i >= 160 && i < 168);
        EXPECT_EQ(ram_read_word(0x20000 + i), copied ? uint16_t(0x100 + i) : 0) << i;
    }
}

TEST_F(VideoBlitter, HalftoneMasksAndSkewAreStoredWithoutEffect) {
    for (uint32_t i = 0; i < 8; i += 2) ram_write_word(0x10000 + i, 0xA5A5), ram_write_word(0x20000 + i, 0);
    setup(0x10000, 0x20000, 4, 1, 3);
    for (int i = 0; i < 0x20; ++i) g_blitterRegs[i] = 0x00;  // halftone RAM
    set16(0x28, 0x0000);
    set16(0x2A, 0x0000);
    set16(0x2C, 0x0000);  // end masks
    g_blitterRegs[0x3A] = 0x01;  // halftone only
    g_blitterRegs[0x3D] = 0xCF;  // skew, NFSR, FXSR
    g_blitterRegs[0x3C] = 0x60;  // hog, smudge
    start();
    for (uint32_t i = 0; i < 8; i += 2) EXPECT_EQ(ram_read_word(0x20000 + i), 0xA5A5);
}

TEST_F(VideoBlitter, NegativeIncrementsAndOddAddresses) {
    for (uint32_t i = 0; i < 8; i += 2) ram_write_word(0x10000 + i, uint16_t(i + 1)), ram_write_word(0x20000 + i, 0);
    // Source walks backwards from 0x10006; both addresses are given odd.
    setup(0x10007, 0x20001, 4, 1, 3);
    set16(0x20, 0xFFFF);  // -2 with bit 0 ignored
    start();
    EXPECT_EQ(ram_read_word(0x20000), 7);
    EXPECT_EQ(ram_read_word(0x20002), 5);
    EXPECT_EQ(ram_read_word(0x20004), 3);
    EXPECT_EQ(ram_read_word(0x20006), 1);
}

TEST_F(VideoBlitter, CountZeroMeans65536Words) {
    setup(0x10000, 0x10000, 0, 1, 15);
    std::memset(g_ramHost + 0x10000, 0, 0x20004);
    start();
    blit_new_frame();  // more words than one frame's bus budget
    EXPECT_EQ(g_blitterRegs[0x3C] & 0x80, 0);
    EXPECT_EQ(ram_read_word(0x10000), 0xFFFF);
    EXPECT_EQ(ram_read_word(0x10000 + 2 * 65535), 0xFFFF);
    EXPECT_EQ(ram_read_word(0x10000 + 2 * 65536), 0);
}

TEST_F(VideoBlitter, BusyBitClearsAndRegistersStayAsWritten) {
    ram_write_word(0x10000, 0x00FF);
    ram_write_word(0x20000, 0x0F0F);
    setup(0x10000, 0x20000, 1, 1, 6);  // XOR: a second start undoes the first
    io_write_byte(0xFF8A3C, 0x85, nullptr, 0);
    EXPECT_EQ(g_blitterRegs[0x3C], 0x05);
    EXPECT_EQ(blit_read_byte(0xFF8A3C, nullptr, 0), 0x05u);
    EXPECT_EQ(ram_read_word(0x20000), 0x0FF0);
    EXPECT_EQ(blit_read_word(0xFF8A32, nullptr, 0), 0x0002u);  // destination unchanged
    EXPECT_EQ(blit_read_word(0xFF8A36, nullptr, 0), 0x0001u);
    io_write_word(0xFF8A3C, 0x8000, nullptr, 0);
    EXPECT_EQ(g_blitterRegs[0x3C] & 0x80, 0);
    EXPECT_EQ(ram_read_word(0x20000), 0x0F0F);
    // Writes of other registers start nothing.
    io_write_word(0xFF8A38, 0x0001, nullptr, 0);
    EXPECT_EQ(ram_read_word(0x20000), 0x0F0F);
}

TEST_F(VideoBlitter, TransfersStayInsideRam) {
    const uint32_t top = g_ramSize;
    ram_write_word(top - 4, 0x1111);
    ram_write_word(0, 0x2222);
    ram_write_word(2, 0x3333);
    ram_write_word(8, 0x4444);
    ram_write_word(0x3F8240, 0x5555);  // where a 22-bit wrap of $FF8240 would land
    // Walking up off the end of RAM: only the words below the top are written.
    setup(0x10000, top - 4, 8, 1, 15);
    start();
    EXPECT_EQ(ram_read_word(top - 4), 0xFFFF);
    EXPECT_EQ(ram_read_word(top - 2), 0xFFFF);
    // A destination in the I/O area or past 4 MB is dropped.
    setup(0x10000, 0xFF8240, 4, 1, 15);
    start();
    setup(0x10000, 0x400000, 4, 1, 15);
    start();
    EXPECT_EQ(ram_read_word(0x3F8240), 0x5555);
    EXPECT_EQ(ram_read_word(0), 0x2222);
    // Wrap from 0xFFFFFE to 0 at 24 bits: words 0-7 stay, 8 is written.
    setup(0x10000, 0xFFFFFE, 6, 1, 15);
    start();
    EXPECT_EQ(ram_read_word(0), 0x2222);
    EXPECT_EQ(ram_read_word(2), 0x3333);
    EXPECT_EQ(ram_read_word(8), 0xFFFF);
}

TEST_F(VideoBlitter, SourceReadsFollowTheCpuMap) {
    host_write_u16(g_romHost + 0x100, 0xBEEF);
    ram_write_word(0x20000, 0);
    ram_write_word(0x20002, 0);
    ram_write_word(0x20004, 0);
    setup(0xFC0100, 0x20000, 1, 1, 3);
    start();
    EXPECT_EQ(ram_read_word(0x20000), 0xBEEF);
    setup(0xF00000, 0x20002, 1, 1, 3);  // unmapped
    start();
    EXPECT_EQ(ram_read_word(0x20002), 0xFFFF);
    setup(0xFF8240, 0x20004, 1, 1, 3);  // chip registers are not read
    start();
    EXPECT_EQ(ram_read_word(0x20004), 0xFFFF);
}

// ---- the frame's bus budget ---------------------------------------------------------

// Word i of a 1000 x 100 copy: lines of 1000 words, the destination's lines
// 2008 bytes apart (a Y increment of 10), so 4 words between lines stay.
constexpr uint32_t FRAME_WORDS = uint32_t(CYCLES_PER_FRAME) / BLIT_CYCLES_PER_WORD;
constexpr uint32_t LONG_SRC = 0x10000, LONG_DST = 0x100000, LONG_WORDS = 100000;
constexpr uint32_t long_dst(uint32_t i) { return LONG_DST + (i / 1000) * 2008 + (i % 1000) * 2; }

class VideoBlitterLong : public VideoBlitter {
protected:
    void SetUp() override {
        VideoBlitter::SetUp();
        for (uint32_t i = 0; i < LONG_WORDS; ++i) ram_write_word(LONG_SRC + 2 * i, uint16_t(i * 7 + 1));
        std::memset(g_ramHost + LONG_DST, 0, long_dst(LONG_WORDS) - LONG_DST + 16);
        setup(LONG_SRC, LONG_DST, 1000, 100, 3);
        set16(0x30, 10);
    }
    // Destination words copied so far, checking that they are the first ones
    // in order and that nothing else was written.
    static uint32_t copied() {
        uint32_t n = 0;
        while (n < LONG_WORDS && ram_read_word(long_dst(n)) == uint16_t(n * 7 + 1)) ++n;
        for (uint32_t i = n; i < LONG_WORDS; ++i) EXPECT_EQ(ram_read_word(long_dst(i)), 0) << i;
        for (uint32_t line = 0; line < 100; ++line)
            for (uint32_t gap = 0; gap < 4; ++gap) EXPECT_EQ(ram_read_word(long_dst(line * 1000 + 999) + 2 + 2 * gap), 0);
        return n;
    }
    static bool busy() { return blit_read_byte(0xFF8A3C, nullptr, 0) & 0x80; }
};

TEST_F(VideoBlitterLong, SpansFramesWithBusySetAtTheBusRate) {
    EXPECT_EQ(FRAME_WORDS, 40064u);  // a word access per 4 cycles of the frame
    start();
    EXPECT_EQ(copied(), FRAME_WORDS);
    EXPECT_TRUE(busy());
    blit_new_frame();
    EXPECT_EQ(copied(), 2 * FRAME_WORDS);  // the line broken at the frame end goes on
    EXPECT_TRUE(busy());
    blit_new_frame();
    EXPECT_EQ(copied(), LONG_WORDS);
    EXPECT_FALSE(busy());
    EXPECT_EQ(g_blitterRegs[0x3C], 0x00);
    EXPECT_EQ(blit_read_word(0xFF8A36, nullptr, 0), 1000u);  // registers as written
    // Done: the rest of this frame's budget serves the next transfer at once.
    ram_write_word(0x30000, 0);
    setup(0x10000, 0x30000, 1, 1, 15);
    start();
    EXPECT_EQ(ram_read_word(0x30000), 0xFFFF);
    EXPECT_FALSE(busy());
}

TEST_F(VideoBlitterLong, TheFrameBudgetIsSharedByEveryTransfer) {
    start();
    blit_new_frame();
    blit_new_frame();
    ASSERT_FALSE(busy());
    // 100,000 words left 20,192 of this frame's budget: a second copy of the
    // same transfer gets that far and waits for the next frame.
    std::memset(g_ramHost + LONG_DST, 0, long_dst(LONG_WORDS) - LONG_DST);
    start();
    EXPECT_EQ(copied(), 3 * FRAME_WORDS - LONG_WORDS);
    EXPECT_TRUE(busy());
    blit_new_frame();
    blit_new_frame();
    EXPECT_EQ(copied(), LONG_WORDS);
    EXPECT_FALSE(busy());
}

TEST_F(VideoBlitterLong, WritesDuringATransferLetItGoOn) {
    start();
    // A restart of the busy bit, as programs do while they wait, and new
    // register values: the transfer in progress keeps its own.
    io_write_byte(0xFF8A3C, 0x80, nullptr, 0);
    io_write_word(0xFF8A36, 0x0001, nullptr, 0);
    io_write_word(0xFF8A30, 0x0002, nullptr, 0);
    EXPECT_EQ(copied(), FRAME_WORDS);
    blit_new_frame();
    blit_new_frame();
    EXPECT_EQ(copied(), LONG_WORDS);
    EXPECT_FALSE(busy());
}

TEST_F(VideoBlitterLong, ClearingBusyOrAResetStopsIt) {
    start();
    io_write_byte(0xFF8A3C, 0x00, nullptr, 0);
    blit_new_frame();
    EXPECT_EQ(copied(), FRAME_WORDS);
    EXPECT_FALSE(busy());
    // Started again, it is a new transfer from the registers.
    std::memset(g_ramHost + LONG_DST, 0, long_dst(LONG_WORDS) - LONG_DST);
    start();
    EXPECT_EQ(copied(), FRAME_WORDS);
    blit_reset();
    EXPECT_FALSE(busy());
    blit_new_frame();
    EXPECT_EQ(copied(), FRAME_WORDS);
}

TEST_F(VideoBlitter, HugeTransfersEndAfterTheirCap) {
    ram_write_word(0x30000, 0);
    // 65536 x 65536 words onto one word: BLIT_MAX_WORDS words, a frame's worth
    // at a time, then the busy bit clears.
    setup(0x10000, 0x30000, 0, 0, 10, 0, 0);
    start();
    int frames = 0;
    while ((g_blitterRegs[0x3C] & 0x80) && frames < 1000) {
        blit_new_frame();
        ++frames;
    }
    EXPECT_EQ(uint32_t(frames), (BLIT_MAX_WORDS + FRAME_WORDS - 1) / FRAME_WORDS - 1);
    EXPECT_EQ(ram_read_word(0x30000), 0) << "an even number of inversions";
}

// ---- snapshot ------------------------------------------------------------------------

class VideoBlitterState : public VideoBlitterLong, protected SnapshotScratch {
protected:
    void SetUp() override {
        VideoBlitterLong::SetUp();
        ASSERT_NE(file_.f, nullptr);
    }
};

TEST_F(VideoBlitterState, ATransferInProgressSurvivesSaveAndLoad) {
    g_blitterRegs[0x05] = 0x5A;  // halftone RAM
    start();
    blit_write_state(file_);
    EXPECT_EQ(std::ftell(file_.f), 256 + 14 * 4);
    // The live blitter moves on to something else.
    blit_reset();
    std::memset(g_blitterRegs, 0, sizeof g_blitterRegs);
    rewind_for_load();
    BlitterState state;
    ASSERT_TRUE(blit_read_state(file_, state));
    blit_set_state(state);
    EXPECT_TRUE(busy());
    EXPECT_EQ(g_blitterRegs[0x05], 0x5A);
    // The loaded RAM lacks the first frame's words: only the rest is written.
    std::memset(g_ramHost + LONG_DST, 0, long_dst(LONG_WORDS) - LONG_DST);
    blit_new_frame();
    blit_new_frame();
    EXPECT_FALSE(busy());
    EXPECT_EQ(ram_read_word(long_dst(FRAME_WORDS - 1)), 0);
    for (uint32_t i = FRAME_WORDS; i < LONG_WORDS; ++i)
        ASSERT_EQ(ram_read_word(long_dst(i)), uint16_t(i * 7 + 1)) << i;
}

TEST_F(VideoBlitterState, StatesTheBlitterCannotBeInAreRefused) {
    start();
    blit_write_state(file_);
    rewind_for_load();
    std::vector<uint8_t> good(size_t(file_.limit));
    ASSERT_EQ(std::fread(good.data(), 1, good.size(), file_.f), good.size());
    auto cell = [](int i) { return size_t(256 + 4 * i); };  // budget, active, src, dst, incs, counts, x, y, left, op
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
    };
    const Case cases[] = {
        {"budget past a frame", cell(0), FRAME_WORDS + 1},
        {"active neither 0 nor 1", cell(1), 2},
        {"odd source", cell(2), 0x10001},
        {"destination past 24 bits", cell(3), 0x1000000},
        {"odd increment", cell(4), 3},
        {"increment past 16 bits", cell(7), 0x10000},
        {"no words per line", cell(8), 0},
        {"lines past 65536", cell(9), 65537},
        {"word past its line", cell(10), 1000},
        {"line past the count", cell(11), 100},
        {"nothing left", cell(12), 0},
        {"more left than the cap", cell(12), BLIT_MAX_WORDS + 1},
        {"operation past 15", cell(13), 16},
    };
    const uint8_t live3C = g_blitterRegs[0x3C];
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        for (int b = 0; b < 4; ++b) bad[c.at + size_t(b)] = uint8_t(c.value >> (8 * b));
        std::rewind(file_.f);
        ASSERT_EQ(std::fwrite(bad.data(), 1, bad.size(), file_.f), bad.size());
        rewind_for_load();
        BlitterState state{};
        EXPECT_FALSE(blit_read_state(file_, state)) << c.name;
    }
    // A short state fails too; none of this touched the live blitter.
    std::rewind(file_.f);
    file_.limit = 256 + 20;
    file_.error = false;
    BlitterState state{};
    EXPECT_FALSE(blit_read_state(file_, state));
    EXPECT_EQ(g_blitterRegs[0x3C], live3C);
    blit_new_frame();
    EXPECT_EQ(copied(), 2 * FRAME_WORDS);
}

// A SHFT chunk of before the blitter was saved: no transfer is in progress.
TEST_F(VideoBlitterState, AnOlderChunkLeavesNoTransferInProgress) {
    start();
    const BlitterState idle = blit_state_without_transfer();
    EXPECT_EQ(idle.active, 0u);
    EXPECT_EQ(idle.regs[0x3C] & 0x80, 0);
    EXPECT_EQ(idle.regs[0x36], 0x03);  // the live registers otherwise
    blit_set_state(idle);
    EXPECT_FALSE(busy());
    blit_new_frame();
    EXPECT_EQ(copied(), FRAME_WORDS);
}

// ---- a program that polls the busy bit ------------------------------------------------

TEST(VideoBlitterProgram, PollingSeesBusyUntilTheLastWord) {
    ASSERT_NO_FATAL_FAILURE(headless_boot("blit_poll.rom", MACHINE_STE));
    headless_run_frames(1);
    EXPECT_EQ(ram_read_word(0x604), 0) << "still polling";
    EXPECT_TRUE(g_blitterRegs[0x3C] & 0x80);
    EXPECT_EQ(ram_read_word(0x100000), 0xFFFF);
    EXPECT_EQ(ram_read_word(0x100000 + 2 * 99999), 0) << "the last words are not there yet";
    headless_run_frames(3);
    EXPECT_EQ(ram_read_word(0x604), 0x444F) << "the poll saw the end";
    EXPECT_GT(uint32_t(ram_read_word(0x600)) << 16 | ram_read_word(0x602), 1000u);
    for (uint32_t i = 0; i < 100000; ++i) ASSERT_EQ(ram_read_word(0x100000 + 2 * i), 0xFFFF) << i;
    EXPECT_EQ(ram_read_word(0x100000 + 2 * 100000), 0);
    headless_shutdown();
}

// The whole snapshot, taken while the program polls: loading it brings back
// the transfer in progress, which the program then sees end.
TEST(VideoBlitterProgram, ASnapshotTakenMidTransferFinishesIt) {
    ASSERT_NO_FATAL_FAILURE(headless_boot("blit_poll.rom", MACHINE_STE));
    headless_run_frames(1);
    const std::string path = ::testing::TempDir() + "orvex_blit_poll.Orvex";
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), false));
    headless_run_frames(3);
    ASSERT_EQ(ram_read_word(0x604), 0x444F);
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), true));
    EXPECT_EQ(ram_read_word(0x604), 0);
    EXPECT_TRUE(g_blitterRegs[0x3C] & 0x80);
    headless_run_frames(3);
    EXPECT_EQ(ram_read_word(0x604), 0x444F);
    for (uint32_t i = 0; i < 100000; ++i) ASSERT_EQ(ram_read_word(0x100000 + 2 * i), 0xFFFF) << i;
    std::remove(path.c_str());
    headless_shutdown();
}

}  // namespace
