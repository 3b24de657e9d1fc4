// The 68000 core's outside interface: the context, slices, interrupts, reset and
// the accessors used by the machine frame, the chips and the debugger.
#pragma once

#include <cstdint>

#include "machine/memory.h"

using ResetCallback = void (*)();

struct CpuContext {
    MemoryMap activeMap;
    MemoryMap supervisorMap;
    MemoryMap userMap;
    ResetCallback resetCallback;
    uint32_t r[16];  // D0-D7 then A0-A7, one array so an index word's register field selects directly
    uint32_t otherSp;  // USP in supervisor mode, SSP in user mode
    uint32_t pc;
    int32_t cycleCounter;  // frame cycle position
    uint8_t irqState;      // bit 0 stopped, bit n level n pending
    uint8_t irqVector[7];  // vector latched for levels 1..7
    uint32_t sr;

    uint32_t& d(int n) { return r[n]; }
    uint32_t& a(int n) { return r[8 + n]; }
};

extern CpuContext g_cpu;

constexpr uint32_t SR_T = 0x8000;
constexpr uint32_t SR_S = 0x2000;
constexpr uint32_t SR_MASK = 0x0700;
constexpr uint32_t SR_SYSTEM_BITS = 0xA7;  // of the system byte: T, S and the mask

// cpu_execute results (a RESET instruction without a callback returns its own
// 24-bit address instead).
// The budget is used up; also the answer of a stopped CPU.
constexpr int32_t CPU_SLICE_DONE = int32_t(0x80000000);
// The processor is halted: a bus or address error struck while a bus or
// address error was being taken (a double fault, e.g. its handler's first
// opcode cannot be fetched), or the reset found an odd PC or no memory at 0.
// Returned by the call during which it halted and by every call after it;
// only cpu_reset ends it.
constexpr int32_t CPU_HALTED = -1;
// cpu_execute_step's answer for a step that entered an interrupt: the
// handler's first instruction is next, cpu_last_interrupt_entry tells which.
constexpr int32_t CPU_INTERRUPT_ENTERED = CPU_SLICE_DONE + 1;

// cpu_request_interrupt results and vector arguments.
constexpr int32_t IRQ_OK = 0;
constexpr int32_t IRQ_ALREADY_PENDING = 1;
constexpr int32_t IRQ_BAD_ARGS = 2;
constexpr int32_t IRQ_AUTOVECTOR = -1;
constexpr int32_t IRQ_SPURIOUS = -2;

// Working cells that code outside the core may touch while a region handler runs.
extern int32_t g_budgetShadow;        // remaining - 1 while a handler runs, else -1
extern int32_t g_cyclesRequested;
extern int32_t g_cyclesParked;

// The last instruction's stored count (a following short branch refunds from
// it) and the I/O access marker (non-zero once a handler served an access of
// the running instruction), side by side so that an instruction's end sets
// both with one store.
struct InstructionEnd {
    int32_t lastCycles;
    uint32_t ioAccessMarker;
};
extern InstructionEnd g_instructionEnd;

int cpu_init();
// One slice of `cycles` (a slice left open by cpu_execute_step is run to its
// end instead, `cycles` unused).
int32_t cpu_execute(int32_t cycles);
// The same slice run one instruction boundary at a time, for the debugger: each
// call returns after one instruction or one interrupt entry, with the rest of
// the slice left open while its budget lasts; the next call goes on with it
// (`cycles` starts a slice only when none is open). A stopped processor passes
// 4 cycles a call. Run through, the steps leave the machine exactly as
// cpu_execute(cycles) does. A step that entered an interrupt answers
// CPU_INTERRUPT_ENTERED where the slice's would be CPU_SLICE_DONE.
int32_t cpu_execute_step(int32_t cycles);
// What an open slice holds between two of its instructions: the budget left
// and set aside, and the trace its start found. Saved with the processor.
struct CpuOpenSlice {
    int32_t remaining;
    int32_t parked;
    uint8_t open;
    uint8_t tracePending;
};
extern CpuOpenSlice g_openSlice;
inline bool cpu_slice_open() { return g_openSlice.open != 0; }
// Forgets the open slice, its budget with it; the time it ran is kept, and
// the next call starts a slice afresh (a reset, a debugger write of a register
// the scheduler must see).
void cpu_close_slice();
// Exactly one instruction, with no interrupt or trace test before or after it
// (single-step conformance runs).
int32_t cpu_execute_one_instruction();
int32_t cpu_reset();
int32_t cpu_request_interrupt(int32_t level, int32_t vector);
// A device that answers the acknowledge cycle of its level with a vector of
// its own choosing (the MFP on level 6): taking that level asks it then, and
// the vector latched by the request is not used. IRQ_NOT_ACKNOWLEDGED means
// the device no longer requests; the level is dropped and the next admitted
// one, if any, is taken instead. nullptr takes the latched vector again.
constexpr int32_t IRQ_NOT_ACKNOWLEDGED = -1;
using InterruptAcknowledge = int32_t (*)();
void cpu_set_interrupt_acknowledge(int32_t level, InterruptAcknowledge acknowledge);
void cpu_service_interrupts();
// An interrupt cpu_service_interrupts would take now: a level above the mask
// (or 7) is pending and nothing keeps the processor from the bus.
bool cpu_interrupt_waiting();
// The level is pending and the mask keeps it off (level 7 it never does).
bool cpu_interrupt_masked(int32_t level);
// The last interrupt the processor entered, wherever it took it: its level and
// the acknowledged vector.
struct InterruptEntry {
    int32_t level;
    int32_t vector;
};
InterruptEntry cpu_last_interrupt_entry();
// Another bus master (the blitter) holds the bus: until it is handed back the
// processor runs no instruction and takes no interrupt; cpu_execute,
// cpu_execute_one_instruction and cpu_service_interrupts then return at once
// and pass no time (the bus master's owner lets time pass).
void cpu_set_bus_held(bool held);
bool cpu_bus_held();
void cpu_request_bus_error();
void cpu_end_slice();

// The debugger's accesses, at the current frame cycle and costing no time. A
// write whose register would end a program's slice (its handler asks the
// scheduler to see it at once) closes the open slice, the budget dropped and
// the time kept, so the scheduler sees it before the next instruction; any
// other write, to RAM among them, leaves the slice as it was.
uint32_t cpu_debug_read_word(uint32_t address);
int32_t cpu_debug_write_byte(uint32_t address, uint8_t value);

int32_t cpu_current_cycle();
int32_t cpu_take_cycles();
int32_t cpu_get_cycles(int take);
uint32_t cpu_current_pc();
uint32_t cpu_context_size();
int cpu_get_context(CpuContext* destination);
int cpu_set_context(const CpuContext* source);
bool cpu_is_halted();
// Restores the halt flag from the context's marks (after a snapshot load).
void cpu_sync_halt_from_context();
// Clears the prefetch latch's pending flag: the next opcode is read at the PC
// (after the PC was moved from outside).
void cpu_clear_prefetch_pending();

// Status register writer shared by every SR-loading instruction; usable only
// inside a slice (it updates the running condition codes).
void cpu_write_sr(uint32_t value);
