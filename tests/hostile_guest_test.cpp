// Guest programs that do what no sane program does (tests/programs/hostile_*.s):
// random accesses to the whole I/O area, DMA masters with wild addresses and
// counts, jumps to odd addresses and into the I/O area, every opcode word, and
// faults while an exception is taken. Whatever the guest does, the host must
// survive (the sanitizer build shows any overrun) and either keep making
// frames or hold a halted processor, as a 68000 would after a double fault.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "cpu68k/cpu.h"
#include "headless_boot.h"

namespace {

struct Guest {
    const char* program;
    uint32_t machine;
    int frames;
    int scenario;  // written to 0x700 before the first instruction, or -1
    bool halts;    // a double bus fault: the processor must halt; else either outcome
};

std::string guest_name(const ::testing::TestParamInfo<Guest>& info) {
    std::string name = info.param.program;
    name = name.substr(0, name.find('.'));
    name += info.param.machine == MACHINE_STE ? "_Ste" : "_Stfm";
    if (info.param.scenario >= 0) name += "_" + std::to_string(info.param.scenario);
    return name;
}

class HostileRun : public ::testing::Test {
protected:
    void TearDown() override {
        g_driveA.Insert("");
        headless_shutdown();
    }
};
class HostileGuest : public HostileRun, public ::testing::WithParamInterface<Guest> {};

}  // namespace

TEST_P(HostileGuest, TheHostSurvives) {
    const Guest& g = GetParam();
    ASSERT_NO_FATAL_FAILURE(headless_boot(g.program, g.machine));
    // The DMA guest reads and writes a real disk (only its copy in memory).
    const std::string disk = std::string(ORVEX_BUILD_DIR) + "/OrvexDefault.ST";
    ASSERT_TRUE(g_driveA.Insert(disk.c_str()));
    if (g.scenario >= 0) ram_write_word(0x700, uint16_t(g.scenario));

    const uint64_t first = g_frameNumber;
    for (int steps = 0; g_frameNumber - first < uint64_t(g.frames) && g_emulationState == STATE_RUNNING &&
                        steps < 4 * g.frames;
         ++steps)
        machine_step();
    const uint64_t frames = g_frameNumber - first;
    RecordProperty("frames", int(frames));
    RecordProperty("count", int(ram_long(0x600)));
    if (g.halts) {
        EXPECT_NE(g_emulationState, STATE_RUNNING) << "a double bus fault halts the processor";
        EXPECT_TRUE(cpu_is_halted());
        EXPECT_NE(machine_stop_reason(), nullptr);
        EXPECT_LT(frames, uint64_t(g.frames));
    } else if (g_emulationState == STATE_RUNNING) {
        EXPECT_EQ(frames, uint64_t(g.frames)) << "the machine runs but does not make its frames";
    } else {
        EXPECT_TRUE(cpu_is_halted()) << "the machine stopped, yet the processor is not halted";
        EXPECT_NE(machine_stop_reason(), nullptr);
    }
}

// Every opcode word runs once. A word whose exception halts the processor
// is passed over after a reset, as a user would press the reset button.
TEST_F(HostileRun, EveryOpcodeWordRuns) {
    ASSERT_NO_FATAL_FAILURE(headless_boot("hostile_opcodes.rom", MACHINE_STFM));
    int halts = 0, steps = 0;
    while (ram_long(0x604) < 1 && steps++ < 2000 && halts < 2000) {
        if (g_emulationState != STATE_RUNNING) {
            ASSERT_TRUE(cpu_is_halted()) << "stopped at word 0x" << std::hex << ram_long(0x600);
            ++halts;
            machine_reset(false);
            machine_set_state(STATE_RUNNING);
        }
        machine_step();
    }
    RecordProperty("halts", halts);
    RecordProperty("steps", steps);
    EXPECT_GE(ram_long(0x604), 1u) << "reached word 0x" << std::hex << ram_long(0x600) << " after " << std::dec
                                   << steps << " steps and " << halts << " halts";
}

INSTANTIATE_TEST_SUITE_P(Guests, HostileGuest,
                         ::testing::Values(Guest{"hostile_io.rom", MACHINE_STFM, 300, -1, false},
                                           Guest{"hostile_io.rom", MACHINE_STE, 300, -1, false},
                                           Guest{"hostile_dma.rom", MACHINE_STFM, 300, -1, false},
                                           Guest{"hostile_dma.rom", MACHINE_STE, 300, -1, false},
                                           Guest{"hostile_jumps.rom", MACHINE_STFM, 200, -1, false},
                                           Guest{"hostile_jumps.rom", MACHINE_STE, 200, -1, false}),
                         guest_name);

// Every scenario of hostile_faults.s faults while the exception is taken.
INSTANTIATE_TEST_SUITE_P(Faults, HostileGuest,
                         ::testing::Values(Guest{"hostile_faults.rom", MACHINE_STFM, 50, 0, true},
                                           Guest{"hostile_faults.rom", MACHINE_STFM, 50, 1, true},
                                           Guest{"hostile_faults.rom", MACHINE_STFM, 50, 2, true},
                                           Guest{"hostile_faults.rom", MACHINE_STE, 50, 3, true},
                                           Guest{"hostile_faults.rom", MACHINE_STFM, 50, 4, true},
                                           Guest{"hostile_faults.rom", MACHINE_STFM, 50, 5, true},
                                           Guest{"hostile_faults.rom", MACHINE_STFM, 50, 6, true},
                                           Guest{"hostile_faults.rom", MACHINE_STFM, 50, 7, true},
                                           Guest{"hostile_faults.rom", MACHINE_STE, 50, 8, true}),
                         guest_name);

// orvex-run ends a run whose processor halted with exit 3. Without a scenario
// word (RAM starts cleared) the program faults with its stack pointer odd.
TEST(HostileRunTool, ADoubleFaultEndsTheToolWithExit3) {
    const std::string cmd = "timeout -s KILL 60 " + std::string(ORVEX_TOOLS_DIR) + "/orvex-run --rom " +
                            test_program("hostile_faults.rom") + " --frames 50 >/dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
}
