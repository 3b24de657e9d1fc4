// Whole-machine speed, headless, with the real frame end (rendering and mixing):
// emulated frames per second on the boot ROM's idle loop, on a CPU-heavy
// program with the video and the VBL interrupt on, and on a GPIP poll. 50
// frames per second is real time.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_machine.h"
#include "machine/machine.h"

namespace {

// `vblCount`: where the program counts its VBL interrupts (0: none), checked
// to advance once per frame so that a program stuck elsewhere is not measured.
void run_frames(benchmark::State& state, const std::string& rom, uint32_t vblCount = 0,
                uint32_t machineType = MACHINE_STFM) {
    if (!bench_start_machine(rom, machineType)) {
        state.SkipWithError(("cannot start the machine on " + rom).c_str());
        return;
    }
    for (int i = 0; i < 25; ++i) machine_step();  // past the start-up of the program
    const uint32_t vblsBefore = vblCount ? bench_ram_read_long(vblCount) : 0;
    for (auto _ : state) machine_step();
    if (vblCount && bench_ram_read_long(vblCount) - vblsBefore != uint32_t(state.iterations()))
        state.SkipWithError("the program did not take one VBL interrupt per frame");
    state.SetItemsProcessed(state.iterations());
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["x_real_time"] =
        benchmark::Counter(double(state.iterations()) / 50.0, benchmark::Counter::kIsRate);
    machine_set_state(STATE_UI);
}

void BM_MachineFrameBootRomIdle(benchmark::State& state) {
    run_frames(state, std::string(ORVEX_BUILD_DIR) + "/OrvexDefault.ROM");
}
BENCHMARK(BM_MachineFrameBootRomIdle)->Unit(benchmark::kMillisecond);

// bench/programs/cpu_heavy.s: moves through (An)+, -(An) and d16(An), ALU,
// shifts, MULU, bit tests, branches, DBRA, JSR/RTS and MOVEM, forever.
void BM_MachineFrameCpuHeavy(benchmark::State& state) {
    run_frames(state, std::string(ORVEX_BENCH_PROGRAMS_DIR) + "/cpu_heavy.rom", 0x0600);
}
BENCHMARK(BM_MachineFrameCpuHeavy)->Unit(benchmark::kMillisecond);

// bench/programs/gpip_poll.s: reads GPIP in a tight loop on the STE, as a TOS
// waits on its inputs; every read goes through the MFP's door.
void BM_MachineFrameGpipPoll(benchmark::State& state) {
    run_frames(state, std::string(ORVEX_BENCH_PROGRAMS_DIR) + "/gpip_poll.rom", 0x0600, MACHINE_STE);
}
BENCHMARK(BM_MachineFrameGpipPoll)->Unit(benchmark::kMillisecond);

}  // namespace
