// Reset, ending a slice early, the cycle counts and the context accessors.
#include <cstring>

#include "cpu68k/core.h"

// Returns 1 when refused or when address 0 cannot be mapped, -1 when the loaded PC is odd.
int32_t cpu_reset() {
    if ((g_coreState & CORE_RUNNING) || !g_cpu.supervisorMap.fetch) return 1;
    g_coreState = 0;
    cpu_close_slice();
    std::memset(g_cpu.r, 0, sizeof g_cpu.r);
    g_cpu.otherSp = 0;
    g_cpu.sr = 0x2700;
    g_cpu.activeMap = g_cpu.supervisorMap;
    // The odd PC and halt stand until the vectors load, so a failed mapping leaves the CPU halted.
    g_cpu.pc = 1;
    g_cpu.irqState = 1;
    g_halted = 1;
    g_prefetchPending = 0;
    if (!cpu_map_pc(0)) return 1;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(g_run.fetchBias);
    g_cpu.r[15] = host_read_long(base);
    g_cpu.pc = host_read_long(base + 4);
    g_cpu.irqState = g_cpu.pc & 1;
    g_halted = g_cpu.pc & 1;
    return (g_cpu.pc & 1) ? -1 : 0;
}

// Both terms drop by the same amount, so cpu_current_cycle() does not change.
void cpu_end_slice() {
    g_budgetShadow -= g_cyclesRequested;
    g_cyclesRequested = 0;
}

// The shadow is one below the cycles left: 100 requested and shadow 59 give 40 run.
int32_t cpu_current_cycle() {
    return g_cpu.cycleCounter + g_cyclesRequested - g_cyclesParked - (g_budgetShadow + 1);
}

int32_t cpu_take_cycles() {
    g_cpu.cycleCounter = cpu_current_cycle();
    // Only the remainder stays requested, so cycles taken are not counted twice.
    g_cyclesRequested = g_budgetShadow + 1;
    const int32_t taken = g_cpu.cycleCounter;
    g_cpu.cycleCounter = 0;
    return taken;
}

int32_t cpu_get_cycles(int take) { return take ? cpu_take_cycles() : cpu_current_cycle(); }

uint32_t cpu_current_pc() {
    // While running, the PC is derived from the host fetch pointer.
    if (g_coreState & CORE_RUNNING) return uint32_t(g_hostPcShadow - uintptr_t(g_biasShadow));
    return g_cpu.pc;
}

uint32_t cpu_context_size() { return sizeof(CpuContext); }
int cpu_get_context(CpuContext* destination) {
    *destination = g_cpu;
    return 0;
}
int cpu_set_context(const CpuContext* source) {
    g_cpu = *source;
    cpu_sync_halt_from_context();
    return 0;
}
