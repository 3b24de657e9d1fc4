// The scheduler: event order, slice rounding, line events with jitter, VBL and
// HBL, keyboard byte delivery, floppy transitions, the MFP's level-6 line and
// the channels its acknowledge hands out by priority and in-service state,
// late timers and the "IT! " chunk.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "chips_at_rest.h"
#include "cpu68k/cpu.h"
#include "floppy/fdc.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
#include "machine/snapshot.h"
#include "mfp/mfp.h"
#include "sound/sound.h"
#include "video/video.h"

namespace {

constexpr uint32_t MFP = 0xFFFA00;

// One interrupt the scheduler had accepted, as the CPU saw it.
struct Raised {
    int32_t time;
    int level;
    int vector;
    int32_t kind;
    bool operator==(const Raised&) const = default;
};

class Scheduler : public ::testing::Test {
protected:
    void SetUp() override {
        memory_allocate();
        memory_build_lists();
        mfp_init();
        chips_at_rest();
        acia_init();
        ikbd_init();
        sched_init();
        g_cpu.irqState = 0;
        g_cpu.sr = 0x2300;
        g_cpu.cycleCounter = 0;
        g_budgetShadow = -1;
        g_cyclesRequested = 0;
        g_cyclesParked = 0;
        g_fdcState = FDC_IDLE;
        g_displayActive = 0;
        g_bottomBorderOpen = 0;
        savedState = g_emulationState;
        g_emulationState = STATE_UI;  // the input scan polls nothing
        g_mfpRegs[MFP_VR] = 0x48;
    }
    void TearDown() override { g_emulationState = savedState; }

    static void at(int32_t now) { g_cpu.cycleCounter = now; }
    // Keeps the frame's own sources (line, HBL, VBL, keyboard) out of the way.
    static void quiet() {
        g_schedNextLine = CYCLES_PER_FRAME + 1000;
        g_schedNextHbl = CYCLES_PER_FRAME + 1000;
        g_schedNextVbl = CYCLES_PER_FRAME + 1000;
        g_schedNextIkbd = CYCLES_PER_FRAME + 1000;
    }
    static bool latched(int level) { return g_cpu.irqState & (1u << level); }
    static int vector(int level) { return g_cpu.irqVector[level - 1]; }
    // The CPU takes whatever is latched, level 6 through the MFP's acknowledge;
    // the vector the MFP hands out, or -1 (level 6 not latched, or nothing to
    // hand out by then).
    static int32_t take_all() {
        const int32_t v = latched(6) ? mfp_acknowledge() : -1;
        g_cpu.irqState &= 1;
        return v;
    }
    static bool line_high(int line) { return g_mfpGpipPins & (1u << line); }
    static void enable(int channel) {
        mfp_channel_reg(MFP_IERB, channel) |= mfp_channel_bit(channel);
        mfp_channel_reg(MFP_IMRB, channel) |= mfp_channel_bit(channel);
    }
    static uint8_t ipr(int channel) { return mfp_channel_reg(MFP_IPRB, channel) & mfp_channel_bit(channel); }
    static uint8_t isr(int channel) { return mfp_channel_reg(MFP_ISRB, channel) & mfp_channel_bit(channel); }
    static void write(void (*w)(uint32_t, uint32_t, const MemRegion*, int32_t), int reg, uint8_t v) {
        w(MFP + reg, v, nullptr, g_cpu.cycleCounter);
    }

    // The main loop with a CPU that takes each interrupt at once and runs
    // exactly the cycles it is given; stops before the frame end.
    std::vector<Raised> run_until(int32_t end, std::vector<int32_t>* lineTimes = nullptr) {
        std::vector<Raised> raised;
        for (int guard = 0; guard < 100000 && g_cpu.cycleCounter < end; ++guard) {
            const int32_t line = g_schedLine;
            const uint8_t before = g_cpu.irqState;
            const int32_t t = sched_next_slice();
            if (lineTimes && g_schedLine != line) lineTimes->push_back(g_cpu.cycleCounter);
            if (t == 0) {
                const uint8_t fresh = uint8_t(g_cpu.irqState & ~before);
                for (int level = 1; level <= 7; ++level)
                    if (fresh & (1u << level))
                        raised.push_back({g_cpu.cycleCounter, level,
                                          level == 6 ? mfp_acknowledge() : vector(level), g_schedEventKind});
                g_cpu.irqState &= 1;
                continue;
            }
            EXPECT_GT(t, 0);
            if (t <= 0) break;
            g_cpu.cycleCounter += t;
        }
        return raised;
    }
    int32_t savedState = 0;
};

// ---- timing -----------------------------------------------------------------------

TEST_F(Scheduler, SliceIsRoundedUpToAMultipleOfFour) {
    struct Case {
        int32_t distance, slice;
    };
    const Case cases[] = {{1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 8}, {9, 12},
                          {0, 0}, {-1, 0}, {-3, 0}, {-4, -4}, {-5, -4}, {-8, -8}};
    const int32_t now = 100000;
    for (const Case& c : cases) {
        SetUp();
        quiet();
        at(now);
        // The line event is the only source. With the jitter index one above
        // the counter both jitter entries involved are 0; a past line time is
        // performed and moves one line on, leaving the distance asked for.
        g_schedLine = 10;
        g_schedJitterIndex = 11;
        g_schedNextLine = c.distance > 0 ? now + c.distance : now - CYCLES_PER_LINE + c.distance;
        EXPECT_EQ(sched_next_slice(), c.slice) << "distance " << c.distance;
        EXPECT_EQ(g_schedEventKind, EVENT_TIMER_B);
    }
}

TEST_F(Scheduler, FrameEndIsTheLastEvent) {
    quiet();
    at(160250);
    EXPECT_EQ(sched_next_slice(), 8);
    EXPECT_EQ(g_schedEventKind, EVENT_FRAME_END);
    at(160258);
    EXPECT_EQ(sched_next_slice(), -1);
    EXPECT_EQ(g_schedEventKind, EVENT_FRAME_END);
    EXPECT_EQ(g_cpu.cycleCounter, 2);
}

TEST_F(Scheduler, FirstFrameOrderOfBlanksAndLines) {
    std::vector<int32_t> lines;
    const std::vector<Raised> raised = run_until(2000, &lines);
    const std::vector<Raised> expected = {
        {16, 2, 26, EVENT_HBL}, {80, 4, 28, EVENT_VBL}, {528, 2, 26, EVENT_HBL},
        {1040, 2, 26, EVENT_HBL}, {1552, 2, 26, EVENT_HBL},
    };
    EXPECT_EQ(raised, expected);
    // 432 + 512 L + jitter[(330 - L) mod 33].
    EXPECT_EQ(lines, (std::vector<int32_t>{432, 948, 1456, 1972}));
}

TEST_F(Scheduler, LineEventsAcrossTheFrameAndTheDisplayArea) {
    std::vector<int32_t> lines;
    run_until(CYCLES_PER_FRAME, &lines);
    ASSERT_EQ(lines.size(), 313u);
    EXPECT_EQ(lines[3], 1972);
    for (size_t l = 0; l < lines.size(); ++l)
        EXPECT_EQ(lines[l], int32_t(432 + 512 * l + LINE_JITTER[(330 - l) % 33])) << "line " << l;
    EXPECT_EQ(g_displayActive, 1);  // set at counter 64, cleared only by event counting
}

TEST_F(Scheduler, JitterOfALaterFrame) {
    // Frame index 331 as the frame end leaves it: first line at 432 + jitter[330 mod 33].
    g_schedJitterIndex = 331;
    g_schedNextLine = FIRST_LINE_EVENT + LINE_JITTER[330 % 33];
    std::vector<int32_t> lines;
    run_until(2100, &lines);
    EXPECT_EQ(lines, (std::vector<int32_t>{432, 944, 1460, 1968}));
}

TEST_F(Scheduler, RefusedBlanksAreLost) {
    g_cpu.irqState = 1u << 4;  // a level-4 request still latched
    at(80);
    g_schedNextHbl = 600;
    const int32_t t = sched_next_slice();
    EXPECT_EQ(g_schedNextVbl, 80 + CYCLES_PER_FRAME);
    EXPECT_GT(t, 0);
    EXPECT_NE(g_schedEventKind, EVENT_VBL);
    g_cpu.irqState = 0;
    at(100);
    sched_next_slice();
    EXPECT_FALSE(latched(4));  // not retried in this frame
}

// ---- keyboard -----------------------------------------------------------------------

// The keyboard processor's bytes are a character apart, 10 bits at 7,812.5
// baud: 10,267.19616 cycles, each byte time on the whole cycle at or before
// it (the processor's slices end on the bus cycle after).
TEST_F(Scheduler, KeyboardEventsFallOneKeyboardCharacterApart) {
    std::vector<int32_t> times;
    int32_t last = g_schedNextIkbd;
    while (g_cpu.cycleCounter < CYCLES_PER_FRAME) {
        const int32_t t = sched_next_slice();
        if (g_schedNextIkbd != last) {
            EXPECT_EQ(g_cpu.cycleCounter, (last + 3) & ~3);
            times.push_back(last);
            last = g_schedNextIkbd;
        }
        if (t == 0) take_all();
        else g_cpu.cycleCounter += t;
    }
    ASSERT_EQ(times.size(), 15u);
    for (size_t k = 0; k < times.size(); ++k)
        EXPECT_EQ(times[k], int32_t((k + 1) * KEYBOARD_CHARACTER_PARTS / SERIAL_PARTS_PER_CYCLE)) << k;
    EXPECT_EQ(times[0], 10267);
    EXPECT_EQ(times[14], 154007) << "15 x 10,267.19616";
}

// 3125 byte times are exactly 32,084,988 cycles (4 seconds of 8,021,247): the
// parts of a cycle carry, where a whole number of cycles would drift. The
// times are moved back as the frame end does, without one.
TEST_F(Scheduler, KeyboardByteTimesKeepTheExactRateOverAnySpan) {
    quiet();
    g_schedNextIkbd = 0;
    g_schedNextIkbdPart = 0;
    int64_t movedBack = 0;
    for (int k = 0; k < 3125; ++k) {
        at(g_schedNextIkbd);
        ASSERT_GT(sched_next_slice(), 0) << k;
        if (g_schedNextIkbd > CYCLES_PER_FRAME / 2) {
            g_schedNextIkbd -= CYCLES_PER_FRAME / 2;
            movedBack += CYCLES_PER_FRAME / 2;
        }
    }
    EXPECT_EQ(movedBack + g_schedNextIkbd, 32084988);
    EXPECT_EQ(g_schedNextIkbdPart, 0u);
}

TEST_F(Scheduler, KeyboardByteGoesToTheAcia) {
    quiet();
    enable(MFP_CHANNEL_ACIA);
    acia_write_register(0xFFFC00, 0x96, nullptr, 0);  // receive interrupts on
    g_aciaRegs[4] = 0x03;
    ikbd_queue_push(0x9C);
    ikbd_queue_push(0x1D);
    g_schedNextIkbd = 20032;
    const SerialTime next = serial_after({20032, g_schedNextIkbdPart}, KEYBOARD_CHARACTER_PARTS);
    at(20032);
    EXPECT_EQ(sched_next_slice(), 0);
    EXPECT_EQ(g_schedEventKind, EVENT_ACIA);
    EXPECT_EQ(acia_read_kbd_status(0xFFFC00, nullptr, 0), 0x83u);
    EXPECT_EQ(g_aciaRegs[2], 0x9C);
    EXPECT_EQ(acia_read_midi(0xFFFC04, nullptr, 0), 0x02u);  // nothing on MIDI
    EXPECT_FALSE(line_high(GPIP_ACIA_LINE));
    EXPECT_TRUE(latched(6));
    EXPECT_TRUE(ipr(MFP_CHANNEL_ACIA));  // until the processor acknowledges
    EXPECT_EQ(g_schedNextIkbd, next.cycle);
    EXPECT_EQ(g_schedNextIkbd, 20032 + 10267);
    EXPECT_EQ(take_all(), 0x46);
    EXPECT_FALSE(ipr(MFP_CHANNEL_ACIA));
    EXPECT_TRUE(isr(MFP_CHANNEL_ACIA));

    // The next byte, arriving before the first was read, is lost: the line is
    // still active, so no edge and no second request.
    g_mfpRegs[MFP_ISRB] = 0;
    at(next.cycle);
    EXPECT_GT(sched_next_slice(), 0);
    EXPECT_EQ(g_aciaRegs[2], 0x9C);
    EXPECT_FALSE(ikbd_queue_has_data());
    EXPECT_EQ(acia_read_midi(0xFFFC04, nullptr, 0), 0x02u);
    EXPECT_FALSE(ipr(MFP_CHANNEL_ACIA));
    EXPECT_FALSE(latched(6));
}

TEST_F(Scheduler, KeyboardByteOfADisabledChannelSetsNothingPending) {
    quiet();
    acia_write_register(0xFFFC00, 0x96, nullptr, 0);
    ikbd_queue_push(0x39);
    g_schedNextIkbd = 0;
    EXPECT_GT(sched_next_slice(), 0);
    EXPECT_EQ(g_aciaRegs[2], 0x39);
    EXPECT_FALSE(line_high(GPIP_ACIA_LINE));
    EXPECT_FALSE(ipr(MFP_CHANNEL_ACIA));
    EXPECT_FALSE(latched(6));
    EXPECT_EQ(g_schedEventKind, EVENT_ACIA);  // its next time is still the earliest
}

// ---- floppy -----------------------------------------------------------------------

TEST_F(Scheduler, FloppyCommandCompletionAndMotorStop) {
    quiet();
    enable(MFP_CHANNEL_FDC);
    fdc_init();  // the status register in its Type I form, the head on track 0
    g_fdcState = FDC_COMMAND;
    g_fdcCompletionTime = 5000;
    g_dmaEndAddress = 0x12400;
    g_dmaAddress = 0x12000;
    g_fdcFinalStatus = 0xA4;
    g_fdcStatus = 0x81;
    g_fdcMotorOn = true;
    at(5000);
    EXPECT_EQ(sched_next_slice(), 0);
    EXPECT_EQ(g_schedEventKind, EVENT_FDC);
    EXPECT_EQ(g_dmaAddress, 0x12400u);
    EXPECT_EQ(g_dmaEndAddress, -1);
    EXPECT_EQ(g_fdcStatus, 0xA4);
    EXPECT_EQ(g_fdcState, FDC_MOTOR_RUNDOWN);
    EXPECT_EQ(g_fdcCompletionTime, 5000 + FDC_MOTOR_OFF_CYCLES);
    EXPECT_FALSE(line_high(GPIP_FDC_LINE));
    EXPECT_EQ(take_all(), 0x47);

    // The motor stops; the controller then offers no time, and the MFP's
    // bits are none of its business.
    g_mfpRegs[MFP_ISRB] = 0;
    g_currentDiskSound = nullptr;
    g_mfpRegs[MFP_IPRB] |= 0x80;
    g_mfpRegs[MFP_IMRB] &= uint8_t(~0x80);
    g_fdcCompletionTime = 9000;
    at(9000);
    EXPECT_EQ(sched_next_slice(), CYCLES_PER_FRAME - g_cpu.cycleCounter);
    EXPECT_EQ(g_fdcState, FDC_IDLE);
    EXPECT_FALSE(g_fdcMotorOn);
    EXPECT_EQ(g_fdcStatus, 0x24) << "only the motor-on bit drops";
    EXPECT_NE(g_currentDiskSound, nullptr);
    EXPECT_EQ(g_currentDiskSound, g_diskSoundSpinDown);
    EXPECT_TRUE(ipr(MFP_CHANNEL_FDC));
    EXPECT_EQ(g_schedEventKind, EVENT_FRAME_END);
    g_currentDiskSound = nullptr;
}

TEST_F(Scheduler, FloppyCompletionWithItsChannelDisabled) {
    quiet();
    g_fdcState = FDC_COMMAND;
    g_fdcCompletionTime = 100;
    at(100);
    EXPECT_GT(sched_next_slice(), 0);
    EXPECT_FALSE(line_high(GPIP_FDC_LINE));  // the line still goes active
    EXPECT_FALSE(ipr(MFP_CHANNEL_FDC));
    EXPECT_FALSE(latched(6));
}

TEST_F(Scheduler, UnknownFloppyStateDoesNotStallTheCalls) {
    quiet();
    g_fdcState = 9;  // only a damaged snapshot brings this
    g_fdcCompletionTime = 0;
    at(1000);
    EXPECT_EQ(sched_next_slice(), CYCLES_PER_FRAME - 1000);
    g_fdcState = FDC_IDLE;
}

// ---- MFP requests -----------------------------------------------------------------

TEST_F(Scheduler, TimerAIsServedBeforeTimerBAtTheSameCycle) {
    quiet();
    enable(MFP_CHANNEL_TIMER_A);
    enable(MFP_CHANNEL_TIMER_B);
    g_mfpRegs[MFP_VR] = 0x40;  // automatic end of interrupt
    write(mfp_write_tadr, MFP_TADR, 100);
    write(mfp_write_tbdr, MFP_TBDR, 100);
    write(mfp_write_tacr, MFP_TACR, 1);
    write(mfp_write_tbcr, MFP_TBCR, 1);
    ASSERT_EQ(g_timerANext, g_timerBNext);
    at(g_timerANext);
    // One call makes both pending and raises level 6 once.
    EXPECT_EQ(sched_next_slice(), 0);
    EXPECT_EQ(g_schedEventKind, EVENT_TIMER_A);
    EXPECT_TRUE(ipr(MFP_CHANNEL_TIMER_A));
    EXPECT_TRUE(ipr(MFP_CHANNEL_TIMER_B));
    EXPECT_GT(sched_next_slice(), 0);  // level 6 is latched already
    EXPECT_EQ(take_all(), 0x4D);       // the acknowledge serves the higher channel
    EXPECT_FALSE(ipr(MFP_CHANNEL_TIMER_A));
    EXPECT_EQ(sched_next_slice(), 0);  // B still requests
    EXPECT_EQ(g_schedEventKind, EVENT_TIMER_B);
    EXPECT_EQ(take_all(), 0x48);
    EXPECT_EQ(g_mfpRegs[MFP_IPRA], 0);
    EXPECT_EQ(g_mfpRegs[MFP_ISRA], 0);  // automatic end of interrupt
}

TEST_F(Scheduler, InServiceChannelBlocksItsRankAndBelow) {
    quiet();
    for (int c : {MFP_CHANNEL_TIMER_A, MFP_CHANNEL_TIMER_B, MFP_CHANNEL_FDC, MFP_CHANNEL_ACIA,
                  MFP_CHANNEL_TIMER_C, MFP_CHANNEL_TIMER_D}) {
        enable(c);
        mfp_channel_reg(MFP_IPRB, c) |= mfp_channel_bit(c);
    }
    g_mfpRegs[MFP_ISRA] = 0x01;  // timer B in service
    EXPECT_EQ(sched_next_slice(), 0);
    EXPECT_EQ(take_all(), 0x4D);  // only channel 13 outranks it
    EXPECT_EQ(g_mfpRegs[MFP_ISRA], 0x21);
    EXPECT_GT(sched_next_slice(), 0);  // now 13 is in service too: nothing else goes
    EXPECT_FALSE(latched(6));
    for (int c : {MFP_CHANNEL_TIMER_B, MFP_CHANNEL_FDC, MFP_CHANNEL_ACIA, MFP_CHANNEL_TIMER_C,
                  MFP_CHANNEL_TIMER_D})
        EXPECT_TRUE(ipr(c)) << c;

    // Software end of interrupt, highest first: each release lets the next
    // pending channel through, in rank order.
    std::vector<int> order;
    mfp_write_ipr_isr(MFP + MFP_ISRA, 0xDE, nullptr, 0);  // end both A and B
    for (int i = 0; i < 6; ++i) {
        if (sched_next_slice() == 0) {
            order.push_back(take_all() & 0x0F);
            g_mfpRegs[MFP_ISRA] = g_mfpRegs[MFP_ISRB] = 0;  // the handler ends it at once
        }
    }
    EXPECT_EQ(order, (std::vector<int>{8, 7, 6, 5, 4}));
}

TEST_F(Scheduler, TimerCWithSoftwareEndOfInterrupt) {
    quiet();
    enable(MFP_CHANNEL_TIMER_C);
    write(mfp_write_tcdr, MFP_TCDR, 192);
    write(mfp_write_tcdcr, MFP_TCDCR, 0x50);
    ASSERT_EQ(g_timerCPeriod, 40106);
    std::vector<Raised> raised = run_until(40106 * 2 + 100);
    // The first is taken and stays in service; the second only becomes pending.
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0], (Raised{40108, 6, 0x45, EVENT_TIMER_C}));  // the first slice end at or after it
    EXPECT_TRUE(isr(MFP_CHANNEL_TIMER_C));
    EXPECT_TRUE(ipr(MFP_CHANNEL_TIMER_C));
    mfp_write_ipr_isr(MFP + MFP_ISRB, 0xDF, nullptr, 0);
    EXPECT_EQ(sched_next_slice(), 0);
    EXPECT_EQ(take_all(), 0x45);
    EXPECT_FALSE(ipr(MFP_CHANNEL_TIMER_C));
    EXPECT_TRUE(isr(MFP_CHANNEL_TIMER_C));
}

TEST_F(Scheduler, AutomaticEndOfInterruptNeedsNoRelease) {
    quiet();
    g_mfpRegs[MFP_VR] = 0x40;
    enable(MFP_CHANNEL_TIMER_D);
    write(mfp_write_tddr, MFP_TDDR, 10);
    write(mfp_write_tcdcr, MFP_TCDCR, 0x07);  // 6527 cycles
    const std::vector<Raised> raised = run_until(3 * 6527 + 10);
    ASSERT_EQ(raised.size(), 3u);
    EXPECT_EQ(raised[2], (Raised{19584, 6, 0x44, EVENT_TIMER_D}));  // 3 x 6527, rounded up to a slice end
    EXPECT_EQ(g_mfpRegs[MFP_ISRB], 0);

    // Two expiries before the processor acknowledges are served once: the
    // channel has one pending bit.
    at(4 * 6527);
    EXPECT_EQ(sched_next_slice(), 0);
    at(5 * 6527);
    EXPECT_GT(sched_next_slice(), 0);
    EXPECT_TRUE(ipr(MFP_CHANNEL_TIMER_D));
    EXPECT_EQ(take_all(), 0x44);
    EXPECT_FALSE(ipr(MFP_CHANNEL_TIMER_D));
    EXPECT_GT(sched_next_slice(), 0);
    EXPECT_FALSE(latched(6));
}

// Timers C and D count on the MFP clock that timer A counts on: started with
// it at equal prescale and data, they expire as often over many periods
// (whole-cycle count times would make them up to 2% fast).
TEST_F(Scheduler, TimersCAndDExpireAsOftenAsTimerA) {
    struct Case {
        uint8_t selector, data;
    };
    const Case cases[] = {{1, 20}, {2, 2}, {3, 5}, {4, 6}, {5, 9}, {6, 3}, {7, 2}};
    constexpr int FRAMES = 12;
    for (const bool d : {false, true}) {
        for (const Case& c : cases) {
            SetUp();
            quiet();
            g_mfpRegs[MFP_VR] = 0x40;
            const int channel = d ? MFP_CHANNEL_TIMER_D : MFP_CHANNEL_TIMER_C;
            enable(MFP_CHANNEL_TIMER_A);
            enable(channel);
            write(mfp_write_tadr, MFP_TADR, c.data);
            write(d ? mfp_write_tddr : mfp_write_tcdr, d ? MFP_TDDR : MFP_TCDR, c.data);
            write(mfp_write_tacr, MFP_TACR, c.selector);
            write(mfp_write_tcdcr, MFP_TCDCR, uint8_t(d ? c.selector : c.selector << 4));
            int a = 0, other = 0;
            for (int frame = 0; frame < FRAMES; ++frame) {
                for (const Raised& r : run_until(CYCLES_PER_FRAME)) {
                    if (r.kind == EVENT_TIMER_A) ++a;
                    if (r.kind == (d ? EVENT_TIMER_D : EVENT_TIMER_C)) ++other;
                }
                ASSERT_EQ(sched_next_slice(), -1);
            }
            const int32_t period = mfp_clock_cycles(uint64_t(c.data) * g_mfpPrescale[c.selector]);
            EXPECT_EQ(a, FRAMES * CYCLES_PER_FRAME / period) << int(c.selector) << "/" << int(c.data);
            EXPECT_EQ(other, a) << (d ? "D " : "C ") << int(c.selector) << "/" << int(c.data);
        }
    }
}

TEST_F(Scheduler, MaskedChannelsKeepTheirPendingBitsAndDisabledOnesLoseThem) {
    quiet();
    enable(MFP_CHANNEL_TIMER_C);
    g_mfpRegs[MFP_IMRB] &= uint8_t(~0x20);
    write(mfp_write_tcdr, MFP_TCDR, 1);
    write(mfp_write_tcdcr, MFP_TCDCR, 0x10);  // 13 cycles
    at(13);
    EXPECT_GT(sched_next_slice(), 0);
    EXPECT_TRUE(ipr(MFP_CHANNEL_TIMER_C));
    EXPECT_FALSE(latched(6));
    // Unmasked by a plain store, it goes at the next call.
    write(mfp_write_register, MFP_IMRB, 0x20);
    EXPECT_EQ(sched_next_slice(), 0);
    EXPECT_EQ(take_all(), 0x45);
    g_mfpRegs[MFP_ISRB] = 0;

    // Disabling timer C's channel clears its pending bit: enabled again, it
    // is not requested until it expires anew.
    g_mfpRegs[MFP_IPRB] |= 0x20;
    write(mfp_write_ierb, MFP_IERB, 0x00);
    EXPECT_FALSE(ipr(MFP_CHANNEL_TIMER_C));
    EXPECT_GT(sched_next_slice(), 0);
    write(mfp_write_ierb, MFP_IERB, 0x20);
    EXPECT_GT(sched_next_slice(), 0);
    EXPECT_FALSE(latched(6));
}

// Under mask 7 an expiry sets its pending bit and raises level 6 as any other;
// the request waits there until the processor's mask lets it acknowledge. No
// expiry is dropped and no pending bit is cleared.
TEST_F(Scheduler, ExpiriesUnderMask7WaitPendingForTheAcknowledge) {
    struct Case {
        const char* name;
        int channel;
        int ctrl, data;
        int ctrlValue;
        int32_t kind;
    };
    const Case cases[] = {
        {"timer A", MFP_CHANNEL_TIMER_A, MFP_TACR, MFP_TADR, 0x01, EVENT_TIMER_A},
        {"timer B", MFP_CHANNEL_TIMER_B, MFP_TBCR, MFP_TBDR, 0x01, EVENT_TIMER_B},
        {"timer C", MFP_CHANNEL_TIMER_C, MFP_TCDCR, MFP_TCDR, 0x10, EVENT_TIMER_C},
        {"timer D", MFP_CHANNEL_TIMER_D, MFP_TCDCR, MFP_TDDR, 0x01, EVENT_TIMER_D},
    };
    for (const Case& c : cases) {
        SetUp();
        quiet();
        enable(c.channel);
        g_cpu.sr = 0x2700;
        g_mfpRegs[c.data] = 2;
        auto control = c.ctrl == MFP_TACR ? mfp_write_tacr : c.ctrl == MFP_TBCR ? mfp_write_tbcr : mfp_write_tcdcr;
        write(control, c.ctrl, uint8_t(c.ctrlValue));
        const int32_t due = c.channel == MFP_CHANNEL_TIMER_A   ? g_timerANext
                            : c.channel == MFP_CHANNEL_TIMER_B ? g_timerBNext
                            : c.channel == MFP_CHANNEL_TIMER_C ? g_timerCNext
                                                               : g_timerDNext;
        at(due);
        EXPECT_EQ(sched_next_slice(), 0) << c.name;
        EXPECT_EQ(g_schedEventKind, c.kind) << c.name;
        EXPECT_TRUE(latched(6)) << c.name;
        EXPECT_TRUE(ipr(c.channel)) << c.name;
        EXPECT_GT(sched_next_slice(), 0) << c.name;  // nothing more while it waits
        EXPECT_TRUE(ipr(c.channel)) << c.name;
        g_cpu.sr = 0x2300;
        EXPECT_EQ(take_all(), 0x40 | c.channel) << c.name;
        EXPECT_FALSE(ipr(c.channel)) << c.name;
    }
}

TEST_F(Scheduler, EventCountingCountsTheDisplayLines) {
    enable(MFP_CHANNEL_TIMER_B);
    g_mfpRegs[MFP_VR] = 0x40;
    write(mfp_write_tbdr, MFP_TBDR, 1);
    write(mfp_write_tbcr, MFP_TBCR, 0x08);
    std::vector<int32_t> lines;
    const std::vector<Raised> raised = run_until(CYCLES_PER_FRAME, &lines);
    int timerB = 0;
    int32_t first = 0, last = 0;
    for (const Raised& r : raised)
        if (r.kind == EVENT_TIMER_B) {
            if (!timerB++) first = r.time;
            last = r.time;
        }
    EXPECT_EQ(timerB, 200);  // counters 64 to 263
    EXPECT_EQ(first, lines[63]);
    EXPECT_EQ(last, lines[262]);
    EXPECT_EQ(g_displayActive, 0);

    // With the bottom border open the count goes on to the last line.
    SetUp();
    enable(MFP_CHANNEL_TIMER_B);
    g_mfpRegs[MFP_VR] = 0x40;
    write(mfp_write_tbdr, MFP_TBDR, 1);
    write(mfp_write_tbcr, MFP_TBCR, 0x08);
    g_bottomBorderOpen = 1;
    int count = 0;
    for (const Raised& r : run_until(CYCLES_PER_FRAME))
        if (r.kind == EVENT_TIMER_B) ++count;
    EXPECT_EQ(count, 250);
}

// Event counting is TBCR bit 3 with bit 4 clear; the prescale bits (the
// pulse-width values 9-15) and bits 5-7 do not matter, nor does the counter's
// start (a pulse-width write leaves it as it was).
TEST_F(Scheduler, EventCountingFollowsTbcrBits3And4) {
    struct Case {
        uint8_t tbcr;
        bool enabled;
        bool counts;
    };
    std::vector<Case> cases;
    for (int v = 0; v < 0x20; ++v) cases.push_back({uint8_t(v), true, v >= 8 && v <= 15});
    cases.push_back({0xE9, true, true});
    cases.push_back({0x68, true, true});
    cases.push_back({0xF0, true, false});
    cases.push_back({0x0C, false, false});
    for (const Case& c : cases) {
        SetUp();
        enable(MFP_CHANNEL_TIMER_B);
        if (!c.enabled) g_mfpRegs[MFP_IERA] &= 0xFE;
        g_mfpRegs[MFP_VR] = 0x40;
        write(mfp_write_tbdr, MFP_TBDR, 7);
        write(mfp_write_tbcr, MFP_TBCR, c.tbcr);
        g_timerBEventCount = 7;
        int requests = 0;
        for (const Raised& r : run_until(CYCLES_PER_FRAME))
            if (r.kind == EVENT_TIMER_B) ++requests;
        if (c.counts) {
            EXPECT_EQ(requests, 28) << int(c.tbcr);  // 200 display lines, 7 per request
            EXPECT_EQ(g_timerBEventCount, 3) << int(c.tbcr);
        } else {
            EXPECT_EQ(g_timerBEventCount, 7) << int(c.tbcr) << (c.enabled ? "" : " disabled");
        }
    }
}

TEST_F(Scheduler, EventCountingWithDataZeroCounts256Lines) {
    quiet();
    enable(MFP_CHANNEL_TIMER_B);
    g_mfpRegs[MFP_VR] = 0x40;
    write(mfp_write_tbdr, MFP_TBDR, 0);
    write(mfp_write_tbcr, MFP_TBCR, 0x08);
    g_displayActive = 1;
    int requests = 0, firstAt = 0;
    for (int n = 1; n <= 600; ++n) {
        g_schedLine = 100;  // stay inside the display area
        g_schedNextLine = 1000;
        at(1008);
        if (sched_next_slice() == 0) {
            if (!requests++) firstAt = n;
            take_all();
        }
    }
    EXPECT_EQ(firstAt, 256);
    EXPECT_EQ(requests, 2);
}

// A request waiting for the acknowledge holds back no source: the line event
// of the same call is counted, and at counter 263 it ends the display area.
TEST_F(Scheduler, APendingTimerBHoldsBackNoLineEvent) {
    quiet();
    enable(MFP_CHANNEL_TIMER_B);
    g_mfpRegs[MFP_VR] = 0x40;
    write(mfp_write_tbdr, MFP_TBDR, 5);
    write(mfp_write_tbcr, MFP_TBCR, 0x08);
    g_displayActive = 1;
    g_mfpRegs[MFP_IPRA] |= 0x01;
    g_schedLine = 262;
    g_schedNextLine = 100000;
    at(100100);
    EXPECT_EQ(sched_next_slice(), 0);
    EXPECT_EQ(g_schedLine, 263);
    EXPECT_EQ(g_timerBEventCount, 4);
    EXPECT_EQ(g_displayActive, 0);
}

// ---- the serial transmitter ---------------------------------------------------------

// The transmitter's character is a source of its own: the scheduler wakes at
// its end, moves the next byte in (channel 10) or lets the line idle, and the
// frame end rebases it. Idle, it offers no time.
TEST_F(Scheduler, TheSerialTransmittersCharacterIsASource) {
    quiet();
    g_mfpRegs[MFP_VR] = 0x40;
    g_mfpRegs[MFP_IERA] = g_mfpRegs[MFP_IMRA] = 0x04;  // channel 10
    g_mfpRegs[MFP_TDDR] = 2;
    g_mfpRegs[MFP_TCDCR] = 0x01;
    g_mfpRegs[MFP_UCR] = 0x88;  // 9600 baud: 8355 cycles a character
    at(150000);
    write(mfp_write_tsr, MFP_TSR, 0x01);
    write(mfp_write_udr, MFP_UDR, 0x41);
    write(mfp_write_udr, MFP_UDR, 0x42);
    EXPECT_EQ(sched_next_slice(), 0);
    EXPECT_EQ(take_all(), 0x4A);
    EXPECT_EQ(sched_next_slice(), 8356);  // to the character's end
    at(158356);
    EXPECT_EQ(sched_next_slice(), 0) << "the second byte moved in";
    EXPECT_EQ(take_all(), 0x4A);
    EXPECT_EQ(g_mfpSerial.shiftEnd, 158355 + 8355);
    EXPECT_EQ(sched_next_slice(), CYCLES_PER_FRAME - 158356) << "its end lies in the next frame";
    at(CYCLES_PER_FRAME);
    EXPECT_EQ(sched_next_slice(), -1);
    EXPECT_EQ(g_mfpSerial.shiftEnd, 158355 + 8355 - CYCLES_PER_FRAME);
    quiet();
    EXPECT_EQ(sched_next_slice(), (g_mfpSerial.shiftEnd + 3) & ~3);
    at(g_mfpSerial.shiftEnd);
    EXPECT_GT(sched_next_slice(), 0);
    EXPECT_EQ(g_mfpSerial.shiftEnd, MFP_SERIAL_IDLE);
    EXPECT_EQ(g_mfpRegs[MFP_TSR], 0xC1) << "buffer empty, underrun";
    at(8000);
    EXPECT_EQ(sched_next_slice(), CYCLES_PER_FRAME - 8000) << "idle, it offers no time";
}

// ---- late and broken timers ---------------------------------------------------------

TEST_F(Scheduler, TimerShorterThanTheLatenessCatchesUpInOneCall) {
    quiet();
    enable(MFP_CHANNEL_TIMER_D);
    g_mfpRegs[MFP_VR] = 0x40;
    write(mfp_write_tddr, MFP_TDDR, 1);
    write(mfp_write_tcdcr, MFP_TCDCR, 0x01);  // 13 cycles per count, period 13
    ASSERT_EQ(g_timerDPeriod, 13);
    const int32_t phase = g_timerDNext;
    at(1000);
    EXPECT_EQ(sched_next_slice(), 0);
    EXPECT_GT(g_timerDNext, 1000);
    EXPECT_LE(g_timerDNext, 1013);
    EXPECT_EQ((g_timerDNext - phase) % 13, 0);  // the phase is kept
    // The missed expiries merged into the one request: once it is served
    // nothing is left to do until the timer's next time.
    EXPECT_EQ(take_all(), 0x44);
    EXPECT_FALSE(ipr(MFP_CHANNEL_TIMER_D));
    EXPECT_EQ(sched_next_slice(), (g_timerDNext - 1000 + 3) & ~3);
}

TEST_F(Scheduler, RunningTimerWithPeriodZeroNeverStallsTheCalls) {
    quiet();
    enable(MFP_CHANNEL_TIMER_A);
    enable(MFP_CHANNEL_TIMER_C);
    g_mfpRegs[MFP_TACR] = 0x01;
    g_mfpRegs[MFP_TCDCR] = 0x10;
    g_timerANext = 0;
    g_timerAPeriod = 0;
    g_timerCNext = 0;
    g_timerCPeriod = -5;
    at(5000);
    EXPECT_EQ(sched_next_slice(), CYCLES_PER_FRAME - 5000);
    EXPECT_FALSE(latched(6));
}

// ---- "IT! " chunk -------------------------------------------------------------------

class SchedulerChunk : public ::testing::Test {
protected:
    void SetUp() override {
        sched_init();
        f = std::tmpfile();
        ASSERT_NE(f, nullptr);
    }
    void TearDown() override {
        if (f) std::fclose(f);
        sched_init();
    }
    bool load(const std::vector<uint32_t>& values) {
        std::rewind(f);
        SnapshotFile w{f, 0x7FFFFFFF, false};
        for (uint32_t v : values) snap_write_u32(w, v);
        std::fflush(f);
        std::rewind(f);
        SnapshotFile r{f, long(values.size() * 4), false};
        return sched_load_chunk_it(r);
    }
    std::FILE* f = nullptr;
};

// The sixth cell is kept for the layout: written as 0, ignored when read.
TEST_F(SchedulerChunk, SavesTheEightCellsAfterTheVersion) {
    g_schedEventKind = EVENT_TIMER_C;
    g_schedLine = 77;
    SnapshotFile w{f, 0x7FFFFFFF, false};
    EXPECT_TRUE(sched_save_chunk_it(w));
    std::fflush(f);
    EXPECT_EQ(std::ftell(f), 36);
    std::rewind(f);
    SnapshotFile r{f, 36, false};
    std::vector<uint32_t> v;
    for (int i = 0; i < 9; ++i) v.push_back(snap_read_u32(r));
    EXPECT_EQ(v, (std::vector<uint32_t>{1, EVENT_TIMER_C, 10267, 80, 77, 0, 16, 432, 330}));
}

TEST_F(SchedulerChunk, LoadStoresTheCells) {
    ASSERT_TRUE(load({1, 3, 20032, 160336, 100, 7, 51216, 51632, 12345}));
    EXPECT_EQ(g_schedEventKind, 3);
    EXPECT_EQ(g_schedNextIkbd, 20032);
    EXPECT_EQ(g_schedNextVbl, 160336);
    EXPECT_EQ(g_schedLine, 100);
    EXPECT_EQ(g_schedNextHbl, 51216);
    EXPECT_EQ(g_schedNextLine, 51632);
    EXPECT_EQ(g_schedJitterIndex, 12345);
}

TEST_F(SchedulerChunk, BadPayloadsAreRefusedAndChangeNothing) {
    const std::vector<uint32_t> good = {1, 3, 20032, 160336, 100, 0, 51216, 51632, 12345};
    struct Case {
        const char* name;
        size_t index;
        uint32_t value;
    };
    const Case cases[] = {
        {"unknown event kind", 1, uint32_t(EVENT_DMA_SOUND + 1)},
        {"line counter past the frame", 4, 314},
        {"negative line counter", 4, 0xFFFFFFFF},
        {"keyboard time far in the past", 2, 0x80000000},
        {"line time far ahead", 7, 0x7FFFFFF0},
        {"HBL time far in the past", 6, uint32_t(-400000)},
        {"negative jitter index", 8, 0xFFFFFFFE},
    };
    for (const Case& c : cases) {
        sched_init();
        std::vector<uint32_t> v = good;
        v[c.index] = c.value;
        EXPECT_FALSE(load(v)) << c.name;
        EXPECT_EQ(g_schedNextIkbd, 10267) << c.name;
        EXPECT_EQ(g_schedLine, 0) << c.name;
        EXPECT_EQ(g_schedJitterIndex, 330) << c.name;
    }
    std::vector<uint32_t> shortPayload = good;
    shortPayload.resize(5);
    EXPECT_FALSE(load(shortPayload));
    EXPECT_EQ(g_schedNextVbl, 80);
}

}  // namespace
