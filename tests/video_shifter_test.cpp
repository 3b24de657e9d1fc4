// Shifter and memory-configuration registers: border-trick detection, palette
// records, base and counter registers, STFM gating and the SHFT chunk.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/snapshot.h"
#include "snapshot_scratch.h"
#include "ui/settings.h"
#include "video/video.h"

namespace {

constexpr int32_t line_cycle(int line, int lc) { return line * 512 + lc; }

class VideoShifter : public ::testing::Test {
protected:
    // Also called by hand inside loops, because window changes add up and records pile up from one
    // case to the next. The image starts with 2 in the sync register, which is 50 Hz, and 0 in the
    // resolution register. The display flag starts at 0, so a test of a sync line trick has to
    // turn it on first.
    void SetUp() override {
        ASSERT_TRUE(memory_allocate());
        g_machineType = MACHINE_STE;
        g_frameVideoBase = g_videoBase = 0;
        g_displayActive = g_topBorderOpen = g_bottomBorderOpen = 0;
        g_shifterRegs[0x60] = 0;
        g_shifterRegs[0x0A] = 2;
        video_clear_log();
        video_reset_line_windows();
    }
    // Some tests switch to MACHINE_STFM halfway, so the machine type is put back here for whatever
    // runs next.
    void TearDown() override {
        g_machineType = MACHINE_STE;
        video_clear_log();
        video_close_log();
    }
    // g_videoLogWrite points one past the last record, so its distance from the start of the log
    // is the number of records.
    static int records() { return int(g_videoLogWrite - g_videoEventLog); }
    // Both side borders opened on line 70, line 71 cut by 106 bytes.
    static void open_and_cut_lines() {
        shifter_write_resolution(0xFF8260, 2, nullptr, line_cycle(70, 8));
        shifter_write_resolution(0xFF8260, 0, nullptr, line_cycle(70, 20));
        shifter_write_sync(0xFF820A, 0, nullptr, line_cycle(70, 388));
        shifter_write_sync(0xFF820A, 2, nullptr, line_cycle(70, 396));
        shifter_write_resolution(0xFF8260, 2, nullptr, line_cycle(71, 164));
        shifter_write_resolution(0xFF8260, 0, nullptr, line_cycle(71, 184));
    }
    // Needs at least one record in the log, since it reads the slot just before the write pointer.
    static uint32_t last_code() { return g_videoLogWrite[-1].code; }
};

// ---- vertical borders ------------------------------------------------------------

TEST_F(VideoShifter, SyncWritesOpenTheVerticalBordersInsideTheirWindows) {
    struct Case {
        int32_t cycle;
        int32_t top, bottom;
    };
    const Case cases[] = {
        {17183, 0, 0}, {17184, 1, 0}, {17424, 1, 0}, {17425, 0, 0},
        {133923, 0, 0}, {133924, 0, 1}, {134752, 0, 1}, {134753, 0, 0},
    };
    for (const Case& c : cases) {
        // 0 and 1 both have bit 1 clear, which selects 60 Hz, so either value opens the border.
        for (uint32_t value : {0u, 1u}) {
            // An opened border stays open until something clears it, so the flags go back to 0
            // before each write and show the effect of that write alone.
            g_displayActive = g_topBorderOpen = g_bottomBorderOpen = 0;
            shifter_write_sync(0xFF820A, value, nullptr, c.cycle);
            EXPECT_EQ(g_topBorderOpen, c.top) << c.cycle;
            EXPECT_EQ(g_bottomBorderOpen, c.bottom) << c.cycle;
            EXPECT_EQ(g_displayActive, c.top | c.bottom) << c.cycle;
        }
    }
    // 50 Hz writes open nothing.
    g_topBorderOpen = 0;
    shifter_write_sync(0xFF820A, 2, nullptr, 17184);
    EXPECT_EQ(g_topBorderOpen, 0);
}

TEST_F(VideoShifter, SixtyHertzOnLine63StartsTheDisplay) {
    shifter_write_sync(0xFF820A, 1, nullptr, line_cycle(62, 500));
    EXPECT_EQ(g_displayActive, 0);
    // One write does two things here. It turns the display on and is also logged as a right-border
    // trick, which needs an active display, so the display has to be switched on before the trick
    // is looked for.
    shifter_write_sync(0xFF820A, 0, nullptr, line_cycle(63, 388));
    EXPECT_EQ(g_displayActive, 1);
    EXPECT_EQ(last_code(), VIDEO_EVENT_RIGHT_BORDER);
}

// ---- line tricks ------------------------------------------------------------------

TEST_F(VideoShifter, SyncLineTricksAtTheirCycles) {
    struct Case {
        int32_t lc;
        int code;  // -1: nothing appended
        int32_t endChange;
    };
    // The end moves in cycles, two for each byte: a line cut by 2 bytes gives -4 and an opened
    // right border gives 88, or 44 bytes. Cycles 360 and 392 lie next to trick cycles and must
    // still change nothing, so the match is on exact cycles and not on a range.
    const Case cases[] = {
        {356, int(VIDEO_EVENT_LINE_CUT_2), -4}, {372, int(VIDEO_EVENT_LINE_CUT_2), -4},
        {376, int(VIDEO_EVENT_LINE_CUT_2), -4}, {380, int(VIDEO_EVENT_LINE_CUT_2), -4},
        {384, int(VIDEO_EVENT_LINE_CUT_2), -4}, {388, int(VIDEO_EVENT_RIGHT_BORDER), 88},
        {392, -1, 0},                           {360, -1, 0},
        {0, -1, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        g_displayActive = 1;
        shifter_write_sync(0xFF820A, 0, nullptr, line_cycle(100, c.lc));
        EXPECT_EQ(g_shifterRegs[0x0A], 0);
        if (c.code < 0) {
            // A sync write that makes no trick still changes the register image but leaves no
            // record, unlike a plain resolution write, which is logged.
            EXPECT_EQ(records(), 0) << c.lc;
        } else {
            ASSERT_EQ(records(), 1) << c.lc;
            EXPECT_EQ(g_videoEventLog[0].code, uint32_t(c.code));
        }
        EXPECT_EQ(g_lineWindows[100].end, LINE_WINDOW_END + c.endChange) << c.lc;
        EXPECT_EQ(g_lineWindows[100].start, LINE_WINDOW_START);
    }
}

TEST_F(VideoShifter, SyncLineTricksNeedTheDisplayAndExactlyZero) {
    shifter_write_sync(0xFF820A, 0, nullptr, line_cycle(40, 388));  // top border, display off
    shifter_write_sync(0xFF820A, 0, nullptr, line_cycle(100, 388));
    EXPECT_EQ(records(), 0);
    g_displayActive = 1;
    // The value 1 also means 60 Hz and would open a vertical border, but a line trick asks for
    // exactly 0.
    shifter_write_sync(0xFF820A, 1, nullptr, line_cycle(100, 388));
    EXPECT_EQ(records(), 0);
    shifter_write_sync_word(0xFF820A, 0x00FF, nullptr, line_cycle(100, 388));  // high byte 0
    EXPECT_EQ(records(), 1);
}

TEST_F(VideoShifter, ResolutionTricksAtTheirCycles) {
    struct Case {
        int32_t lc;
        uint32_t value;
        uint32_t code;
        int32_t startChange, endChange;
        uint8_t stored;  // image of $FF8260 afterwards (starts at 0)
    };
    // Cycles 8, 12 and 16 open the left border, 26 bytes or 52 cycles earlier; cycles 164 to 176
    // in steps of 4 cut 106 bytes, or 212 cycles. A trick leaves the stored resolution at 0, while
    // a plain write stores its value. The value 6 acts as 2 at cycle 12, so bits above the low two
    // do not prevent the trick.
    const Case cases[] = {
        {8, 2, VIDEO_EVENT_LEFT_BORDER, -52, 0, 0},      {12, 2, VIDEO_EVENT_LEFT_BORDER, -52, 0, 0},
        {16, 2, VIDEO_EVENT_LEFT_BORDER, -52, 0, 0},     {164, 2, VIDEO_EVENT_LINE_CUT_106, 0, -212, 0},
        {168, 2, VIDEO_EVENT_LINE_CUT_106, 0, -212, 0},  {172, 2, VIDEO_EVENT_LINE_CUT_106, 0, -212, 0},
        {176, 2, VIDEO_EVENT_LINE_CUT_106, 0, -212, 0},  {20, 2, VIDEO_EVENT_RESOLUTION, 0, 0, 2},
        {12, 1, VIDEO_EVENT_RESOLUTION, 0, 0, 1},        {12, 6, VIDEO_EVENT_LEFT_BORDER, -52, 0, 0},
        {180, 3, VIDEO_EVENT_RESOLUTION, 0, 0, 3},
    };
    for (const Case& c : cases) {
        SetUp();
        // Taken on any line, display or not.
        shifter_write_resolution(0xFF8260, c.value, nullptr, line_cycle(30, c.lc));
        ASSERT_EQ(records(), 1);
        EXPECT_EQ(g_videoEventLog[0].code, c.code) << c.lc;
        EXPECT_EQ(g_lineWindows[30].start, LINE_WINDOW_START + c.startChange) << c.lc;
        EXPECT_EQ(g_lineWindows[30].end, LINE_WINDOW_END + c.endChange) << c.lc;
        EXPECT_EQ(g_shifterRegs[0x60], c.stored) << c.lc;
        if (c.code == VIDEO_EVENT_RESOLUTION) {
            EXPECT_EQ(g_videoEventLog[0].value, int32_t(c.stored));
        }
    }
    SetUp();
    // The word form takes the register from the high byte, so 0x0100 stores 1.
    shifter_write_resolution_word(0xFF8260, 0x0100, nullptr, 0);
    EXPECT_EQ(g_shifterRegs[0x60], 1);
}

TEST_F(VideoShifter, TricksPastTheLastLineTouchNoWindow) {
    g_displayActive = 1;
    const LineWindow before = g_lineWindows[312];
    shifter_write_sync(0xFF820A, 0, nullptr, line_cycle(313, 388));
    shifter_write_resolution(0xFF8260, 2, nullptr, line_cycle(313, 8));
    shifter_write_resolution(0xFF8260, 2, nullptr, line_cycle(400, 164));
    shifter_write_sync(0xFF820A, 0, nullptr, -124);  // 388 below zero
    EXPECT_EQ(g_lineWindows[312].start, before.start);
    EXPECT_EQ(g_lineWindows[312].end, before.end);
    EXPECT_EQ(g_lineWindows[0].end, LINE_WINDOW_END);
}

// ---- palette ------------------------------------------------------------------------

TEST_F(VideoShifter, PaletteRecordsCarryTheWholeColourInTableOrder) {
    // A byte write is logged together with the other half of its entry, so entry 0 is set to a
    // known 0 first and the record of that write is dropped.
    shifter_write_palette_word(0xFF8240, 0, nullptr, 0);
    video_clear_log();
    shifter_write_palette_byte(0xFF8240, 0x07, nullptr, 10);
    shifter_write_palette_byte(0xFF8241, 0x00, nullptr, 20);
    // The record holds the two bytes in the order they have in the register image, read as a
    // little-endian number: 0x0700 is logged as 0x0007. The code is the byte offset of the entry
    // in the palette, so 0xFF825E gives 0x1E, or 30.
    shifter_write_palette_word(0xFF825E, 0x0700, nullptr, 30);
    ASSERT_EQ(records(), 3);
    EXPECT_EQ(g_videoEventLog[0].code, 0u);
    EXPECT_EQ(g_videoEventLog[0].value, 0x0007);
    EXPECT_EQ(g_videoEventLog[1].code, 0u);
    EXPECT_EQ(g_videoEventLog[1].value, 0x0007);
    EXPECT_EQ(g_videoEventLog[2].code, 30u);
    EXPECT_EQ(g_videoEventLog[2].value, 0x0007);
    EXPECT_EQ(shifter_read_word(0xFF825E, nullptr, 0), 0x0700u);
    EXPECT_EQ(shifter_read_byte(0xFF825E, nullptr, 0), 0x07u);
    shifter_write_palette_byte(0xFF8253, 0x34, nullptr, 40);  // low byte of entry 9
    EXPECT_EQ(last_code(), 18u);
    // Nothing here has set the high byte of entry 9, so the expected value takes it from the
    // image. The odd address 0xFF8253 is offset 19, rounded down to the entry's own offset 18.
    EXPECT_EQ(g_videoLogWrite[-1].value, int32_t(uint32_t(0x34) << 8 | g_shifterRegs[0x52]));
}

// ---- base registers, memory configuration, line offset ---------------------------

TEST_F(VideoShifter, BaseRegistersAndTheSteLowByte) {
    // The low byte has to be written last, because a later write of the high or mid byte would
    // clear it.
    shifter_write_base_high(0xFF8201, 0x1F, nullptr, 0);
    shifter_write_base_mid(0xFF8203, 0x0234, nullptr, 0);  // word form: low byte
    shifter_write_base_low(0xFF820D, 0x57, nullptr, 0);    // bit 0 does not exist
    EXPECT_EQ(g_videoBase, 0x1F3456u);
    EXPECT_EQ(shifter_read_byte(0xFF8201, nullptr, 0), 0x1Fu);
    // The even byte beside the register is a hole and reads as 0xFF, so a word read gives 0xFF in
    // its high half and the register in its low half.
    EXPECT_EQ(shifter_read_word(0xFF8200, nullptr, 0), 0xFF1Fu);
    EXPECT_EQ(shifter_read_base_low(0xFF820D, nullptr, 0), 0x56u);
    EXPECT_EQ(shifter_read_base_low_word(0xFF820C, nullptr, 0), 0xFF56u);
    EXPECT_EQ(records(), 0);
    // The STE clears the low byte on a write of the high or of the mid byte:
    // a program that sets only those two gets the screen it names.
    shifter_write_base_high(0xFF8201, 0x1E, nullptr, 0);
    EXPECT_EQ(g_videoBase, 0x1E3400u);
    EXPECT_EQ(shifter_read_base_low(0xFF820D, nullptr, 0), 0x00u);
    shifter_write_base_low(0xFF820D, 0x56, nullptr, 0);
    shifter_write_base_mid(0xFF8203, 0x35, nullptr, 0);
    EXPECT_EQ(g_videoBase, 0x1E3500u);
    EXPECT_EQ(shifter_read_base_low(0xFF820D, nullptr, 0), 0x00u);
    shifter_write_base_low(0xFF820D, 0x56, nullptr, 0);
    EXPECT_EQ(g_videoBase, 0x1E3556u);

    // On this machine the low-byte register ignores writes and reads as all ones. The 0x56 left by
    // the STE part also survives the high-byte write below, so the clearing belongs to the STE
    // alone.
    g_machineType = MACHINE_STFM;
    shifter_write_base_low(0xFF820D, 0x10, nullptr, 0);
    EXPECT_EQ(g_videoBase, 0x1E3556u);
    EXPECT_EQ(shifter_read_base_low(0xFF820D, nullptr, 0), 0xFFu);
    EXPECT_EQ(shifter_read_base_low_word(0xFF820C, nullptr, 0), 0xFFFFu);
    shifter_write_base_high(0xFF8201, 0x07, nullptr, 0);  // accepted on both machines
    EXPECT_EQ(g_videoBase, 0x073556u);
}

TEST_F(VideoShifter, MemoryConfigurationAndLineOffsetAreStoredOnly) {
    mmu_write_config(0xFF8001, 0x0A, nullptr, 0);
    EXPECT_EQ(mmu_read_config(0xFF8001, nullptr, 0), 0x0Au);
    EXPECT_EQ(mmu_read_config_word(0xFF8000, nullptr, 0), 0xFF0Au);
    // The value goes to the even address, and its low byte 0x50 is what the odd register next to
    // it returns.
    shifter_write_byte(0xFF820E, 0x1250, nullptr, 0);
    EXPECT_EQ(shifter_read_byte(0xFF820F, nullptr, 0), 0x50u);
    EXPECT_EQ(records(), 0);
    // Holes of the image read as all ones.
    for (int i : {0x00, 0x02, 0x0B, 0x10, 0x3F, 0x61, 0xFF}) EXPECT_EQ(g_shifterRegs[i], 0xFF) << i;
}

// ---- STE counter writes ------------------------------------------------------------------

TEST_F(VideoShifter, SteCounterWritesMoveTheFrameBaseAndLogAnOffset) {
    g_frameVideoBase = 0x078000;
    // Each write replaces one byte of the 24-bit frame base and logs the whole new address, not
    // just the byte: 0x078000 becomes 0x3A8000, then 0x3A1200, then 0x3A1234. For the low register
    // the word 0x0134 counts as 0x34.
    shifter_write_counter_high(0xFF8205, 0x3A, nullptr, 100);
    shifter_write_counter_mid(0xFF8207, 0x12, nullptr, 112);
    shifter_write_counter_low(0xFF8209, 0x0134, nullptr, 124);
    EXPECT_EQ(g_frameVideoBase, 0x3A1234u);
    ASSERT_EQ(records(), 3);
    EXPECT_EQ(g_videoEventLog[0].code, VIDEO_EVENT_VIDEO_POINTER);
    EXPECT_EQ(g_videoEventLog[0].value, 0x3A8000);
    EXPECT_EQ(g_videoEventLog[1].value, 0x3A1200);
    EXPECT_EQ(g_videoEventLog[2].value, 0x3A1234);
    // A record keeps its time as the distance from the record before it: 124 - 112 = 12.
    EXPECT_EQ(g_videoEventLog[2].delta, 12);
    // The copy's base stays where the copy was taken.
    EXPECT_EQ(g_screenCopyBase, 0u);

    g_machineType = MACHINE_STFM;
    shifter_write_counter_high(0xFF8205, 0x00, nullptr, 200);
    shifter_write_counter_low(0xFF8209, 0x00, nullptr, 200);
    EXPECT_EQ(g_frameVideoBase, 0x3A1234u);
    EXPECT_EQ(records(), 3);
}

// ---- video counter reads -----------------------------------------------------------------

TEST_F(VideoShifter, CounterCountsTheFetchWindows) {
    struct Case {
        int32_t cycle;
        int top, bottom;
        uint32_t bytes;  // from g_frameVideoBase
    };
    const Case cases[] = {
        {line_cycle(63, 100), 0, 0, 12},   {line_cycle(63, 76), 0, 0, 0},     {line_cycle(63, 78), 0, 0, 0},
        {line_cycle(63, 80), 0, 0, 2},     {line_cycle(64, 0), 0, 0, 160},    {line_cycle(263, 0), 0, 0, 32000},
        {line_cycle(300, 0), 0, 0, 32000}, {line_cycle(35, 0), 1, 0, 160},    {line_cycle(35, 0), 0, 0, 0},
        {line_cycle(263, 0), 1, 0, 36640}, {line_cycle(300, 0), 0, 1, 37 * 160 + 32000},
    };
    for (const Case& c : cases) {
        SetUp();
        g_frameVideoBase = 0x078000;
        g_topBorderOpen = c.top;
        g_bottomBorderOpen = c.bottom;
        const uint32_t hi = shifter_read_counter_high(0xFF8205, nullptr, c.cycle);
        const uint32_t lo = shifter_read_counter_low(0xFF8209, nullptr, c.cycle);
        // Reading one byte of the counter brings the whole of g_videoCounter up to that cycle. The
        // middle byte is left out below because it runs ahead of the other two.
        EXPECT_EQ(g_videoCounter, 0x078000 + c.bytes) << c.cycle;
        EXPECT_EQ(hi, ((0x078000 + c.bytes) >> 16) & 0xFF);
        EXPECT_EQ(lo, (0x078000 + c.bytes) & 0xFF);
    }
}

TEST_F(VideoShifter, CounterRunsTwoBytesPerFourCyclesAndRestartsFromTheBaseAtLine310) {
    g_frameVideoBase = 0x010000;
    g_videoBase = 0x020000;
    const uint32_t a = shifter_read_counter_low(0xFF8209, nullptr, line_cycle(100, 200));
    const uint32_t b = shifter_read_counter_low(0xFF8209, nullptr, line_cycle(100, 204));
    const uint32_t c = shifter_read_counter_low_word(0xFF8208, nullptr, line_cycle(100, 212));
    EXPECT_EQ(b, a + 2);
    // Adding to the low byte alone works because it does not carry here: 5982 bytes are counted at
    // cycle 200, which gives 0x5E, and 6 more give 0x64.
    EXPECT_EQ(c, 0xFF00 | (a + 6));
    shifter_read_counter_low(0xFF8209, nullptr, line_cycle(310, 0));
    EXPECT_EQ(g_videoCounter, 0x020000u);
    shifter_read_counter_low(0xFF8209, nullptr, line_cycle(312, 300));
    EXPECT_EQ(g_videoCounter, 0x020000u);
    // A read back in time starts the count again.
    shifter_read_counter_low(0xFF8209, nullptr, line_cycle(64, 0));
    EXPECT_EQ(g_videoCounter, 0x010000u + 160);
}

TEST_F(VideoShifter, MiddleCounterByteLeadsByTenBytes) {
    g_frameVideoBase = 0x0000F0;
    // Line 63, cycle 100: 12 bytes counted, low byte 0xFC.
    EXPECT_EQ(shifter_read_counter_low(0xFF8209, nullptr, line_cycle(63, 100)), 0xFCu);
    // The middle byte is taken from the count plus 10: 0xFC + 10 = 0x106 gives 1, though the count
    // itself is still below 0x100. The low and high bytes read at the same cycle do not have this
    // lead.
    EXPECT_EQ(shifter_read_counter_mid(0xFF8207, nullptr, line_cycle(63, 100)), 0x01u);
    EXPECT_EQ(shifter_read_counter_mid_word(0xFF8206, nullptr, line_cycle(63, 100)), 0xFF01u);
    EXPECT_EQ(shifter_read_counter_high_word(0xFF8204, nullptr, line_cycle(63, 100)), 0xFF00u);
}

TEST_F(VideoShifter, CounterFollowsTheBorderTricksOfItsLine) {
    g_displayActive = 1;
    g_frameVideoBase = 0x010000;
    open_and_cut_lines();
    shifter_read_counter_low(0xFF8209, nullptr, line_cycle(72, 0));
    EXPECT_EQ(g_videoCounter, 0x010000u + 7 * 160 + 230 + 54);
    // Windows that tricks turn inside out count nothing and never go back.
    for (int i = 0; i < 4; ++i) shifter_write_resolution(0xFF8260, 2, nullptr, line_cycle(80, 164 + 4 * i));
    shifter_read_counter_low(0xFF8209, nullptr, line_cycle(81, 0));
    EXPECT_EQ(g_videoCounter, 0x010000u + 15 * 160 + 230 + 54);
}

// ---- SHFT chunk ---------------------------------------------------------------------------

class VideoShifterChunk : public VideoShifter, protected SnapshotScratch {
protected:
    void SetUp() override {
        VideoShifter::SetUp();
        ASSERT_NE(file_.f, nullptr);
    }
};

TEST_F(VideoShifterChunk, RoundTripRestoresRegistersAndPalette) {
    g_frameVideoBase = 0x0ABCDE;
    g_videoBase = 0x0F8000;
    g_videoResolution = 1;
    // The factor 0x10001 repeats a 16-bit colour in both halves of the word; entry 3 becomes
    // 0x18C318C3. Each entry differs, so a swapped or shifted palette would show.
    for (int i = 0; i < 16; ++i) g_hostPalette[i] = 0x10001u * uint32_t(i * 0x0841);
    g_shifterRegs[0x45] = 0x77;
    ASSERT_TRUE(shifter_save_chunk_shft(file_));
    EXPECT_GT(std::ftell(file_.f), 336 + 256 + 18);  // the blitter follows the shifter, then the frame
    rewind_for_load();
    // The values are wiped after the save, so the checks below can pass only if the load brings
    // them back.
    g_frameVideoBase = g_videoBase = 0;
    g_videoResolution = 0;
    g_hostPalette[3] = 0;
    g_shifterRegs[0x45] = 0;
    ASSERT_TRUE(shifter_load_chunk_shft(file_));
    EXPECT_EQ(g_frameVideoBase, 0x0ABCDEu);
    EXPECT_EQ(g_videoBase, 0x0F8000u);
    EXPECT_EQ(g_videoResolution, 1);
    EXPECT_EQ(g_hostPalette[3], 0x10001u * (3 * 0x0841));
    EXPECT_EQ(g_shifterRegs[0x45], 0x77);
}

// A save in the middle of a frame keeps what the frame still has to draw and
// count: its log, its screen copy and base, the borders it opened and the
// video counter as counted so far; the line windows come back from the log's
// tricks. A machine in another frame before the load shows nothing of it,
// whichever line it last read the counter on.
TEST_F(VideoShifterChunk, TheFrameUnderWayRoundTrips) {
    g_frameVideoBase = 0x010000;
    video_reset_line_windows();
    shifter_write_sync(0xFF820A, 0, nullptr, line_cycle(33, 300));  // the top border
    shifter_write_sync(0xFF820A, 2, nullptr, line_cycle(33, 400));
    shifter_write_palette_word(0xFF8242, 0x0700, nullptr, line_cycle(60, 100));
    open_and_cut_lines();
    video_log_word_write(0x010000 + 1600, 0xBEEF, nullptr, line_cycle(75, 40));
    video_log_word_write(0x010000 + 1602, 0xCAFE, nullptr, line_cycle(75, 40));  // a bus access later
    shifter_read_counter_low(0xFF8209, nullptr, line_cycle(90, 102));  // the count so far ends mid-line
    for (size_t i = 0; i < sizeof g_screenCopy; ++i) g_screenCopy[i] = uint8_t(i * 7);
    ASSERT_EQ(g_topBorderOpen, 1);
    const std::vector<VideoEvent> log(g_videoEventLog, g_videoLogWrite);
    const int32_t time = g_videoLogTime;
    const std::vector<LineWindow> windows(std::begin(g_lineWindows), std::end(g_lineWindows));
    const std::vector<uint8_t> copy(g_screenCopy, g_screenCopy + sizeof g_screenCopy);
    ASSERT_TRUE(shifter_save_chunk_shft(file_));
    shifter_read_counter_low(0xFF8209, nullptr, line_cycle(95, 2));
    const uint32_t counted = g_videoCounter;

    // The machine in another frame, which last read the counter on a display
    // line, in the top border or in the bottom border: the line its count
    // stood on is not the saved one's.
    for (const int lastRead : {200, 20, 290}) {
        SCOPED_TRACE(lastRead);
        g_frameVideoBase = 0x020000;
        video_clear_log();
        video_reset_line_windows();
        g_topBorderOpen = 0;
        g_displayActive = 1;
        shifter_write_sync(0xFF820A, 0, nullptr, line_cycle(80, 388));
        shifter_read_counter_low(0xFF8209, nullptr, line_cycle(lastRead, 0));
        std::memset(g_screenCopy, 0, sizeof g_screenCopy);

        rewind_for_load();
        ASSERT_TRUE(shifter_load_chunk_shft(file_)) << file_.why;
        EXPECT_TRUE(video_frame_restored());
        ASSERT_EQ(g_videoLogWrite - g_videoEventLog, long(log.size()));
        EXPECT_EQ(std::memcmp(g_videoEventLog, log.data(), log.size() * sizeof(VideoEvent)), 0);
        EXPECT_EQ(g_videoLogTime, time);
        EXPECT_EQ(std::memcmp(g_lineWindows, windows.data(), sizeof g_lineWindows), 0) << "the windows the tricks made";
        EXPECT_EQ(std::memcmp(g_screenCopy, copy.data(), copy.size()), 0);
        EXPECT_EQ(g_screenCopyBase, 0x010000u);
        EXPECT_EQ(g_frameVideoBase, 0x010000u);
        EXPECT_EQ(g_topBorderOpen, 1);
        shifter_read_counter_low(0xFF8209, nullptr, line_cycle(95, 2));
        EXPECT_EQ(g_videoCounter, counted) << "the count goes on from where it was";
    }
}

// A frame that no machine can be in is refused with its reason, and the frame
// of the machine stays as it was.
TEST_F(VideoShifterChunk, AFrameNoMachineIsInIsRefusedWithItsReason) {
    constexpr const char* MADE = "the frame's video log holds a record that no write makes";
    constexpr const char* OUTSIDE = "a record of the frame's video log lies outside the frame";
    struct Record {
        const char* name;
        VideoEvent record;
        const char* reason;
    };
    // Each record holds the distance from the one before, a code and a value. The upper 16 bits of
    // the code carry screen data, so for a colour they must be 0; for a screen write the value is
    // the address. Each entry here breaks one rule of its kind or of the frame's time span.
    const Record records[] = {
        {"a code no writer appends", {100, 44, 0}, MADE},
        {"an odd colour code", {100, 3, 7}, MADE},
        {"a colour with screen data", {100, VIDEO_EVENT_PALETTE | 1u << 16, 7}, MADE},
        {"a colour past 16 bits", {100, VIDEO_EVENT_PALETTE + 2, 0x10000}, MADE},
        {"a video pointer past the RAM area", {100, VIDEO_EVENT_VIDEO_POINTER, 0x400000}, MADE},
        {"resolution 4", {100, VIDEO_EVENT_RESOLUTION, 4}, MADE},
        {"a border trick with a value", {100, VIDEO_EVENT_RIGHT_BORDER, 1}, MADE},
        {"a screen byte of 9 bits", {100, VIDEO_EVENT_RAM_BYTE | 0x100u << 16, 0x10000}, MADE},
        {"a screen word past the RAM area", {100, VIDEO_EVENT_RAM_WORD | 0xFFFFu << 16, -2}, MADE},
        {"a record frames after the frame", {1000000, VIDEO_EVENT_PALETTE, 0}, OUTSIDE},
        {"a record a frame before it", {-170000, VIDEO_EVENT_PALETTE, 0}, OUTSIDE},
        {"the end mark inside the log", {VIDEO_LOG_END, VIDEO_EVENT_PALETTE, 0}, OUTSIDE},
    };
    // Puts the record behind a valid one by writing through the log pointer, which skips
    // video_append_event. An ASSERT inside a lambda leaves just the lambda, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    auto save_log = [&](const VideoEvent& second) {
        video_clear_log();
        ASSERT_TRUE(video_append_event(10, VIDEO_EVENT_PALETTE, 7));
        *g_videoLogWrite++ = second;
        std::rewind(file_.f);
        ASSERT_TRUE(shifter_save_chunk_shft(file_));
        rewind_for_load();
    };
    // Gives the machine a frame of its own, unlike the saved one: one record with another colour
    // code and a closed top border. Both must still be there after the refused load, so the loader
    // has to check everything before it stores anything.
    auto expect_refused = [&](const char* name, const char* reason) {
        video_clear_log();
        ASSERT_TRUE(video_append_event(5, VIDEO_EVENT_PALETTE + 4, 0x77));
        g_topBorderOpen = 0;
        EXPECT_FALSE(shifter_load_chunk_shft(file_)) << name;
        ASSERT_NE(file_.why, nullptr) << name;
        // strstr returns file_.why itself only when the reason stands at its very start, so text
        // may follow the reason but not come before it.
        EXPECT_STREQ(std::strstr(file_.why, reason), file_.why) << name;
        EXPECT_EQ(g_videoLogWrite - g_videoEventLog, 1) << name;
        EXPECT_EQ(g_videoEventLog[0].code, VIDEO_EVENT_PALETTE + 4) << name;
        EXPECT_EQ(g_topBorderOpen, 0) << name;
        // Clears the old reason, so the next case cannot pass on a message left by this one.
        file_.why = nullptr;
    };
    for (const Record& c : records) {
        ASSERT_NO_FATAL_FAILURE(save_log(c.record));
        expect_refused(c.name, c.reason);
    }

    // Cells after the blitter's: the counter, the borders, the copy and the log.
    ASSERT_NO_FATAL_FAILURE(save_log({100, VIDEO_EVENT_RESOLUTION, 1}));
    // Keeps one valid payload as bytes; each case below copies it and damages a single cell.
    std::vector<uint8_t> good(size_t(file_.limit));
    ASSERT_EQ(std::fread(good.data(), 1, good.size(), file_.f), good.size());
    // Byte offsets of four-byte cells in the payload. They start at 610, the 336 + 256 + 18 bytes
    // of the round-trip test, so a change to the layout of the chunk has to be followed here.
    enum : size_t { COUNT_TIME = 610, COUNT_BYTES = 614, FIRST = 618, END = 622, RESTART = 626, TOP = 638 };
    enum : size_t { COPY_BASE = 646, COPY = 650 };
    // The log block follows the packed screen copy, whose length varies. COPY holds the unpacked
    // size and COPY + 4 the packed length, so a packed length of 300 puts the log at 650 + 8 + 300
    // = 958.
    const size_t logAt = COPY + 8 + le32(good, COPY + 4);
    constexpr const char* COUNTER = "the video counter's count lies outside the frame";
    constexpr const char* BLOCK = "a packed block does not unpack to the bytes its place holds";
    // Several values are one step past a limit: a frame is 313 * 512 = 160256 cycles, and a line
    // of 512 cycles can fetch at most 256 bytes. The screen copy unpacks to 65536 bytes, and the
    // saved log has two records, so 3 and 1 both disagree with its block.
    const PayloadFault cells[] = {
        {"a count past two frames", COUNT_TIME, 2 * 160256 + 1, COUNTER},
        {"a count before the frame", COUNT_TIME, uint32_t(-21), COUNTER},
        {"more bytes than the lines fetch", COUNT_BYTES, 313 * 256 + 1, COUNTER},
        {"a first line of 50", FIRST, 50, COUNTER},
        {"an end line of 300", END, 300, COUNTER},
        {"a restart flag of 2", RESTART, 2, COUNTER},
        {"a border flag of 2", TOP, 2, "a border flag of the frame is neither 0 nor 1"},
        {"a copy base past the RAM area", COPY_BASE, 0x400000, "the screen copy's base lies outside the RAM area"},
        {"a screen copy of a byte less", COPY, 65535, BLOCK},
        {"a screen copy of a byte more", COPY, 65537, BLOCK},
        {"a log past its room", int(logAt), VIDEO_LOG_ROOM + 1,
         "the frame's video log holds more records than it has room for"},
        {"a log of more records than its block", int(logAt), 3, BLOCK},
        {"a log of fewer", int(logAt), 1, BLOCK},
    };
    for (const PayloadFault& c : cells) {
        std::vector<uint8_t> bad = good;
        // Stores the value low byte first, the order in which le32 reads it: 65537 becomes 1, 0,
        // 1, 0.
        for (int b = 0; b < 4; ++b) bad[size_t(c.index + b)] = uint8_t(c.value >> (8 * b));
        std::rewind(file_.f);
        ASSERT_EQ(std::fwrite(bad.data(), 1, bad.size(), file_.f), bad.size());
        rewind_for_load();
        expect_refused(c.name, c.reason);
    }
}

TEST_F(VideoShifterChunk, VersionOneKeepsTheResolution) {
    snap_write_u32(file_, 1);
    // A version 1 chunk ends after these 18 words and the 256 register bytes, 332 bytes with the
    // version. It has no cell for the resolution, so the load must accept it and leave
    // g_videoResolution at 3.
    for (int i = 0; i < 18; ++i) snap_write_u32(file_, 0);
    std::vector<uint8_t> regs(256, 0xFF);
    snap_write_bytes(file_, regs.data(), 256);
    rewind_for_load();
    g_videoResolution = 3;
    ASSERT_TRUE(shifter_load_chunk_shft(file_));
    EXPECT_EQ(g_videoResolution, 3);
    g_shifterRegs[0x60] = 0;  // keep the image sane for other tests
    // The load filled the image with 0xFF, and SetUp itself writes just the sync and resolution
    // registers, so the palette bytes are cleared here.
    for (int i = 0x40; i < 0x60; ++i) g_shifterRegs[i] = 0;
}

TEST_F(VideoShifterChunk, ShortChunkFailsAndChangesNothing) {
    snap_write_u32(file_, 2);
    // The chunk breaks off after this word. A loader that stored each cell as soon as it was read
    // could leave 0x123456 in the frame base; it has to read the whole part before changing the
    // machine.
    snap_write_u32(file_, 0x123456);
    rewind_for_load();
    g_frameVideoBase = 0x010000;
    EXPECT_FALSE(shifter_load_chunk_shft(file_));
    EXPECT_EQ(g_frameVideoBase, 0x010000u);
}

}  // namespace
