// A snapshot saved in the middle of a frame, as the debugger stops a program
// right after it set its picture (tests/programs/video_set_once.s), loads
// into a freshly started machine that shows, from that frame on, pixel for
// pixel what the saving machine goes on to show.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "cpu68k/cpu.h"
#include "debugger/debugger.h"
#include "headless_boot.h"
#include "host/host.h"
#include "machine/memory.h"
#include "machine/snapshot.h"
#include "scratch_folder.h"
#include "snapshot_scratch.h"
#include "video/video.h"

namespace {

constexpr uint32_t CASE = 0x600;
constexpr uint32_t DONE = 0xFC0400;  // the instruction right after the program's writes
constexpr int FRAMES = 4;

using Picture = std::vector<uint16_t>;

Picture picture() {
    const uint16_t* frame = headless_frame();
    const int pitch = headless_frame_pitch() / 2;
    Picture p;
    p.reserve(800 * 600);
    for (int line = 0; line < 600; ++line) p.insert(p.end(), frame + line * pitch, frame + line * pitch + 800);
    return p;
}

// The pictures of the next FRAMES frames the machine runs.
std::vector<Picture> run_pictures() {
    machine_set_state(STATE_RUNNING);
    std::vector<Picture> pictures;
    for (int f = 0; f < FRAMES; ++f) {
        headless_run_frames(1);
        pictures.push_back(picture());
    }
    return pictures;
}

// The program of case `c` run as the debugger runs it, up to the breakpoint
// right after its writes. Use with ASSERT_NO_FATAL_FAILURE.
void stop_after_writes(int c, uint32_t machine) {
    ASSERT_NO_FATAL_FAILURE(headless_boot("video_set_once.rom", machine));
    ram_write_word(CASE, uint16_t(c));
    g_breakpoints[0] = DONE;
    g_breakpointCount = 1;
    machine_set_state(STATE_DEBUG_RUNNING);
    for (int steps = 0; steps < 2000000 && g_emulationState == STATE_DEBUG_RUNNING; ++steps) machine_step();
    g_breakpointCount = 0;
    ASSERT_EQ(g_cpu.pc, DONE) << "the debugger stopped at the breakpoint";
}

bool writes_to_draw() { return g_videoLogWrite != g_videoEventLog; }
bool border_open() { return g_bottomBorderOpen != 0; }

struct Case {
    const char* name;
    int program;
    uint32_t machine;
    bool (*setAtStop)();  // what the frame has still to draw at the stop
};
constexpr Case CASES[] = {
    {"the palette", 0, MACHINE_STFM, writes_to_draw},
    {"medium resolution", 1, MACHINE_STFM, writes_to_draw},
    {"the STE's video counter, base, line and pixel offset", 2, MACHINE_STE, writes_to_draw},
    {"the bottom border opened", 3, MACHINE_STFM, border_open},
};

// Where the save is made, and which SHFT chunk the file holds.
struct Save {
    const char* name;
    bool midFrame;
    uint32_t shftVersion;
};
constexpr Save SAVES[] = {
    {"saved mid-frame", true, SHFT_FRAME_VERSION},
    {"saved at the frame end", false, SHFT_FRAME_VERSION},
    // A SHFT chunk of before the frame under way was kept: at a frame end it
    // held the whole picture state.
    {"saved at the frame end by an Orvex of SHFT version 5", false, 5},
};
constexpr uint32_t SHFT_V5_BYTES = 610;

}  // namespace

// Saved at the debugger's stop, in the frame of the writes, and at the end of
// that frame; loaded into a machine that ran a frame of its own first.
TEST(VideoSnapshot, ALoadedMachineShowsWhatTheSavingOneGoesOnToShow) {
    scratch::Folder dir;
    const std::string shot = dir.file("stop.Orvex"), again = dir.file("again.Orvex");
    for (const Case& c : CASES) {
        for (const Save& save : SAVES) {
            SCOPED_TRACE(std::string(c.name) + ", " + save.name);
            ASSERT_NO_FATAL_FAILURE(stop_after_writes(c.program, c.machine));
            if (save.midFrame) {
                ASSERT_GT(g_cpu.cycleCounter, 20000) << "the stop lies inside the frame";
                ASSERT_TRUE(c.setAtStop()) << "the frame has still to draw what the program set";
            } else {
                machine_set_state(STATE_RUNNING);
                headless_run_frames(1);
                machine_set_state(STATE_UI);
            }
            const uint8_t regs[] = {g_shifterRegs[0x0D], g_shifterRegs[0x0F], g_shifterRegs[0x60]};
            ASSERT_TRUE(g_snapshot.SaveOrLoad(shot.c_str(), false)) << g_snapshot.LastError();
            if (save.shftVersion != SHFT_FRAME_VERSION)
                write_all(shot, with_older_chunk_bytes(read_all(shot), "SHFT", save.shftVersion, SHFT_V5_BYTES));
            const std::vector<Picture> saving = run_pictures();
            headless_shutdown();
            std::set<uint16_t> colours(saving.back().begin(), saving.back().end());
            ASSERT_GE(colours.size(), 4u) << "the program's picture shows";

            ASSERT_NO_FATAL_FAILURE(headless_boot("video_set_once.rom", c.machine));
            headless_run_frames(1);
            machine_set_state(STATE_UI);
            ASSERT_TRUE(g_snapshot.SaveOrLoad(shot.c_str(), true)) << g_snapshot.LastError();
            EXPECT_EQ(g_shifterRegs[0x0D], regs[0]);
            EXPECT_EQ(g_shifterRegs[0x0F], regs[1]);
            EXPECT_EQ(g_shifterRegs[0x60], regs[2]);
            if (save.shftVersion == SHFT_FRAME_VERSION) {
                ASSERT_TRUE(g_snapshot.SaveOrLoad(again.c_str(), false)) << g_snapshot.LastError();
                EXPECT_TRUE(read_all(again) == read_all(shot)) << "saved again at once, the file loaded";
            }
            const std::vector<Picture> loaded = run_pictures();
            headless_shutdown();
            for (int f = 0; f < FRAMES; ++f) EXPECT_TRUE(loaded[f] == saving[f]) << "the picture " << f << " frames on";
        }
    }
}
