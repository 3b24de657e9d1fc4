// The frame-time stopwatches: whole-millisecond spans, averages over groups of
// 50, the calibration and the frame-time line's format.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <initializer_list>
#include <ratio>
#include <vector>

#include "ui/profiler.h"

namespace {

// Feeds the stopwatches invented counter values, so that each checked result follows from exact
// span lengths instead of real time. A span becomes whole milliseconds by way of g_ticksPerMs,
// goes into the running sum and count, and the fiftieth one turns the sum into the average and
// empties both. That divisor is a global shared by all stopwatches, so the fixture sets it for
// each test and puts it back afterwards. The tests outside the fixture save and restore it
// themselves.
class UiProfiler : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = g_ticksPerMs;
        g_ticksPerMs = 1000;  // a counter of microseconds
    }
    void TearDown() override { g_ticksPerMs = saved_; }
    // One span of the given counter ticks.
    static void span(CProfileTimer& t, uint64_t ticks, uint64_t at = 123456789) {
        t.StartAt(at);
        t.StopAt(at + ticks);
    }
    uint64_t saved_ = 1;
};

TEST_F(UiProfiler, TheAverageChangesOnlyWhenAGroupOfFiftyIsComplete) {
    CProfileTimer t;
    // 49 spans of 13 ms and one of 12: 649 ms in all.
    for (int i = 0; i < 49; ++i) span(t, 13000);
    EXPECT_EQ(t.Average(), 0) << "no group complete yet";
    EXPECT_EQ(t.Count(), 49);
    EXPECT_EQ(t.Sum(), 637);
    span(t, 12000);
    EXPECT_EQ(t.Average(), 12) << "649 / 50, the fraction dropped";
    EXPECT_EQ(t.Count(), 0);
    EXPECT_EQ(t.Sum(), 0);
    for (int i = 0; i < 49; ++i) span(t, 40000);
    EXPECT_EQ(t.Average(), 12) << "the old average stands while the next group fills";
    span(t, 40000);
    EXPECT_EQ(t.Average(), 40);
}

TEST_F(UiProfiler, EachSpanDropsItsFractionOfAMillisecondBeforeSumming) {
    struct Case {
        uint64_t ticks;
        // The values sit on both sides of a whole millisecond: at 1000 ticks per ms, 999 gives 0,
        // 1000 gives 1 and 25999 gives 25.
        int32_t sum;
    } cases[] = {{0, 0}, {999, 0}, {1000, 1}, {1900, 1}, {2000, 2}, {25999, 25}};
    for (const Case& c : cases) {
        CProfileTimer t;
        span(t, c.ticks);
        EXPECT_EQ(t.Sum(), c.sum) << c.ticks;
    }
    // Fifty spans of 1.9 ms average 1, not 1.9 rounded.
    CProfileTimer t;
    for (int i = 0; i < 50; ++i) span(t, 1900);
    EXPECT_EQ(t.Average(), 1);
}

TEST_F(UiProfiler, OddCountersNeitherDivideByZeroNorOverflow) {
    CProfileTimer t;
    g_ticksPerMs = 0;  // a calibration that found no ticks
    span(t, 7);
    // With a divisor of zero the ticks count as milliseconds one for one, so 7 ticks add 7.
    EXPECT_EQ(t.Sum(), 7);
    g_ticksPerMs = 1000;
    CProfileTimer backwards;
    // The average changes only with a full group, so it takes all fifty spans to bring the
    // backwards difference into it. The unsigned subtraction 1000 - 5000 would wrap to a huge
    // number, and the result must still not come out negative.
    for (int i = 0; i < 50; ++i) {
        backwards.StartAt(5000);
        backwards.StopAt(1000);  // a counter that went backwards
    }
    EXPECT_GE(backwards.Average(), 0);
    CProfileTimer wide;
    // The start lies just below 2^32, so the stop crosses that limit. 2^40 ticks are 1099511627
    // ms, which still fits a signed 32-bit sum.
    span(wide, uint64_t(1) << 40, uint64_t(0xFFFFFFFFu) - 5);  // past any 32-bit counter
    EXPECT_GT(wide.Sum(), 0);
}

TEST_F(UiProfiler, ASpanRunsFromAStartToTheNextStopOnly) {
    CProfileTimer t;
    t.StopAt(5000000);  // never started
    EXPECT_EQ(t.Count(), 0);
    t.StartAt(1000);
    t.StopAt(4000);
    t.StopAt(900000);  // a second stop without a new start
    EXPECT_EQ(t.Count(), 1);
    EXPECT_EQ(t.Sum(), 3);
    t.StartAt(1000);
    t.Abandon();
    t.StopAt(900000);
    EXPECT_EQ(t.Count(), 1) << "an abandoned span is not counted";
}

TEST(UiProfilerClock, CalibrationTakesTheClocksKnownPeriod) {
    const uint64_t saved = g_ticksPerMs;
    prof_calibrate();
    using Period = std::chrono::steady_clock::period;
    // Multiplying out avoids a rounded division: a nanosecond clock has the period 1/1000000000,
    // so g_ticksPerMs must be 1000000.
    EXPECT_EQ(g_ticksPerMs * 1000 * uint64_t(Period::num), uint64_t(Period::den));
    EXPECT_GE(g_ticksPerMs, 1u);
    const uint64_t a = prof_read_tsc();
    const uint64_t b = prof_read_tsc();
    EXPECT_GE(b, a) << "the counter never goes backwards";
    // Real spans of a fast section count as 0 ms.
    CProfileTimer t;
    t.Start();
    t.Stop();
    EXPECT_EQ(t.Count(), 1);
    EXPECT_LE(t.Sum(), 1000);
    g_ticksPerMs = saved;
}

TEST(UiProfilerLine, FrameTimeLineFormat) {
    struct Case {
        // C is what remains of the total after graphics and sound: 20 - 3 - 4 gives 13.
        int32_t t, g, s;
        const char* line;
    } cases[] = {
        {0, 0, 0, "T:00 C:00 G:00 S:00"},
        {12, 5, 9, "T:12 C:-2 G:05 S:09"},  // C is not clamped
        {20, 3, 4, "T:20 C:13 G:03 S:04"},
        {3, 7, 0, "T:03 C:-4 G:07 S:00"},
        {123, 4, 5, "T:123 C:114 G:04 S:05"},
        {5, 20, 30, "T:05 C:-45 G:20 S:30"},
    };
    for (const Case& c : cases) {
        char line[64];
        prof_format_line(line, sizeof line, c.t, c.g, c.s);
        EXPECT_STREQ(line, c.line);
    }
    char small[8];
    // The filler makes a missing terminator show: seven characters and the closing zero use up all
    // eight bytes.
    std::memset(small, 'x', sizeof small);
    prof_format_line(small, sizeof small, 12, 5, 9);
    EXPECT_STREQ(small, "T:12 C:") << "cut to the room given";
}

TEST(UiProfilerLine, TheLineShowsTheThreeStopwatchesAverages) {
    const uint64_t saved = g_ticksPerMs;
    // One tick per millisecond lets the spans below be written directly in milliseconds.
    g_ticksPerMs = 1;
    // These stopwatches are globals, and spans left from elsewhere would make the group of fifty
    // end early with a mixed average.
    for (CProfileTimer* t : {&g_profTotal, &g_profGraphics, &g_profSound}) t->Clear();
    for (int i = 0; i < 50; ++i) {
        g_profTotal.StartAt(0);
        g_profTotal.StopAt(12);
        g_profGraphics.StartAt(0);
        g_profGraphics.StopAt(5);
        g_profSound.StartAt(0);
        g_profSound.StopAt(9);
    }
    char line[64];
    prof_frame_line(line, sizeof line);
    EXPECT_STREQ(line, "T:12 C:-2 G:05 S:09");
    for (CProfileTimer* t : {&g_profTotal, &g_profGraphics, &g_profSound}) t->Clear();
    g_ticksPerMs = saved;
}

}  // namespace
