// Speed of the 68000 core on a fixed mix of instructions running from RAM:
// emulated instructions and emulated cycles per host second.
#include <benchmark/benchmark.h>

#include <cstring>

#include "cpu68k/core.h"
#include "machine/memory.h"

namespace {

constexpr uint32_t CODE = 0x10000;
constexpr int BLOCKS = 1000;
constexpr uint32_t SOURCE = 0x30000, ACCUMULATOR = 0x40000, TARGET = 0x50000, OTHER = 0x60000;

// One block: immediate and bit forms, MOVE.B, the per-access ALU forms with
// register, memory and latch paths, the end-charged forms and the shifts.
const uint16_t MIX[] = {
    0x1218,                  // MOVE.B (A0)+,D1
    0xD441,                  // ADD.W D1,D2
    0x96BC, 0x0001, 0x2345,  // SUB.L #$12345,D3
    0xC851,                  // AND.W (A1),D4
    0xB585,                  // EOR.L D2,D5
    0xB444,                  // CMP.W D4,D2
    0xD551,                  // ADD.W D2,(A1)
    0xE746,                  // ASL.W #3,D6
    0xEEAE,                  // LSR.L D7,D6
    0xC0C1,                  // MULU.W D1,D0
    0xD4FC, 0x0002,          // ADDA.W #2,A2
    0x9781,                  // SUBX.L D1,D3
    0xB7CA,                  // CMPA.L A2,A3
    0xC141,                  // EXG D0,D1
    0x0002, 0x0001,          // ORI.B #1,D2
    0x0804, 0x0003,          // BTST #3,D4
    0xE255,                  // ROXR.W #1,D5
    0xC501,                  // ABCD D1,D2
    0x1482,                  // MOVE.B D2,(A2)
};
constexpr uint32_t BLOCK_BYTES = sizeof MIX;
constexpr uint32_t CODE_END = CODE + BLOCKS * BLOCK_BYTES;

struct MixRun {
    long instructions = 0;
    int32_t cycles = 0;
    bool ok = false;
};

void reset_state() {
    std::memset(g_cpu.r, 0, sizeof g_cpu.r);
    g_cpu.r[7] = 5;
    g_cpu.r[8 + 0] = SOURCE;
    g_cpu.r[8 + 1] = ACCUMULATOR;
    g_cpu.r[8 + 2] = TARGET;
    g_cpu.r[8 + 3] = OTHER;
    g_cpu.r[15] = 0x8000;
    g_cpu.sr = 0x2700;
    g_cpu.pc = CODE;
    g_cpu.irqState = 0;
    g_cpu.cycleCounter = 0;
    g_cpu.activeMap = g_cpu.supervisorMap;
    g_pairingCredit = 0;
    cpu_clear_prefetch_pending();
    ram_write_word(ACCUMULATOR, 0x1234);
}

// Builds the machine and the code once, then counts the mix by single steps; a
// slice of exactly the counted cycles runs the whole code.
MixRun prepare() {
    static MixRun run;
    static bool ready = false;
    if (ready) return run;
    ready = true;
    if (!memory_allocate()) return run;
    memory_build_lists();
    machine_set_ram_size(2);
    memory_aim_screen_window(0x3F0000);
    cpu_init();
    for (int b = 0; b < BLOCKS; ++b)
        for (uint32_t i = 0; i < BLOCK_BYTES / 2; ++i) ram_write_word(CODE + b * BLOCK_BYTES + 2 * i, MIX[i]);
    ram_write_word(CODE_END, 0x4E71);
    reset_state();
    while (g_cpu.pc != CODE_END && run.instructions < 1000000) {
        const int32_t before = g_cpu.cycleCounter;
        cpu_execute(4);
        run.cycles += g_cpu.cycleCounter - before;
        ++run.instructions;
    }
    reset_state();
    cpu_execute(run.cycles);
    run.ok = g_cpu.pc == CODE_END;
    return run;
}

void BM_CpuInstructionMix(benchmark::State& state) {
    const MixRun run = prepare();
    if (!run.ok) {
        state.SkipWithError("the instruction mix did not run as counted");
        return;
    }
    for (auto _ : state) {
        reset_state();
        benchmark::DoNotOptimize(cpu_execute(run.cycles));
    }
    const double iterations = double(state.iterations());
    state.counters["instructions/s"] =
        benchmark::Counter(iterations * double(run.instructions), benchmark::Counter::kIsRate);
    state.counters["cycles/s"] = benchmark::Counter(iterations * double(run.cycles), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CpuInstructionMix)->Unit(benchmark::kMicrosecond);

}  // namespace
