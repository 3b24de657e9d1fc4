// The debugger's run goes an instruction at a time, but the machine must come
// out of it exactly as out of a plain run: the same interrupts at the same
// cycles, the same registers, memory and pictures, frame after frame, whatever
// is stopped and resumed on the way.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "break_data.h"
#include "cpu68k/cpu.h"
#include "debugger/debugger.h"
#include "headless_boot.h"
#include "host/host.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
#include "machine/snapshot.h"
#include "scratch_folder.h"
#include "video/video.h"

namespace {

// What a frame end leaves: the processor, the RAM and the picture. A frame
// whose end a press of F6 passed (the press goes on to the next frame's first
// step) is known by its picture alone.
struct FrameState {
    CpuContext cpu;
    uint32_t ram;
    uint32_t picture;
    bool whole = true;
    bool operator==(const FrameState& o) const {
        if (!whole || !o.whole) return picture == o.picture;
        return std::memcmp(cpu.r, o.cpu.r, sizeof cpu.r) == 0 && cpu.pc == o.cpu.pc && cpu.sr == o.cpu.sr &&
               cpu.cycleCounter == o.cpu.cycleCounter && cpu.irqState == o.cpu.irqState && ram == o.ram &&
               picture == o.picture;
    }
};

uint32_t fnv(const uint8_t* p, size_t n, uint32_t h = 2166136261u) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

FrameState frame_state(bool whole = true) {
    FrameState s{};
    s.cpu = g_cpu;
    s.ram = fnv(g_ramHost, 1024 * 1024);
    const int pitch = headless_frame_pitch();
    s.picture = fnv(reinterpret_cast<const uint8_t*>(headless_frame()), size_t(pitch) * 600);
    s.whole = whole;
    return s;
}

std::string describe(const FrameState& s) {
    char text[160];
    std::snprintf(text, sizeof text, "pc %06X sr %04X cycle %d d0 %08X ram %08X picture %08X", s.cpu.pc & 0xFFFFFF,
                  s.cpu.sr, s.cpu.cycleCounter, s.cpu.r[0], s.ram, s.picture);
    return text;
}

// How a run is made, frame after frame.
enum class Way {
    PLAIN,
    DEBUG,          // F5 to the frame end
    DEBUG_STOPPED,  // stopped every 997 steps and started again
    DEBUG_STEPPED,  // stopped every 997 steps, F6 pressed while the slice lasts
    DEBUG_THEN_RUN, // stopped inside the frame, which the Run button finishes
    MIXED,          // a plain frame, a debugger frame
    // F6 walks, each compared with the plain run frame by frame:
    F12_THEN_F6,       // stopped between slices where F12 leaves a frame, 8 presses, then Run
    F12_THEN_F6_LONG,  // the same with 400 presses, across many slices
    STOPS_THEN_F6,     // the debugger's run stopped every 997 steps, 40 presses each time
    T_THEN_F6,         // T's stop at cycle 160,000, 30 presses across the frame's start, then Run
};

// The F6 presses of the walks, recording each frame whose end a press passes.
// Such a press goes on past the frame end with the next frame's first step
// (the processor's PC or time moves), unless the blitter holds the bus there.
void press_f6(int presses, std::vector<FrameState>& states) {
    for (int i = 0; i < presses; ++i) {
        const uint64_t frame = g_frameNumber;
        const uint32_t pc = g_cpu.pc;
        const int32_t cycle = g_cpu.cycleCounter;
        dbg_on_key(VK_F6, false);
        ASSERT_NE(g_emulationState, STATE_DEBUG_RUNNING);
        if (g_frameNumber == frame) continue;
        states.push_back(frame_state(false));
        EXPECT_TRUE(cpu_bus_held() || g_cpu.pc != pc || g_cpu.cycleCounter > cycle - CYCLES_PER_FRAME)
            << "the press at the end of frame " << frame << " ran nothing after it";
    }
}

// The Run button: the frame goes on plainly to its end.
void run_button() {
    machine_set_state(STATE_RUNNING);
    machine_step();
}

struct DebugRun : ::testing::Test {
    void TearDown() override {
        clear_break_data();
        headless_shutdown();
    }

    // One frame the debugger's way.
    static void debug_frame(Way way, uint64_t frame) {
        if (way == Way::MIXED && frame % 2 == 0) {
            machine_set_state(STATE_RUNNING);
            machine_step();
            return;
        }
        const uint64_t end = g_frameNumber + 1;
        long steps = 0;
        machine_set_state(STATE_DEBUG_RUNNING);
        while (g_frameNumber < end) {
            machine_step();
            ASSERT_EQ(g_emulationState, STATE_DEBUG_RUNNING);
            ++steps;
            if ((way == Way::DEBUG_STOPPED || way == Way::DEBUG_STEPPED) && steps % 997 == 0) {
                machine_set_state(STATE_UI);
                machine_step();
                for (int presses = 0; way == Way::DEBUG_STEPPED && presses < 3 && cpu_slice_open(); ++presses)
                    dbg_on_key(VK_F6, false);
                machine_set_state(STATE_DEBUG_RUNNING);
            }
            if (way == Way::DEBUG_THEN_RUN && steps == 5003) {
                machine_set_state(STATE_UI);
                machine_step();
                machine_set_state(STATE_RUNNING);
                machine_step();
                return;
            }
        }
    }

    // One frame walked with F6 (two for T's walk, whose presses pass a frame
    // end), its states recorded.
    static void walked_frame(Way way, std::vector<FrameState>& states) {
        if (way == Way::F12_THEN_F6 || way == Way::F12_THEN_F6_LONG) {
            machine_set_state(STATE_UI);
            machine_step();
            press_f6(way == Way::F12_THEN_F6 ? 8 : 400, states);
            run_button();
            states.push_back(frame_state());
            return;
        }
        if (way == Way::T_THEN_F6) {
            g_cycleBreak = 160000;
            machine_set_state(STATE_DEBUG_RUNNING);
            while (g_emulationState == STATE_DEBUG_RUNNING) machine_step();
            ASSERT_EQ(g_emulationState, STATE_UI);
            machine_step();
            press_f6(30, states);
            run_button();
            states.push_back(frame_state());
            return;
        }
        const uint64_t end = g_frameNumber + 1;
        machine_set_state(STATE_DEBUG_RUNNING);
        for (long steps = 1; g_frameNumber < end; ++steps) {
            machine_step();
            ASSERT_EQ(g_emulationState, STATE_DEBUG_RUNNING);
            if (steps % 997 != 0) continue;
            machine_set_state(STATE_UI);
            machine_step();
            press_f6(40, states);
            if (g_frameNumber == end) return;  // a press passed the frame end
            machine_set_state(STATE_DEBUG_RUNNING);
        }
        states.push_back(frame_state());
    }

    // The program booted (the picture as from power-on, whatever the run
    // before left) on a cleared screen.
    static void boot(const char* program, uint32_t machineType) {
        headless_boot(program, machineType);
        d3d_clear_screen(true);
    }

    static std::vector<FrameState> run(const char* program, uint32_t machineType, Way way, int frames) {
        boot(program, machineType);
        std::vector<FrameState> states;
        while (int(states.size()) < frames && !::testing::Test::HasFatalFailure()) {
            if (way == Way::PLAIN) {
                machine_step();
            } else if (way >= Way::F12_THEN_F6) {
                walked_frame(way, states);
                continue;
            } else {
                debug_frame(way, g_frameNumber);
            }
            states.push_back(frame_state());
        }
        states.resize(size_t(frames));
        headless_shutdown();
        return states;
    }
};

struct Program {
    const char* name;
    uint32_t machineType;
};

// Programs whose handlers count lines or whose timing the picture shows, and
// programs that take the step's rarer ways: the trace, a stopped processor,
// an opcode fetched before the write that rewrites it.
constexpr Program PROGRAMS[] = {
    {"border.rom", MACHINE_STFM},        // HBL count opens the bottom border
    {"video_set_once.rom", MACHINE_STE},  // HBL count sets the resolution once
    {"raster.rom", MACHINE_STFM},         // timer B on every line
    {"blit_bus.rom", MACHINE_STE},        // the blitter holds the bus
    {"sound_dma_chain.rom", MACHINE_STE}, // DMA sound's frame-end interrupt
    {"acia_irq_stream.rom", MACHINE_STFM},
    {"trace_walk.rom", MACHINE_STFM},     // traced and untraced in turn, the budget set aside
    {"stop_walk.rom", MACHINE_STFM},      // STOP between interrupts
    {"prefetch_walk.rom", MACHINE_STFM},  // self-modifying code and the prefetch latch
};

TEST_F(DebugRun, EveryWayOfRunningLeavesTheMachineAsThePlainRun) {
    constexpr int FRAMES = 8;
    for (const Program& p : PROGRAMS) {
        const std::vector<FrameState> plain = run(p.name, p.machineType, Way::PLAIN, FRAMES);
        for (const Way way : {Way::DEBUG, Way::DEBUG_STOPPED, Way::DEBUG_STEPPED, Way::DEBUG_THEN_RUN, Way::MIXED,
                              Way::F12_THEN_F6, Way::F12_THEN_F6_LONG, Way::STOPS_THEN_F6, Way::T_THEN_F6}) {
            const std::vector<FrameState> other = run(p.name, p.machineType, way, FRAMES);
            for (int f = 0; f < FRAMES; ++f)
                EXPECT_TRUE(other[f] == plain[f]) << p.name << " way " << int(way) << " frame " << f << ":\n  plain "
                                                  << describe(plain[f]) << "\n  other " << describe(other[f]);
        }
    }
}

// The memory pane types a byte back over itself, digit by digit.
void write_back(uint32_t address) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    g_dbgFocus = 1;
    g_memViewStart = g_memCursor = address;
    g_memLowNibble = 0;
    const uint8_t b = dbg_read_byte(address);
    dbg_on_key(HEX[b >> 4], false);
    dbg_on_key(HEX[b & 15], false);
    g_dbgFocus = 0;
}

// Stopped by the break on HBL at a frame's first HBL entry, then stepped on
// or not and a byte written back in the memory pane or not, the machine goes
// on with Run as the plain run: frame after frame the same. The byte is one of
// RAM that nothing reads or a colour register, whose write no event depends on.
// The entry of line 0's HBL often takes more than its slice had left, and the
// VBL falls due meanwhile: the plain run still runs the HBL handler's first
// instruction before the scheduler sees it, and so must Run, and the
// write-back, which would not end a program's slice, changes nothing of that.
TEST_F(DebugRun, RunFromAStopAtAnEntryIsThePlainRunWhateverThePaneWroteBack) {
    constexpr int FIRST_STOP = 5, FRAMES = 45;
    constexpr uint32_t NONE = 0, UNREAD = 0x7000, COLOUR = 0xFF8241;
    struct After {
        int steps;  // F6 presses after the stop
        uint32_t writtenBack;
    };
    constexpr After AFTER[] = {{0, NONE}, {0, UNREAD}, {1, UNREAD}, {0, COLOUR}};
    constexpr int WAYS = int(std::size(AFTER));
    for (const Program& p : {Program{"border.rom", MACHINE_STFM}, Program{"video_set_once.rom", MACHINE_STE},
                             Program{"trace_walk.rom", MACHINE_STFM}}) {
        const std::vector<FrameState> plain = run(p.name, p.machineType, Way::PLAIN, FRAMES);
        boot(p.name, p.machineType);
        int overdrawn[WAYS] = {};
        for (int f = 0; f < FRAMES; ++f) {
            const After& after = AFTER[f % WAYS];
            char name[96];
            std::snprintf(name, sizeof name, "%s, frame %d, %d steps, written back at %06X", p.name, f, after.steps,
                          after.writtenBack);
            if (f >= FIRST_STOP) {
                const uint64_t frame = g_frameNumber;
                g_breakOnEvent[EVENT_HBL] = 1;
                machine_set_state(STATE_DEBUG_RUNNING);
                while (g_emulationState == STATE_DEBUG_RUNNING && g_frameNumber == frame) machine_step();
                g_breakOnEvent[EVENT_HBL] = 0;
                ASSERT_EQ(g_frameNumber, frame) << name << ": no stop";
                machine_step();
                overdrawn[f % WAYS] += cpu_slice_open() && g_openSlice.remaining <= 0;
                for (int i = 0; i < after.steps; ++i) dbg_on_key(VK_F6, false);
                if (after.writtenBack != NONE) write_back(after.writtenBack);
            }
            run_button();
            const FrameState state = frame_state();
            ASSERT_TRUE(state == plain[f]) << name << ":\n  plain " << describe(plain[f]) << "\n  other "
                                           << describe(state);
        }
        headless_shutdown();
        for (int i = 0; i < WAYS; ++i) EXPECT_GT(overdrawn[i], 0) << p.name << ": no entry overdrew its slice";
    }
}

// The bottom-border program's HBL handler counts the lines from the VBL: 312
// at every frame end (the HBL of line 0 falls before the VBL), in the
// debugger's run as in the plain run.
TEST_F(DebugRun, TheHblCountOfEveryFrameIsThePlainRuns) {
    headless_boot("border.rom", MACHINE_STFM);
    machine_set_state(STATE_DEBUG_RUNNING);
    for (int f = 0; f < 20; ++f) {
        const uint64_t end = g_frameNumber + 1;
        while (g_frameNumber < end) machine_step();
        if (f >= 2) {
            EXPECT_EQ(ram_read_word(0x500), 312) << "frame " << f;
        }
    }
}

// A snapshot saved where the debugger stopped, inside a slice (after an
// instruction, right at an interrupt handler's first one, with the blitter at
// work), brings back the slice too: the loaded machine goes on as the saving
// one does, run by the debugger or plainly.
TEST_F(DebugRun, ASnapshotAtAStopInsideASliceComesBackExact) {
    const std::string shot = scratch::test_file("debug_stop.Orvex");
    struct Stop {
        const char* program;
        uint32_t machineType;
        long steps;       // debugger steps into frame 2, or
        int breakKind;    // a break on this interrupt kind from frame 2 (-1: none),
        bool overdrawn;   // at an entry, before the VBL, whose slice has no cycles left for the handler
    } stops[] = {
        {"border.rom", MACHINE_STFM, 1001, -1, false},
        {"border.rom", MACHINE_STFM, 0, EVENT_HBL, false},
        // The VBL falls due during the HBL's entry: the plain run sees it
        // only after the handler's first instruction.
        {"border.rom", MACHINE_STFM, 0, EVENT_HBL, true},
        {"border.rom", MACHINE_STFM, 0, EVENT_VBL, false},
        {"raster.rom", MACHINE_STFM, 0, EVENT_TIMER_B, false},
        {"blit_bus.rom", MACHINE_STE, 4321, -1, false},
        // Traced, right after the MOVE to SR that set the trace bit (the rest
        // of the slice set aside) and further on; waiting in STOP; with the
        // next opcode in the latch, and without.
        {"trace_walk.rom", MACHINE_STFM, 1110, -1, false},
        {"trace_walk.rom", MACHINE_STFM, 1001, -1, false},
        {"stop_walk.rom", MACHINE_STFM, 1001, -1, false},
        {"prefetch_walk.rom", MACHINE_STFM, 1002, -1, false},
        {"prefetch_walk.rom", MACHINE_STFM, 1001, -1, false},
    };
    for (const Stop& stop : stops) {
        for (const Way after : {Way::DEBUG, Way::PLAIN}) {
            SCOPED_TRACE(std::string(stop.program) + " after " + std::to_string(stop.steps) + " steps, kind " +
                         std::to_string(stop.breakKind) + (after == Way::PLAIN ? ", run plainly" : ", debugger"));
            headless_boot(stop.program, stop.machineType);
            headless_run_frames(2);
            if (stop.breakKind >= 0) g_breakOnEvent[stop.breakKind] = 1;
            for (int tries = 0; tries < 5000; ++tries) {
                machine_set_state(STATE_DEBUG_RUNNING);
                for (long n = 0; g_emulationState == STATE_DEBUG_RUNNING && (stop.breakKind >= 0 || n < stop.steps);
                     ++n)
                    machine_step();
                if (!stop.overdrawn || (g_openSlice.remaining <= 0 && g_cpu.cycleCounter < 160)) break;
            }
            ASSERT_TRUE(!stop.overdrawn || (g_openSlice.remaining <= 0 && g_cpu.cycleCounter < 160));
            std::memset(g_breakOnEvent, 0, sizeof g_breakOnEvent);
            machine_set_state(STATE_UI);
            ASSERT_TRUE(cpu_slice_open()) << "the stop is inside a slice";
            ASSERT_TRUE(g_snapshot.SaveOrLoad(shot.c_str(), false)) << g_snapshot.LastError();

            auto go_on = [&] {
                std::vector<FrameState> states;
                for (int f = 0; f < 3; ++f) {
                    if (after == Way::PLAIN) {
                        machine_set_state(STATE_RUNNING);
                        machine_step();
                    } else {
                        debug_frame(Way::DEBUG, 0);
                    }
                    states.push_back(frame_state());
                }
                return states;
            };
            const std::vector<FrameState> saving = go_on();
            ASSERT_TRUE(g_snapshot.SaveOrLoad(shot.c_str(), true)) << g_snapshot.LastError();
            EXPECT_TRUE(cpu_slice_open());
            const std::vector<FrameState> loaded = go_on();
            for (int f = 0; f < 3; ++f)
                EXPECT_TRUE(loaded[f] == saving[f]) << "frame " << f << ":\n  saving " << describe(saving[f])
                                                    << "\n  loaded " << describe(loaded[f]);
            headless_shutdown();
        }
    }
}

}  // namespace
