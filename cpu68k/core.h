// Internals shared by the execute loop, the memory helpers, the exception entries
// and every instruction handler.
#pragma once

#include <cstdint>
#include <limits>

#include "cpu68k/cpu.h"

// What the dispatch loop does after a handler, in one register. A plain end
// gives the budget left (next_dispatch): above 0 the next opcode comes from
// memory at once, else after the check point. The other ends lie below every
// budget (a slice's length, at most a frame, less one instruction's count), so
// that the loop's one test sends only them down its slower path.
using Next = int32_t;
constexpr Next NEXT_KINDS = std::numeric_limits<int32_t>::min();
constexpr Next NEXT_LATCH = NEXT_KINDS + 1;       // with budget left the next opcode is the latch's low word
constexpr Next NEXT_PENDING = NEXT_KINDS + 2;     // the next opcode is the latch's low word, past a check point too
constexpr Next NEXT_REENTER = NEXT_KINDS + 3;     // after an SR write: interrupt and trace tests before the next opcode
constexpr Next NEXT_CHECKPOINT = NEXT_KINDS + 4;  // straight to the check point (STOP, RTE)
constexpr Next NEXT_EXIT_AT_RESET = NEXT_KINDS + 5;  // RESET without a callback leaves cpu_execute

using OpHandler = Next (*)();

// State of the running slice. pc = fetchPos - fetchBias (all 32 bits).
struct CpuRunState {
    uintptr_t fetchPos;
    intptr_t fetchBias;
    int32_t remaining;
    uint16_t opcode;
    // Set when an access of the running instruction (or of the exception entry
    // under way) entered a bus or address error: the handler then skips every
    // further access and register or flag change. The opcode fetch (one store
    // with the opcode beside it) and every exception entry clear it, so it
    // never outlives the access that set it.
    uint8_t accessFaulted;
    uint8_t spare;  // cleared with the opcode
};

extern CpuRunState g_run;
inline Next next_dispatch() { return g_run.remaining; }
extern OpHandler g_opcodeTable[65536];

constexpr uint8_t CORE_RUNNING = 1;
constexpr uint8_t CORE_GROUP0 = 4;

// The running condition codes, each 0 or 1. Separate cells, so that each is
// one store of the host's own flag.
extern uint8_t g_xFlag;
extern uint8_t g_nFlag;
extern uint8_t g_zFlag;
extern uint8_t g_vFlag;
extern uint8_t g_cFlag;
extern uint8_t g_coreState;
extern uint8_t g_tracePending;
extern uint8_t g_busErrorRequest;
extern uint8_t g_halted;
extern uint8_t g_busHeld;
extern uint32_t g_fetchLow;
extern uint32_t g_fetchHigh;
extern intptr_t g_biasShadow;
extern uintptr_t g_hostPcShadow;
extern uint32_t g_accessAddress;
extern uint32_t g_faultAddress;
extern int32_t g_pairingCredit;
extern uint32_t g_prefetchLatch;
extern uint8_t g_prefetchPending;

// ---- program counter and instruction stream -------------------------------

inline uint32_t run_pc() { return uint32_t(g_run.fetchPos - uintptr_t(g_run.fetchBias)); }

// The instruction word at the fetch position, not consumed (a displacement
// that counts from its own address).
inline uint16_t peek_word() { return host_read_u16(reinterpret_cast<const uint8_t*>(g_run.fetchPos)); }
inline uint16_t fetch_word() {
    const uint16_t w = peek_word();
    g_run.fetchPos += 2;
    return w;
}
inline uint32_t fetch_long() {
    uint32_t hi = fetch_word();
    return hi << 16 | fetch_word();
}

// Binds the fetch window and bias to the fetch region holding pc; false (and
// nothing changed) when no region holds it.
inline bool cpu_map_pc(uint32_t pc) {
    const uint32_t a = pc & 0xFFFFFF;
    for (const FetchRegion* f = g_cpu.activeMap.fetch; f->low != REGION_END; ++f) {
        if (a >= f->low && a <= f->high) {
            const uint32_t top = pc & 0xFF000000;
            g_run.fetchBias = f->bias - intptr_t(top);
            g_fetchLow = f->low | top;
            g_fetchHigh = f->high | top;
            return true;
        }
    }
    return false;
}
// The opcode fetch at pc fails: an address error when pc is odd, else a bus
// error (no memory answers there). The frame holds the PC as it stands.
void cpu_fetch_error(uint32_t pc);
void cpu_jump_far(uint32_t pc);

// Sets a new program counter (jumps, returns, exception entries). A target
// whose opcode cannot be fetched takes the fetch's exception instead.
inline void cpu_jump(uint32_t pc) {
    if ((pc & 1) || pc < g_fetchLow || pc > g_fetchHigh) [[unlikely]] {
        cpu_jump_far(pc);
        return;
    }
    g_run.fetchPos = uintptr_t(pc) + uintptr_t(g_run.fetchBias);
}

int32_t cpu_ea_index();

// Copies the two words at the fetch position into the prefetch latch.
inline void cpu_prefetch() {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(g_run.fetchPos);
    g_prefetchLatch = uint32_t(host_read_u16(p)) | uint32_t(host_read_u16(p + 2)) << 16;
}

// ---- condition codes -------------------------------------------------------

inline uint32_t run_ccr() {
    return uint32_t(g_xFlag) << 4 | uint32_t(g_nFlag) << 3 | uint32_t(g_zFlag) << 2 |
           uint32_t(g_vFlag) << 1 | g_cFlag;
}
inline void run_set_ccr(uint32_t ccr) {
    g_xFlag = (ccr >> 4) & 1;
    g_nFlag = (ccr >> 3) & 1;
    g_zFlag = (ccr >> 2) & 1;
    g_vFlag = (ccr >> 1) & 1;
    g_cFlag = ccr & 1;
}
inline uint32_t run_sr() { return (g_cpu.sr & 0xFF00) | run_ccr(); }
inline bool supervisor() { return (g_cpu.sr & SR_S) != 0; }

// ---- data accesses ---------------------------------------------------------

inline int32_t frame_cycle() {
    return g_cpu.cycleCounter + g_cyclesRequested - g_cyclesParked - g_run.remaining;
}

// The read/write bit of a group-0 frame's status word, passed by the access
// that faulted.
constexpr uint16_t ACCESS_READ = 0x10;
constexpr uint16_t ACCESS_WRITE = 0;

void cpu_group0_exception(int vector, uint16_t access);
void cpu_check_bus_error(uint16_t access);
uint32_t cpu_call_read(const MemRegion* r, uint32_t address);
// False when the access ended in a bus error.
bool cpu_call_write(const MemRegion* r, uint32_t address, uint32_t value);

// The order of a long write's two word cycles. The 68000 writes the high word
// first, except where it steps down through memory (MOVE.L and MOVEM.L to
// -(An), the -(Ay),-(Ax) forms): there the low word, at the higher address,
// goes first. The first word decides whether the long is written at all.
enum LongOrder : bool { HIGH_FIRST = false, LOW_FIRST = true };

void cpu_write_long_walk(uint32_t address, uint32_t value, LongOrder order);
void cpu_write_walk(const MemRegion* list, uint32_t address, uint32_t value, int size);

inline void cpu_address_error(uint32_t address, uint16_t access) {
    g_accessAddress = address;
    cpu_group0_exception(3, access);
}

// The first region of a list that holds a 24-bit address, or none.
inline const MemRegion* find_region(const MemRegion* r, uint32_t a) {
    for (; r->low != REGION_END; ++r)
        if (a >= r->low && a <= r->high) return r;
    return nullptr;
}

// The host address of a read that the first entry of the read lists serves
// directly (see MemoryMap::directReads), else null: the list is searched.
[[gnu::always_inline]] inline const uint8_t* direct_read(uint32_t address) {
    const uint8_t* const page = g_cpu.activeMap.directReads[(address & 0xFFFFFF) >> PAGE_SHIFT];
    return page ? page + (address & (PAGE_SIZE - 1)) : nullptr;
}

// The accesses that search the lists (handlers, unanswered addresses, the
// ends of pages); only they keep their address for a fault's frame, as a
// direct access cannot fault.
template <int Size> uint32_t cpu_read_searched(uint32_t address);

// The host address of a write that one direct entry alone takes (see
// MemoryMap::directWrites), else null: the lists are walked.
[[gnu::always_inline]] inline uint8_t* direct_write(uint32_t address) {
    uint8_t* const page = g_cpu.activeMap.directWrites[(address & 0xFFFFFF) >> PAGE_SHIFT];
    return page ? page + (address & (PAGE_SIZE - 1)) : nullptr;
}

// Sized accesses (1, 2 or 4 bytes) that answer whether they completed: false
// once a bus or address error was entered. The direct paths answer true
// without consulting the fault flag, so a handler's fault test costs nothing
// on RAM. A long that would run into the next page is searched or walked.

// The direct path alone: false (nothing done) when the access must take the
// full path (odd address, searched page, a long at a page's end).
template <int Size> [[gnu::always_inline]] inline bool cpu_read_direct(uint32_t address, uint32_t& value) {
    if (Size != 1 && (address & 1)) return false;
    if (Size == 4 && (address & (PAGE_SIZE - 1)) == PAGE_SIZE - 2) return false;
    const uint8_t* p = direct_read(address);
    if (!p) return false;
    if constexpr (Size == 1) value = *reinterpret_cast<const uint8_t*>(uintptr_t(p) ^ 1);
    else if constexpr (Size == 2) value = host_read_u16(p);
    else value = host_read_long(p);
    return true;
}
// The full path after the direct one declined.
template <int Size> [[gnu::always_inline]] inline bool cpu_read_other(uint32_t address, uint32_t& value) {
    if (Size != 1 && (address & 1)) {
        cpu_address_error(address, ACCESS_READ);
        value = 0;
        return false;
    }
    value = cpu_read_searched<Size>(address);
    return !g_run.accessFaulted;
}
template <int Size> [[gnu::always_inline]] inline bool cpu_read_checked(uint32_t address, uint32_t& value) {
    if (cpu_read_direct<Size>(address, value)) [[likely]] return true;
    return cpu_read_other<Size>(address, value);
}

template <int Size> [[gnu::always_inline]] inline bool cpu_write_direct(uint32_t address, uint32_t value) {
    if (Size != 1 && (address & 1)) return false;
    if (Size == 4 && (address & (PAGE_SIZE - 1)) == PAGE_SIZE - 2) return false;
    uint8_t* p = direct_write(address);
    if (!p) return false;
    if constexpr (Size == 1) *reinterpret_cast<uint8_t*>(uintptr_t(p) ^ 1) = uint8_t(value);
    else if constexpr (Size == 2) host_write_u16(p, uint16_t(value));
    else host_write_long(p, value);
    return true;
}
// A long's fault names its first word: an odd address faults there.
template <int Size, LongOrder Order = HIGH_FIRST>
[[gnu::always_inline]] inline bool cpu_write_other(uint32_t address, uint32_t value) {
    if (Size != 1 && (address & 1)) {
        cpu_address_error(Size == 4 && Order == LOW_FIRST ? address + 2 : address, ACCESS_WRITE);
        return false;
    }
    if constexpr (Size == 1) cpu_write_walk(g_cpu.activeMap.writeByte, address, value & 0xFF, 1);
    else if constexpr (Size == 2) cpu_write_walk(g_cpu.activeMap.writeWord, address, value & 0xFFFF, 2);
    else cpu_write_long_walk(address, value, Order);
    return !g_run.accessFaulted;
}
template <int Size, LongOrder Order = HIGH_FIRST>
[[gnu::always_inline]] inline bool cpu_write_checked(uint32_t address, uint32_t value) {
    if (cpu_write_direct<Size>(address, value)) [[likely]] return true;
    return cpu_write_other<Size, Order>(address, value);
}

[[gnu::always_inline]] inline uint32_t cpu_read_byte(uint32_t address) {
    uint32_t v;
    cpu_read_checked<1>(address, v);
    return v;
}
[[gnu::always_inline]] inline uint32_t cpu_read_word(uint32_t address) {
    uint32_t v;
    cpu_read_checked<2>(address, v);
    return v;
}
[[gnu::always_inline]] inline uint32_t cpu_read_long(uint32_t address) {
    uint32_t v;
    cpu_read_checked<4>(address, v);
    return v;
}
[[gnu::always_inline]] inline void cpu_write_byte(uint32_t address, uint32_t value) {
    cpu_write_checked<1>(address, value);
}
[[gnu::always_inline]] inline void cpu_write_word(uint32_t address, uint32_t value) {
    cpu_write_checked<2>(address, value);
}
[[gnu::always_inline]] inline void cpu_write_long(uint32_t address, uint32_t value) {
    cpu_write_checked<4>(address, value);
}

// ---- exceptions and shared handlers ---------------------------------------

// Group 1 and 2 entry: pushes the frame and returns the new program counter,
// which the caller sets with cpu_jump.
uint32_t cpu_exception(int vector);
// Takes the highest admitted level that is still requested at its acknowledge;
// false when none is (nothing taken). `target` is the handler's address (not
// yet set).
bool cpu_interrupt_ack(uint32_t& target);
// A pending level above the mask, or level 7.
inline bool cpu_interrupt_admitted() {
    const uint32_t pending = g_cpu.irqState & 0xFE;
    const uint32_t mask = (g_cpu.sr >> 8) & 7;
    return (pending & 0x80) || (pending >> (mask + 1)) != 0;
}
void cpu_halt();

Next cpu_privilege_violation();
Next op_illegal();

// The end of a per-instruction (style A) handler: charge the documented count
// after the accesses, keep the pairing rule and round the budget down to 4.
inline void set_instruction_end(int32_t count) { g_instructionEnd = {count, 0}; }
inline Next end_instruction(int32_t count) {
    g_run.remaining -= count;
    set_instruction_end(count);
    if ((count & 3) == 0) g_pairingCredit = 0;
    g_run.remaining &= ~3;
    return next_dispatch();
}
