// MFP timers A to D. A running timer is three cells (next expiry, CPU cycles
// per count, period); the scheduler fires and reloads it, and a data register
// read derives the live count from the cells, so nothing is done per count.
#include <algorithm>
#include <cstdio>

#include "cpu68k/cpu.h"
#include "machine/scheduler.h"
#include "mfp/mfp.h"

int32_t g_timerANext = 0, g_timerBNext = 0, g_timerCNext = 0, g_timerDNext = 0;
int32_t g_timerAPeriod = 0, g_timerBPeriod = 0, g_timerCPeriod = 0, g_timerDPeriod = 0;
int32_t g_timerATickCycles = 1, g_timerBTickCycles = 1, g_timerCTickCycles = 1, g_timerDTickCycles = 1;
uint8_t g_timerAEventCount = 0, g_timerBEventCount = 0;

const uint32_t g_mfpPrescale[8] = {1, 4, 10, 16, 50, 64, 100, 200};

namespace {

// The most a main counter holds: data 0 counts 256.
constexpr uint32_t MAX_COUNTS = 256;

struct TimerCells {
    int32_t& next;
    int32_t& tick;
    int32_t& period;
};

TimerCells timer_a() { return {g_timerANext, g_timerATickCycles, g_timerAPeriod}; }
TimerCells timer_b() { return {g_timerBNext, g_timerBTickCycles, g_timerBPeriod}; }
TimerCells timer_c() { return {g_timerCNext, g_timerCTickCycles, g_timerCPeriod}; }
TimerCells timer_d() { return {g_timerDNext, g_timerDTickCycles, g_timerDPeriod}; }

inline int32_t add_cycles(int32_t a, int64_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

void stop(TimerCells t) {
    t.tick = 1;
    t.period = 0;
    t.next = 0;
}

// All four timers count on the one MFP clock: the period is the whole product
// of counts and prescale in CPU cycles, truncated once, never built from the
// rounded count time.
void start(TimerCells t, uint8_t selector, uint8_t data, int32_t from) {
    const uint32_t p = g_mfpPrescale[selector & 7];
    t.tick = mfp_clock_cycles(p);
    t.period = mfp_clock_cycles(uint64_t(mfp_data_counts(data)) * p);
    t.next = add_cycles(from, t.period);
}

// The main counter of a running delay timer at `now` (1-256; 256 reads as 0)
// and the expiry it counts towards. A read at or past an expiry the scheduler
// has not reached yet (it runs between slices) sees the counter reloaded: the
// count of the period that began there. Until its first expiry after a mode
// change the counter may hold more than its data (the count it brought), never
// more than 256 counts. The period must be positive; cells from a snapshot may
// hold any such period, and an expiry further off than the counter can hold
// counts as a fresh period, so the count stays within the counter's range.
struct MainCounter {
    uint32_t counts;
    int32_t expiry;
};
MainCounter main_counter(TimerCells t, uint32_t prescale, int32_t now) {
    int64_t left = int32_t(uint32_t(t.next) - uint32_t(now));
    if (left <= 0) left = t.period - (-left) % t.period;
    const int64_t held = std::max<int64_t>(t.period, mfp_clock_cycles(uint64_t(MAX_COUNTS) * prescale));
    if (left > held) left = t.period;
    const uint64_t scaled = uint64_t(left) * g_mfpClockHz, perCount = uint64_t(prescale) * g_cpuClockHz;
    const uint64_t counts = std::min<uint64_t>((scaled + perCount - 1) / perCount, MAX_COUNTS);
    return {uint32_t(counts), add_cycles(now, left)};
}

// A control write changes how a running counter counts, never what it holds:
// the counts it holds now (1-256) run out at the new prescale from `now`, and
// the reload after that comes from the data register.
void go_on_counting(TimerCells t, uint8_t selector, uint32_t counts, uint8_t data, int32_t now) {
    const uint32_t p = g_mfpPrescale[selector & 7];
    t.tick = mfp_clock_cycles(p);
    t.period = mfp_clock_cycles(uint64_t(mfp_data_counts(data)) * p);
    t.next = add_cycles(now, mfp_clock_cycles(uint64_t(counts) * p));
}

// The counts a running delay timer holds at `now`, 1-256.
uint32_t held_counts(TimerCells t, uint8_t selector, int32_t now) {
    if (t.period <= 0) return MAX_COUNTS;
    return main_counter(t, g_mfpPrescale[selector & 7], now).counts;
}

uint32_t live_count(TimerCells t, uint8_t selector, int32_t now, uint8_t image) {
    if (t.period <= 0) return image;
    return main_counter(t, g_mfpPrescale[selector & 7], now).counts & 0xFF;
}

// Where a restart of C or D with new data must count from to keep the phase
// of the count in progress: the start of a period of as many counts as the
// main counter holds, ending at the expiry it counts towards.
int32_t phase_start(TimerCells t, uint8_t selector, int32_t now) {
    if (t.period <= 0) return now;
    const uint32_t p = g_mfpPrescale[selector & 7];
    const MainCounter c = main_counter(t, p, now);
    return add_cycles(c.expiry, -int64_t(mfp_clock_cycles(uint64_t(c.counts) * p)));
}

}  // namespace

// ---- timers A and B ---------------------------------------------------------------

namespace {

// The mode a control value sets: stopped, delay with its prescale selector,
// or event counting. Bits 5-7 do not count. Timer B's pulse-width modes (9-15)
// are not modelled and count lines as 8 does; timer A's stop it.
constexpr int MODE_STOPPED = -1;
constexpr int MODE_EVENTS = 8;
int timer_a_mode(uint8_t control) {
    if (control == 0 || (control & 0x10)) return MODE_STOPPED;
    if (control & 0x08) return (control & 0x07) ? MODE_STOPPED : MODE_EVENTS;
    return control & 7;
}
int timer_b_mode(uint8_t control) {
    if (control == 0 || (control & 0x10)) return MODE_STOPPED;
    return (control & 0x08) ? MODE_EVENTS : control & 7;
}

// Timers A and B differ only in their registers and in what their event
// count counts (TAI's edges, display lines).
struct TimerAB {
    int control, data;
    uint8_t enable;  // its bit in IERA
    TimerCells (*cells)();
    uint8_t& eventCount;
    int (*mode)(uint8_t control);
};
const TimerAB TIMER_A{MFP_TACR, MFP_TADR, 0x20, timer_a, g_timerAEventCount, timer_a_mode};
const TimerAB TIMER_B{MFP_TBCR, MFP_TBDR, 0x01, timer_b, g_timerBEventCount, timer_b_mode};

int mode_of(const TimerAB& t, uint8_t control) {
    return (g_mfpRegs[MFP_IERA] & t.enable) ? t.mode(control) : MODE_STOPPED;
}

// Event counting loads the counter from the data register; the delay cells
// keep their values, with no expiry.
void schedule(const TimerAB& t, uint8_t control, int32_t now) {
    const int mode = mode_of(t, control);
    if (mode == MODE_EVENTS) {
        t.eventCount = g_mfpRegs[t.data];
        t.cells().next = 0;
    } else if (mode != MODE_STOPPED) {
        start(t.cells(), control, g_mfpRegs[t.data], now);
    } else {
        stop(t.cells());
    }
    cpu_end_slice();
}

// A control write never loads the main counter. The mode written again
// leaves the timer alone: a delay timer keeps its phase, the event counter its
// count, and the slice goes on. Another mode of a running timer goes on from
// the count the counter holds: in delay mode at the new prescale, in event
// counting as the count of events. A timer that stops, or starts from stopped
// (holding no count), is (re)scheduled from its registers.
void write_control(const TimerAB& t, uint8_t v, int32_t frameCycle) {
    const uint8_t old = g_mfpRegs[t.control];
    const int was = mode_of(t, old);
    const int mode = t.mode(v);
    g_mfpRegs[t.control] = v;
    if (mode != MODE_STOPPED && mode == t.mode(old)) return;
    if (was != MODE_STOPPED && mode != MODE_STOPPED) {
        const uint32_t counts =
            was == MODE_EVENTS ? mfp_data_counts(t.eventCount) : held_counts(t.cells(), old, frameCycle);
        if (mode == MODE_EVENTS) {
            t.eventCount = uint8_t(counts);  // 256 counts: 0
            t.cells().next = 0;
        } else {
            go_on_counting(t.cells(), v, counts, g_mfpRegs[t.data], frameCycle);
        }
        cpu_end_slice();
        return;
    }
    schedule(t, v, frameCycle);
}

}  // namespace

void mfp_schedule_timer_a(uint8_t control, int32_t now) { schedule(TIMER_A, control, now); }
void mfp_schedule_timer_b(uint8_t control, int32_t now) { schedule(TIMER_B, control, now); }

void mfp_schedule_timer_c(uint8_t control, int32_t from) {
    const uint8_t selector = (control >> 4) & 7;
    if (selector != 0 && (g_mfpRegs[MFP_IERB] & 0x20))
        start(timer_c(), selector, g_mfpRegs[MFP_TCDR], from);
    else
        stop(timer_c());
}

void mfp_schedule_timer_d(uint8_t control, int32_t from) {
    const uint8_t selector = control & 7;
    if (selector != 0 && (g_mfpRegs[MFP_IERB] & 0x10))
        start(timer_d(), selector, g_mfpRegs[MFP_TDDR], from);
    else
        stop(timer_d());
}

// ---- control registers ----------------------------------------------------------

void mfp_write_tacr(uint32_t, uint32_t value, const MemRegion*, int32_t frameCycle) {
    write_control(TIMER_A, uint8_t(value), frameCycle);
}

void mfp_write_tbcr(uint32_t, uint32_t value, const MemRegion*, int32_t frameCycle) {
    write_control(TIMER_B, uint8_t(value), frameCycle);
}

// Each half of TCDCR is its timer's control; a timer whose half is written
// with another prescale while it runs goes on from its count.
void mfp_write_tcdcr(uint32_t, uint32_t value, const MemRegion*, int32_t frameCycle) {
    const uint8_t v = uint8_t(value);
    const uint8_t old = g_mfpRegs[MFP_TCDCR];
    const uint8_t changed = uint8_t(old ^ v);
    const bool dRan = mfp_timer_d_runs(), cRan = mfp_timer_c_runs();
    g_mfpRegs[MFP_TCDCR] = v;
    if (changed & 0x0F) {
        if (dRan && mfp_timer_d_runs())
            go_on_counting(timer_d(), v, held_counts(timer_d(), old, frameCycle), g_mfpRegs[MFP_TDDR], frameCycle);
        else
            mfp_schedule_timer_d(v, frameCycle);
    }
    if (changed & 0xF0) {
        if (cRan && mfp_timer_c_runs())
            go_on_counting(timer_c(), uint8_t(v >> 4), held_counts(timer_c(), uint8_t(old >> 4), frameCycle),
                           g_mfpRegs[MFP_TCDR], frameCycle);
        else
            mfp_schedule_timer_c(v, frameCycle);
    }
    cpu_end_slice();
}

// ---- data registers -------------------------------------------------------------

void mfp_write_tadr(uint32_t, uint32_t value, const MemRegion*, int32_t frameCycle) {
    g_mfpRegs[MFP_TADR] = uint8_t(value);
    mfp_schedule_timer_a(g_mfpRegs[MFP_TACR], frameCycle);
}

void mfp_write_tbdr(uint32_t, uint32_t value, const MemRegion*, int32_t) {
    g_mfpRegs[MFP_TBDR] = uint8_t(value);  // taken at the next restart or reload
}

namespace {

// Timers C and D take new data at once, keeping the phase of the count in
// progress. The slice goes on unless the expiry has come nearer.
void retime_keeping_phase(TimerCells t, void (*schedule)(uint8_t, int32_t), uint8_t selector, int32_t now) {
    const int32_t before = t.next;
    schedule(g_mfpRegs[MFP_TCDCR], phase_start(t, selector, now));
    if (t.next < before) cpu_end_slice();
}

}  // namespace

void mfp_write_tcdr(uint32_t, uint32_t value, const MemRegion*, int32_t frameCycle) {
    g_mfpRegs[MFP_TCDR] = uint8_t(value);
    const uint8_t selector = (g_mfpRegs[MFP_TCDCR] >> 4) & 7;
    if (selector != 0 && (g_mfpRegs[MFP_IERB] & 0x20))
        retime_keeping_phase(timer_c(), mfp_schedule_timer_c, selector, frameCycle);
}

void mfp_write_tddr(uint32_t, uint32_t value, const MemRegion*, int32_t frameCycle) {
    g_mfpRegs[MFP_TDDR] = uint8_t(value);
    const uint8_t selector = g_mfpRegs[MFP_TCDCR] & 7;
    if (selector != 0 && (g_mfpRegs[MFP_IERB] & 0x10))
        retime_keeping_phase(timer_d(), mfp_schedule_timer_d, selector, frameCycle);
}

// A timer that does not run (disabled, held, or in a mode without a count)
// gives its image byte; the cells of a stopped timer mean nothing.
uint32_t mfp_read_timer_a_data(uint32_t, const MemRegion*, int32_t frameCycle) {
    const uint8_t control = g_mfpRegs[MFP_TACR];
    const uint8_t image = g_mfpRegs[MFP_TADR];
    if (timer_a_mode(control) == MODE_EVENTS) return 0xFF00u | g_timerAEventCount;
    if (!mfp_timer_a_runs()) return 0xFF00u | image;
    return 0xFF00u | live_count(timer_a(), control, frameCycle, image);
}

uint32_t mfp_read_timer_b_data(uint32_t, const MemRegion*, int32_t frameCycle) {
    const uint8_t control = g_mfpRegs[MFP_TBCR];
    const uint8_t image = g_mfpRegs[MFP_TBDR];
    if (control == 0) return 0xFF00u | image;
    if (control & 0x08) return 0xFF00u | g_timerBEventCount;
    if (!mfp_timer_b_delay_runs()) return 0xFF00u | image;
    return 0xFF00u | live_count(timer_b(), control, frameCycle, image);
}

uint32_t mfp_read_timer_c_data(uint32_t, const MemRegion*, int32_t frameCycle) {
    const uint8_t image = g_mfpRegs[MFP_TCDR];
    if (!mfp_timer_c_runs()) return 0xFF00u | image;
    return 0xFF00u | live_count(timer_c(), g_mfpRegs[MFP_TCDCR] >> 4, frameCycle, image);
}

uint32_t mfp_read_timer_d_data(uint32_t, const MemRegion*, int32_t frameCycle) {
    const uint8_t image = g_mfpRegs[MFP_TDDR];
    if (!mfp_timer_d_runs()) return 0xFF00u | image;
    return 0xFF00u | live_count(timer_d(), g_mfpRegs[MFP_TCDCR], frameCycle, image);
}

// ---- cells for the snapshot -------------------------------------------------------

void mfp_get_timer_cells(MfpTimerCells& out) {
    const TimerCells all[4] = {timer_a(), timer_b(), timer_c(), timer_d()};
    for (int t = 0; t < 4; ++t) {
        out.next[t] = all[t].next;
        out.tickCycles[t] = all[t].tick;
        out.period[t] = all[t].period;
    }
    out.eventCount = g_timerBEventCount;
    out.timerAEventCount = g_timerAEventCount;
}

void mfp_set_timer_cells(const MfpTimerCells& cells) {
    const TimerCells all[4] = {timer_a(), timer_b(), timer_c(), timer_d()};
    for (int t = 0; t < 4; ++t) {
        all[t].next = cells.next[t];
        all[t].tick = cells.tickCycles[t];
        all[t].period = cells.period[t];
    }
    g_timerBEventCount = cells.eventCount;
    g_timerAEventCount = cells.timerAEventCount;
}

bool mfp_timer_cells_valid(const uint8_t regs[256], const MfpTimerCells& cells, const char** reason) {
    const uint8_t iera = regs[MFP_IERA], ierb = regs[MFP_IERB];
    const uint8_t tacr = regs[MFP_TACR], tbcr = regs[MFP_TBCR], tcdcr = regs[MFP_TCDCR];
    const bool runs[4] = {
        (iera & 0x20) && tacr != 0 && !(tacr & 0x18),
        (iera & 0x01) && tbcr != 0 && !(tbcr & 0x18),
        (ierb & 0x20) && (tcdcr & 0x70) && !(tcdcr & 0x80),
        (ierb & 0x10) && (tcdcr & 0x07) && !(tcdcr & 0x08),
    };
    static const char* const names[4] = {"timer A", "timer B", "timer C", "timer D"};
    static char text[96];
    for (int t = 0; t < 4; ++t) {
        if (!runs[t]) continue;
        const char* fault = nullptr;
        if (cells.period[t] <= 0 || cells.period[t] > MFP_MAX_PERIOD)
            fault = "has no usable period";
        else if (cells.tickCycles[t] <= 0 || cells.tickCycles[t] > cells.period[t])
            fault = "has no usable count time";
        else if (cells.next[t] < -CYCLES_PER_FRAME ||
                 cells.next[t] > 2 * CYCLES_PER_FRAME + MFP_MAX_PERIOD)
            fault = "expires outside the frame";
        if (fault) {
            if (reason) {
                std::snprintf(text, sizeof text, "MFP %s runs but %s", names[t], fault);
                *reason = text;
            }
            return false;
        }
    }
    return true;
}
