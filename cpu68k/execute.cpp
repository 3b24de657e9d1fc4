// The execute loop: one slice of a counted cycle budget, dispatched opcode by
// opcode. Trace and interrupts are examined only at the slice's start, after an
// instruction that rewrote SR, and at the check point after the instruction that
// exhausts the budget; whoever needs attention inside a slice parks the budget.
#include <bit>
#include <cstddef>
#include <cstring>

#include "cpu68k/core.h"

CpuContext g_cpu;
CpuRunState g_run;
OpHandler g_opcodeTable[65536];

InstructionEnd g_instructionEnd = {0, 0};
int32_t g_cyclesRequested = 0;
int32_t g_cyclesParked = 0;
uint32_t g_fetchLow = 0;
uint32_t g_fetchHigh = 0;
uint8_t g_xFlag = 0;
uint8_t g_nFlag = 0;
uint8_t g_zFlag = 0;
uint8_t g_vFlag = 0;
uint8_t g_cFlag = 0;
uint8_t g_coreState = 0;
uint8_t g_tracePending = 0;
uint8_t g_busErrorRequest = 0;
uint8_t g_halted = 0;
uint8_t g_busHeld = 0;
int32_t g_budgetShadow = -1;
intptr_t g_biasShadow = 0;
uintptr_t g_hostPcShadow = 0;
uint32_t g_accessAddress = 0;
uint32_t g_faultAddress = 0;
int32_t g_pairingCredit = 0;
uint32_t g_prefetchLatch = 0;
uint8_t g_prefetchPending = 0;

namespace {

int32_t leave(int32_t result) {
    g_cpu.pc = run_pc();
    if (g_halted) g_cpu.pc |= 1;
    g_cpu.sr = (g_cpu.sr & 0xFF00) | run_ccr();
    g_cpu.cycleCounter += g_cyclesRequested - g_run.remaining;
    g_coreState = 0;
    g_cyclesRequested = 0;
    g_cyclesParked = 0;
    g_budgetShadow = -1;
    return result;
}

int32_t leave_halted() {
    g_run.remaining += g_cyclesParked;
    g_cyclesParked = 0;
    return leave(CPU_HALTED);
}

// What an interrupt test did: nothing, entered an admitted interrupt, or
// halted entering it.
enum class Entry { NONE, ENTERED, HALTED };

Entry interrupt_test() {
    if (!cpu_interrupt_admitted()) return Entry::NONE;
    uint32_t target = 0;
    if (!cpu_interrupt_ack(target)) return Entry::NONE;
    cpu_jump(target);
    return g_halted ? Entry::HALTED : Entry::ENTERED;
}

void trace_start() {
    g_tracePending = (g_cpu.sr & SR_T) ? 1 : 0;
    if (g_tracePending) {
        g_cyclesParked += g_run.remaining;
        g_run.remaining = 0;
    }
}

// The opcode and the clear fault flag beside it go in as one store.
static_assert(offsetof(CpuRunState, accessFaulted) == offsetof(CpuRunState, opcode) + 2 &&
              offsetof(CpuRunState, spare) == offsetof(CpuRunState, opcode) + 3);
inline OpHandler dispatch(uint32_t op) {
    g_run.fetchPos += 2;
    const uint32_t word = std::endian::native == std::endian::little ? op : op << 16;
    std::memcpy(reinterpret_cast<unsigned char*>(&g_run) + offsetof(CpuRunState, opcode), &word, sizeof word);
    return g_opcodeTable[op];
}
inline uint32_t opcode_at_fetch() { return host_read_u16(reinterpret_cast<const uint8_t*>(g_run.fetchPos)); }
inline uint32_t latched_opcode() { return g_prefetchLatch & 0xFFFF; }

// The opcode after a check point, an SR write or the slice start: the latch's
// when a handler left it pending. Every handler ends with the I/O marker
// clear, so only here, after exception entries that may have set it, is it
// cleared.
inline OpHandler fetch_opcode() {
    g_instructionEnd.ioAccessMarker = 0;
    if (g_prefetchPending) {
        g_prefetchPending = 0;
        return dispatch(latched_opcode());
    }
    return dispatch(opcode_at_fetch());
}

}  // namespace

bool cpu_is_halted() { return g_halted != 0; }

void cpu_halt() {
    g_halted = 1;
    g_cpu.irqState |= 1;
    g_cpu.pc |= 1;
    // Park the budget so that the loop reaches the check point, which ends the slice.
    g_cyclesParked += g_run.remaining;
    g_run.remaining = 0;
}

void cpu_sync_halt_from_context() { g_halted = (g_cpu.irqState & 1) && (g_cpu.pc & 1); }
void cpu_clear_prefetch_pending() { g_prefetchPending = 0; }

namespace {

// A PC that cannot be fetched (odd, or where no memory answers) takes the
// fetch's exception here, before the first opcode.
void enter_slice(int32_t remaining, int32_t parked) {
    g_cyclesRequested = remaining + parked;
    g_cyclesParked = parked;
    g_run.remaining = remaining;
    g_xFlag = (g_cpu.sr >> 4) & 1;
    g_nFlag = (g_cpu.sr >> 3) & 1;
    g_zFlag = (g_cpu.sr >> 2) & 1;
    g_vFlag = (g_cpu.sr >> 1) & 1;
    g_cFlag = g_cpu.sr & 1;
    g_coreState = CORE_RUNNING;
    const uint32_t pc = g_cpu.pc;
    if (!(pc & 1) && cpu_map_pc(pc)) [[likely]] {
        g_run.fetchPos = uintptr_t(pc) + uintptr_t(g_run.fetchBias);
        return;
    }
    // No fetch window: the exception entry maps its handler afresh.
    g_run.fetchBias = 0;
    g_run.fetchPos = pc;
    g_fetchLow = 0xFFFFFFFF;
    g_fetchHigh = 0;
    cpu_fetch_error(pc);
}

// Leaves between two instructions of a slice that goes on: what the loop
// holds there is kept for the next step.
int32_t suspend(int32_t result) {
    g_openSlice = {g_run.remaining, g_cyclesParked, 1, g_tracePending};
    // Parked cycles are set aside, not run: the counter shows the stop's frame cycle.
    g_cpu.cycleCounter -= g_cyclesParked;
    return leave(result);
}

// A step's answer: whether it entered an interrupt on its way.
inline int32_t stepped(Entry e) { return e == Entry::ENTERED ? CPU_INTERRUPT_ENTERED : CPU_SLICE_DONE; }

// SLICE runs the budget through; STEP leaves at the next instruction boundary
// (an interrupt entry is one), the slice kept open.
enum class Pace { SLICE, STEP };

template <Pace P>
[[gnu::always_inline]] inline int32_t run(OpHandler handler) {
    for (;;) {
        const Next next = handler();
        if (next > 0) [[likely]] {
            if constexpr (P == Pace::STEP) return suspend(CPU_SLICE_DONE);
            handler = dispatch(opcode_at_fetch());
            continue;
        }
        if (g_run.remaining > 0) {
            if (next == NEXT_LATCH || next == NEXT_PENDING) {
                if constexpr (P == Pace::STEP) {
                    g_prefetchPending = 1;
                    return suspend(CPU_SLICE_DONE);
                }
                handler = dispatch(latched_opcode());
                continue;
            }
            if (next == NEXT_REENTER) {
                const Entry e = interrupt_test();
                if (e == Entry::HALTED) return leave_halted();
                trace_start();
                if constexpr (P == Pace::STEP) return suspend(stepped(e));
                handler = fetch_opcode();
                continue;
            }
        }
        if (next == NEXT_EXIT_AT_RESET) {
            g_run.fetchPos -= 2;
            const int32_t address = int32_t(run_pc() & 0xFFFFFF);
            return leave(address);
        }
        if (next == NEXT_PENDING) g_prefetchPending = 1;

        // Check point.
        if (g_halted) return leave_halted();
        if (g_tracePending) {
            cpu_jump(cpu_exception(9));
            g_run.remaining -= 36;
            if (g_halted) return leave_halted();
        }
        const Entry e = interrupt_test();
        if (e == Entry::HALTED) return leave_halted();
        g_run.remaining += g_cyclesParked;
        g_cyclesParked = 0;
        if (g_run.remaining <= 0) return leave(P == Pace::STEP ? stepped(e) : CPU_SLICE_DONE);
        if constexpr (P == Pace::STEP) return suspend(stepped(e));
        handler = fetch_opcode();
    }
}

// A slice's start: the interrupt it admits, the trace bit, then its first
// instruction, which runs whatever the budget. Out of line, so that the
// stopped processor's way through cpu_execute stays short.
template <Pace P>
[[gnu::noinline]] int32_t begin_slice(int32_t cycles) {
    enter_slice(cycles, 0);
    if (g_halted) return leave_halted();
    const Entry e = interrupt_test();
    if (e == Entry::HALTED) return leave_halted();
    trace_start();
    if constexpr (P == Pace::STEP) {
        if (e == Entry::ENTERED) return suspend(CPU_INTERRUPT_ENTERED);
    }
    return run<P>(fetch_opcode());
}

// The slice left open goes on with its next instruction. Only a change made
// from outside can have an interrupt admitted there: it is entered first, as
// at a slice's start.
template <Pace P>
[[gnu::noinline]] int32_t resume_slice() {
    const CpuOpenSlice s = g_openSlice;
    g_openSlice = {};
    enter_slice(s.remaining, s.parked);
    g_tracePending = s.tracePending;
    if (g_halted) return leave_halted();
    const Entry e = interrupt_test();
    if (e == Entry::HALTED) return leave_halted();
    if constexpr (P == Pace::STEP) {
        if (e == Entry::ENTERED) return suspend(CPU_INTERRUPT_ENTERED);
    }
    return run<P>(fetch_opcode());
}

// A stopped processor only lets the time pass; the debugger's steps pass it
// 4 cycles at a time, to the slice's end.
template <Pace P>
int32_t idle(int32_t cycles) {
    if (P == Pace::SLICE || cycles <= 4) {
        if (cycles > 0) g_cpu.cycleCounter += cycles;  // an overdue budget passes no time
        return CPU_SLICE_DONE;
    }
    g_cpu.cycleCounter += 4;
    g_openSlice = {cycles - 4, 0, 1, 0};
    return CPU_SLICE_DONE;
}

// The slice left open goes on. A halt or a held bus ends it (the scheduler
// hands the bus back first); a stopped processor lets its budget pass.
template <Pace P>
[[gnu::noinline]] int32_t continue_slice() {
    if (!g_halted && !g_busHeld && !(g_cpu.irqState & 1)) return resume_slice<P>();
    const int32_t left = g_openSlice.remaining;
    g_openSlice = {};
    if (g_halted) return CPU_HALTED;
    if (g_busHeld) return CPU_SLICE_DONE;
    return idle<P>(left);
}

template <Pace P>
int32_t execute(int32_t cycles) {
    if (g_openSlice.open) [[unlikely]] return continue_slice<P>();
    if (g_halted) return CPU_HALTED;
    if (g_busHeld) return CPU_SLICE_DONE;
    if (g_cpu.irqState & 1) return idle<P>(cycles);
    return begin_slice<P>(cycles);
}

}  // namespace

CpuOpenSlice g_openSlice = {};

int32_t cpu_execute_one_instruction() {
    if (g_halted) return CPU_HALTED;
    if (g_busHeld) return CPU_SLICE_DONE;
    enter_slice(4, 0);
    if (g_halted) return leave_halted();
    const Next next = fetch_opcode()();
    if (next == NEXT_EXIT_AT_RESET) g_run.fetchPos -= 2;
    if (next == NEXT_PENDING) g_prefetchPending = 1;
    g_run.remaining += g_cyclesParked;
    return leave(CPU_SLICE_DONE);
}

int32_t cpu_execute(int32_t cycles) { return execute<Pace::SLICE>(cycles); }
int32_t cpu_execute_step(int32_t cycles) { return execute<Pace::STEP>(cycles); }

void cpu_close_slice() { g_openSlice = {}; }
