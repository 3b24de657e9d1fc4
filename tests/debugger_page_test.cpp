// The debugger page model on a small machine: stepping, skipping and the run
// commands with their break data, breakpoints set with the mouse, memory
// editing, the dialogs, and the texts of the register, disassembly and memory
// panes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "break_data.h"
#include "cpu68k/cpu.h"
#include "cpu_fixture.h"
#include "debugger/debugger.h"
#include "debugger/disasm.h"
#include "floppy/fdc.h"
#include "host/host.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
#include "machine/io_bus.h"
#include "machine/startup.h"
#include "mfp/mfp.h"
#include "power_on_state.h"
#include "scope_restore.h"
#include "sound/sound.h"
#include "sound/ym2149.h"
#include "ui/settings.h"
#include "video/video.h"

namespace {

class Debugger : public ::testing::Test {
protected:
    static constexpr uint32_t CODE = 0x1000;
    static constexpr uint32_t HANDLER = 0x0800;
    static constexpr uint32_t STACK = 0x8000;
    static constexpr uint32_t DATA = 0x2000;

    void SetUp() override {
        ASSERT_TRUE(machine_init());
        machine_set_ram_size(2);
        std::memset(g_ramHost, 0, RAM_AREA_SIZE);
        io_reset();
        sched_init();
        for (uint32_t v = 0; v < 256; ++v) poke_long(v * 4, HANDLER);
        code({0x4E73}, HANDLER);  // rte
        std::memset(g_cpu.r, 0, sizeof g_cpu.r);
        g_cpu.r[15] = STACK;
        g_cpu.otherSp = 0x7000;
        g_cpu.sr = 0x2700;
        g_cpu.pc = CODE;
        g_cpu.irqState = 0;
        g_cpu.cycleCounter = 0;
        g_cpu.activeMap = g_cpu.supervisorMap;
        cpu_forget_last_run();

        clear_break_data();
        g_disViewStart = g_disViewEnd = 0;
        g_memViewStart = g_memCursor = DATA;
        g_memLowNibble = 0;
        g_dbgFocus = 0;
    }
    void TearDown() override {
        machine_set_state(STATE_OFF);
        cpu_forget_last_run();
        clear_break_data();
        dbg_on_destroy();
    }

    // The page as the host creates it: creation, then its first painting.
    void open_page() {
        dbg_on_create();
        dbg_paint();
    }
    // Main-loop passes until the debug run stops (or a bound is reached).
    bool run_until_stopped(int passes = 200000) {
        for (int i = 0; i < passes; ++i) {
            if (g_emulationState != STATE_DEBUG_RUNNING) return g_emulationState == STATE_UI;
            machine_step();
        }
        return false;
    }
    void click_disassembly_line(int line, int message = DBG_MOUSE_DOWN) {
        dbg_on_mouse(IDC_DBG_DISASSEMBLY, message, 10, line * 16 + 5, true);
    }

    static void code(std::initializer_list<uint16_t> words, uint32_t at = CODE) {
        for (uint16_t w : words) {
            ram_write_word(at, w);
            at += 2;
        }
    }
    static void poke_long(uint32_t address, uint32_t v) {
        ram_write_word(address, uint16_t(v >> 16));
        ram_write_word(address + 2, uint16_t(v));
    }
    static uint32_t peek_long(uint32_t address) {
        return uint32_t(ram_read_word(address)) << 16 | ram_read_word(address + 2);
    }
    static const DbgRun* run_at(const DbgCanvas& canvas, int x, int y) {
        for (int i = 0; i < canvas.count; ++i)
            if (!canvas.runs[i].dot && canvas.runs[i].x == x && canvas.runs[i].y == y) return &canvas.runs[i];
        return nullptr;
    }
    static std::string text_at(const DbgCanvas& canvas, int x, int y) {
        const DbgRun* r = run_at(canvas, x, y);
        return r ? r->text : "<none>";
    }
    static bool dot_at(const DbgCanvas& canvas, int x, int y) {
        for (int i = 0; i < canvas.count; ++i)
            if (canvas.runs[i].dot && canvas.runs[i].x == x && canvas.runs[i].y == y) return true;
        return false;
    }
};

// ---- stepping and skipping ----------------------------------------------------------

TEST_F(Debugger, StepRunsOneInstruction) {
    code({0x7005, 0x7206});  // moveq #5,d0; moveq #6,d1
    open_page();
    dbg_on_key(VK_F6, false);
    EXPECT_EQ(g_cpu.pc, CODE + 2);
    EXPECT_EQ(g_cpu.r[0], 5u);
    EXPECT_EQ(g_cpu.r[1], 0u);
    EXPECT_EQ(g_cpu.cycleCounter, 4);
    dbg_on_key(VK_F6, false);
    EXPECT_EQ(g_cpu.pc, CODE + 4);
    EXPECT_EQ(g_cpu.r[1], 6u);
    // The page stays; the machine does not run between steps.
    EXPECT_NE(g_emulationState, STATE_DEBUG_RUNNING);
    // The panes were painted after the step: the PC is on the third line.
    EXPECT_EQ(text_at(g_dbgDisassemblyCanvas, 0, 32), "001004  ");
    EXPECT_EQ(run_at(g_dbgDisassemblyCanvas, 0, 32)->bg, DBG_COLOUR_PC_BACK);
}

TEST_F(Debugger, StepEntersADueInterruptInsteadOfAnInstruction) {
    code({0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71});
    g_cpu.sr = 0x2000;  // supervisor, every level allowed: the first HBL is taken
    open_page();
    bool entered = false;
    for (int press = 0; press < 8 && !entered; ++press) {
        const uint32_t before = g_cpu.pc;
        dbg_on_key(VK_F6, false);
        if (g_cpu.pc == HANDLER) {
            entered = true;
            // The frame holds the PC of the instruction that did not run.
            EXPECT_EQ(peek_long(g_cpu.r[15] + 2), before);
        } else {
            EXPECT_EQ(g_cpu.pc, before + 2);
        }
    }
    EXPECT_TRUE(entered);
}

// F6 at a frame's end passes it and runs the next frame's first instruction:
// every press runs one, whatever it meets first. T stops the run a NOP before
// the frame's end.
TEST_F(Debugger, StepAtTheFrameEndRunsTheNextFramesFirstInstruction) {
    code({0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x60EE});  // 8 nops; bra.s back
    open_page();
    dbg_on_key('T', false);
    dbg_dialog_end(true, "40063");
    ASSERT_TRUE(run_until_stopped());
    ASSERT_GE(g_cpu.cycleCounter, CYCLES_PER_FRAME - 4);
    const uint64_t frame = g_frameNumber;
    open_page();
    for (int press = 0; press < 4 && g_frameNumber == frame; ++press) {
        const uint32_t pc = g_cpu.pc;
        dbg_on_key(VK_F6, false);
        EXPECT_NE(g_cpu.pc, pc) << "press " << press << " ran nothing";
    }
    EXPECT_EQ(g_frameNumber, frame + 1);
    EXPECT_GT(g_cpu.cycleCounter, 0);
    EXPECT_LT(g_cpu.cycleCounter, 16) << "one instruction of the new frame";
}

// A processor waiting in STOP reaches no instruction: each F6 press lets 4
// cycles pass, slice after slice, the slice's last 4 as the others. (The HBL
// and the VBL wait from before, masked: a request, which would wake it, is
// refused.)
TEST_F(Debugger, StepOnAStoppedProcessorPassesFourCyclesAPress) {
    code({0x4E72, 0x2700});  // stop #$2700
    g_cpu.irqState = 0x14;
    open_page();
    dbg_on_key(VK_F6, false);
    ASSERT_TRUE(g_cpu.irqState & 1);
    for (int press = 0; press < 600; ++press) {
        const int32_t before = g_cpu.cycleCounter;
        dbg_on_key(VK_F6, false);
        ASSERT_EQ(g_cpu.cycleCounter, before + 4) << "press " << press;
        EXPECT_EQ(g_cpu.pc, CODE + 4);
    }
}

// While the blitter holds the bus the processor runs nothing, also when the
// debugger steps it: F6 moves time on to the end of the hold, as the plain run
// does, past the requests the scheduler accepts in the hold (here the first
// HBL and the VBL, which mask 7 then leaves pending), and then runs one
// instruction, or stops with none run when the frame ends first.
TEST_F(Debugger, StepWaitsForTheBlitterToGiveBackTheBus) {
    const uint32_t saved = g_machineType;
    g_machineType = MACHINE_STE;
    struct Case {
        const char* name;
        uint32_t lines;  // of 1,000 words, 8 cycles a word
        int framesHeld;
    };
    for (const Case& c : {Case{"a hold inside the frame", 10, 0}, Case{"a hold over three frame ends", 61, 3}}) {
        SetUp();
        for (uint32_t i = 0; i < c.lines * 1000; ++i) ram_write_word(0x40000 + 2 * i, 0x1234);
        code({0x13FC, 0x00C0, 0x00FF, 0x8A3C, 0x7005, 0x7206});  // move.b #$C0,$FF8A3C.l; moveq #5,d0; moveq #6,d1
        const uint16_t regs[][2] = {{0x20, 2}, {0x22, 2}, {0x24, 0x0004}, {0x26, 0x0000}, {0x28, 0xFFFF}, {0x2A, 0xFFFF},
                                    {0x2C, 0xFFFF}, {0x2E, 2}, {0x30, 2}, {0x32, 0x0010}, {0x34, 0x0000},
                                    {0x36, 1000}, {0x38, uint16_t(c.lines)}, {0x3A, 0x0203},
                                    {0x3C, 0x0000}};  // no skew: not what an earlier test left
        for (const auto& r : regs) io_write_word(0xFF8A00 + r[0], r[1], nullptr, 0);
        open_page();
        dbg_on_key(VK_F6, false);  // the start: the blitter takes the bus after it
        ASSERT_EQ(g_cpu.pc, CODE + 8) << c.name;
        const int32_t started = g_cpu.cycleCounter;
        int presses = 0;
        for (; presses < 12 && g_cpu.pc == CODE + 8; ++presses) {
            const uint64_t frame = g_frameNumber;
            dbg_on_key(VK_F6, false);
            if (g_cpu.pc == CODE + 8) {
                EXPECT_EQ(g_cpu.r[0], 0u) << c.name << ": nothing ran";
                EXPECT_TRUE(io_read_byte(0xFF8A3C, nullptr, 0) & 0x80) << c.name;
                EXPECT_EQ(g_frameNumber, frame + 1) << c.name << ": stopped at the frame end";
                EXPECT_LT(g_cpu.cycleCounter, 8) << c.name;
            }
        }
        EXPECT_EQ(g_cpu.irqState & 0x14, 0x14) << c.name << ": the HBL and the VBL wait";
        EXPECT_EQ(presses, c.framesHeld + 1) << c.name;
        EXPECT_EQ(g_cpu.pc, CODE + 10) << c.name << ": one instruction after the hold";
        EXPECT_EQ(g_cpu.r[0], 5u) << c.name;
        EXPECT_EQ(g_cpu.r[1], 0u) << c.name;
        EXPECT_FALSE(io_read_byte(0xFF8A3C, nullptr, 0) & 0x80) << c.name;
        if (c.framesHeld == 0) {
            EXPECT_GE(g_cpu.cycleCounter - started, int32_t(c.lines * 8000)) << c.name;
        }
        EXPECT_EQ(ram_read_word(0x100000 + 2 * (c.lines * 1000 - 1)), 0x1234) << c.name << ": the last word is in";
    }
    g_machineType = saved;
}

// Two requests due together: the VBL is accepted and taken, and the
// scheduler's next call in the same pass accepts the HBL. Break on HBL stops
// there, before the VBL handler's first instruction runs.
TEST_F(Debugger, BreakOnInterruptStopsAtTheSecondRequestOfAPass) {
    code({0x4CD0, 0x7FFF, 0x60FE});  // movem.l (a0),d0-d7/a0-a6 (132 cycles, past both); bra.s *
    g_cpu.r[8] = DATA;
    g_cpu.sr = 0x2300;
    g_breakOnEvent[EVENT_HBL] = 1;
    machine_set_state(STATE_DEBUG_RUNNING);
    ASSERT_TRUE(run_until_stopped(1000));
    EXPECT_EQ(g_schedEventKind, EVENT_HBL);
    EXPECT_EQ(g_cpu.pc, HANDLER) << "the VBL entered, its handler not yet run";
    EXPECT_EQ(g_cpu.sr & 0x0700, 0x0400u);
    EXPECT_TRUE(g_cpu.irqState & 0x04) << "the HBL waits, masked";
}

// A program that keeps the blitter copying in HOG mode (7 lines of 1,000
// words, 56,000 cycles a transfer, started again at once; no whole number of
// them fills a frame), so that nearly every VBL falls while the blitter holds
// the bus; the VBL's handler counts at COUNT. The HBL stays masked.
class DebuggerHog : public Debugger {
protected:
    static constexpr uint32_t VBL_HANDLER = 0x3000, COUNT = 0x2000;
    void SetUp() override {
        Debugger::SetUp();
        savedType = g_machineType;
        g_machineType = MACHINE_STE;
        for (uint32_t i = 0; i < 10000; ++i) ram_write_word(0x40000 + 2 * i, 0x1234);
        const uint16_t regs[][2] = {{0x20, 2},      {0x22, 2},      {0x28, 0xFFFF}, {0x2A, 0xFFFF}, {0x2C, 0xFFFF},
                                    {0x2E, 2},      {0x30, 2},      {0x36, 1000},   {0x3A, 0x0203}};
        for (const auto& r : regs) io_write_word(0xFF8A00 + r[0], r[1], nullptr, 0);
        code({0x23FC, 0x0004, 0x0000, 0x00FF, 0x8A24,  // move.l #$40000,$FF8A24.l   source
              0x23FC, 0x0010, 0x0000, 0x00FF, 0x8A32,  // move.l #$100000,$FF8A32.l  destination
              0x33FC, 0x0007, 0x00FF, 0x8A38,          // move.w #7,$FF8A38.l        lines
              0x13FC, 0x00C0, 0x00FF, 0x8A3C,          // move.b #$C0,$FF8A3C.l      busy, HOG
              0x60DA});                                // bra.s the start
        poke_long(28 * 4, VBL_HANDLER);
        code({0x5278, uint16_t(COUNT), 0x4E73}, VBL_HANDLER);  // addq.w #1,COUNT.w; rte
        g_cpu.sr = 0x2300;
    }
    void TearDown() override {
        blit_reset();
        g_machineType = savedType;
        Debugger::TearDown();
    }
    static uint16_t vbls_handled() { return ram_read_word(COUNT); }
    // The processor has entered the VBL and run nothing of its handler: the
    // handler's first instruction is next, the mask is 4, and the frame holds
    // the loop's mask 3 and a return into the loop.
    static void expect_vbl_entered(uint16_t handled) {
        EXPECT_EQ(g_cpu.pc, VBL_HANDLER);
        EXPECT_EQ(vbls_handled(), handled) << "the handler's first instruction has not run";
        EXPECT_EQ(g_cpu.sr & 0x0700, 0x0400u);
        EXPECT_FALSE(cpu_bus_held());
        EXPECT_EQ(ram_read_word(g_cpu.r[15]) & 0x0700, 0x0300);
        const uint32_t back = peek_long(g_cpu.r[15] + 2);
        EXPECT_TRUE(back >= CODE && back < CODE + 38) << std::hex << back;
    }
    // The VBL (at cycle 80) was entered long after it was raised: the
    // processor waited for the bus.
    static bool entered_after_a_hold() { return g_cpu.cycleCounter > FIRST_VBL_CYCLE + 1000; }
    // Runs on from each stop with the page's continue; gives the number of
    // VBLs entered after a hold.
    int expect_breakpoint_stops_at_every_vbl(uint16_t stops) {
        g_breakpoints[0] = VBL_HANDLER;
        g_breakpointCount = 1;
        const uint64_t firstFrame = g_frameNumber;
        int afterHold = 0;
        for (uint16_t stop = 0; stop < stops; ++stop) {
            open_page();
            dbg_on_key(VK_F5, false);
            if (!run_until_stopped()) {
                ADD_FAILURE() << "no stop " << stop;
                break;
            }
            expect_vbl_entered(stop);
            EXPECT_EQ(g_frameNumber - firstFrame, stop) << "one stop a frame";
            afterHold += entered_after_a_hold();
        }
        return afterHold;
    }
    uint32_t savedType = MACHINE_STFM;
};

// Break on VBL stops the debug run at every VBL where the processor enters
// it: at the handler's first instruction, before it runs, also when the VBL
// came while the blitter held the bus and the processor could take it only
// after the hold. A continue runs on to the next VBL.
TEST_F(DebuggerHog, BreakOnVblStopsAtEveryVblEntryAlsoAfterABlitterHold) {
    g_breakOnEvent[EVENT_VBL] = 1;
    const uint64_t firstFrame = g_frameNumber;
    int afterHold = 0;
    for (uint16_t stop = 0; stop < 8; ++stop) {
        machine_set_state(STATE_DEBUG_RUNNING);
        ASSERT_TRUE(run_until_stopped()) << "stop " << stop;
        expect_vbl_entered(stop);
        EXPECT_EQ(g_frameNumber - firstFrame, stop) << "one stop a frame";
        afterHold += entered_after_a_hold();
    }
    EXPECT_GE(afterHold, 5) << "most VBLs came while the blitter held the bus";
}

// A breakpoint on the VBL handler's first instruction stops the run at every
// VBL, frame after frame, with and without the blitter copying; the page's
// continue runs the handler on from there.
TEST_F(DebuggerHog, BreakpointOnTheVblHandlerStopsAtEveryVbl) {
    EXPECT_GE(expect_breakpoint_stops_at_every_vbl(20), 15);
}

TEST_F(DebuggerHog, BreakpointOnTheVblHandlerStopsAtEveryVblWithoutTheBlitter) {
    code({0x60FE});  // bra.s *
    EXPECT_EQ(expect_breakpoint_stops_at_every_vbl(20), 0);
}

// Stepped from a stop at the handler's first instruction, the page runs that
// instruction and then the handler on; a continue stops at the next VBL only.
TEST_F(DebuggerHog, StepAndContinueFromAStopAtTheHandlerResumeExactly) {
    g_breakpoints[0] = VBL_HANDLER;
    g_breakpointCount = 1;
    const uint64_t firstFrame = g_frameNumber;
    for (uint16_t stop = 0; stop < 3; ++stop) {
        open_page();
        dbg_on_key(VK_F5, false);
        ASSERT_TRUE(run_until_stopped()) << "stop " << stop;
        expect_vbl_entered(stop);
        EXPECT_EQ(g_frameNumber - firstFrame, stop);
        const uint32_t back = peek_long(g_cpu.r[15] + 2);
        open_page();
        dbg_on_key(VK_F6, false);
        EXPECT_EQ(g_cpu.pc, VBL_HANDLER + 4) << "the first instruction ran";
        EXPECT_EQ(vbls_handled(), stop + 1);
        dbg_on_key(VK_F6, false);
        EXPECT_EQ(g_cpu.pc, back) << "the rte";
        EXPECT_EQ(g_cpu.sr & 0x0700, 0x0300u);
    }
}

// The page's step enters a VBL accepted while the blitter holds the bus once
// the bus is back: the press in which the scheduler accepts it goes on to the
// end of the hold and enters the handler; the next press runs its first
// instruction.
TEST_F(DebuggerHog, StepEntersAVblAcceptedInABlitterHoldOnceTheBusIsBack) {
    open_page();
    int afterHold = 0;
    for (int press = 0; press < 200; ++press) {
        const bool held = cpu_bus_held();
        const uint16_t handled = vbls_handled();
        dbg_on_key(VK_F6, false);
        EXPECT_FALSE(cpu_bus_held() && (g_cpu.irqState & 0x10)) << "no press ends with the VBL waiting for the bus";
        if (g_cpu.pc != VBL_HANDLER) continue;
        expect_vbl_entered(handled);
        afterHold += held && entered_after_a_hold();
        dbg_on_key(VK_F6, false);
        EXPECT_EQ(g_cpu.pc, VBL_HANDLER + 4);
        EXPECT_EQ(vbls_handled(), handled + 1);
    }
    EXPECT_GE(afterHold, 3) << "VBLs came while the blitter held the bus";
}

// An interrupt the processor takes inside its slice, at the end of the
// instruction that lowers the mask, stops the run at the handler's first
// instruction when a breakpoint is there or its "break on" box is ticked:
// here the VBL, raised while the mask was 7, once a MOVE to SR, an RTE or a
// STOP brings the mask down to 3 (a traced STOP enters it right after its
// trace exception, whose handler the VBL's returns to). The box stops the run
// first where the request was raised, masked; the run then goes on to the
// entry.
TEST_F(Debugger, AnInterruptAdmittedByLoweringTheMaskStopsTheRunAtItsHandler) {
    constexpr uint32_t VBL_HANDLER = 0x3000, COUNT = 0x2000;
    struct Case {
        const char* name;
        std::initializer_list<uint16_t> program;
        uint32_t returnTo;
    };
    // moveq #20,d0; dbra d0,* (past the VBL at cycle 80); then the mask comes down; at CODE + 10: bra.s *
    for (const Case& c : {Case{"move to sr", {0x7014, 0x51C8, 0xFFFE, 0x46FC, 0x2300, 0x60FE}, CODE + 10},
                          Case{"rte", {0x7014, 0x51C8, 0xFFFE, 0x4E73, 0x4E71, 0x60FE}, CODE + 10},
                          Case{"stop", {0x7014, 0x51C8, 0xFFFE, 0x4E72, 0x2300, 0x60FE}, CODE + 10},
                          // move #$A700,sr (traced from the STOP on); stop #$2300
                          Case{"traced stop", {0x7014, 0x51C8, 0xFFFE, 0x46FC, 0xA700, 0x4E72, 0x2300, 0x60FE},
                               HANDLER}}) {
        for (const bool box : {false, true}) {
            const std::string name = std::string(c.name) + (box ? ", break on VBL" : ", breakpoint");
            SetUp();
            const uint64_t frame = g_frameNumber;
            code(c.program);
            poke_long(28 * 4, VBL_HANDLER);
            code({0x5278, uint16_t(COUNT), 0x4E73}, VBL_HANDLER);  // addq.w #1,COUNT.w; rte
            g_cpu.r[15] = STACK - 6;  // the rte's frame: mask 3, back to the bra
            ram_write_word(STACK - 6, 0x2300);
            poke_long(STACK - 4, CODE + 10);
            if (box) {
                g_breakOnEvent[EVENT_VBL] = 1;
                machine_set_state(STATE_DEBUG_RUNNING);
                ASSERT_TRUE(run_until_stopped(1000)) << name;
                EXPECT_TRUE(g_cpu.pc >= CODE + 2 && g_cpu.pc < CODE + 6) << name << ": stopped in the loop";
                EXPECT_TRUE(g_cpu.irqState & 0x10) << name << ": the VBL waits, masked";
            } else {
                g_breakpoints[0] = VBL_HANDLER;
                g_breakpointCount = 1;
            }
            machine_set_state(STATE_DEBUG_RUNNING);
            ASSERT_TRUE(run_until_stopped(1000)) << name;
            EXPECT_EQ(g_cpu.pc, VBL_HANDLER) << name;
            EXPECT_EQ(ram_read_word(COUNT), 0) << name << ": the handler has not run";
            EXPECT_EQ(g_frameNumber, frame) << name << ": the first VBL";
            EXPECT_EQ(g_cpu.sr & 0x0700, 0x0400u) << name;
            EXPECT_EQ(ram_read_word(g_cpu.r[15]) & 0x0700, 0x0300) << name;
            EXPECT_EQ(peek_long(g_cpu.r[15] + 2), c.returnTo) << name;
            TearDown();
        }
    }
}

// A stopped processor reaches no instruction boundary: a continue from a
// breakpoint on the instruction after a STOP waits with it for the HBL and
// stops there again only when the handler's RTE comes back to it.
TEST_F(Debugger, ContinueFromABreakpointAfterAStopWaitsForTheInterrupt) {
    constexpr uint32_t HBL_HANDLER = 0x3000, COUNT = 0x2000;
    code({0x4E72, 0x2100, 0x7001});  // stop #$2100; moveq #1,d0
    poke_long(26 * 4, HBL_HANDLER);
    code({0x5278, uint16_t(COUNT), 0x4E73}, HBL_HANDLER);  // addq.w #1,COUNT.w; rte
    g_breakpoints[0] = CODE + 4;
    g_breakpointCount = 1;
    machine_set_state(STATE_DEBUG_RUNNING);
    ASSERT_TRUE(run_until_stopped(10));
    EXPECT_EQ(g_cpu.pc, CODE + 4);
    EXPECT_TRUE(g_cpu.irqState & 1) << "stopped";
    EXPECT_EQ(ram_read_word(COUNT), 0);
    machine_set_state(STATE_DEBUG_RUNNING);
    ASSERT_TRUE(run_until_stopped());
    EXPECT_EQ(g_cpu.pc, CODE + 4);
    EXPECT_EQ(ram_read_word(COUNT), 1) << "back from the HBL";
    EXPECT_EQ(g_cpu.r[0], 0u);
}

// The same stop where the processor will wait long in STOP, after the
// blanks of line 0: the STOP's slice ends at line 0's end, and the next one
// (to the next HBL) passes as the processor waits, 4 cycles a step. A continue
// from a breakpoint or the run-to address on the instruction after the STOP
// (the run-to F7's on the STOP, kept by the continue) runs on through that
// wait to the HBL's handler and stops only when its RTE comes back, not at the
// same PC a step later.
TEST_F(Debugger, ContinueFromAStopAfterAStopInstructionRunsOnToTheInterrupt) {
    constexpr uint32_t HBL_HANDLER = 0x3000, COUNT = 0x2000;
    for (const bool runTo : {false, true}) {
        const char* name = runTo ? "run-to address" : "breakpoint";
        SetUp();
        // moveq #10,d0; dbra d0,* (past the VBL); stop #$2100; moveq #1,d0
        code({0x700A, 0x51C8, 0xFFFE, 0x4E72, 0x2100, 0x7001});
        poke_long(26 * 4, HBL_HANDLER);
        code({0x5278, uint16_t(COUNT), 0x4E73}, HBL_HANDLER);  // addq.w #1,COUNT.w; rte
        g_cpu.sr = 0x2100;
        open_page();
        if (runTo) {
            g_breakpoints[0] = CODE + 6;
            g_breakpointCount = 1;
            dbg_on_key(VK_F5, false);
            ASSERT_TRUE(run_until_stopped(1000)) << name;
            ASSERT_EQ(g_cpu.pc, CODE + 6) << name;
            g_breakpointCount = 0;
            open_page();
            dbg_on_key(VK_F7, false);
            ASSERT_EQ(g_runToAddress, CODE + 10);
        } else {
            g_breakpoints[0] = CODE + 10;
            g_breakpointCount = 1;
            dbg_on_key(VK_F5, false);
        }
        ASSERT_TRUE(run_until_stopped(1000)) << name;
        ASSERT_EQ(g_cpu.pc, CODE + 10) << name;
        ASSERT_TRUE(g_cpu.irqState & 1) << name << ": stopped";
        ASSERT_EQ(ram_read_word(COUNT), 1) << name << ": line 0's HBL";
        ASSERT_LT(g_cpu.cycleCounter, FIRST_HBL_CYCLE + CYCLES_PER_LINE) << name;
        if (runTo) {
            machine_set_state(STATE_DEBUG_RUNNING);
        } else {
            open_page();
            dbg_on_key(VK_F5, false);
        }
        ASSERT_TRUE(run_until_stopped()) << name;
        EXPECT_EQ(g_cpu.pc, CODE + 10) << name;
        EXPECT_EQ(ram_read_word(COUNT), 2) << name << ": back from line 1's HBL";
        EXPECT_GT(g_cpu.cycleCounter, FIRST_HBL_CYCLE + CYCLES_PER_LINE) << name;
        EXPECT_EQ(g_cpu.r[0], 0xFFFFu) << name << ": the instruction after the STOP has not run";
        TearDown();
    }
}

// The break on an entered interrupt goes by the source the processor
// acknowledged. Timer C's request is raised under mask 7 (break on Timer C
// stops the run there); timer A becomes pending behind it, and when the
// program lowers the mask the MFP hands out timer A, whose break stops the run
// at its handler's first instruction.
TEST_F(Debugger, BreakOnInterruptGoesByTheSourceTheProcessorAcknowledges) {
    constexpr uint32_t TIMER_A_HANDLER = 0x3000, TIMER_C_HANDLER = 0x3100;
    code({0x46FC, 0x2300, 0x60FE});  // move #$2300,sr; bra.s *
    g_mfpRegs[MFP_VR] = 0x40;
    g_mfpRegs[MFP_IERA] = g_mfpRegs[MFP_IMRA] = 0x20;  // channel 13, timer A
    g_mfpRegs[MFP_IERB] = g_mfpRegs[MFP_IMRB] = 0x20;  // channel 5, timer C
    poke_long((0x40 | MFP_CHANNEL_TIMER_A) * 4, TIMER_A_HANDLER);
    poke_long((0x40 | MFP_CHANNEL_TIMER_C) * 4, TIMER_C_HANDLER);
    code({0x4E71, 0x4E73}, TIMER_A_HANDLER);
    code({0x4E71, 0x4E73}, TIMER_C_HANDLER);
    mfp_channel_event(MFP_CHANNEL_TIMER_C);
    g_breakOnEvent[EVENT_TIMER_C] = 1;
    machine_set_state(STATE_DEBUG_RUNNING);
    ASSERT_TRUE(run_until_stopped(10));
    EXPECT_EQ(g_cpu.pc, CODE) << "stopped where the masked request was raised";
    EXPECT_TRUE(g_cpu.irqState & 0x40);

    g_breakOnEvent[EVENT_TIMER_C] = 0;
    g_breakOnEvent[EVENT_TIMER_A] = 1;
    mfp_channel_event(MFP_CHANNEL_TIMER_A);
    machine_set_state(STATE_DEBUG_RUNNING);
    ASSERT_TRUE(run_until_stopped(10));
    EXPECT_EQ(g_cpu.pc, TIMER_A_HANDLER);
    EXPECT_EQ(g_cpu.sr & 0x0700, 0x0600u);
    EXPECT_EQ(peek_long(g_cpu.r[15] + 2), CODE + 4);
    EXPECT_FALSE(g_mfpRegs[MFP_IPRA] & 0x20) << "timer A handed out";
    EXPECT_TRUE(g_mfpRegs[MFP_IPRB] & 0x20) << "timer C waits";
}

// A bus or address error while the processor enters an interrupt, here its
// frame pushed on an odd supervisor stack, is a double fault: the processor
// halts at once, with no instruction after it, however the machine runs
// (Run, the debugger's run, F6) and wherever the entry comes: at a slice's
// start, right after the MOVE to SR that admits it, at a STOP, and where the
// debugger's run stopped at a masked request the box breaks on (the VBL
// admitted beside it is entered first). The run and Run stop there and say
// why.
TEST_F(Debugger, ADoubleFaultEnteringAnInterruptHaltsAtOnce) {
    constexpr uint16_t ADDQ_D7 = 0x5247, ADDQ_D6 = 0x5246;  // addq.w #1,d7; addq.w #1,d6
    struct Case {
        const char* name;
        std::initializer_list<uint16_t> program;
        uint32_t sr;
        uint32_t haltedAt;  // the PC the entry stacked
        uint32_t d7;
        bool breakOnHbl;
    };
    const Case cases[] = {
        // The HBL (cycle 16) is taken after the fourth ADDQ.
        {"a slice's start", {ADDQ_D7, ADDQ_D7, ADDQ_D7, ADDQ_D7, ADDQ_D7, ADDQ_D7, ADDQ_D7, ADDQ_D7}, 0x2000,
         CODE + 8, 4, false},
        {"the SR write", {ADDQ_D7, ADDQ_D7, ADDQ_D7, ADDQ_D7, ADDQ_D7, 0x46FC, 0x2000, ADDQ_D6, ADDQ_D6}, 0x2700,
         CODE + 14, 5, false},
        {"a STOP", {ADDQ_D7, ADDQ_D7, ADDQ_D7, ADDQ_D7, ADDQ_D7, 0x4E72, 0x2000, ADDQ_D6, ADDQ_D6}, 0x2700,
         CODE + 14, 5, false},
        // movem.l (a0),d0-d7/a0-a6 (132 cycles, zeros): past the HBL and the VBL; the HBL is masked.
        {"a stop at a masked request", {0x4CD0, 0x7FFF, ADDQ_D6, ADDQ_D6}, 0x2300, CODE + 4, 0, true},
    };
    enum class Run { RUN, DEBUG_RUN, F6 };
    for (const Case& c : cases) {
        for (const Run run : {Run::RUN, Run::DEBUG_RUN, Run::F6}) {
            if (c.breakOnHbl && run != Run::DEBUG_RUN) continue;
            const std::string name = std::string(c.name) + (run == Run::RUN         ? ", Run"
                                                            : run == Run::DEBUG_RUN ? ", the debugger's run"
                                                                                    : ", F6");
            SetUp();
            code(c.program);
            g_cpu.r[8] = DATA;
            g_cpu.r[15] = STACK + 1;
            g_cpu.sr = c.sr;
            g_breakOnEvent[EVENT_HBL] = c.breakOnHbl;
            if (run == Run::F6) {
                open_page();
                for (int press = 0; press < 20 && !cpu_is_halted(); ++press) dbg_on_key(VK_F6, false);
            } else {
                machine_set_state(run == Run::RUN ? STATE_RUNNING : STATE_DEBUG_RUNNING);
                for (int pass = 0; pass < 1000 && !cpu_is_halted(); ++pass) machine_step();
                EXPECT_EQ(g_emulationState, STATE_UI) << name << ": the run stops at the halt";
                EXPECT_NE(machine_stop_reason(), nullptr) << name << ": the user is told";
            }
            EXPECT_TRUE(cpu_is_halted()) << name;
            EXPECT_EQ(g_cpu.pc & ~1u, c.haltedAt) << name;
            EXPECT_EQ(g_cpu.r[7], c.d7) << name;
            EXPECT_EQ(g_cpu.r[6], 0u) << name << ": an instruction ran after the fault";
            machine_reset(true);
            TearDown();
        }
    }
}

TEST_F(Debugger, SkipMovesPastTheInstructionWithoutRunningIt) {
    code({0x23F9, 0x0000, 0x1000, 0x0000, 0x2000, 0x6000, 0x0010});
    const uint32_t before = peek_long(0x2000);
    open_page();
    dbg_on_key(VK_F8, false);
    EXPECT_EQ(g_cpu.pc, CODE + 10);
    EXPECT_EQ(peek_long(0x2000), before);
    EXPECT_EQ(g_cpu.cycleCounter, 0);
    // A branch is skipped, not taken.
    dbg_on_key(VK_F8, false);
    EXPECT_EQ(g_cpu.pc, CODE + 14);
    // The next step runs the instruction now at the PC.
    code({0x7009}, CODE + 14);
    dbg_on_key(VK_F6, false);
    EXPECT_EQ(g_cpu.r[0], 9u);
}

TEST_F(Debugger, SkipDropsTheWordTheProcessorLatchedAhead) {
    // or.b d0,(a0) latches the next opcode; after skipping that opcode the
    // step must run the instruction at the new PC.
    code({0x8110, 0x7005, 0x7207});
    g_cpu.r[8] = DATA;
    open_page();
    dbg_on_key(VK_F6, false);
    ASSERT_EQ(g_cpu.pc, CODE + 2);
    dbg_on_key(VK_F8, false);
    ASSERT_EQ(g_cpu.pc, CODE + 4);
    dbg_on_key(VK_F6, false);
    EXPECT_EQ(g_cpu.r[0], 0u);
    EXPECT_EQ(g_cpu.r[1], 7u);
    EXPECT_EQ(g_cpu.pc, CODE + 6);
}

// ---- run commands ------------------------------------------------------------------

TEST_F(Debugger, RunToTheNextInstructionComesBackFromASubroutine) {
    code({0x6100, 0x000E, 0x4E71});     // bsr $1010; nop
    code({0x7007, 0x4E75}, 0x1010);     // moveq #7,d0; rts
    open_page();
    dbg_on_key(VK_F7, false);
    EXPECT_EQ(g_runToAddress, CODE + 4);
    EXPECT_EQ(g_emulationState, STATE_DEBUG_RUNNING);
    ASSERT_TRUE(run_until_stopped());
    EXPECT_EQ(g_cpu.pc, CODE + 4);
    EXPECT_EQ(g_cpu.r[0], 7u);
    // The run-to address is kept after the stop.
    EXPECT_EQ(g_runToAddress, CODE + 4);
}

TEST_F(Debugger, RunClearsTheRunToAddressAndStopsAtABreakpoint) {
    code({0x7001, 0x5280, 0x5280, 0x60FE});  // moveq #1,d0; addq.l #1,d0 (twice); bra.s *
    g_runToAddress = 0x1002;
    open_page();
    click_disassembly_line(2);  // 0x1004
    ASSERT_EQ(g_breakpointCount, 1);
    EXPECT_EQ(g_breakpoints[0], 0x1004u);
    dbg_on_key(VK_F5, false);
    EXPECT_EQ(g_runToAddress, 0xFFFFFFFFu);
    EXPECT_EQ(g_emulationState, STATE_DEBUG_RUNNING);
    ASSERT_TRUE(run_until_stopped());
    EXPECT_EQ(g_cpu.pc, 0x1004u);
    EXPECT_EQ(g_cpu.r[0], 2u);
}

// T stops at the first instruction boundary at or past its cycle; a stopped
// processor, which reaches none, passes the time 4 cycles a step and stops
// there as well.
TEST_F(Debugger, CycleTargetFromTheNopCount) {
    struct Case {
        const char* name;
        std::initializer_list<uint16_t> program;
        int32_t within;
    };
    for (const Case& c : {Case{"running", {0x60FE}, 10},                   // bra.s *
                          Case{"stopped", {0x4E72, 0x2700, 0x60FA}, 4}}) {  // stop #$2700; bra.s to it
        SetUp();
        code(c.program);
        open_page();
        dbg_on_key('T', false);
        EXPECT_EQ(g_dbgDialog, DBG_DIALOG_NOP_COUNT);
        dbg_dialog_end(true, "1000");
        EXPECT_EQ(g_cycleBreak, 4000);
        EXPECT_EQ(g_runToAddress, 0xFFFFFFFFu);
        ASSERT_TRUE(run_until_stopped()) << c.name;
        EXPECT_GE(g_cpu.cycleCounter, 4000) << c.name;
        EXPECT_LT(g_cpu.cycleCounter, 4000 + c.within) << c.name << ": the first boundary at or past it";
        EXPECT_EQ(g_cycleBreak, -1);
        if (c.within == 4) {
            EXPECT_TRUE(g_cpu.irqState & 1) << c.name;
        }
        TearDown();
    }
}

// A chip register written from the memory pane reaches the scheduler before
// the next step: timer A started there (unmasked, data 1, prescale 4: an
// expiry 13 cycles on) is entered at that expiry, whether the run stopped
// inside a slice (far from its end) or between two, and whether F6 or F5 goes
// on.
TEST_F(Debugger, ATimerStartedFromTheMemoryPaneIsEnteredAtItsExpiry) {
    for (const bool inside : {true, false}) {
        for (const bool f5 : {false, true}) {
            const std::string name = std::string(inside ? "inside a slice" : "between slices") + (f5 ? ", F5" : ", F6");
            SetUp();
            code({0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x60EE});  // 8 nops; bra.s back
            g_cpu.sr = 0x2500;  // the HBL and the VBL wait, masked
            open_page();
            for (int press = 0; press < 2000; ++press) {
                dbg_on_key(VK_F6, false);
                if (inside ? cpu_slice_open() && g_openSlice.remaining > 200 : !cpu_slice_open()) break;
            }
            ASSERT_EQ(cpu_slice_open(), inside) << name;
            const int32_t written = g_cpu.cycleCounter;
            g_dbgFocus = 1;
            for (const auto& [address, digits] :
                 {std::pair{0xFFFA07u, "20"}, {0xFFFA13u, "20"}, {0xFFFA1Fu, "01"}, {0xFFFA19u, "01"}}) {
                g_memCursor = address;
                g_memLowNibble = 0;
                for (const char* d = digits; *d; ++d) dbg_on_key(*d, false);
            }
            ASSERT_EQ(g_mfpRegs[MFP_TACR], 1) << name;
            ASSERT_EQ(g_cpu.cycleCounter, written) << name << ": the writes cost no time";
            if (f5) {
                g_breakpoints[0] = HANDLER;
                g_breakpointCount = 1;
                dbg_on_key(VK_F5, false);
                ASSERT_TRUE(run_until_stopped(1000)) << name;
            } else {
                for (int press = 0; press < 200 && g_cpu.pc != HANDLER; ++press) dbg_on_key(VK_F6, false);
            }
            ASSERT_EQ(g_cpu.pc, HANDLER) << name;
            EXPECT_EQ(g_cpu.sr & 0x0700, 0x0600u) << name;
            // The entry began within a NOP of the expiry, the slice to it rounded to 4.
            const int32_t entry = g_cpu.cycleCounter - 56;
            EXPECT_LE(entry - written, g_timerAPeriod + 8) << name << ": the write at " << written;
            TearDown();
        }
    }
}

TEST_F(Debugger, NopCountsWithoutATarget) {
    open_page();
    for (const char* text : {"", "0", "zz"}) {
        machine_set_state(STATE_UI);
        dbg_on_key('T', false);
        dbg_dialog_end(true, text);
        EXPECT_EQ(g_cycleBreak, 0) << text;
        EXPECT_EQ(g_emulationState, STATE_DEBUG_RUNNING) << text;
    }
    // A huge count neither overflows nor wraps into a small target.
    machine_set_state(STATE_UI);
    dbg_on_key('T', false);
    dbg_dialog_end(true, "99999999999");
    EXPECT_EQ(g_cycleBreak, INT32_MAX);
    machine_set_state(STATE_UI);
    dbg_on_key('T', false);
    dbg_dialog_end(true, "600000000");
    EXPECT_EQ(g_cycleBreak, INT32_MAX);
    // Cancel changes nothing and runs nothing.
    machine_set_state(STATE_UI);
    g_cycleBreak = -1;
    dbg_on_key('T', false);
    dbg_dialog_end(false, "1000");
    EXPECT_EQ(g_cycleBreak, -1);
    EXPECT_EQ(g_emulationState, STATE_UI);
}

// The keys that start a run were typed to the page: a program of the machine
// that waits for keys never sees them, neither while they are held nor when
// they are let go, and the keys typed after them reach it as ever.
uint8_t g_hostKeys[256];
bool read_host_keys(uint8_t state[256], KeyOrder*) {
    std::memcpy(state, g_hostKeys, 256);
    return true;
}

class DebuggerKeys : public Debugger {
protected:
    void SetUp() override {
        Debugger::SetUp();
        backend_ = *host_backend();
        backend_.read_keyboard = read_host_keys;
        host_select_backend(&backend_);
        std::memset(g_hostKeys, 0, sizeof g_hostKeys);
        ASSERT_TRUE(dinput_init());
        acia_init();
        ikbd_init();
    }
    void TearDown() override {
        Debugger::TearDown();
        dinput_shutdown();
        host_select_backend(saved_);
    }
    // Debug-run passes over a few keyboard scans.
    static void run_scans(int scans) {
        const int32_t end = int32_t(KEYBOARD_CHARACTER_PARTS / SERIAL_PARTS_PER_CYCLE + 1) * scans;
        for (int32_t done = 0; done < end && g_emulationState == STATE_DEBUG_RUNNING;) {
            const int32_t before = g_cpu.cycleCounter;
            machine_step();
            done += g_cpu.cycleCounter >= before ? g_cpu.cycleCounter - before : g_cpu.cycleCounter;
        }
    }
    const HostBackend* saved_ = host_backend();
    HostBackend backend_{};
};

TEST_F(DebuggerKeys, TheKeysThatStartARunNeverReachTheProgram) {
    // Sets up the keyboard ACIA, then stores every byte it receives at DATA.
    code({0x11FC, 0x0096, 0xFC00,           // init: move.b #$96,$fffc00.w
          0x0838, 0x0000, 0xFC00,           // loop: btst #0,$fffc00.w
          0x67F8,                           //       beq.s loop
          0x10F8, 0xFC02,                   //       move.b $fffc02.w,(a0)+
          0x60F2,                           //       bra.s loop
          0x60EA});                         // start: bra.s init
    constexpr uint32_t START = CODE + 0x14;
    constexpr int DIK_RETURN = 0x1C, DIK_F5 = 0x3F, DIK_F7 = 0x41, DIK_A = 0x1E;
    struct Case {
        const char* what;
        int key;  // held as the run starts
        void (*start)();
    } cases[] = {
        {"F5", DIK_F5, [] { dbg_on_key(VK_F5, false); }},
        {"F7", DIK_F7, [] { dbg_on_key(VK_F7, false); }},
        {"the Return that ends the T dialog", DIK_RETURN, [] {
             dbg_on_key('T', false);
             dbg_dialog_end(true, "");
         }},
    };
    for (const Case& c : cases) {
        machine_set_state(STATE_UI);
        g_cpu.pc = START;
        g_cpu.r[8] = DATA;
        std::memset(g_ramHost + DATA, 0, 16);
        open_page();
        g_hostKeys[c.key] = 0x80;
        c.start();
        ASSERT_EQ(g_emulationState, STATE_DEBUG_RUNNING) << c.what;
        run_scans(4);
        g_hostKeys[c.key] = 0;
        run_scans(4);
        g_hostKeys[DIK_A] = 0x80;
        run_scans(4);
        g_hostKeys[DIK_A] = 0;
        run_scans(4);
        EXPECT_EQ(g_cpu.r[8], DATA + 2) << c.what << ": two bytes received";
        EXPECT_EQ(ram_read_word(DATA), 0x1E9E) << c.what << ": A's make and break only";
        // A key pressed again during the run is a key like any other.
        g_hostKeys[c.key] = 0x80;
        run_scans(4);
        g_hostKeys[c.key] = 0;
        run_scans(4);
        EXPECT_EQ(g_cpu.r[8], DATA + 4) << c.what;
        const uint8_t st = uint8_t(g_dikToSt[c.key]);
        EXPECT_EQ(ram_read_word(DATA + 2), uint16_t(st << 8 | st | 0x80)) << c.what;
    }
}

TEST_F(Debugger, BreakOnInterruptFromTheCheckBoxes) {
    code({0x60FE});
    open_page();
    // VBL is the first box of the kind order (control 1175).
    g_dbgIrqChecks[EVENT_VBL] = 1;
    dbg_on_command(IRQ_BREAK_CHECKBOXES[EVENT_VBL]);
    EXPECT_EQ(g_breakOnEvent[EVENT_VBL], 1);
    for (int k = 1; k < 8; ++k) EXPECT_EQ(g_breakOnEvent[k], 0);
    dbg_on_key(VK_F5, false);
    ASSERT_TRUE(run_until_stopped());
    // Masked at level 7, the request still stops the run when it is raised.
    EXPECT_EQ(g_schedEventKind, EVENT_VBL);
    EXPECT_EQ(g_cpu.pc, CODE);
    // The boxes come back from the break data when the page is created again.
    g_breakOnEvent[EVENT_FDC] = 1;
    open_page();
    EXPECT_EQ(g_dbgIrqChecks[EVENT_VBL], 1);
    EXPECT_EQ(g_dbgIrqChecks[EVENT_FDC], 1);
    EXPECT_EQ(g_dbgIrqChecks[EVENT_HBL], 0);
}

// ---- breakpoints with the mouse ---------------------------------------------------------

TEST_F(Debugger, BreakpointsToggleInTableAndList) {
    code({0x4E71, 0x4E71, 0x4E71, 0x4E71});
    open_page();
    click_disassembly_line(0);
    click_disassembly_line(1);
    click_disassembly_line(2);
    ASSERT_EQ(g_breakpointCount, 3);
    ASSERT_EQ(g_dbgBreakListCount, 3);
    EXPECT_STREQ(g_dbgBreakList[1], "001002");
    EXPECT_TRUE(dot_at(g_dbgDisassemblyCanvas, 51, 16 + 2));
    // Removing the first keeps the order of the other two.
    click_disassembly_line(0);
    ASSERT_EQ(g_breakpointCount, 2);
    EXPECT_EQ(g_breakpoints[0], 0x1002u);
    EXPECT_EQ(g_breakpoints[1], 0x1004u);
    ASSERT_EQ(g_dbgBreakListCount, 2);
    EXPECT_STREQ(g_dbgBreakList[0], "001002");
    EXPECT_STREQ(g_dbgBreakList[1], "001004");
    EXPECT_FALSE(dot_at(g_dbgDisassemblyCanvas, 51, 2));
    // A double click toggles twice; a drag toggles nothing; the instruction column does nothing.
    click_disassembly_line(3);
    click_disassembly_line(3, DBG_MOUSE_DOUBLE_CLICK);
    click_disassembly_line(3, DBG_MOUSE_MOVE);
    dbg_on_mouse(IDC_DBG_DISASSEMBLY, DBG_MOUSE_DOWN, 64, 3 * 16, true);
    EXPECT_EQ(g_breakpointCount, 2);
    EXPECT_EQ(g_dbgBreakListCount, 2);
    // The list is rebuilt from the table when the page is created again.
    open_page();
    EXPECT_EQ(g_dbgBreakListCount, 2);
    EXPECT_STREQ(g_dbgBreakList[1], "001004");
}

TEST_F(Debugger, TheTableHoldsAtMost256Breakpoints) {
    code({0x4E71, 0x4E71});
    for (int i = 0; i < MAX_BREAKPOINTS; ++i) g_breakpoints[i] = 0x3000 + 2 * uint32_t(i);
    g_breakpointCount = MAX_BREAKPOINTS;
    open_page();
    EXPECT_EQ(g_dbgBreakListCount, MAX_BREAKPOINTS);
    click_disassembly_line(0);
    EXPECT_EQ(g_breakpointCount, MAX_BREAKPOINTS);
    EXPECT_EQ(g_dbgBreakListCount, MAX_BREAKPOINTS);
    // An existing one can still be removed.
    g_disViewStart = 0x3000;
    click_disassembly_line(0);
    EXPECT_EQ(g_breakpointCount, MAX_BREAKPOINTS - 1);
    EXPECT_EQ(g_breakpoints[0], 0x3002u);
    EXPECT_STREQ(g_dbgBreakList[0], "003002");
}

TEST_F(Debugger, PressesMoveTheFocus) {
    open_page();
    dbg_on_mouse(IDC_DBG_MEMORY, DBG_MOUSE_DOWN, 10, 10, true);  // outside the bytes
    EXPECT_EQ(g_dbgFocus, 1);
    EXPECT_EQ(g_memCursor, DATA);
    EXPECT_EQ(g_dbgTitleCanvas.runs[0].bg, DBG_COLOUR_FOCUS);  // "  Memory Dump :  "
    dbg_on_mouse(IDC_DBG_DISASSEMBLY, DBG_MOUSE_DOWN, 100, 10, true);
    EXPECT_EQ(g_dbgFocus, 0);
    EXPECT_EQ(g_dbgTitleCanvas.runs[1].bg, DBG_COLOUR_FOCUS);  // "  Disassemlbly :  "
    EXPECT_EQ(g_dbgTitleCanvas.runs[0].bg, DBG_COLOUR_BACK);
    EXPECT_EQ(g_dbgTitleCanvas.runs[2].bg, DBG_COLOUR_BACK);  // the registers never
    // Ctrl+Tab switches, Tab alone does nothing.
    dbg_on_key(VK_TAB, false);
    EXPECT_EQ(g_dbgFocus, 0);
    dbg_on_key(VK_TAB, true);
    EXPECT_EQ(g_dbgFocus, 1);
    dbg_on_key(VK_TAB, true);
    EXPECT_EQ(g_dbgFocus, 0);
}

// ---- memory pane ----------------------------------------------------------------------

TEST_F(Debugger, TypingTwoDigitsWritesAByteAndMovesOn) {
    ram_write_byte(DATA, 0xAB);
    g_dbgFocus = 1;
    open_page();
    dbg_on_key('1', false);
    EXPECT_EQ(ram_read_byte(DATA), 0x1B);
    EXPECT_EQ(g_memLowNibble, 1);
    EXPECT_EQ(g_memCursor, DATA);
    EXPECT_EQ(g_dbgCaret.x, 64 + 8);
    EXPECT_EQ(text_at(g_dbgMemoryCanvas, 64, 0).substr(0, 2), "1B");
    dbg_on_key('2', false);
    EXPECT_EQ(ram_read_byte(DATA), 0x12);
    EXPECT_EQ(g_memLowNibble, 0);
    EXPECT_EQ(g_memCursor, DATA + 1);
    EXPECT_EQ(g_dbgCaret.x, 64 + 24);
    EXPECT_EQ(g_dbgCaret.y, 0);
    EXPECT_TRUE(g_dbgCaret.shown);
    EXPECT_EQ(text_at(g_dbgMemoryCanvas, 64, 0).substr(0, 2), "12");
    // Number-pad digits and letters A-F.
    dbg_on_key(VK_NUMPAD0 + 7, false);
    dbg_on_key('E', false);
    EXPECT_EQ(ram_read_byte(DATA + 1), 0x7E);
}

// Two digits typed at a chip register write the byte they make, whatever the
// register reads back after the first: the YM's select reads the selected
// register's data and the STE's video counter the count, not what was
// written. Each digit is written as it is typed, and the cell shows what the
// register reads back.
TEST_F(Debugger, TheTwoDigitsTypedAreTheByteWrittenWhateverTheRegisterReadsBack) {
    const auto type_at = [](uint32_t address, const char* digits) {
        g_dbgFocus = 1;
        g_memViewStart = g_memCursor = address;
        g_memLowNibble = 0;
        for (const char* d = digits; *d; ++d) dbg_on_key(*d, false);
    };
    // The YM: 08 at the select selects register 8 (register 0 holds $40, which
    // the select reads back after the first digit), 0F at the data port sets
    // its level: channel A is heard, where the frame without the edit is the
    // same frame in silence.
    // The YM alone is heard, from its power-on state, whatever a test before
    // left playing.
    const auto ymSound = restore_after(g_ymSound, 1);
    const auto diskSound = restore_after(g_diskSound, 0);
    const auto dacSound = restore_after(g_bDacSound, 0);
    const auto lowPass = restore_after(g_bLowPass, 0);
    YmState generator;
    g_ym.GetState(generator);
    const AtScopeEnd generatorBack([&] { g_ym.SetState(generator); });
    std::vector<int16_t> heard[2];
    for (const bool edit : {false, true}) {
        SetUp();
        sound_power_on();
        code({0x60FE});  // bra.s *
        io_write_byte(0xFF8800, 7, nullptr, 0);
        io_write_byte(0xFF8802, 0x3F, nullptr, 0);  // no tone, no noise: a level alone
        io_write_byte(0xFF8800, 8, nullptr, 0);
        io_write_byte(0xFF8802, 0, nullptr, 0);
        io_write_byte(0xFF8800, 0, nullptr, 0);
        io_write_byte(0xFF8802, 0x40, nullptr, 0);
        open_page();
        g_cpu.cycleCounter = 40000;
        if (edit) {
            type_at(0xFF8800, "08");
            EXPECT_EQ(g_ymSelect, 8u);
            type_at(0xFF8802, "0F");
            EXPECT_EQ(g_ymRegs[8], 0x0F);
            EXPECT_EQ(text_at(g_dbgMemoryCanvas, 64, 0).substr(0, 2), "08") << "the data port reads back the select";
        }
        machine_set_state(STATE_RUNNING);
        machine_step();
        heard[edit].assign(g_soundOutput, g_soundOutput + g_soundOutputCount);
        TearDown();
    }
    ASSERT_FALSE(heard[0].empty());
    EXPECT_TRUE(std::all_of(heard[0].begin(), heard[0].end(), [](int16_t v) { return v == 0; }));
    EXPECT_NE(heard[1], heard[0]) << "register 8's level is heard";

    // The STE's video counter, mid-frame: 20 at $FF8207 gives the counter's
    // middle byte $20, though it reads back as the count from it.
    const auto machineType = restore_after(g_machineType, MACHINE_STE);
    SetUp();
    g_frameVideoBase = 0x10000;
    g_cpu.cycleCounter = 100 * CYCLES_PER_LINE;
    open_page();
    type_at(0xFF8207, "20");
    EXPECT_EQ((g_frameVideoBase >> 8) & 0xFF, 0x20u);
}

TEST_F(Debugger, EditsShowInTheDisassembly) {
    code({0x4E71});
    g_memViewStart = g_memCursor = CODE;
    g_dbgFocus = 1;
    open_page();
    EXPECT_EQ(text_at(g_dbgDisassemblyCanvas, 64, 0).substr(0, 3), "nop");
    for (int key : {'4', 'E', '7', '5'}) dbg_on_key(key, false);
    EXPECT_EQ(text_at(g_dbgDisassemblyCanvas, 64, 0).substr(0, 3), "rts");
}

TEST_F(Debugger, TypingOnTheLastByteMovesTheView) {
    g_memCursor = DATA + 127;
    g_dbgFocus = 1;
    open_page();
    dbg_on_key('A', false);
    dbg_on_key('B', false);
    EXPECT_EQ(ram_read_byte(DATA + 127), 0xAB);
    EXPECT_EQ(g_memCursor, DATA + 128);
    EXPECT_EQ(g_memViewStart, DATA + 1);
    // The edited byte is now the second-to-last cell.
    EXPECT_EQ(text_at(g_dbgMemoryCanvas, 64, 15 * 16).substr(18, 2), "AB");
    EXPECT_EQ(text_at(g_dbgMemoryCanvas, 0, 0), "002001");
}

TEST_F(Debugger, LeftAndBackspaceReturnToTheFirstDigit) {
    g_memCursor = DATA + 5;
    g_dbgFocus = 1;
    open_page();
    for (int key : {VK_LEFT, VK_BACK, VK_DELETE}) {
        dbg_on_key('1', false);
        ASSERT_EQ(g_memLowNibble, 1);
        dbg_on_key(key, false);
        EXPECT_EQ(g_memLowNibble, 0) << key;
        EXPECT_EQ(g_memCursor, DATA + 5) << key;
        EXPECT_EQ(g_dbgCaret.x, 64 + 24 * 5) << key;
    }
    // Without a digit typed, Left moves one byte back.
    dbg_on_key(VK_LEFT, false);
    EXPECT_EQ(g_memCursor, DATA + 4);
}

TEST_F(Debugger, CursorKeysMoveCursorAndView) {
    g_dbgFocus = 1;
    open_page();
    dbg_on_key(VK_UP, false);
    EXPECT_EQ(g_memCursor, DATA - 8);
    EXPECT_EQ(g_memViewStart, DATA - 8);
    dbg_on_key(VK_DOWN, false);
    EXPECT_EQ(g_memCursor, DATA);
    EXPECT_EQ(g_memViewStart, DATA - 8);
    dbg_on_key(VK_LEFT, false);
    EXPECT_EQ(g_memCursor, DATA - 1);
    EXPECT_EQ(g_memViewStart, DATA - 8);
    dbg_on_key(VK_NEXT, false);
    EXPECT_EQ(g_memCursor, DATA + 127);
    EXPECT_EQ(g_memViewStart, DATA + 120);
    dbg_on_key(VK_RIGHT, false);
    EXPECT_EQ(g_memViewStart, DATA + 120);
    dbg_on_key(VK_PRIOR, false);
    EXPECT_EQ(g_memCursor, DATA);
    EXPECT_EQ(g_memViewStart, DATA - 8);
    EXPECT_EQ(text_at(g_dbgMemoryCanvas, 0, 0), "001FF8");
    EXPECT_EQ(g_dbgCaret.y, 16);
}

TEST_F(Debugger, ClickingAByteMovesTheCursor) {
    open_page();
    dbg_on_key('G', false);  // a dialog holds the keys and the mouse while it is open
    dbg_on_mouse(IDC_DBG_MEMORY, DBG_MOUSE_DOWN, 64 + 24 * 3, 16 * 2, true);
    EXPECT_EQ(g_memCursor, DATA);
    dbg_dialog_end(false, nullptr);
    g_memLowNibble = 1;
    dbg_on_mouse(IDC_DBG_MEMORY, DBG_MOUSE_DOWN, 64 + 24 * 3, 16 * 2, true);
    EXPECT_EQ(g_memCursor, DATA + 3 + 16);
    EXPECT_EQ(g_memLowNibble, 0);
    EXPECT_EQ(g_dbgFocus, 1);
    // Dragging with the button held moves it too.
    dbg_on_mouse(IDC_DBG_MEMORY, DBG_MOUSE_MOVE, 64 + 24 * 7 + 23, 16 * 15 + 15, true);
    EXPECT_EQ(g_memCursor, DATA + 127);
    dbg_on_mouse(IDC_DBG_MEMORY, DBG_MOUSE_MOVE, 64, 0, false);
    EXPECT_EQ(g_memCursor, DATA + 127);
}

TEST_F(Debugger, WritesWhereNoRegionAcceptsThemShowTheOldByte) {
    // The cartridge area has no write region.
    const uint32_t cart = 0xFA0000;
    const uint8_t before = dbg_read_byte(cart);
    g_memViewStart = g_memCursor = cart;
    g_dbgFocus = 1;
    open_page();
    dbg_on_key(before == 0x00 ? '1' : '0', false);
    EXPECT_EQ(dbg_read_byte(cart), before);
    char shown[3];
    std::snprintf(shown, sizeof shown, "%02X", before);
    EXPECT_EQ(text_at(g_dbgMemoryCanvas, 64, 0).substr(0, 2), shown);
}

// ---- dialogs ---------------------------------------------------------------------

TEST_F(Debugger, AddressDialogsMoveTheViews) {
    code({0x4E71});
    open_page();
    dbg_on_key('G', false);
    EXPECT_EQ(g_dbgDialog, DBG_DIALOG_CODE_ADDRESS);
    dbg_on_key(VK_F6, false);  // the page's keys wait for the dialog
    EXPECT_EQ(g_cpu.pc, CODE);
    dbg_dialog_end(true, "2000");
    EXPECT_EQ(g_dbgDialog, DBG_DIALOG_NONE);
    EXPECT_EQ(g_disViewStart, 0x2000u);
    EXPECT_EQ(g_disViewEnd, 0x2000u + 16 * 4);  // zero words list as 4-byte ori.b
    EXPECT_EQ(text_at(g_dbgDisassemblyCanvas, 0, 0), "002000  ");

    dbg_on_key('M', false);
    EXPECT_EQ(g_dbgDialog, DBG_DIALOG_MEMORY_ADDRESS);
    g_memLowNibble = 1;
    dbg_dialog_end(true, "fc0000");
    EXPECT_EQ(g_memViewStart, 0xFC0000u);
    EXPECT_EQ(g_memCursor, 0xFC0000u);
    EXPECT_EQ(g_memLowNibble, 0);

    dbg_on_key('M', false);
    dbg_dialog_end(false, "1234");
    EXPECT_EQ(g_memViewStart, 0xFC0000u);
}

// Each dialog's title says what its number is for: G's is not M's.
TEST_F(Debugger, EachDialogHasItsOwnTitle) {
    open_page();
    const struct {
        int key;
        const char* title;
    } cases[] = {{'G', "Set Disassembly Address"}, {'M', "Set Memory Address"}, {'T', "NOP to reach (decimal)"}};
    for (const auto& c : cases) {
        dbg_on_key(c.key, false);
        EXPECT_STREQ(dbg_dialog_title(g_dbgDialog), c.title) << char(c.key);
        dbg_dialog_end(false, "");
    }
    EXPECT_STREQ(dbg_dialog_title(DBG_DIALOG_NONE), "");
}

TEST(DebuggerParse, FormattedScanConversions) {
    EXPECT_EQ(dbg_parse_hex("FC0030"), 0xFC0030);
    EXPECT_EQ(dbg_parse_hex("fc0030"), 0xFC0030);
    EXPECT_EQ(dbg_parse_hex("  0x10"), 0x10);
    EXPECT_EQ(dbg_parse_hex("12zz"), 0x12);
    EXPECT_EQ(dbg_parse_hex("zz"), 0);
    EXPECT_EQ(dbg_parse_hex(""), 0);
    EXPECT_EQ(dbg_parse_hex(nullptr), 0);
    EXPECT_EQ(dbg_parse_hex("FFFFFFFF"), -1);
    EXPECT_EQ(dbg_parse_hex("123456789ABCDEF0123"), -1);
    EXPECT_EQ(dbg_parse_hex("-1"), -1);
    EXPECT_EQ(dbg_parse_decimal("1000"), 1000);
    EXPECT_EQ(dbg_parse_decimal(" -25x"), -25);
    EXPECT_EQ(dbg_parse_decimal("x25"), 0);
    EXPECT_EQ(dbg_parse_decimal("99999999999999999999999"), INT32_MAX);
    EXPECT_EQ(dbg_parse_decimal("-99999999999999999999999"), INT32_MIN);
}

// ---- disassembly view ----------------------------------------------------------------

TEST_F(Debugger, DisassemblyViewKeys) {
    code({0x4E71, 0x4EB9, 0x00FC, 0x0030, 0x4E71, 0x303C, 0x4E71, 0x4E71});
    g_disViewStart = 0x1008;
    open_page();  // the PC is outside 0x1008.., so the view follows it
    EXPECT_EQ(g_disViewStart, CODE);
    dbg_on_key(VK_DOWN, false);
    EXPECT_EQ(g_disViewStart, 0x1002u);
    dbg_on_key(VK_DOWN, false);
    EXPECT_EQ(g_disViewStart, 0x1008u);
    EXPECT_EQ(text_at(g_dbgDisassemblyCanvas, 0, 0), "001008  ");
    // Up finds the start of the six-byte jsr before it.
    dbg_on_key(VK_UP, false);
    EXPECT_EQ(g_disViewStart, 0x1002u);
    // Home goes back to the PC only when the PC is outside the view.
    g_cpu.pc = 0x1008;
    dbg_on_key(VK_HOME, false);
    EXPECT_EQ(g_disViewStart, 0x1002u);
    g_cpu.pc = 0x1100;
    dbg_on_key(VK_HOME, false);
    EXPECT_EQ(g_disViewStart, 0x1100u);
    EXPECT_EQ(g_disViewEnd, dis_next_address(0x1100) + 15 * 4);
}

TEST_F(Debugger, StepBackTakesTheShortestExactDecoding) {
    // After a nop, and after move.w #$4E71,d0, whose immediate reads as a nop.
    code({0x4E71, 0x4E71, 0x303C, 0x4E71, 0x4E71});
    EXPECT_EQ(dbg_step_back(0x1004), 0x1002u);
    EXPECT_EQ(dbg_step_back(0x1008), 0x1006u);
    // Page Up is sixteen steps.
    code({0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71,
          0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71},
         0x3000);
    g_disViewStart = 0x3000 + 36;
    g_cpu.pc = 0x3000 + 36;
    open_page();
    dbg_on_key(VK_PRIOR, false);
    EXPECT_EQ(g_disViewStart, 0x3000u + 4);
    dbg_on_key(VK_NEXT, false);
    EXPECT_EQ(g_disViewStart, 0x3000u + 36);
}

// ---- panes ---------------------------------------------------------------------

TEST_F(Debugger, RegisterPaneTexts) {
    g_cpu.r[0] = 0x2A;
    g_cpu.r[8] = DATA + 1;  // a0 odd
    g_cpu.r[9] = DATA;      // a1 even
    g_cpu.sr = 0x2715;
    g_cpu.pc = 0x00FC0030;
    g_cpu.cycleCounter = 0x1234;
    g_cpu.otherSp = DATA;
    code({0x1122, 0x3344, 0x5566, 0x7788, 0x99AA}, DATA);
    open_page();
    const DbgCanvas& c = g_dbgRegisterCanvas;
    EXPECT_EQ(text_at(c, 0, 0), "D0 0000002A");
    EXPECT_EQ(text_at(c, 104, 0), "A0 00002001");
    EXPECT_EQ(text_at(c, 200, 0), " 22 3344 5566 7788 99AA");
    EXPECT_EQ(text_at(c, 200, 16), " 1122 3344 5566 7788 99AA");
    EXPECT_EQ(text_at(c, 104, 7 * 16), "A7 00008000");
    EXPECT_EQ(text_at(c, 0, 128), "SR 2715");
    EXPECT_EQ(text_at(c, 104, 128), "A7'00002000");
    EXPECT_EQ(text_at(c, 200, 128), " 1122 3344 5566 7788 99AA");
    EXPECT_EQ(text_at(c, 104, 144), "PC 00FC0030");
    EXPECT_EQ(text_at(c, 104, 160), "CS 00001234");
    const std::string video = text_at(c, 104, 176);
    EXPECT_EQ(video.size(), 12u);
    EXPECT_EQ(video.substr(0, 6), "Video:");
    // Flags T S X N Z V C from x 24, lit when set.
    const char* letters = "TSXNZVC";
    const bool set[7] = {false, true, true, false, true, false, true};
    for (int i = 0; i < 7; ++i) {
        const DbgRun* r = run_at(c, 24 + 8 * i, 144);
        ASSERT_NE(r, nullptr) << i;
        EXPECT_EQ(r->text[0], letters[i]);
        EXPECT_EQ(r->fg, set[i] ? DBG_COLOUR_TEXT : DBG_COLOUR_FLAG_CLEAR) << letters[i];
    }
}

TEST_F(Debugger, DisassemblyPaneLines) {
    code({0x4E71, 0x48F7, 0xB6DB, 0xF880, 0x4E75});
    g_cpu.pc = CODE + 2;
    g_disViewStart = CODE;
    g_disViewEnd = CODE + 0x40;
    g_breakpoints[0] = CODE + 2;
    g_breakpoints[1] = 0x01000000 + CODE;  // bits above 24: no dot
    g_breakpointCount = 2;
    open_page();
    const DbgCanvas& c = g_dbgDisassemblyCanvas;
    EXPECT_EQ(text_at(c, 0, 0), "001000  ");
    EXPECT_EQ(text_at(c, 64, 0), std::string("nop") + std::string(41, ' '));
    EXPECT_EQ(run_at(c, 64, 0)->fg, DBG_COLOUR_TEXT);
    EXPECT_EQ(run_at(c, 0, 0)->bg, DBG_COLOUR_BACK);
    EXPECT_FALSE(dot_at(c, 51, 2));
    // The PC line: white on blue, with the breakpoint's dot; the long text cut at 44.
    EXPECT_EQ(run_at(c, 0, 16)->bg, DBG_COLOUR_PC_BACK);
    EXPECT_EQ(run_at(c, 64, 16)->fg, DBG_COLOUR_PC_TEXT);
    EXPECT_EQ(text_at(c, 64, 16), std::string("movem.l d0-d1/d3-d4/d6-d7/a1-a2/a4-a5/a7,-$80(a7,a7.l)").substr(0, 44));
    EXPECT_TRUE(dot_at(c, 51, 18));
    EXPECT_EQ(text_at(c, 64, 32).substr(0, 4), "rts ");
}

TEST_F(Debugger, MemoryPaneBytesAndCharacters) {
    code({0x001F, 0x2041, 0x7F80, 0xFF61}, DATA);
    g_memCursor = DATA + 10;
    open_page();
    const DbgCanvas& c = g_dbgMemoryCanvas;
    EXPECT_EQ(text_at(c, 0, 0), "002000");
    EXPECT_EQ(text_at(c, 64, 0), "00 1F 20 41 7F 80 FF 61");
    EXPECT_EQ(text_at(c, 264, 0), ".. A\x7F..a");
    EXPECT_EQ(text_at(c, 0, 16), "002008");
    EXPECT_EQ(text_at(c, 0, 240), "002078");
    EXPECT_EQ(g_dbgCaret.x, 64 + 24 * 2);
    EXPECT_EQ(g_dbgCaret.y, 16);
    // A single edited cell shows bytes from 0x80 up as characters.
    g_dbgFocus = 1;
    g_memCursor = DATA + 7;
    dbg_on_key('F', false);
    dbg_on_key('0', false);
    EXPECT_EQ(text_at(c, 264, 0).substr(7, 1), "\xF0");
    dbg_paint();
    EXPECT_EQ(text_at(c, 264, 0).substr(7, 1), ".");
}

TEST_F(Debugger, UnmappedMemoryReadsAsFF) {
    uint32_t hole = 0;
    // Above RAM, outside the ROM and cartridge, nothing answers: ones.
    for (uint32_t a = 0x400000; a < 0xFF0000; a += 0x10000)
        if (cpu_debug_read_word(a) == 0xFFFF) {
            hole = a;
            break;
        }
    ASSERT_NE(hole, 0u);
    EXPECT_EQ(dbg_read_byte(hole), 0xFF);
    EXPECT_EQ(dbg_read_byte(hole + 1), 0xFF);
    g_memViewStart = g_memCursor = hole;
    open_page();
    EXPECT_EQ(text_at(g_dbgMemoryCanvas, 64, 0), "FF FF FF FF FF FF FF FF");
    ram_write_word(DATA, 0x1234);
    EXPECT_EQ(dbg_read_byte(DATA), 0x12);
    EXPECT_EQ(dbg_read_byte(DATA + 1), 0x34);
}

TEST_F(Debugger, FloppyFields) {
    const int32_t track = g_fdcTrack, sector = g_fdcSector, data = g_fdcData, write = g_dmaWrite, off = g_dmaOff,
                  count = g_dmaSectorCount;
    const uint32_t address = g_dmaAddress;
    g_fdcTrack = -3;
    g_fdcSector = 9;
    g_fdcData = 255;
    g_dmaWrite = 1;
    g_dmaAddress = 0x12345;
    g_dmaOff = 1;
    g_dmaSectorCount = 2;
    open_page();
    EXPECT_STREQ(dbg_control_text(IDC_DBG_FDC_TRACK), "-3");
    EXPECT_STREQ(dbg_control_text(IDC_DBG_FDC_SECTOR), "9");
    EXPECT_STREQ(dbg_control_text(IDC_DBG_FDC_DATA), "255");
    EXPECT_STREQ(dbg_control_text(IDC_DBG_DMA_DIRECTION), "Write");
    EXPECT_STREQ(dbg_control_text(IDC_DBG_DMA_ADDRESS), "00012345");
    EXPECT_STREQ(dbg_control_text(IDC_DBG_DMA_ENABLED), "No");
    EXPECT_STREQ(dbg_control_text(IDC_DBG_DMA_BLOCK_SIZE), "2");
    EXPECT_STREQ(dbg_control_text(IDC_DBG_FDC_COMMAND), "");
    g_dmaWrite = 0;
    g_dmaOff = 0;
    dbg_show_fdc();
    EXPECT_STREQ(dbg_control_text(IDC_DBG_DMA_DIRECTION), "Read");
    EXPECT_STREQ(dbg_control_text(IDC_DBG_DMA_ENABLED), "Yes");
    g_fdcTrack = track;
    g_fdcSector = sector;
    g_fdcData = data;
    g_dmaWrite = write;
    g_dmaOff = off;
    g_dmaSectorCount = count;
    g_dmaAddress = address;
}

TEST_F(Debugger, FollowPcMovesOnlyWhenThePcLeavesTheView) {
    g_disViewStart = CODE;
    g_disViewEnd = CODE + 0x40;
    g_cpu.pc = CODE + 0x3E;
    dbg_follow_pc();
    EXPECT_EQ(g_disViewStart, CODE);
    g_cpu.pc = CODE + 0x40;
    dbg_follow_pc();
    EXPECT_EQ(g_disViewStart, CODE + 0x40);
    EXPECT_EQ(g_disViewEnd, CODE + 0x40 + 16 * 4);
}

TEST(DebuggerLayout, PaneCornersInPixels) {
    const DbgRect registers = dbg_control_rect(IDC_DBG_REGISTERS);
    EXPECT_EQ(registers.x, 8);
    EXPECT_EQ(registers.y, 33);
    const DbgRect disassembly = dbg_control_rect(IDC_DBG_DISASSEMBLY);
    EXPECT_EQ(disassembly.x, 8);
    EXPECT_EQ(disassembly.y, 252);
    const DbgRect memory = dbg_control_rect(IDC_DBG_MEMORY);
    EXPECT_EQ(memory.x, 450);
    EXPECT_EQ(memory.y, 252);
    EXPECT_GE(memory.h, 256);
    EXPECT_EQ(dbg_control_rect(IDC_DBG_TITLE_MEMORY).x, 443);
    EXPECT_EQ(dbg_control_rect(IDC_DBG_TITLE_DISASSEMBLY).y, 236);
    EXPECT_STREQ(dbg_checkbox_text(EVENT_TIMER_A), "Timer A");
    EXPECT_EQ(dbg_control_rect(IRQ_BREAK_CHECKBOXES[EVENT_TIMER_A]).y, dbg_control_rect(1171).y);
}

}  // namespace
