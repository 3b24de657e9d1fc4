// A guest that writes floppy commands in a loop (bench/programs/fdc_storm.s),
// headless with the real frame end: emulated frames and commands per second
// with the controller's trace off, with its file at the 8 MiB limit, and
// while the trace is being written (its file started afresh before it gets
// there). At the limit a storm must cost what it costs with no trace at all.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_machine.h"
#include "floppy/fdc.h"

namespace {

constexpr uint32_t VBL_COUNT = 0x0600, COMMANDS = 0x0604;
constexpr uintmax_t TRACE_LIMIT = uintmax_t(FDC_LOG_LIMIT);

enum TraceCase { TRACE_OFF, TRACE_AT_LIMIT, TRACE_WRITTEN };

bool start_storm() {
    g_diskSound = 0;
    return bench_start_machine(std::string(ORVEX_BENCH_PROGRAMS_DIR) + "/fdc_storm.rom");
}

// An empty trace file, or one already at the limit.
void new_trace_file(const std::string& path, uintmax_t size) {
    fdc_log_restart();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) std::fclose(f);
    std::error_code ec;
    std::filesystem::resize_file(path, size, ec);
}

void BM_FloppyCommandStorm(benchmark::State& state) {
    const auto which = TraceCase(state.range(0));
    const std::string path = (std::filesystem::temp_directory_path() / "orvex-bench-fdclog.txt").string();
    const char* savedPath = g_fdcLogPath;
    if (which == TRACE_OFF) {
        g_fdcLogPath = nullptr;
        fdc_log_restart();
    } else {
        g_fdcLogPath = path.c_str();
        new_trace_file(path, which == TRACE_AT_LIMIT ? TRACE_LIMIT : 0);
    }
    if (!start_storm()) {
        state.SkipWithError("cannot start the machine on fdc_storm.rom");
        g_fdcLogPath = savedPath;
        return;
    }
    for (int i = 0; i < 5; ++i) machine_step();  // past the start-up of the program
    const uint32_t vblsBefore = bench_ram_read_long(VBL_COUNT), commandsBefore = bench_ram_read_long(COMMANDS);
    for (auto _ : state) {
        machine_step();
        if (which == TRACE_WRITTEN) {
            // Kept below the limit, so that every command writes its line.
            state.PauseTiming();
            fdc_log_flush();
            std::error_code ec;
            if (std::filesystem::file_size(path, ec) > TRACE_LIMIT / 2) new_trace_file(path, 0);
            state.ResumeTiming();
        }
    }
    const uint32_t commands = bench_ram_read_long(COMMANDS) - commandsBefore;
    if (bench_ram_read_long(VBL_COUNT) - vblsBefore != uint32_t(state.iterations()) || commands == 0)
        state.SkipWithError("the program did not run its loop with one VBL interrupt per frame");
    state.SetItemsProcessed(state.iterations());
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["x_real_time"] = benchmark::Counter(double(state.iterations()) / 50.0, benchmark::Counter::kIsRate);
    state.counters["commands/s"] = benchmark::Counter(double(commands), benchmark::Counter::kIsRate);
    machine_set_state(STATE_UI);
    fdc_log_restart();
    g_fdcLogPath = savedPath;
    std::error_code ec;
    std::filesystem::remove(path, ec);
}
BENCHMARK(BM_FloppyCommandStorm)
    ->ArgName("trace_off0_at_limit1_written2")
    ->Arg(TRACE_OFF)
    ->Arg(TRACE_AT_LIMIT)
    ->Arg(TRACE_WRITTEN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
