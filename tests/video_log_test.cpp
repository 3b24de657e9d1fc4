// Video-event log: appends, the screen-write loggers, the room check and the
// per-line windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "machine/machine.h"
#include "machine/memory.h"
#include "ui/settings.h"
#include "video/video.h"

namespace {

// Tests feed the loggers a cycle with each write and read the records back. A record's delta
// counts from the log time the previous record left, so the deltas add up to g_videoLogTime. With
// the frame base at zero, low RAM addresses such as 0x100 count as screen memory and are logged.
class VideoLog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(memory_allocate());
        g_machineType = MACHINE_STE;
        g_frameVideoBase = g_videoBase = 0;
        g_displayActive = g_topBorderOpen = g_bottomBorderOpen = 0;
        video_clear_log();
        // Has to follow the clearing of the base, because the reset takes g_screenCopyBase from
        // g_frameVideoBase.
        video_reset_line_windows();
    }
    void TearDown() override {
        video_clear_log();
        video_close_log();
    }
    static int records() { return int(g_videoLogWrite - g_videoEventLog); }
};

TEST_F(VideoLog, EmptyFrameLeavesOnlyTheEndMark) {
    video_close_log();
    // Closing writes the end mark at the cursor without advancing it, so the mark is not counted
    // as a record.
    EXPECT_EQ(records(), 0);
    EXPECT_EQ(g_videoEventLog[0].delta, VIDEO_LOG_END);
}

TEST_F(VideoLog, ShifterRecordsTakeTheirDeltaAsItComes) {
    shifter_write_palette_word(0xFF8240, 0x0777, nullptr, 1000);
    shifter_write_palette_word(0xFF8242, 0x0700, nullptr, 1000);
    ASSERT_EQ(records(), 2);
    EXPECT_EQ(g_videoEventLog[0].delta, 1000);
    EXPECT_EQ(g_videoEventLog[1].delta, 0);
    EXPECT_EQ(g_videoLogTime, 1000);
}

TEST_F(VideoLog, ScreenWritesAtOneCycleStandFourCyclesApart) {
    // A MOVEM of 4 words reported at one cycle, then a palette write 2 cycles later.
    for (int i = 0; i < 4; ++i) video_log_word_write(0x100 + 2 * i, 0x1111 * i, nullptr, 500);
    shifter_write_palette_word(0xFF8240, 0, nullptr, 502);
    ASSERT_EQ(records(), 5);
    EXPECT_EQ(g_videoEventLog[0].delta, 500);
    // The four words land at 500, 504, 508 and 512. The palette record then gets a delta of -10,
    // which brings the log time back to 502, so the spreading does not delay later records.
    for (int i = 1; i < 4; ++i) EXPECT_EQ(g_videoEventLog[i].delta, MIN_SCREEN_WRITE_DELTA);
    EXPECT_EQ(g_videoEventLog[4].delta, 502 - 512);  // time ran 12 cycles ahead
    EXPECT_EQ(g_videoLogTime, 502);
}

TEST_F(VideoLog, ScreenByteAndWordRecords) {
    video_log_byte_write(0x1234, 0xAB, nullptr, 8);
    video_log_word_write(0x1236, 0xBEEF, nullptr, 16);
    // RAM is kept as 16-bit words in host order, so the byte of an even address sits at the odd
    // index beside it.
    EXPECT_EQ(g_ramHost[0x1234 ^ 1], 0xAB);
    EXPECT_EQ(ram_read_word(0x1236), 0xBEEF);
    // The written data fills the upper 16 bits of the code, the kind of record the lower 16.
    EXPECT_EQ(g_videoEventLog[0].code, 0xABu << 16 | VIDEO_EVENT_RAM_BYTE);
    EXPECT_EQ(g_videoEventLog[0].value, 0x1234);
    EXPECT_EQ(g_videoEventLog[1].code, 0xBEEFu << 16 | VIDEO_EVENT_RAM_WORD);
    EXPECT_EQ(g_videoEventLog[1].value, 0x1236);
}

TEST_F(VideoLog, WindowAtZeroReachesTheVectors) {
    video_log_byte_write(0x000005, 0x5A, nullptr, 4);
    EXPECT_EQ(ram_read_byte(5), 0x5A);
    EXPECT_EQ(records(), 1);
    // The 24-bit address is logged as a RAM offset.
    video_log_word_write(0xC00010, 0x1234, nullptr, 8);
    EXPECT_EQ(g_videoEventLog[1].value, 0x000010);
}

TEST_F(VideoLog, FullLogDropsRecordsAndKeepsTheEndSlot) {
    // The last 100 writes find no room. Each stores its own number at the same address, so the RAM
    // check below can tell that the final one arrived.
    for (int i = 0; i < VIDEO_LOG_ROOM + 100; ++i) video_log_word_write(0x100, i, nullptr, 4 * i);
    EXPECT_EQ(records(), VIDEO_LOG_ROOM);
    EXPECT_FALSE(video_append_event(1 << 30, VIDEO_EVENT_RESOLUTION, 1));
    video_close_log();
    EXPECT_EQ(g_videoEventLog[VIDEO_LOG_ROOM].delta, VIDEO_LOG_END);
    // RAM still gets every write.
    EXPECT_EQ(ram_read_word(0x100), uint16_t(VIDEO_LOG_ROOM + 99));
}

// The fetch windows follow the tricks the log holds: one that a full log
// drops changes none, so the picture, the counter and a snapshot's rebuild of
// the windows from the log all see the same frame.
TEST_F(VideoLog, ATrickAFullLogDropsChangesNoWindow) {
    g_displayActive = 1;
    shifter_write_resolution(0xFF8260, 2, nullptr, 10 * 512 + 8);
    // The resolution record already holds one slot, so the last of these writes is dropped and the
    // sync write after them meets a full log.
    for (int i = 0; i < VIDEO_LOG_ROOM; ++i) video_log_word_write(0x100, uint32_t(i), nullptr, 20 * 512);
    ASSERT_EQ(records(), VIDEO_LOG_ROOM);
    shifter_write_sync(0xFF820A, 0, nullptr, 200 * 512 + 388);
    EXPECT_EQ(g_lineWindows[10].start, LINE_WINDOW_START - 52);
    EXPECT_EQ(g_lineWindows[200].end, LINE_WINDOW_END) << "the right border the log had no room for";
    LineWindow live[VIDEO_FRAME_LINES];
    // The rebuild overwrites g_lineWindows in place, so the live windows are set aside for the
    // comparison.
    std::copy(std::begin(g_lineWindows), std::end(g_lineWindows), live);
    video_frame_capture();
    video_frame_loaded();
    for (int line = 0; line < VIDEO_FRAME_LINES; ++line) {
        EXPECT_EQ(g_lineWindows[line].start, live[line].start) << line;
        EXPECT_EQ(g_lineWindows[line].end, live[line].end) << line;
    }
}

TEST_F(VideoLog, CloseRepairsAWildWriteCursor) {
    g_videoLogWrite = nullptr;
    video_close_log();
    // A cursor outside the log is treated as a full log: the next append is refused instead of
    // writing through it.
    EXPECT_EQ(g_videoLogWrite, g_videoEventLog + VIDEO_LOG_ROOM);
    EXPECT_FALSE(video_append_event(0, VIDEO_EVENT_RESOLUTION, 0));
}

TEST_F(VideoLog, ResetRestoresEveryLineWindow) {
    g_displayActive = 1;
    shifter_write_resolution(0xFF8260, 2, nullptr, 100 * 512 + 8);
    shifter_write_sync(0xFF820A, 0, nullptr, 100 * 512 + 388);
    shifter_write_resolution(0xFF8260, 2, nullptr, 120 * 512 + 164);
    // Window edges are in cycles, two for each byte fetched: 52 earlier is 26 bytes more, 88 later
    // is 44 more, and 212 earlier is 106 fewer.
    EXPECT_EQ(g_lineWindows[100].start, LINE_WINDOW_START - 52);
    EXPECT_EQ(g_lineWindows[100].end, LINE_WINDOW_END + 88);
    EXPECT_EQ(g_lineWindows[120].end, LINE_WINDOW_END - 212);
    // Cleared, and the base changed, so that the values checked at the end can only come from the
    // reset.
    g_counterRestart = 0;
    g_frameVideoBase = 0x12340;
    video_reset_line_windows();
    for (const LineWindow& w : g_lineWindows) {
        EXPECT_EQ(w.start, LINE_WINDOW_START);
        EXPECT_EQ(w.end, LINE_WINDOW_END);
    }
    EXPECT_EQ(g_counterRestart, 1);
    EXPECT_EQ(g_screenCopyBase, 0x12340u);
}

}  // namespace
