// The debugger's reads and writes of the machine: through the supervisor's
// region lists like a processor access, handlers included, at the stop's
// frame cycle, costing no time and raising no bus error.
#include "cpu68k/core.h"

namespace {

// The working cells a handler may act on, as they stand between slices.
struct HandlerCells {
    int32_t budgetShadow;
    int32_t cyclesRequested;
    int32_t cyclesParked;
    uint8_t busErrorRequest;
};

HandlerCells handler_cells() { return {g_budgetShadow, g_cyclesRequested, g_cyclesParked, g_busErrorRequest}; }

// Wait states, a parked budget and a requested bus error are the program's
// access's own: the debugger's leaves none of them behind.
void restore(const HandlerCells& c) {
    g_budgetShadow = c.budgetShadow;
    g_cyclesRequested = c.cyclesRequested;
    g_cyclesParked = c.cyclesParked;
    g_busErrorRequest = c.busErrorRequest;
}

}  // namespace

uint32_t cpu_debug_read_word(uint32_t address) {
    const uint32_t a = address & 0xFFFFFF;
    const MemRegion* r = find_region(g_cpu.supervisorMap.readWord, a);
    if (!r) return 0xFFFFFFFF;
    if (!r->handler.read) return host_read_u16(r->host + ((a & ~1u) - r->low));
    const HandlerCells before = handler_cells();
    const uint32_t v = r->handler.read(a, r, g_cpu.cycleCounter) & 0xFFFF;
    restore(before);
    return v;
}

// The handler runs in a slice's cells, one cycle requested and one left, so
// that it sees the stop's cycle as the frame cycle. A handler that wants the
// scheduler to see its write at once ends the slice as it would a program's
// (cpu_end_slice takes the requested count away): then the open slice is
// closed, so the next step asks the scheduler. Any other write leaves the
// slice as it was: a byte of RAM, a colour, an address no region takes.
int32_t cpu_debug_write_byte(uint32_t address, uint8_t value) {
    const uint32_t a = address & 0xFFFFFF;
    const MemRegion* r = find_region(g_cpu.supervisorMap.writeByte, a);
    if (!r) return -1;
    if (!r->handler.write) {
        r->host[(a - r->low) ^ 1] = value;
        return 0;
    }
    const HandlerCells before = handler_cells();
    g_cyclesRequested = 1;
    g_budgetShadow = 0;
    g_cyclesParked = 0;
    r->handler.write(a, value, r, g_cpu.cycleCounter);
    const bool sliceEnded = g_cyclesRequested == 0;
    restore(before);
    if (sliceEnded) cpu_close_slice();
    return 0;
}
