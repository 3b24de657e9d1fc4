// MFP timers: delay-mode arithmetic at 8021247 CPU cycles per second against
// the 2457600 Hz MFP clock, live counts, restarts and phase keeping, event
// counting, and the cells a snapshot may bring.
#include <gtest/gtest.h>

#include <string>

#include "cpu68k/cpu.h"
#include "mfp/mfp.h"

namespace {

constexpr uint32_t MFP = 0xFFFA00;

class MfpTimers : public ::testing::Test {
protected:
    void SetUp() override {
        mfp_init();
        g_budgetShadow = -1;
        g_cyclesRequested = 0;
        g_mfpRegs[MFP_IERA] = 0xFF;
        g_mfpRegs[MFP_IERB] = 0xFF;
    }
    static void write(int reg, uint8_t v, int32_t now) {
        using W = void (*)(uint32_t, uint32_t, const MemRegion*, int32_t);
        W w = nullptr;
        switch (reg) {
            case MFP_TACR: w = mfp_write_tacr; break;
            case MFP_TBCR: w = mfp_write_tbcr; break;
            case MFP_TCDCR: w = mfp_write_tcdcr; break;
            case MFP_TADR: w = mfp_write_tadr; break;
            case MFP_TBDR: w = mfp_write_tbdr; break;
            case MFP_TCDR: w = mfp_write_tcdr; break;
            case MFP_TDDR: w = mfp_write_tddr; break;
            case MFP_IERA: w = mfp_write_iera; break;
            case MFP_IERB: w = mfp_write_ierb; break;
            default: FAIL() << "no writer for register " << reg; return;
        }
        w(MFP + reg, v, nullptr, now);
    }
    static uint32_t read_a(int32_t now) { return mfp_read_timer_a_data(MFP + MFP_TADR, nullptr, now); }
    static uint32_t read_b(int32_t now) { return mfp_read_timer_b_data(MFP + MFP_TBDR, nullptr, now); }
    static uint32_t read_c(int32_t now) { return mfp_read_timer_c_data(MFP + MFP_TCDR, nullptr, now); }
    static uint32_t read_d(int32_t now) { return mfp_read_timer_d_data(MFP + MFP_TDDR, nullptr, now); }
};

TEST(MfpClock, CountTimesOfTimersCAndDAreTheTruncatedPrescaleTimes) {
    for (int s = 0; s < 8; ++s)
        EXPECT_EQ(uint64_t(g_mfpTickCycles[s]), g_mfpPrescale[s] * 8021247ull / 2457600ull) << "selector " << s;
}

TEST_F(MfpTimers, DelayModePeriodsOfTimersAAndB) {
    struct Case {
        uint8_t control, data;
        int32_t tick, period;
        uint32_t firstRead;
    };
    // The period is computed from the whole product: 256 x 4 counts give 3342,
    // not 256 x 13 = 3328.
    const Case cases[] = {
        {0x01, 0, 13, 3342, 1},    {0x01, 100, 13, 1305, 100}, {0x07, 1, 652, 652, 1},
        {0x07, 0, 652, 167109, 0}, {0x20, 10, 3, 32, 10},       {0x05, 50, 208, 10444, 50},
    };
    for (const Case& c : cases) {
        SetUp();
        write(MFP_TADR, c.data, 0);
        write(MFP_TACR, c.control, 1000);
        EXPECT_EQ(g_timerATickCycles, c.tick) << int(c.control) << "/" << int(c.data);
        EXPECT_EQ(g_timerAPeriod, c.period) << int(c.control) << "/" << int(c.data);
        EXPECT_EQ(g_timerANext, 1000 + c.period);
        EXPECT_EQ(read_a(1000), 0xFF00u | c.firstRead);

        write(MFP_TBDR, c.data, 0);
        write(MFP_TBCR, c.control, 2000);
        EXPECT_EQ(g_timerBTickCycles, c.tick);
        EXPECT_EQ(g_timerBPeriod, c.period);
        EXPECT_EQ(g_timerBNext, 2000 + c.period);
        EXPECT_EQ(read_b(2000) & 0xFF, c.firstRead);
    }
}

TEST_F(MfpTimers, LiveCountRunsDownAtTheAccessCycle) {
    write(MFP_TADR, 100, 0);
    write(MFP_TACR, 0x01, 0);  // 13 cycles per count, 1305 per period
    EXPECT_EQ(read_a(0) & 0xFF, 100u);
    EXPECT_EQ(read_a(13 * 10) & 0xFF, 90u);
    EXPECT_EQ(read_a(1304) & 0xFF, 0u);
    EXPECT_EQ(read_a(13 * 10 + 6) & 0xFF, 89u);
}

// The scheduler reloads a timer between slices, so a read inside a slice can
// come at or after an expiry it has not handled yet: the counter has reloaded
// there, and the read gives the new period's count, never a wrapped one.
TEST_F(MfpTimers, ReadsAtAndPastAnUnhandledExpiryGiveTheNewPeriodsCount) {
    struct Case {
        const char* name;
        int timer;  // 0-3: A-D
        uint8_t control, data;
        int32_t sinceExpiry;  // cycles past the expiry the read comes
        uint32_t count;
    };
    const Case cases[] = {
        {"A at the expiry", 0, 0x01, 3, 0, 3},  // 13 cycles a count, 39 a period
        {"A 5 cycles past", 0, 0x01, 3, 5, 2},
        {"A 13 cycles past", 0, 0x01, 3, 13, 2},
        {"A a whole period past", 0, 0x01, 3, 39, 3},
        {"A just before the expiry", 0, 0x01, 3, -1, 0},
        {"B 1 cycle past", 1, 0x07, 1, 1, 0},  // 652 cycles a count and a period
        {"B at the expiry", 1, 0x07, 1, 0, 1},
        {"C 1 cycle past", 2, 0x50, 19, 1, 18},  // 208 cycles a count
        {"D 1 cycle past", 3, 0x05, 10, 1, 9},
        {"D 208 cycles past", 3, 0x05, 10, 208, 9},
        {"D 209 cycles past", 3, 0x05, 10, 209, 8},
    };
    static constexpr int CONTROL[4] = {MFP_TACR, MFP_TBCR, MFP_TCDCR, MFP_TCDCR};
    static constexpr int DATA[4] = {MFP_TADR, MFP_TBDR, MFP_TCDR, MFP_TDDR};
    const int32_t* next[4] = {&g_timerANext, &g_timerBNext, &g_timerCNext, &g_timerDNext};
    uint32_t (*const read[4])(int32_t) = {read_a, read_b, read_c, read_d};
    for (const Case& c : cases) {
        SetUp();
        write(DATA[c.timer], c.data, 0);
        write(CONTROL[c.timer], c.control, 100);
        const int32_t expiry = *next[c.timer];
        EXPECT_EQ(read[c.timer](expiry + c.sinceExpiry), 0xFF00u | c.count) << c.name;
        EXPECT_EQ(*next[c.timer], expiry) << c.name << ": the read moves no expiry";
    }
}

TEST_F(MfpTimers, TimersCAndDUseTheRoundedCountTime) {
    write(MFP_TCDR, 192, 0);
    write(MFP_TCDCR, 0x50, 500);
    EXPECT_EQ(g_timerCTickCycles, 208);
    EXPECT_EQ(g_timerCPeriod, 39936);  // 208 x 192; timer A's arithmetic would give 40106
    EXPECT_EQ(g_timerCNext, 500 + 39936);
    EXPECT_EQ(read_c(500) & 0xFF, 192u);

    // Changing only timer D's half restarts timer D alone.
    write(MFP_TDDR, 10, 0);
    write(MFP_TCDCR, 0x51, 7000);
    EXPECT_EQ(g_timerCNext, 500 + 39936);
    EXPECT_EQ(g_timerDPeriod, 130);
    EXPECT_EQ(g_timerDNext, 7130);
}

TEST_F(MfpTimers, RewritingControlValues) {
    write(MFP_TADR, 100, 0);
    write(MFP_TACR, 0x01, 0);
    g_cyclesRequested = 50;
    write(MFP_TACR, 0x01, 700);  // same non-zero value: phase and slice kept
    EXPECT_EQ(g_timerANext, 1305);
    EXPECT_EQ(g_cyclesRequested, 50);

    write(MFP_TBDR, 100, 0);
    write(MFP_TBCR, 0x01, 0);
    write(MFP_TBCR, 0x01, 700);  // timer B restarts from the write
    EXPECT_EQ(g_timerBNext, 700 + 1305);

    write(MFP_TADR, 100, 900);  // a data write restarts timer A, also with the same data
    EXPECT_EQ(g_timerANext, 900 + 1305);
}

TEST_F(MfpTimers, TimerBDataWriteWaitsForTheNextRestart) {
    write(MFP_TBDR, 100, 0);
    write(MFP_TBCR, 0x01, 0);
    write(MFP_TBDR, 10, 300);
    EXPECT_EQ(g_timerBPeriod, 1305);
    EXPECT_EQ(g_timerBNext, 1305);
    EXPECT_EQ(g_mfpRegs[MFP_TBDR], 10);
}

TEST_F(MfpTimers, DataWriteOfTimerCKeepsThePhaseOfItsCount) {
    write(MFP_TCDR, 192, 0);
    write(MFP_TCDCR, 0x60, 0);  // 326 cycles per count
    g_timerCTickCycles = 208;   // the figures of the worked case: next - now 1000, 208 per count
    const int32_t now = 20000;
    g_timerCNext = now + 1000;
    g_cyclesRequested = 50;
    write(MFP_TCDR, 5, now);
    // r = 1000 mod 208 = 168; the restart counts from now - 168 with the
    // selector's own count time.
    EXPECT_EQ(g_timerCNext, now - 168 + 326 * 5);
    EXPECT_EQ(g_timerCPeriod, 326 * 5);
    EXPECT_EQ(g_cyclesRequested, 50);  // the slice goes on
}

TEST_F(MfpTimers, EnableBitsStartAndStopTimers) {
    g_mfpRegs[MFP_IERA] = 0x00;
    write(MFP_TADR, 100, 0);
    write(MFP_TACR, 0x01, 0);
    EXPECT_EQ(g_timerAPeriod, 0);
    EXPECT_EQ(g_timerATickCycles, 1);
    EXPECT_EQ(read_a(0) & 0xFF, 100u);  // not running: the image byte
    write(MFP_IERA, 0x20, 400);
    EXPECT_EQ(g_timerANext, 400 + 1305);
    write(MFP_IERA, 0x00, 500);
    EXPECT_EQ(g_timerAPeriod, 0);
    EXPECT_EQ(g_timerANext, 0);

    g_mfpRegs[MFP_IERB] = 0x00;
    write(MFP_TDDR, 4, 0);
    write(MFP_TCDCR, 0x05, 0);
    EXPECT_EQ(g_timerDPeriod, 0);
    write(MFP_IERB, 0x10, 900);
    EXPECT_EQ(g_timerDNext, 900 + 208 * 4);
    // Timer D is recognised by IERB bit 4 whatever IERA holds.
    EXPECT_EQ(read_d(900 + 208) & 0xFF, 3u);
}

TEST_F(MfpTimers, ModesThatDoNotCountInDelay) {
    // Timer A has no event or pulse mode; TACR bit 3 or 4 stops it.
    for (uint8_t control : {uint8_t(0x08), uint8_t(0x11), uint8_t(0x19)}) {
        SetUp();
        write(MFP_TADR, 7, 0);
        write(MFP_TACR, control, 0);
        EXPECT_EQ(g_timerAPeriod, 0) << int(control);
    }
    // TBCR 8 counts display lines from TBDR; the read gives the counter.
    write(MFP_TBDR, 7, 0);
    write(MFP_TBCR, 0x01, 0);
    write(MFP_TBCR, 0x08, 100);
    EXPECT_EQ(g_timerBEventCount, 7);
    EXPECT_EQ(g_timerBNext, 0);
    g_timerBEventCount = 3;
    EXPECT_EQ(read_b(5000), 0xFF03u);
    // The pulse-width values (9-15) count lines as 8 does: from TBDR, so the
    // first interrupt comes after TBDR lines, not 256.
    for (uint8_t control = 0x09; control <= 0x0F; ++control) {
        write(MFP_TBCR, 0x01, 0);
        write(MFP_TBDR, uint8_t(control + 1), 0);
        g_timerBEventCount = 0;
        write(MFP_TBCR, control, 100);
        EXPECT_EQ(g_timerBEventCount, control + 1) << int(control);
        EXPECT_EQ(g_timerBNext, 0) << int(control);
        EXPECT_TRUE(mfp_timer_b_counts_events()) << int(control);
        EXPECT_FALSE(mfp_timer_b_delay_runs()) << int(control);
    }
    // Timer C held by TCDCR bit 7 reads its image byte.
    write(MFP_TCDR, 42, 0);
    write(MFP_TCDCR, 0xD0, 0);
    EXPECT_EQ(read_c(1000) & 0xFF, 42u);
}

TEST_F(MfpTimers, RestoredCellsWithoutCountTimeDoNotDivideByZero) {
    write(MFP_TADR, 77, 0);
    write(MFP_TACR, 0x01, 0);
    write(MFP_TCDR, 55, 0);
    write(MFP_TCDCR, 0x10, 0);
    g_timerATickCycles = 0;
    g_timerCTickCycles = 0;
    EXPECT_EQ(read_a(10) & 0xFF, 77u);
    EXPECT_EQ(read_c(10) & 0xFF, 55u);
    write(MFP_TCDR, 56, 10);  // phase keeping with no count time
    EXPECT_GT(g_timerCTickCycles, 0);
}

TEST_F(MfpTimers, CellValidationForSnapshots) {
    write(MFP_TADR, 100, 0);
    write(MFP_TACR, 0x01, 0);
    MfpTimerCells cells;
    mfp_get_timer_cells(cells);
    const char* reason = nullptr;
    EXPECT_TRUE(mfp_timer_cells_valid(g_mfpRegs, cells, &reason));

    MfpTimerCells bad = cells;
    bad.period[0] = 0;
    EXPECT_FALSE(mfp_timer_cells_valid(g_mfpRegs, bad, &reason));
    ASSERT_NE(reason, nullptr);
    EXPECT_NE(std::string(reason).find("timer A"), std::string::npos);

    bad = cells;
    bad.tickCycles[0] = 0;
    EXPECT_FALSE(mfp_timer_cells_valid(g_mfpRegs, bad, nullptr));
    bad = cells;
    bad.next[0] = -2000000000;
    EXPECT_FALSE(mfp_timer_cells_valid(g_mfpRegs, bad, nullptr));

    // A stopped timer may hold anything.
    bad = cells;
    bad.period[2] = 0;
    bad.tickCycles[2] = 0;
    EXPECT_TRUE(mfp_timer_cells_valid(g_mfpRegs, bad, nullptr));

    mfp_set_timer_cells(bad);
    EXPECT_EQ(g_timerCTickCycles, 0);
    EXPECT_EQ(g_timerANext, cells.next[0]);
}

}  // namespace
