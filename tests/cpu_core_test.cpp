// The execute loop, interrupts, exceptions, the memory helpers and reset.
#include <algorithm>
#include <string>
#include <vector>

#include "machine/io_bus.h"
#include "tests/cpu_fixture.h"

namespace {

// ORI.B #0,D0: 8 cycles, touches nothing but D0's flags.
constexpr uint16_t ORI_B_D0[] = {0x0000, 0x0000};

class CpuCore : public CpuFixture {
protected:
    void fill_with_ori(uint32_t at, int count) {
        for (int i = 0; i < count; ++i) code({ORI_B_D0[0], ORI_B_D0[1]}, at + 4 * uint32_t(i));
    }
    // Bus and address errors go to handlers of their own.
    static constexpr uint32_t BUS = 0x2200, ADDRESS = 0x2300;
    // A fresh machine for one fault case: the two handlers, the case's code and A0.
    void start_fault_case(const std::vector<uint16_t>& words, uint32_t a0) {
        SetUp();
        poke_long(2 * 4, BUS);
        poke_long(3 * 4, ADDRESS);
        code(words);
        A(0) = a0;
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
    EXPECT_EQ(cpu_execute(4), CPU_HALTED) << "the call that halts reports it";
    EXPECT_TRUE(cpu_is_halted());
    EXPECT_EQ(cpu_execute(4), CPU_HALTED);
    EXPECT_EQ(cpu_request_interrupt(7, IRQ_AUTOVECTOR), IRQ_OK);
    EXPECT_EQ(cpu_execute(4), CPU_HALTED) << "an interrupt does not wake a halted processor";
    poke_long(0, 0x8000);
    poke_long(4, CODE);
    EXPECT_EQ(cpu_reset(), 0);
    EXPECT_FALSE(cpu_is_halted());
}

TEST_F(CpuCore, StoppedProcessorOnlyCountsCycles) {
    g_cpu.irqState = 1;
    EXPECT_EQ(cpu_execute(40), CPU_SLICE_DONE);
    EXPECT_EQ(g_cpu.cycleCounter, 40);
    EXPECT_EQ(g_cpu.pc, CODE);
    for (const int32_t overdue : {0, -8, -1000}) {
        EXPECT_EQ(cpu_execute(overdue), CPU_SLICE_DONE);
        EXPECT_EQ(g_cpu.cycleCounter, 40) << "budget " << overdue << " moved the clock";
    }
}

// The flag of a faulting access belongs to its instruction: an interrupt taken
// next, at the slice start or between slices, builds its whole frame.
TEST_F(CpuCore, InterruptAfterAFaultingAccessBuildsItsFrame) {
    for (const bool betweenSlices : {false, true}) {
        SetUp();
        code({0x3010});  // MOVE.W (A0),D0 with A0 odd
        A(0) = 0x3001;
        g_cpu.sr = 0x2300;
        poke_long(28 * 4, 0x2000);
        code({0x4E71, 0x4E71}, 0x2000);
        run(4);
        ASSERT_EQ(g_cpu.pc, HANDLER);
        ASSERT_EQ(A(7), STACK - 14);
        ASSERT_EQ(cpu_request_interrupt(4, IRQ_AUTOVECTOR), IRQ_OK);
        if (betweenSlices) cpu_service_interrupts();
        else run(4);
        EXPECT_EQ(A(7), STACK - 20) << betweenSlices;
        EXPECT_EQ(peek_word(A(7)), 0x2300) << betweenSlices;
        EXPECT_EQ(peek_long(A(7) + 2), HANDLER) << betweenSlices;
        EXPECT_EQ(g_cpu.sr & 0xFF00, 0x2400u) << betweenSlices;
        EXPECT_EQ(g_cpu.pc, betweenSlices ? 0x2000u : 0x2002u) << betweenSlices;
    }
}

// An opcode fetch that cannot be made, at an odd address (address error) or
// where no memory answers (bus error), takes its group-0 exception with the
// 68000's frame: the status word holds the opcode's upper bits, read and the
// program function code; the instruction word is the opcode.
TEST_F(CpuCore, FetchThatCannotBeMadeTakesAGroup0Exception) {
    struct Case {
        const char* name;
        std::vector<uint16_t> words;
        uint32_t a0, d0, stackLong;  // A0, D0 and the long at STACK before
        uint32_t handler, faultAddress, stackedPc, frame;  // frame: A7 after
        uint16_t status, stackedSr;
    };
    const Case cases[] = {
        {"JMP (A0)", {0x4ED0}, 0x3001, 0, 0, ADDRESS, 0x3001, CODE + 2, STACK - 14, 0x4ED6, 0x2700},
        {"JMP $3001.L stacks the PC after the opcode", {0x4EF9, 0x0000, 0x3001}, 0, 0, 0, ADDRESS, 0x3001,
         CODE + 2, STACK - 14, 0x4EF6, 0x2700},
        {"JSR $3001.L pushes nothing", {0x4EB9, 0x0000, 0x3001}, 0, 0, 0, ADDRESS, 0x3001, CODE + 6,
         STACK - 14, 0x4EB6, 0x2700},
        {"RTS", {0x4E75}, 0, 0, 0x3001, ADDRESS, 0x3001, CODE + 2, STACK + 4 - 14, 0x4E76, 0x2700},
        {"BRA.S +1", {0x6001}, 0, 0, 0, ADDRESS, CODE + 3, CODE + 2, STACK - 14, 0x6016, 0x2700},
        {"BSR.S +1 pushes, then stacks the target", {0x6101}, 0, 0, 0, ADDRESS, CODE + 3, CODE + 3,
         STACK - 4 - 14, 0x6116, 0x2700},
        {"DBF D0,+1 keeps D0", {0x51C8, 0x0001}, 0, 5, 0, ADDRESS, CODE + 3, CODE + 4, STACK - 14, 0x51D6,
         0x2700},
        {"JMP $FF8800 (no memory answers)", {0x4EF9, 0x00FF, 0x8800}, 0, 0, 0, BUS, 0xFF8800, CODE + 2,
         STACK - 14, 0x4EF6, 0x2700},
        {"JMP $500000", {0x4EF9, 0x0050, 0x0000}, 0, 0, 0, BUS, 0x500000, CODE + 2, STACK - 14, 0x4EF6,
         0x2700},
    };
    for (const Case& c : cases) {
        start_fault_case(c.words, c.a0);
        D(0) = c.d0;
        poke_long(STACK, c.stackLong);
        EXPECT_EQ(cpu_execute(4), CPU_SLICE_DONE) << c.name;
        EXPECT_EQ(g_cpu.pc, c.handler) << c.name;
        ASSERT_EQ(A(7), c.frame) << c.name;
        EXPECT_EQ(peek_word(c.frame), c.status) << c.name;
        EXPECT_EQ(peek_long(c.frame + 2), c.faultAddress) << c.name;
        EXPECT_EQ(peek_word(c.frame + 6), c.words[0]) << c.name;
        EXPECT_EQ(peek_word(c.frame + 8), c.stackedSr) << c.name;
        EXPECT_EQ(peek_long(c.frame + 10), c.stackedPc) << c.name;
        EXPECT_EQ(D(0), c.d0) << c.name;
    }
}

TEST_F(CpuCore, FetchErrorsInUserModeAndAtTheSliceStart) {
    // RTE to user mode at an odd address: the user program function code, and
    // the frame below the supervisor stack the RTE left.
    poke_word(STACK, 0x0000);
    poke_long(STACK + 2, 0x3001);
    code({0x4E73});
    cpu_execute(4);
    EXPECT_EQ(g_cpu.pc, HANDLER);
    EXPECT_EQ(A(7), STACK + 6 - 14);
    EXPECT_EQ(peek_word(A(7)), 0x4E72);
    EXPECT_EQ(peek_word(A(7) + 8), 0x0000) << "the SR the RTE loaded";

    // A PC that no memory answers when the slice starts: the bus error stacks it.
    SetUp();
    g_cpu.pc = 0x500000;
    EXPECT_EQ(cpu_execute(4), CPU_SLICE_DONE);
    EXPECT_EQ(peek_long(A(7) + 2), 0x500000u) << "fault address";
    EXPECT_EQ(peek_word(A(7)) & 0x1F, 0x16) << "read, supervisor program";
    EXPECT_EQ(peek_long(A(7) + 10), 0x500000u) << "stacked PC";
    EXPECT_EQ(g_cpu.pc, HANDLER + 4);
    EXPECT_EQ(g_cpu.cycleCounter, 56 + 8);
}

// A fetch error whose own handler cannot be fetched is a double fault: the
// processor halts in that call, and only a reset starts it again.
TEST_F(CpuCore, FetchErrorAtItsOwnHandlerHalts) {
    struct Case {
        const char* name;
        std::vector<uint16_t> words;
        uint32_t vector, handler;
    };
    const Case cases[] = {
        {"bus error handler where no memory answers", {0x4EF9, 0x0050, 0x0000}, 2, 0x500000},
        {"address error handler at an odd address", {0x4EF9, 0x0000, 0x3001}, 3, 0x2001},
    };
    for (const Case& c : cases) {
        SetUp();
        poke_long(c.vector * 4, c.handler);
        code(c.words);
        EXPECT_EQ(cpu_execute(100), CPU_HALTED) << c.name;
        EXPECT_TRUE(cpu_is_halted()) << c.name;
        EXPECT_EQ(cpu_execute(100), CPU_HALTED) << c.name;
        poke_long(0, STACK);
        poke_long(4, CODE);
        code({0x4E71});
        EXPECT_EQ(cpu_reset(), 0) << c.name;
        EXPECT_EQ(cpu_execute(4), CPU_SLICE_DONE) << c.name;
    }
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
    // MOVE.B $300000,D0 (RAM above its size) then MOVE.B D0,$500000.
    code({0x1039, 0x0030, 0x0000, 0x13C0, 0x0050, 0x0000});
    poke_long(2 * 4, 0x2000);
    fill_with_ori(0x2000, 2);
    run(4);
    EXPECT_EQ(D(0) & 0xFF, 0xFFu);
    const uint32_t sp = A(7);
    run(4);
    EXPECT_EQ(A(7), sp - 14);
    EXPECT_EQ(peek_long(A(7) + 2), 0x500000u) << "fault address";
    EXPECT_EQ(peek_word(A(7)), 0x13C5u) << "status word: write, supervisor data";
    EXPECT_EQ(peek_word(A(7) + 6), 0x13C0u) << "instruction word";
    EXPECT_EQ(g_cpu.pc, 0x2000u);
}

// A data access that faults stacks the 68000's status word: the instruction
// register's upper bits, the read bit and the function code (data space,
// program space for a PC-relative operand; user or supervisor), and the
// instruction register, which after MOVE.W to -(An) already holds the next
// opcode. A long write whose first word faults (addresses 0-7 take no write,
// nothing above 4 MB does) writes nothing; to -(An) the first word is the low
// one.
TEST_F(CpuCore, DataAccessFaultFramesCarryAccessAndFunctionCode) {
    constexpr uint32_t SSP = 0x7000;
    constexpr uint16_t NEXT = 0x4E71;
    struct Case {
        const char* name;
        std::vector<uint16_t> words;
        uint32_t a0;
        uint32_t handler, faultAddress;
        uint16_t status, instruction;  // in supervisor mode; user mode clears bit 2
        uint32_t untouched = 0;        // a word the faulting write must leave as it was
    };
    const Case cases[] = {
        {"TST.B $FF8C00 (a page without a device)", {0x4A39, 0x00FF, 0x8C00}, 0, BUS, 0xFF8C00, 0x4A35, 0x4A39},
        {"TST.L $D00000 (no memory)", {0x4AB9, 0x00D0, 0x0000}, 0, BUS, 0xD00000, 0x4AB5, 0x4AB9},
        {"MOVE.B D0,$FF8C00", {0x13C0, 0x00FF, 0x8C00}, 0, BUS, 0xFF8C00, 0x13C5, 0x13C0},
        {"MOVE.B D0,$500000", {0x13C0, 0x0050, 0x0000}, 0, BUS, 0x500000, 0x13C5, 0x13C0},
        {"MOVE.W (A0),D0 at an odd address", {0x3010}, 0x3001, ADDRESS, 0x3001, 0x3015, 0x3010},
        {"ADD.W D0,(A0) writes nothing", {0xD150}, 0x3001, ADDRESS, 0x3001, 0xD155, 0xD150},
        {"MOVE.W 1(PC),D0 reads program space", {0x303A, 0x0001}, 0, ADDRESS, CODE + 3, 0x3036, 0x303A},
        {"MOVE.L D0,-(A0) faults at its low word", {0x2100}, 0x3003, ADDRESS, 0x3001, 0x2105, 0x2100},
        {"MOVE.W D0,-(A0) holds the next opcode", {0x3100, NEXT}, 0x3003, ADDRESS, 0x3001, 0x4E65, NEXT},
        {"MOVE.L D0,$0006.w", {0x21C0, 0x0006}, 0, BUS, 0x0006, 0x21C5, 0x21C0, 0x0008},
        {"ADDQ.L #1,$0006.w", {0x52B8, 0x0006}, 0, BUS, 0x0006, 0x52A5, 0x52B8, 0x0008},
        {"MOVEM.L D0-D1,$0006.w", {0x48F8, 0x0003, 0x0006}, 0, BUS, 0x0006, 0x48E5, 0x48F8, 0x0008},
        {"MOVE.L D0,-(A0) below 4 MB", {0x2100}, 0x400002, BUS, 0x400000, 0x2105, 0x2100, 0x3FFFFE},
        {"MOVEM.L D0-D1,-(A0) below 4 MB", {0x48E0, 0xC000}, 0x400002, BUS, 0x400000, 0x48E5, 0x48E0, 0x3FFFFE},
    };
    for (const bool user : {false, true}) {
        for (const Case& c : cases) {
            start_fault_case(c.words, c.a0);
            if (user) {
                g_cpu.sr = 0x0700;
                g_cpu.activeMap = g_cpu.userMap;
                g_cpu.otherSp = SSP;
            }
            const std::string what = std::string(c.name) + (user ? " (user)" : " (supervisor)");
            D(0) = 0x11223344;
            D(1) = 0x55667788;
            const uint16_t kept = peek_word(c.untouched);
            run(4);
            if (c.untouched) {
                EXPECT_EQ(peek_word(c.untouched), kept) << what << ": nothing of the long is written";
            }
            EXPECT_EQ(g_cpu.pc, c.handler) << what;
            const uint32_t frame = (user ? SSP : STACK) - 14;
            EXPECT_EQ(A(7), frame) << what;
            if (A(7) != frame) continue;
            EXPECT_EQ(peek_word(frame), user ? c.status & ~4 : c.status) << what;
            EXPECT_EQ(peek_long(frame + 2), c.faultAddress) << what;
            EXPECT_EQ(peek_word(frame + 6), c.instruction) << what;
            EXPECT_EQ(peek_word(frame + 8), user ? 0x0700 : 0x2700) << what;
        }
    }
}

// The YM page counts its wait states from each instruction's first handler
// access: an exception entry that pushed its frame into that page must not
// leave the handler's first instruction looking like a later access.
TEST_F(CpuCore, ExceptionEntryLeavesTheFirstAccessOfTheNextInstruction) {
    A(7) = 0xFF8810;
    code({0x13C0, 0x00FF, 0x8800}, HANDLER);  // MOVE.B D0,$FF8800
    ASSERT_EQ(cpu_request_interrupt(7, IRQ_AUTOVECTOR), IRQ_OK);
    run(4);
    EXPECT_EQ(g_cpu.pc, HANDLER + 6);
    EXPECT_EQ(g_ioYmWaitCounter, 1) << "the byte write started its own count";
    EXPECT_EQ(g_instructionEnd.ioAccessMarker, 0u);
}

TEST_F(CpuCore, PairingCreditAndRefundThroughMoveB) {
    // MOVE.B -(A0),D0 costs 12, 8 with a credit of 4; it records 10 either way.
    code({0x1020, 0x1020});
    A(0) = 0x3000;
    EXPECT_EQ(run(4), 12);
    EXPECT_EQ(g_instructionEnd.lastCycles, 10);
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
    EXPECT_EQ(g_instructionEnd.lastCycles, 8) << "the old ORI.B ran";
    SetUp();
    code({0x1080, 0x0000, 0x0000, 0x0000, 0x0000});
    A(0) = CODE + 3;
    D(0) = 0x3C;
    run(4);  // the MOVE alone: the check point follows
    run(4);
    EXPECT_EQ(g_instructionEnd.lastCycles, 20) << "the new ORI #0,CCR ran";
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

// A write handler standing in for a chip's registers: it notes each word it
// is given and ends the one at `faulting` in a bus error.
struct WriteLog {
    uint32_t addresses[4];
    int calls;
    uint32_t faulting;
};
WriteLog g_writes;
void logging_write(uint32_t address, uint32_t, const MemRegion*, int32_t) {
    if (g_writes.calls < 4) g_writes.addresses[g_writes.calls] = address;
    ++g_writes.calls;
    if (address == g_writes.faulting) cpu_request_bus_error();
}

class CpuWriteHandler : public CpuCore {
protected:
    void SetUp() override {
        CpuCore::SetUp();
        g_writes = {};
        saved = g_writeWordList[2];
        g_writeWordList[2].handler.write = logging_write;
    }
    void TearDown() override { g_writeWordList[2] = saved; }
    MemRegion saved;
};

// A long write whose first word ends in a bus error, from its device or
// because nothing answers there, writes nothing: its second word never
// reaches the device, and the frame names the first word (to -(An) the low
// one). A fault of the second word comes after the first was written.
TEST_F(CpuWriteHandler, ALongWriteStopsAtTheWordThatFaults) {
    struct Case {
        const char* name;
        uint16_t opcode;
        uint32_t a0, faulting;
        std::vector<uint32_t> written;
        uint32_t faultAddress;
    };
    const Case cases[] = {
        {"MOVE.L D0,(A0), its first word refused", 0x2080, 0xFF8240, 0xFF8240, {0xFF8240}, 0xFF8240},
        {"MOVE.L D0,-(A0), its first (low) word refused", 0x2100, 0xFF8244, 0xFF8242, {0xFF8242}, 0xFF8242},
        {"MOVE.L D0,(A0), nothing at its first word", 0x2080, 0xFF7FFE, 0, {}, 0xFF7FFE},
        {"MOVE.L D0,(A0), its second word refused", 0x2080, 0xFF8240, 0xFF8242, {0xFF8240, 0xFF8242}, 0xFF8242},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_fault_case({c.opcode}, c.a0);
        g_writes = {};
        g_writes.faulting = c.faulting;
        D(0) = 0x11223344;
        run(4);
        EXPECT_EQ(g_cpu.pc, BUS);
        EXPECT_EQ(std::vector<uint32_t>(g_writes.addresses, g_writes.addresses + std::min(g_writes.calls, 4)),
                  c.written);
        EXPECT_EQ(peek_long(A(7) + 2), c.faultAddress) << "the fault address in the frame";
    }
}

TEST_F(CpuCore, DebugAccessorsLeaveNoTrace) {
    poke_word(0x2000, 0xBEEF);
    EXPECT_EQ(cpu_debug_read_word(0x12002000), 0xBEEFu) << "the top byte is ignored";
    EXPECT_EQ(cpu_debug_read_word(NO_MEMORY), 0xFFFFFFFFu);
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
