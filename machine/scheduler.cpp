// The scheduler between two CPU slices. Every timed source keeps its own
// next-time cell and each call visits them all in one fixed order: the line
// event, MFP timer B, STE DMA sound's sound-active signal (TAI and GPIP 7),
// timer A, the floppy controller, the keyboard byte, the
// ACIAs' transmitters, timers C and D, the MFP's serial transmitter, the
// blitter, the VBL and the HBL. The MFP's sources only make their channels
// pending (the chips through their GPIP lines); after them the call raises
// level 6 while any channel requests, and the MFP picks the channel by
// priority when the processor acknowledges. An accepted request ends the call
// with 0.
//
// The bus: while the blitter holds it the processor waits. The call then gives
// it no slice; it has the blitter do the words up to the next event, lets time
// pass and visits the sources again, until the processor has the bus again or
// the frame ends. A request accepted meanwhile ends the call with 0 as any
// other does; the processor takes it once it has the bus again (the debugger
// meets it at that entry).
#include <algorithm>
#include <climits>
#include <cstdint>
#include <initializer_list>

#include "cpu68k/cpu.h"
#include "floppy/fdc.h"
#include "machine/scheduler.h"
#include "machine/snapshot.h"
#include "mfp/mfp.h"
#include "sound/sound.h"
#include "video/video.h"

const int32_t LINE_JITTER[LINE_JITTER_COUNT] = {
    0, 0, 0, 0, 4, 0, 4, 0, 0, 4, 0, 4, 0, 4, 0, 0, 4, 0, 4, 0, 4, 0, 0, 4, 0, 4, 0, 4, 0, 0, 4, 0, 4,
};

namespace {

constexpr int32_t START_EVENT_KIND = 0;
constexpr SerialTime START_NEXT_IKBD = serial_after({0, 0}, KEYBOARD_CHARACTER_PARTS);
constexpr int32_t START_NEXT_VBL = FIRST_VBL_CYCLE;
constexpr int32_t START_NEXT_HBL = FIRST_HBL_CYCLE;
constexpr int32_t START_NEXT_LINE = FIRST_LINE_EVENT;
constexpr int32_t START_JITTER_INDEX = 330;

}  // namespace

int32_t g_schedEventKind = START_EVENT_KIND;
int32_t g_schedNextIkbd = START_NEXT_IKBD.cycle;
uint32_t g_schedNextIkbdPart = START_NEXT_IKBD.part;
int32_t g_schedNextVbl = START_NEXT_VBL;
int32_t g_schedLine = 0;
int32_t g_schedNextHbl = START_NEXT_HBL;
int32_t g_schedNextLine = START_NEXT_LINE;
int32_t g_schedJitterIndex = START_JITTER_INDEX;

void sched_init() {
    g_schedEventKind = START_EVENT_KIND;
    g_schedNextIkbd = START_NEXT_IKBD.cycle;
    g_schedNextIkbdPart = START_NEXT_IKBD.part;
    g_schedNextVbl = START_NEXT_VBL;
    g_schedLine = 0;
    g_schedNextHbl = START_NEXT_HBL;
    g_schedNextLine = START_NEXT_LINE;
    g_schedJitterIndex = START_JITTER_INDEX;
}

namespace {

inline int32_t jitter(int64_t index) {
    int64_t r = index % LINE_JITTER_COUNT;
    if (r < 0) r += LINE_JITTER_COUNT;
    return LINE_JITTER[r];
}

// The last jitter looked up: the index changes only when a line passes or a
// frame begins, and most calls fall between two lines.
struct JitterMemo {
    int64_t index = INT64_MIN;
    int32_t value = 0;
};
JitterMemo g_jitterMemo;

inline int32_t line_jitter(int64_t index) {
    if (index != g_jitterMemo.index) g_jitterMemo = {index, jitter(index)};
    return g_jitterMemo.value;
}

inline int32_t wrap_add(int32_t a, int64_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

// State of one call: the time and the earliest event.
struct Call {
    int32_t now;
    int32_t earliest = CYCLES_PER_FRAME;

    void candidate(int32_t time, int32_t kind) {
        if (time < earliest) {
            earliest = time;
            g_schedEventKind = kind;
        }
    }
};

// A timer expiry makes its channel pending. A timer whose period is shorter
// than the call's lateness has missed expiries; they merge into this one (the
// channel has one pending bit), so the timer is ahead of now again after a
// single call.
void timer_expiry(const Call& call, int32_t& next, int32_t period, int channel) {
    int64_t n = int64_t(next) + period;
    if (n <= call.now) n += ((int64_t(call.now) - n) / period + 1) * period;
    next = wrap_add(next, n - next);
    mfp_channel_event(channel);
}

// A delay timer's step: expiry when due, then its next time as a candidate.
// A period of 0 or less can only come from a snapshot; such a timer is left
// alone rather than firing at every call.
void delay_timer(Call& call, int32_t& next, int32_t period, int channel, int32_t kind) {
    if (period <= 0) return;
    if (call.now >= next) timer_expiry(call, next, period, channel);
    call.candidate(next, kind);
}

void floppy_step(Call& call) {
    if (g_fdcState == FDC_IDLE) return;
    if (g_fdcState != FDC_COMMAND && g_fdcState != FDC_READ_NEXT && g_fdcState != FDC_MOTOR_RUNDOWN)
        return;  // an unknown state never completes: offer no time rather than stall every call
    if (call.now >= g_fdcCompletionTime) {
        if (g_dmaEndAddress != -1) {
            g_dmaAddress = uint32_t(g_dmaEndAddress);
            g_dmaEndAddress = -1;
        }
        if (g_fdcState == FDC_COMMAND) {
            g_fdcStatus = g_fdcFinalStatus;
            g_fdcState = FDC_MOTOR_RUNDOWN;
            g_fdcCompletionTime = wrap_add(call.now, FDC_MOTOR_OFF_CYCLES);
            fdc_raise_interrupt_line();
        } else if (g_fdcState == FDC_READ_NEXT) {
            fdc_next_sector(g_fdcCompletionTime);
        } else {
            g_fdcState = FDC_IDLE;
            fdc_motor_stopped();
            g_currentDiskSound = g_diskSoundSpinDown;
        }
    }
    if (g_fdcState != FDC_IDLE) call.candidate(g_fdcCompletionTime, EVENT_FDC);
}

// The byte times are whole cycles apart, 10,267 or 10,268, so that they keep
// the exact rate over any span.
void keyboard_step(Call& call) {
    if (call.now >= g_schedNextIkbd) {
        const SerialTime next = serial_after({g_schedNextIkbd, g_schedNextIkbdPart}, KEYBOARD_CHARACTER_PARTS);
        const int32_t cycles = int32_t(uint32_t(next.cycle) - uint32_t(g_schedNextIkbd));
        g_schedNextIkbd = next.cycle;
        g_schedNextIkbdPart = next.part;
        ikbd_byte_time(cycles);
    }
    call.candidate(g_schedNextIkbd, EVENT_ACIA);
}

// The ACIAs' characters going out; nothing to do while both shift registers
// are idle.
void acia_step(Call& call) {
    if (acia_next_character_end() == ACIA_SHIFT_IDLE) [[likely]]
        return;
    acia_characters_sent(call.now);
    const int32_t next = acia_next_character_end();
    if (next != ACIA_SHIFT_IDLE) call.candidate(next, EVENT_ACIA);
}

// The serial transmitter's character, clocked by timer D's output (hence its
// kind); nothing to do while the shift register is idle.
void serial_step(Call& call) {
    if (g_mfpSerial.shiftEnd == MFP_SERIAL_IDLE) [[likely]]
        return;
    if (call.now >= g_mfpSerial.shiftEnd) mfp_serial_character_sent();
    if (g_mfpSerial.shiftEnd != MFP_SERIAL_IDLE) call.candidate(g_mfpSerial.shiftEnd, EVENT_TIMER_D);
}

// Returns true when a line event happened in this call.
bool line_step(Call& call) {
    bool happened = false;
    const int64_t i = g_schedJitterIndex;
    int64_t nextLine = int64_t(g_schedNextLine) + line_jitter(i - g_schedLine);
    if (call.now >= nextLine) {
        g_schedNextLine = wrap_add(g_schedNextLine, CYCLES_PER_LINE);
        ++g_schedLine;
        happened = true;
        if (g_schedLine == 64) g_displayActive = 1;
        nextLine = int64_t(g_schedNextLine) + line_jitter(i - g_schedLine);
    }
    if (nextLine < CYCLES_PER_FRAME) call.candidate(int32_t(nextLine), EVENT_TIMER_B);
    return happened;
}

void timer_b_step(Call& call, bool lineEvent) {
    if (mfp_timer_b_counts_events()) {
        if (!lineEvent || !g_displayActive) return;
        if (g_schedLine == 263 && !g_bottomBorderOpen) g_displayActive = 0;  // this line still counts
        mfp_count_event(g_timerBEventCount, MFP_TBDR, MFP_CHANNEL_TIMER_B);
        return;
    }
    if (mfp_timer_b_delay_runs()) delay_timer(call, g_timerBNext, g_timerBPeriod, MFP_CHANNEL_TIMER_B, EVENT_TIMER_B);
}

// The MFP's lazy lines, DMA sound's sound-active signal: through the MFP's
// door the player is brought to a write that may start or stop it and to each
// frame end it passes, so that timer A counts and GPIP 7 changes at their
// cycle.
void lazy_input_step(Call& call) {
    mfp_catch_up_inputs(call.now);
    const int32_t next = mfp_next_input_change();
    if (next > call.now) call.candidate(next, EVENT_DMA_SOUND);
}

constexpr int32_t VBL_LEVEL = 4;
constexpr int32_t HBL_LEVEL = 2;

// The event kind of each MFP channel, for the debugger's break on interrupt;
// a channel with no source has none.
constexpr int32_t KIND_OF_CHANNEL[16] = {
    EVENT_FRAME_END, EVENT_FRAME_END, EVENT_FRAME_END, EVENT_BLITTER,   EVENT_TIMER_D,   EVENT_TIMER_C,
    EVENT_ACIA,      EVENT_FDC,       EVENT_TIMER_B,   EVENT_FRAME_END, EVENT_FRAME_END, EVENT_FRAME_END,
    EVENT_FRAME_END, EVENT_TIMER_A,   EVENT_FRAME_END, EVENT_FRAME_END,
};

// The MFP's interrupt line: level 6 while any channel requests. Which channel
// is served is the MFP's choice at the processor's acknowledge; the vector
// latched here (the channel that leads now) serves only a processor with no
// acknowledge connected.
bool mfp_line() {
    const int channel = mfp_leading_channel();
    if (channel < 0) [[likely]] return false;
    if (cpu_request_interrupt(MFP_INTERRUPT_LEVEL, mfp_vector_of(channel)) != IRQ_OK) return false;
    g_schedEventKind = KIND_OF_CHANNEL[channel];
    return true;
}

// VBL and HBL: a refused request is lost, with no candidate this call.
bool blank_step(Call& call, int32_t& next, int32_t spacing, int32_t level, int32_t kind) {
    if (call.now >= next) {
        next = wrap_add(next, spacing);
        if (cpu_request_interrupt(level, IRQ_AUTOVECTOR) == IRQ_OK) {
            g_schedEventKind = kind;
            return true;
        }
        return false;
    }
    call.candidate(next, kind);
    return false;
}

// The call's answer while the processor has the bus: the cycles to the next
// event, rounded up to whole bus cycles.
inline int32_t slice_to(const Call& call) { return int32_t((int64_t(call.earliest) - call.now + 3) & ~int64_t(3)); }

constexpr int32_t PROCESSOR_WAITED = INT32_MIN;

// One visit of every source: -1 at the frame end, 0 when an interrupt request
// was accepted, else the processor's slice; PROCESSOR_WAITED when the blitter
// holds the bus and time has moved on without the processor.
int32_t visit_sources() {
    g_schedEventKind = EVENT_FRAME_END;
    const int32_t now = g_cpu.cycleCounter;
    if (now >= CYCLES_PER_FRAME) {
        machine_frame_end();
        return -1;
    }
    Call call{now};

    timer_b_step(call, line_step(call));
    lazy_input_step(call);
    if (mfp_timer_a_runs()) delay_timer(call, g_timerANext, g_timerAPeriod, MFP_CHANNEL_TIMER_A, EVENT_TIMER_A);
    floppy_step(call);
    keyboard_step(call);
    acia_step(call);
    if (mfp_timer_c_runs()) delay_timer(call, g_timerCNext, g_timerCPeriod, MFP_CHANNEL_TIMER_C, EVENT_TIMER_C);
    if (mfp_timer_d_runs()) delay_timer(call, g_timerDNext, g_timerDPeriod, MFP_CHANNEL_TIMER_D, EVENT_TIMER_D);
    serial_step(call);
    // The blitter's bus at this call's time: it takes the bus back, hands it
    // over or ends its transfer (whose done line may make channel 3 pending).
    if (g_blitBus.pending) [[unlikely]]
        blit_bus_settle(call.now);
    if (mfp_line()) return 0;

    if (blank_step(call, g_schedNextVbl, CYCLES_PER_FRAME, VBL_LEVEL, EVENT_VBL)) return 0;
    if (blank_step(call, g_schedNextHbl, CYCLES_PER_LINE, HBL_LEVEL, EVENT_HBL)) return 0;

    if (!g_blitBus.pending) [[likely]] return slice_to(call);
    if (!g_blitBus.holdsBus) {
        call.candidate(g_blitBus.clock, EVENT_BLITTER);
        return slice_to(call);
    }
    // The processor waits. The blitter does the words up to the next event;
    // time passes to that event or to the end of the blitter's hold.
    blit_bus_work(call.earliest);
    const int32_t until = std::min(call.earliest, g_blitBus.clock);
    g_cpu.cycleCounter = until > now ? until : g_blitBus.clock;
    return PROCESSOR_WAITED;
}

int32_t next_slice() {
    for (;;) {
        const int32_t result = visit_sources();
        if (result != PROCESSOR_WAITED) return result;
    }
}

}  // namespace

// A frame end and a request accepted during a hold return while the blitter
// still holds the bus; the core is told, so that no caller runs the processor
// then.
int32_t sched_next_slice() {
    const int32_t result = next_slice();
    sched_sync_bus_held();
    return result;
}

void sched_sync_bus_held() { cpu_set_bus_held(g_blitBus.holdsBus); }

// The MFP hands out the channel in the vector's low four bits.
int32_t sched_interrupt_kind(int32_t level, int32_t vector) {
    if (level == VBL_LEVEL) return EVENT_VBL;
    if (level == HBL_LEVEL) return EVENT_HBL;
    if (level == MFP_INTERRUPT_LEVEL) return KIND_OF_CHANNEL[vector & 0x0F];
    return EVENT_FRAME_END;
}

bool sched_request_masked() {
    const int32_t kind = g_schedEventKind;
    return cpu_interrupt_masked(kind == EVENT_VBL ? VBL_LEVEL : kind == EVENT_HBL ? HBL_LEVEL : MFP_INTERRUPT_LEVEL);
}

// ---- "IT! " chunk ----------------------------------------------------------------

namespace {

// Event times of a saved frame lie within a frame or so of its start; values
// far outside cannot come from a save of ours and would have the scheduler
// catch up for a very long time.
constexpr const char* TIME_OUT_OF_RANGE = "event time out of range";
constexpr SnapField IT_FIELDS[] = {
    snap_cell(g_schedEventKind).range(EVENT_VBL, EVENT_DMA_SOUND, "unknown event kind"),
    snap_cell(g_schedNextIkbd).range(-CYCLES_PER_FRAME, 2 * CYCLES_PER_FRAME, TIME_OUT_OF_RANGE),
    snap_cell(g_schedNextVbl).range(-CYCLES_PER_FRAME, 2 * CYCLES_PER_FRAME, TIME_OUT_OF_RANGE),
    snap_cell(g_schedLine).range(0, LINES_PER_FRAME, "line counter out of range"),
    snap_retired(),  // a reserved cell that nothing ever set
    snap_cell(g_schedNextHbl).range(-CYCLES_PER_FRAME, 2 * CYCLES_PER_FRAME, TIME_OUT_OF_RANGE),
    snap_cell(g_schedNextLine).range(-CYCLES_PER_FRAME, 2 * CYCLES_PER_FRAME, TIME_OUT_OF_RANGE),
    snap_cell(g_schedJitterIndex).range(0, INT32_MAX, "negative jitter index"),
};
constexpr SnapChunk IT_CHUNK{1, 1, SnapLayout(IT_FIELDS)};

}  // namespace

bool sched_save_chunk_it(SnapshotFile& file) { return snap_save(file, IT_CHUNK); }
bool sched_load_chunk_it(SnapshotFile& file) { return snap_load(file, IT_CHUNK); }

// The blitter's state has loaded with the chunks: the processor's bus follows it.
const char* sched_commit_chunk_it() {
    sched_sync_bus_held();
    return nullptr;
}
