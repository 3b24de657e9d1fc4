// The execute loop, interrupts, exceptions, the memory helpers and reset.
#include "tests/cpu_fixture.h"

namespace {

// ORI.B #0,D0: 8 cycles, touches nothing but D0's flags.
constexpr uint16_t ORI_B_D0[] = {0x0000, 0x0000};

class CpuCore : public CpuFixture {
protected:
    void fill_with_ori(uint32_t at, int count) {
        for (int i = 0; i < count; ++i) code({ORI_B_D0[0], ORI_B_D0[1]}, at + 4 * uint32_t(i));
    }
};

TEST_F(CpuCore, InterruptRequestArguments) {
    struct Case {
        int32_t level, vector, result;
    };
    for (const Case& c : {Case{0, -1, IRQ_BAD_ARGS}, Case{8, -1, IRQ_BAD_ARGS}, Case{4, 256, IRQ_BAD_ARGS},
                          Case{4, -3, IRQ_BAD_ARGS}})
        EXPECT_EQ(cpu_request_interrupt(c.level, c.vector), c.result) << c.level << "," << c.vector;
    EXPECT_EQ(cpu_request_interrupt(4, IRQ_AUTOVECTOR), IRQ_OK);
    EXPECT_EQ(g_cpu.irqVector[3], 28);
    EXPECT_EQ(cpu_request_interrupt(6, IRQ_SPURIOUS), IRQ_OK);
    EXPECT_EQ(g_cpu.irqVector[5], 24);
    EXPECT_EQ(cpu_request_interrupt(4, 70), IRQ_ALREADY_PENDING);
    EXPECT_EQ(g_cpu.irqVector[3], 28);
}

TEST_F(CpuCore, InterruptTakenAtSliceStartFromUserMode) {
    g_cpu.sr = 0x0300;  // user mode, mask 3
    g_cpu.activeMap = g_cpu.userMap;
    const uint32_t usp = A(7), ssp = g_cpu.otherSp;
    poke_long(0x46 * 4, 0x2000);
    fill_with_ori(0x2000, 4);
    ASSERT_EQ(cpu_request_interrupt(6, 0x46), IRQ_OK);
    const int32_t used = run(4);
    EXPECT_EQ(used, 56 + 8);
    EXPECT_EQ(g_cpu.otherSp, usp);
    EXPECT_EQ(A(7), ssp - 6);
    EXPECT_EQ(peek_word(A(7)), 0x0300);
    EXPECT_EQ(peek_long(A(7) + 2), CODE);
    EXPECT_EQ(g_cpu.sr & 0xFF00, 0x2600u);
    EXPECT_EQ(g_cpu.pc, 0x2004u);
}

TEST_F(CpuCore, MaskDecidesWhichLevelIsTaken) {
    fill_with_ori(CODE, 4);
    g_cpu.sr = 0x2700;
    cpu_request_interrupt(6, IRQ_AUTOVECTOR);
    run(4);
    EXPECT_EQ(g_cpu.pc, CODE + 4) << "level 6 is not taken under mask 7";
    cpu_request_interrupt(7, IRQ_AUTOVECTOR);
    run(4);
    EXPECT_EQ(g_cpu.pc, HANDLER + 4) << "level 7 is taken under mask 7";
    EXPECT_EQ(g_cpu.sr & SR_MASK, 0x0700u);

    SetUp();
    fill_with_ori(CODE, 4);
    g_cpu.sr = 0x2300;
    poke_long(26 * 4, 0x2200);
    poke_long(28 * 4, 0x2400);
    fill_with_ori(0x2200, 2);
    fill_with_ori(0x2400, 2);
    cpu_request_interrupt(2, IRQ_AUTOVECTOR);
    cpu_request_interrupt(4, IRQ_AUTOVECTOR);
    run(4);
    EXPECT_EQ(g_cpu.pc, 0x2404u) << "level 4 before level 2";
}

TEST_F(CpuCore, TraceRunsOneInstructionThenTheTraceException) {
    fill_with_ori(CODE, 8);
    poke_long(9 * 4, 0x2000);
    fill_with_ori(0x2000, 8);
    g_cpu.sr = 0xA700;
    const int32_t used = run(100);
    // ORI, then the trace exception (36), then the handler's own untraced instructions.
    EXPECT_EQ(peek_long(A(7) + 2), CODE + 4);
    EXPECT_EQ(g_cpu.sr & SR_T, 0u);
    EXPECT_GE(used, 100);
    EXPECT_GT(g_cpu.pc, 0x2000u);
}

TEST_F(CpuCore, DoubleFaultHaltsUntilReset) {
    code({0x4AFC});  // ILLEGAL
    A(7) = 0x8001;   // odd supervisor stack: the frame write faults, and the fault's frame too
    EXPECT_EQ(cpu_execute(4), CPU_SLICE_DONE);
    EXPECT_TRUE(cpu_is_halted());
    EXPECT_EQ(cpu_execute(4), CPU_HALTED);
    EXPECT_EQ(cpu_request_interrupt(7, IRQ_AUTOVECTOR), IRQ_OK);
    EXPECT_EQ(cpu_execute(4), CPU_HALTED) << "an interrupt does not wake a halted processor";
    poke_long(0, 0x8000);
    poke_long(4, CODE);
    EXPECT_EQ(cpu_reset(), 0);
    EXPECT_FALSE(cpu_is_halted());
}

TEST_F(CpuCore, FetchFaultLeavesTheCycleCounter) {
    g_cpu.pc = 0x500000;  // between RAM and the ROM
    EXPECT_EQ(cpu_execute(16), CPU_FETCH_FAULT);
    EXPECT_EQ(g_cpu.cycleCounter, 0);
    EXPECT_EQ(g_cpu.pc, 0x500000u);
}

TEST_F(CpuCore, StoppedProcessorOnlyCountsCycles) {
    g_cpu.irqState = 1;
    EXPECT_EQ(cpu_execute(40), CPU_SLICE_DONE);
    EXPECT_EQ(g_cpu.cycleCounter, 40);
    EXPECT_EQ(g_cpu.pc, CODE);
}

TEST_F(CpuCore, SliceOfFourRunsExactlyOneInstruction) {
    fill_with_ori(CODE, 4);
    EXPECT_EQ(run(4), 8);
    EXPECT_EQ(g_cpu.pc, CODE + 4);
    EXPECT_EQ(run(0), 8) << "an overdue budget still runs one instruction";
}

TEST_F(CpuCore, ResetReadsTheVectorsThroughTheFetchRegion) {
    poke_long(0, 0x00000400);
    poke_long(4, 0x00FC0030);
    D(3) = 7;
    g_cpu.irqState = 0x10;
    EXPECT_EQ(cpu_reset(), 0);
    EXPECT_EQ(A(7), 0x400u);
    EXPECT_EQ(g_cpu.pc, 0xFC0030u);
    EXPECT_EQ(g_cpu.sr, 0x2700u);
    EXPECT_EQ(D(3), 0u);
    EXPECT_EQ(g_cpu.irqState, 0);
    poke_long(4, 0x00FC0031);
    EXPECT_EQ(cpu_reset(), -1);
    EXPECT_EQ(cpu_execute(4), CPU_HALTED);
}

TEST_F(CpuCore, IndexWordDecoding) {
    A(7) = 0x10;
    A(0) = 0x12345678;
    code({0xF802, 0x80FE});
    g_run.fetchBias = intptr_t(g_ramHost);
    g_run.fetchPos = uintptr_t(g_ramHost) + CODE;
    EXPECT_EQ(cpu_ea_index(), 0x12);
    EXPECT_EQ(cpu_ea_index(), 0x5676);
}

TEST_F(CpuCore, UnmappedReadsGiveAllOnesAndWritesBusError) {
    // MOVE.B $500000,D0 then MOVE.B D0,$500000.
    code({0x1039, 0x0050, 0x0000, 0x13C0, 0x0050, 0x0000});
    poke_long(2 * 4, 0x2000);
    fill_with_ori(0x2000, 2);
    run(4);
    EXPECT_EQ(D(0) & 0xFF, 0xFFu);
    const uint32_t sp = A(7);
    run(4);
    EXPECT_EQ(A(7), sp - 14);
    EXPECT_EQ(peek_long(A(7) + 2), 0x500000u) << "fault address";
    EXPECT_EQ(peek_word(A(7)), 0u) << "status word";
    EXPECT_EQ(peek_word(A(7) + 6), 0u) << "instruction word";
    EXPECT_EQ(g_cpu.pc, 0x2000u);
}

TEST_F(CpuCore, PairingCreditAndRefundThroughMoveB) {
    // MOVE.B -(A0),D0 costs 12, 8 with a credit of 4; it records 10 either way.
    code({0x1020, 0x1020});
    A(0) = 0x3000;
    EXPECT_EQ(run(4), 12);
    EXPECT_EQ(g_lastInstructionCycles, 10);
    g_pairingCredit = 4;
    EXPECT_EQ(run(4), 8);
    EXPECT_EQ(g_pairingCredit, 0);
}

TEST_F(CpuCore, LatchedOpcodeRunsInsteadOfTheWrittenOne) {
    // MOVE.B D0,(A0) with A0 at the next opcode's low byte: the old opcode runs
    // while budget is left; a check point in between fetches the new one.
    code({0x1080, 0x0000, 0x0000, 0x0000, 0x0000});
    A(0) = CODE + 3;
    D(0) = 0x3C;  // turns ORI.B #0,D0 (0x0000) into ORI #0,CCR (0x003C)
    run(12);      // the MOVE (8) and, with budget left, the latched opcode
    EXPECT_EQ(peek_byte(CODE + 3), 0x3C);
    EXPECT_EQ(g_lastInstructionCycles, 8) << "the old ORI.B ran";
    SetUp();
    code({0x1080, 0x0000, 0x0000, 0x0000, 0x0000});
    A(0) = CODE + 3;
    D(0) = 0x3C;
    run(4);  // the MOVE alone: the check point follows
    run(4);
    EXPECT_EQ(g_lastInstructionCycles, 20) << "the new ORI #0,CCR ran";
}

// A read handler standing in for a chip register, to watch the protocol.
struct HandlerLog {
    int32_t cycles[4];
    int calls;
    bool requestInterrupt;
    bool endSlice;
};
HandlerLog g_log;
uint32_t logging_read(uint32_t, const MemRegion*, int32_t frameCycle) {
    if (g_log.calls < 4) g_log.cycles[g_log.calls] = frameCycle;
    ++g_log.calls;
    if (g_log.requestInterrupt) cpu_request_interrupt(4, IRQ_AUTOVECTOR);
    if (g_log.endSlice) cpu_end_slice();
    return 0x12;
}

class CpuRegionHandler : public CpuCore {
protected:
    void SetUp() override {
        CpuCore::SetUp();
        g_log = {};
        savedByte = g_readByteList[3];
        savedWord = g_readWordList[3];
        g_readByteList[3].handler.read = logging_read;
        g_readWordList[3].handler.read = logging_read;
    }
    void TearDown() override {
        g_readByteList[3] = savedByte;
        g_readWordList[3] = savedWord;
    }
    MemRegion savedByte, savedWord;
};

TEST_F(CpuRegionHandler, InterruptRequestedInsideASliceParksTheBudget) {
    // 40 cycles of ORI, then BTST #0,$FF8001.W (16, style A) whose read requests
    // an admitted interrupt: the slice ends after it with the interrupt taken.
    fill_with_ori(CODE, 5);
    code({0x0838, 0x0000, 0x8001}, CODE + 20);
    code({0x0000, 0x0000}, CODE + 26);
    g_cpu.sr = 0x2300;
    poke_long(28 * 4, 0x2000);
    fill_with_ori(0x2000, 4);
    g_log.requestInterrupt = true;
    EXPECT_EQ(cpu_execute(100), CPU_SLICE_DONE);
    EXPECT_EQ(g_log.calls, 1);
    EXPECT_EQ(g_log.cycles[0], 40) << "style A: the access sees the instruction's start";
    EXPECT_EQ(g_cpu.cycleCounter, 40 + 16 + 56) << "the parked cycles come back after the interrupt";
    EXPECT_EQ(g_cpu.pc, 0x2000u) << "taken at the check point, with no budget left for its handler";
}

TEST_F(CpuRegionHandler, EndSliceKeepsTheExecutedCount) {
    fill_with_ori(CODE, 5);
    code({0x0838, 0x0000, 0x8001}, CODE + 20);
    fill_with_ori(CODE + 26, 8);
    g_log.endSlice = true;
    EXPECT_EQ(cpu_execute(1000), CPU_SLICE_DONE);
    EXPECT_EQ(g_cpu.cycleCounter, 40 + 16);
    EXPECT_EQ(g_cpu.pc, CODE + 26);
}

TEST_F(CpuRegionHandler, LongReadCallsTheHandlerTwiceFourCyclesApart) {
    // ORI.B #0,D0 (8), then ORI.L #0,(A0) with A0 in the I/O area: the long
    // read reaches the handler as two word reads at c and c + 4.
    code({0x0000, 0x0000, 0x0090, 0x0000, 0x0000});
    A(0) = 0xFF8000;
    run(4);
    run(4);
    ASSERT_EQ(g_log.calls, 2);
    EXPECT_EQ(g_log.cycles[0], 8);
    EXPECT_EQ(g_log.cycles[1], 12);
}

TEST_F(CpuCore, DebugAccessorsLeaveNoTrace) {
    poke_word(0x2000, 0xBEEF);
    EXPECT_EQ(cpu_debug_read_word(0x12002000), 0xBEEFu) << "the top byte is ignored";
    EXPECT_EQ(cpu_debug_read_word(0xFF0000), 0xFFFFFFFFu);
    EXPECT_EQ(cpu_debug_write_byte(0xFC0000, 1), -1) << "ROM takes no write";
    EXPECT_EQ(cpu_debug_write_byte(0x8400 + 0xFF0000, 1), 0);
    EXPECT_EQ(g_budgetShadow, -1);
    code({0x0000, 0x0000});
    run(4);
    EXPECT_EQ(g_cpu.pc, CODE + 4) << "no bus error was left behind";
}

TEST_F(CpuCore, EndSliceBetweenSlicesChangesNothing) {
    cpu_end_slice();
    EXPECT_EQ(g_budgetShadow, -1);
    EXPECT_EQ(g_cyclesRequested, 0);
}

}  // namespace
