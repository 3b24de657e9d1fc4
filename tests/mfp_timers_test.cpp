// MFP timers: delay-mode arithmetic at 8021247 CPU cycles per second against
// the 2457600 Hz MFP clock, live counts, restarts and phase keeping, event
// counting, and the cells a snapshot may bring.
#include <gtest/gtest.h>

#include <string>

#include "cpu68k/cpu.h"
#include "mfp/mfp.h"

namespace {

constexpr uint32_t MFP = 0xFFFA00;

// The four timers as one table: their control and data registers, cells and
// data read, and where the selector sits in the control register.
struct TimerRegs {
    const char* name;
    int control, data;
    int32_t *next, *tick, *period;
    uint32_t (*read)(uint32_t, const MemRegion*, int32_t);
    int shift;
    bool cd;  // timers C and D: TCDCR, no prescale-1 mode, data writes keep the phase
};
const TimerRegs TIMERS[4] = {
    {"A", MFP_TACR, MFP_TADR, &g_timerANext, &g_timerATickCycles, &g_timerAPeriod, mfp_read_timer_a_data, 0, false},
    {"B", MFP_TBCR, MFP_TBDR, &g_timerBNext, &g_timerBTickCycles, &g_timerBPeriod, mfp_read_timer_b_data, 0, false},
    {"C", MFP_TCDCR, MFP_TCDR, &g_timerCNext, &g_timerCTickCycles, &g_timerCPeriod, mfp_read_timer_c_data, 4, true},
    {"D", MFP_TCDCR, MFP_TDDR, &g_timerDNext, &g_timerDTickCycles, &g_timerDPeriod, mfp_read_timer_d_data, 0, true},
};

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
    static uint32_t read(const TimerRegs& t, int32_t now) { return t.read(MFP + uint32_t(t.data), nullptr, now); }
    // Starts one timer in delay mode at `now`: its data, then its control
    // register. Selector 0 runs timers A and B only (control 0x20, prescale 1).
    static void start_timer(const TimerRegs& t, uint8_t selector, uint8_t data, int32_t now) {
        write(t.data, data, 0);
        write(t.control, selector ? uint8_t(selector << t.shift) : uint8_t(0x20), now);
    }
};

// All four timers count on the one MFP clock: the period is the whole product
// of counts and prescale, truncated once, not the rounded count time times
// the data (256 counts of 4 give 3342 cycles, not 256 x 13 = 3328).
TEST_F(MfpTimers, DelayModePeriodsOfAllFourTimers) {
    struct Case {
        uint8_t selector, data;
        int32_t tick, period;
        uint32_t firstRead;
    };
    const Case cases[] = {
        {1, 0, 13, 3342, 0},     {1, 100, 13, 1305, 100}, {7, 1, 652, 652, 1},     {7, 0, 652, 167109, 0},
        {0, 10, 3, 32, 10},      {5, 50, 208, 10444, 50}, {2, 200, 32, 6527, 200}, {5, 192, 208, 40106, 192},
        {3, 255, 52, 13316, 255}, {6, 3, 326, 979, 3},    {4, 2, 163, 326, 2},
    };
    for (const TimerRegs& t : TIMERS) {
        for (const Case& c : cases) {
            if (c.selector == 0 && t.cd) continue;
            SetUp();
            start_timer(t, c.selector, c.data, 1000);
            const std::string what = std::string(t.name) + " " + std::to_string(c.selector) + "/" +
                                     std::to_string(c.data);
            EXPECT_EQ(*t.tick, c.tick) << what;
            EXPECT_EQ(*t.period, c.period) << what;
            EXPECT_EQ(*t.next, 1000 + c.period) << what;
            EXPECT_EQ(read(t, 1000), 0xFF00u | c.firstRead) << what;
        }
    }
}

// A delay timer's data register reads its main counter: data, data - 1, ...,
// 1 across a period (data 0: 256 counts, the first read as 0), counted on the
// MFP clock from the expiry. The scheduler reloads a timer between slices, so
// a read inside a slice can come at or past an expiry it has not handled yet:
// the counter has reloaded there, and the read gives the new period's count.
TEST_F(MfpTimers, DataReadsGiveTheMainCounter) {
    struct Case {
        const char* name;
        uint8_t selector, data;
        int32_t since;  // cycles after the start
        uint32_t count;
    };
    const Case cases[] = {
        {"/4 3 at the start", 1, 3, 0, 3},
        {"/4 3 mid-period", 1, 3, 19, 2},
        {"/4 3 just before the expiry", 1, 3, 38, 1},
        {"/4 3 at the expiry", 1, 3, 39, 3},
        {"/4 3 a cycle past it", 1, 3, 40, 3},
        {"/4 3 a count past it", 1, 3, 53, 2},
        {"/4 3 a whole period past it", 1, 3, 78, 3},
        {"/10 200 at the start", 2, 200, 0, 200},
        {"/10 200 a cycle in", 2, 200, 1, 200},
        {"/10 200 mid-period", 2, 200, 3263, 101},
        {"/10 200 just before the expiry", 2, 200, 6526, 1},
        {"/10 200 at the expiry", 2, 200, 6527, 200},
        {"/10 200 a count past it", 2, 200, 6560, 199},
        {"/10 1 at the start", 2, 1, 0, 1},
        {"/10 1 mid-period", 2, 1, 16, 1},
        {"/10 1 just before the expiry", 2, 1, 31, 1},
        {"/10 1 a cycle past it", 2, 1, 33, 1},
        {"/4 0 at the start", 1, 0, 0, 0},
        {"/4 0 a cycle in", 1, 0, 1, 0},
        {"/4 0 mid-period", 1, 0, 1671, 128},
        {"/4 0 just before the expiry", 1, 0, 3341, 1},
        {"/4 0 at the expiry", 1, 0, 3342, 0},
        {"/4 0 a count past it", 1, 0, 3356, 255},
        {"/64 255 mid-period", 5, 255, 26633, 128},
        {"/64 255 just before the expiry", 5, 255, 53265, 1},
        {"/64 255 a count past it", 5, 255, 53475, 254},
        {"/200 1 a cycle past the expiry", 7, 1, 653, 1},
        {"/200 1 a period past it", 7, 1, 1305, 1},
    };
    for (const TimerRegs& t : TIMERS) {
        for (const Case& c : cases) {
            SetUp();
            start_timer(t, c.selector, c.data, 1000);
            const int32_t expiry = *t.next;
            EXPECT_EQ(read(t, 1000 + c.since), 0xFF00u | c.count)
                << t.name << " " << c.name;
            EXPECT_EQ(*t.next, expiry) << t.name << " " << c.name << ": the read moves no expiry";
        }
    }
}

// Every cycle of two periods, every selector: the count starts at the data,
// steps down by one to 1 and reloads, never above the data and never 0 for
// data 1-255.
TEST_F(MfpTimers, DataReadsStayWithinTheCountAtEveryCycle) {
    for (uint8_t selector = 0; selector < 8; ++selector) {
        for (const uint8_t data : {uint8_t(1), uint8_t(2), uint8_t(7), uint8_t(200), uint8_t(0)}) {
            SetUp();
            start_timer(TIMERS[0], selector, data, 0);
            const uint32_t counts = data ? data : 256;
            uint32_t previous = counts;
            int faults = 0;
            for (int32_t now = 0; now < 2 * g_timerAPeriod + 20 && faults < 3; ++now) {
                const uint32_t v = read_a(now) & 0xFF;
                const uint32_t count = v ? v : 256;
                const bool reloaded = previous == 1 && count == counts;
                if (count > counts || (count != previous && count != previous - 1 && !reloaded)) {
                    ADD_FAILURE() << "selector " << int(selector) << " data " << int(data) << " at " << now
                                  << ": " << count << " after " << previous;
                    ++faults;
                }
                previous = count;
            }
        }
    }
}

// A control write that leaves a timer's mode as it is (bits 5-7 aside) keeps
// its count: a delay timer its phase, the event counter its count, and the
// slice goes on. A timer that stops ends the slice.
TEST_F(MfpTimers, AControlWriteThatKeepsTheModeKeepsTheCount) {
    struct Case {
        const char* name;
        int control;
        uint8_t first, second;
        bool restarts;
    };
    const Case cases[] = {
        {"TACR again", MFP_TACR, 0x01, 0x01, false},
        {"TACR with bits 5-7", MFP_TACR, 0x01, 0xE1, false},
        {"TACR stopped by bit 4", MFP_TACR, 0x01, 0x11, true},
        {"TBCR again", MFP_TBCR, 0x01, 0x01, false},
        {"TBCR with bits 5-7", MFP_TBCR, 0x01, 0x41, false},
        {"TBCR event counting again", MFP_TBCR, 0x08, 0x08, false},
        {"TBCR event counting, prescale bits", MFP_TBCR, 0x08, 0x09, false},
        {"TBCR stopped by bit 4", MFP_TBCR, 0x01, 0x11, true},
    };
    for (const Case& c : cases) {
        SetUp();
        const bool a = c.control == MFP_TACR;
        const int data = a ? MFP_TADR : MFP_TBDR;
        int32_t& next = a ? g_timerANext : g_timerBNext;
        write(data, 100, 0);
        write(c.control, c.first, 0);  // /4: 1305 cycles a period
        g_timerBEventCount = 3;        // three lines counted down
        write(data, 5, 600);
        g_cyclesRequested = 50;
        write(c.control, c.second, 700);
        EXPECT_EQ(g_mfpRegs[c.control], c.second) << c.name;
        EXPECT_EQ(g_cyclesRequested == 50, !c.restarts) << c.name << ": the slice";
        if (!a && (c.second & 0x18) == 0x08) {
            EXPECT_EQ(g_timerBEventCount, 3) << c.name;
        } else if (!(c.second & 0x10)) {
            // Timer A's data write restarted it with 5 at cycle 600.
            EXPECT_EQ(next, a ? 600 + 65 : 1305) << c.name;
        } else {
            EXPECT_EQ(next, 0) << c.name << ": stopped";
        }
    }

    // A data write restarts timer A, also with the same data.
    SetUp();
    write(MFP_TADR, 100, 0);
    write(MFP_TACR, 0x01, 0);
    write(MFP_TADR, 100, 900);
    EXPECT_EQ(g_timerANext, 900 + 1305);

    // TCDCR restarts only the timer whose half changed: timer C keeps its phase.
    write(MFP_TCDR, 192, 0);
    write(MFP_TCDCR, 0x50, 500);
    write(MFP_TDDR, 10, 0);
    write(MFP_TCDCR, 0x51, 7000);
    EXPECT_EQ(g_timerCNext, 500 + 40106);
    EXPECT_EQ(g_timerDNext, 7000 + 130);
    write(MFP_TCDCR, 0x51, 7100);
    EXPECT_EQ(g_timerDNext, 7000 + 130);
}

// A control write never loads the main counter: a running timer put into
// another mode, or given another prescale, goes on from the count it holds,
// also one above its data, and reloads from its data register at the end of
// that count. Event counting hands its count of lines to delay mode and back.
TEST_F(MfpTimers, AModeChangeGoesOnFromTheCount) {
    struct Case {
        const char* name;
        const TimerRegs& timer;
        uint8_t first, data;
        int eventCount;  // >= 0: timer B has counted its lines down to this
        uint8_t second;
        uint32_t held;         // the count at the change
        int32_t untilExpiry;   // cycles from the change to the first expiry (0: counts lines)
        int32_t tick, period;  // of the new mode
    };
    const TimerRegs &A = TIMERS[0], &B = TIMERS[1], &C = TIMERS[2], &D = TIMERS[3];
    const Case cases[] = {
        // 37 counts of 200 ticks: 24152 cycles; 100 of them make 65277.
        {"B from event counting to delay /200", B, 0x08, 100, 37, 0x07, 37, 24152, 652, 65277},
        {"B from event counting to delay, a count above its data", B, 0x08, 10, 200, 0x07, 200, 130554, 652, 6527},
        {"B from event counting, 256 lines", B, 0x08, 0, 0, 0x01, 256, 3342, 13, 3342},
        // Half of a 100-count period at /4: 50 counts left.
        {"B from delay /4 to event counting", B, 0x01, 100, -1, 0x08, 50, 0, 13, 1305},
        {"B from delay /4 to delay /10", B, 0x01, 100, -1, 0x02, 50, 1631, 32, 3263},
        {"A from /4 to /10", A, 0x01, 100, -1, 0x02, 50, 1631, 32, 3263},
        {"A from /4 to /200", A, 0x01, 100, -1, 0x07, 50, 32638, 652, 65277},
        {"C from /4 to /10", C, 0x10, 100, -1, 0x20, 50, 1631, 32, 3263},
        {"D from /4 to /10", D, 0x01, 100, -1, 0x02, 50, 1631, 32, 3263},
    };
    constexpr int32_t CHANGE = 653;
    for (const Case& c : cases) {
        SetUp();
        const TimerRegs& t = c.timer;
        write(t.data, c.data, 0);
        write(t.control, c.first, 0);
        if (c.eventCount >= 0) g_timerBEventCount = uint8_t(c.eventCount);
        ASSERT_EQ(read(t, CHANGE) & 0xFF, c.held & 0xFF) << c.name;
        g_cyclesRequested = 50;
        write(t.control, c.second, CHANGE);
        EXPECT_EQ(g_cyclesRequested, 0) << c.name << ": the scheduler must see the new expiry";
        EXPECT_EQ(read(t, CHANGE) & 0xFF, c.held & 0xFF) << c.name << ": the count goes on";
        if (c.untilExpiry == 0) {
            EXPECT_TRUE(mfp_timer_b_counts_events()) << c.name;
            EXPECT_EQ(g_timerBEventCount, c.held & 0xFF) << c.name;
            continue;
        }
        EXPECT_EQ(*t.next, CHANGE + c.untilExpiry) << c.name;
        EXPECT_EQ(*t.tick, c.tick) << c.name;
        EXPECT_EQ(*t.period, c.period) << c.name;
        EXPECT_EQ(read(t, CHANGE + c.untilExpiry - 1) & 0xFF, 1u) << c.name << ": the last count";
        EXPECT_EQ(read(t, CHANGE + c.untilExpiry) & 0xFF, c.data) << c.name << ": reloaded from the data";
    }

    // A stopped timer holds no count: started again it counts its data.
    SetUp();
    write(MFP_TBDR, 100, 0);
    write(MFP_TBCR, 0x08, 0);
    g_timerBEventCount = 37;
    write(MFP_TBCR, 0x00, 500);
    write(MFP_TBCR, 0x07, CHANGE);
    EXPECT_EQ(g_timerBNext, CHANGE + 65277);
    EXPECT_EQ(read_b(CHANGE) & 0xFF, 100u);
}

TEST_F(MfpTimers, TimerBDataWriteWaitsForTheNextRestart) {
    write(MFP_TBDR, 100, 0);
    write(MFP_TBCR, 0x01, 0);
    write(MFP_TBDR, 10, 300);
    EXPECT_EQ(g_timerBPeriod, 1305);
    EXPECT_EQ(g_timerBNext, 1305);
    EXPECT_EQ(g_mfpRegs[MFP_TBDR], 10);
}

// Timer C takes new data at once, keeping the phase of its count: the count
// in progress becomes the first of the new data's and ends where it would
// have ended. The slice goes on while the expiry does not come nearer.
TEST_F(MfpTimers, DataWriteOfTimerCKeepsThePhaseOfItsCount) {
    write(MFP_TCDR, 192, 0);
    write(MFP_TCDCR, 0x60, 0);  // /100: 326.385 cycles a count, 62665 a period
    const int32_t now = 20000;  // 42665 cycles left: count 131, 235 cycles of it left
    ASSERT_EQ(read_c(now) & 0xFF, 131u);
    ASSERT_EQ(read_c(now + 235) & 0xFF, 130u);
    g_cyclesRequested = 50;
    write(MFP_TCDR, 5, now);
    // From the start of a period of 131 counts that ends at the old expiry.
    EXPECT_EQ(g_timerCNext, 62665 - 42756 + 1631);
    EXPECT_EQ(g_timerCPeriod, 1631);
    EXPECT_EQ(read_c(now) & 0xFF, 5u);
    EXPECT_EQ(read_c(now + 234) & 0xFF, 5u);
    EXPECT_EQ(read_c(now + 235) & 0xFF, 4u);
    EXPECT_EQ(g_cyclesRequested, 0) << "the expiry came nearer: the scheduler must see it";
    g_cyclesRequested = 50;
    write(MFP_TCDR, 192, now + 100);
    EXPECT_EQ(g_timerCNext, 62665 - 42756 + 62665);
    EXPECT_EQ(g_cyclesRequested, 50) << "the expiry went further off: the slice goes on";
    // Data 1 puts the expiry at the end of the count in progress.
    write(MFP_TCDR, 1, now + 150);
    EXPECT_EQ(g_timerCNext, now + 235);
    EXPECT_EQ(g_cyclesRequested, 0);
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
    EXPECT_EQ(g_timerDNext, 900 + 835);  // 4 counts of 208.9 cycles
    // Timer D is recognised by IERB bit 4 whatever IERA holds.
    EXPECT_EQ(read_d(900 + 209) & 0xFF, 3u);
}

TEST_F(MfpTimers, ModesThatDoNotCountInDelay) {
    // Timer A has no event or pulse mode; TACR bit 3 or 4 stops it.
    for (uint8_t control : {uint8_t(0x08), uint8_t(0x11), uint8_t(0x19)}) {
        SetUp();
        write(MFP_TADR, 7, 0);
        write(MFP_TACR, control, 0);
        EXPECT_EQ(g_timerAPeriod, 0) << int(control);
    }
    // TBCR 8 starts counting display lines from TBDR; the read gives the counter.
    write(MFP_TBDR, 7, 0);
    write(MFP_TBCR, 0x08, 100);
    EXPECT_EQ(g_timerBEventCount, 7);
    EXPECT_EQ(g_timerBNext, 0);
    g_timerBEventCount = 3;
    EXPECT_EQ(read_b(5000), 0xFF03u);
    // The pulse-width values (9-15) count lines as 8 does: started, from TBDR,
    // so the first interrupt comes after TBDR lines, not 256.
    for (uint8_t control = 0x09; control <= 0x0F; ++control) {
        write(MFP_TBCR, 0x00, 0);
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

// A snapshot can bring cells no register write makes; reads and the
// phase-keeping data writes never divide by 0 and stay within the counter.
TEST_F(MfpTimers, RestoredCellsOfAnyValueGiveCountsInRange) {
    struct Case {
        int32_t next, tick, period;
    };
    const Case cases[] = {
        {1000, 0, 1305}, {1000, 13, 0}, {1000, 13, -5}, {0, 0, 0}, {1000, 1, 1},
        {2000000000, 13, 1305}, {-2000000000, 13, 1305}, {5, -7, 3},
    };
    for (const TimerRegs& t : TIMERS) {
        for (const Case& c : cases) {
            SetUp();
            start_timer(t, 1, 100, 0);  // 1305 cycles a period
            *t.next = c.next;
            *t.tick = c.tick;
            *t.period = c.period;
            for (int32_t now : {0, 10, 999, 1000, 1001, 5000}) {
                const uint32_t v = read(t, now);
                EXPECT_EQ(v & 0xFF00, 0xFF00u);
                EXPECT_LE(v & 0xFF, 100u) << t.name << " " << c.next << "/" << c.tick << "/" << c.period;
                EXPECT_NE(v & 0xFF, 0u) << t.name << " " << c.next << "/" << c.tick << "/" << c.period;
            }
            if (t.cd) {
                write(t.data, 56, 10);
                EXPECT_GT(*t.tick, 0) << t.name;
                EXPECT_GT(*t.period, 0) << t.name;
            }
        }
    }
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
