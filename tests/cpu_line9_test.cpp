// Line 9 (SUB, SUBA, SUBX) and line A: cycle tables and behaviour.
#include "tests/cpu_lines9tof_probe.h"

namespace {

// Besides running code, these tests look into the core: s_log records when each data access
// happens, s_readWait delays reads, and g_prefetchPending tells whether an opcode is held in the
// latch.
class CpuLine9 : public CpuProbeFixture {};

// ---- cycle tables ---------------------------------------------------------------

TEST_F(CpuLine9, SubFormsChargeAroundTheirAccesses) {
    const std::vector<AluRow>& rows = ADD_SUB_FORM_ROWS;
    check_alu_rows(*this, "SUB", 0x9000, rows);
}

TEST_F(CpuLine9, SubaFormsStoreTheirCountsAndRound) {
    const std::vector<EndRow>& rows = ADDA_SUBA_ROWS;
    // Maps the operand size to the opcode with an empty address field: 0x92C0 is SUBA.W to A1,
    // 0x93C0 is SUBA.L to A1.
    check_end_rows(*this, "SUBA", [](int size) { return uint16_t(size == 2 ? 0x92C0 : 0x93C0); }, rows);
}

TEST_F(CpuLine9, SubxFormsStoreTheirCountsAndRound) {
    check_x_rows(*this, "SUBX", 0x9000);
}

// ---- SUB behaviour ------------------------------------------------------------------

TEST_F(CpuLine9, SubResultsAndFlags) {
    struct Case {
        const char* what;
        std::vector<uint16_t> words;
        uint32_t d0, d1, a0, ccrIn, d0Out, ccrOut;
    };
    // Flags that the result does not set are seeded where possible, so a missing clear shows:
    // SUB.L D0,D0 starts with N and C and must end with Z alone. In the last row the byte is 0xFF,
    // and 0 - 0xFF leaves 1 with a borrow.
    const Case cases[] = {
        {"SUB.B D1,D0 borrows", {0x9001}, 0x12345600, 1, 0, 0, 0x123456FF, CCR_X | CCR_N | CCR_C},
        {"SUB.W #1,D0 overflows", {0x907C, 0x0001}, 0x00008000, 0, 0, CCR_X, 0x00007FFF, CCR_V},
        {"SUB.L D0,D0 is zero", {0x9080}, 0x12345678, 0, 0, CCR_N | CCR_C, 0, CCR_Z},
        {"SUB.W A0,D0 uses the low word of A0", {0x9048}, 0xAAAA0005, 0, 0x00010003, 0, 0xAAAA0002, 0},
        {"SUB.L A0,D0 uses all of A0", {0x9088}, 0x00020005, 0, 0x00010003, 0, 0x00010002, 0},
        {"SUB.B #imm ignores the high byte", {0x903C, 0x12FF}, 0x00000000, 0, 0, 0, 0x00000001, CCR_X | CCR_C},
    };
    for (const Case& c : cases) {
        SetUp();
        D(0) = c.d0;
        D(1) = c.d1;
        A(0) = c.a0;
        g_cpu.sr = 0x2700 | c.ccrIn;
        code(c.words);
        run(4);
        EXPECT_EQ(D(0), c.d0Out) << c.what;
        EXPECT_EQ(ccr(), c.ccrOut) << c.what;
    }
}

TEST_F(CpuLine9, ByteOperandsThroughA7KeepTheStackEven) {
    struct Case {
        const char* what;
        uint16_t op;
        int reg;
        int32_t step;
    };
    const Case cases[] = {
        {"SUB.B (A7)+,D0", 0x901F, 7, 2},
        {"SUB.B D0,-(A7)", 0x9127, 7, -2},
        {"SUB.B (A1)+,D0", 0x9019, 1, 1},
        {"SUB.B D0,-(A1)", 0x9121, 1, -1},
    };
    for (const Case& c : cases) {
        SetUp();
        A(1) = 0x3000;
        code({c.op});
        // Read after SetUp and before the run, since A7 gets its start value from the fixture.
        const uint32_t before = A(c.reg);
        run(4);
        // A negative step converted to uint32_t wraps, so the addition subtracts: -2 lowers the
        // address by 2.
        EXPECT_EQ(A(c.reg), before + uint32_t(c.step)) << c.what;
    }
}

TEST_F(CpuLine9, SubToMemoryRunsTheNextOpcodeAsItWasBeforeTheWrite) {
    // SUB.W D0,(A0) rewrites the NOP after it into MOVEQ #1,D0.
    code({0x9150, 0x4E71, 0x4E71});
    A(0) = CODE + 2;
    D(0) = 0xDE70;  // 0x4E71 - 0xDE70 = 0x7001
    run(16);        // SUB (12), then the latched NOP (4)
    EXPECT_EQ(peek_word(CODE + 2), 0x7001);
    // A changed D0 would mean that the freshly written MOVEQ had run.
    EXPECT_EQ(D(0), 0xDE70u);
    EXPECT_EQ(g_cpu.pc, CODE + 4);
}

TEST_F(CpuLine9, LatchedOpcodeSurvivesTheSliceEnd) {
    code({0x9150, 0x4E71, 0x4E71});
    A(0) = CODE + 2;
    D(0) = 0xDE70;
    // A budget of 4 is spent by the SUB alone, so the run stops with the next opcode taken but not
    // executed.
    run(4);
    EXPECT_EQ(g_prefetchPending, 1);
    run(4);  // the old NOP, from the latch
    EXPECT_EQ(D(0), 0xDE70u);
    EXPECT_EQ(g_cpu.pc, CODE + 4);
}

// An interrupt between two instructions must discard the latched opcode; otherwise the old NOP
// would run in place of the handler's first instruction.
TEST_F(CpuLine9, ExceptionAtTheCheckPointDropsTheLatch) {
    code({0x9150, 0x4E71, 0x4E71});
    code({0x7405}, HANDLER);  // MOVEQ #5,D2
    A(0) = CODE + 2;
    D(0) = 0xDE70;
    run(4);
    // Without a pending latch the checks below would prove nothing, hence ASSERT.
    ASSERT_EQ(g_prefetchPending, 1);
    // Level 7 is accepted whatever the interrupt mask in SR.
    ASSERT_EQ(cpu_request_interrupt(7, IRQ_AUTOVECTOR), IRQ_OK);
    run(4);
    EXPECT_EQ(g_prefetchPending, 0);
    EXPECT_EQ(D(2), 5u);  // the interrupt handler's first opcode ran
    // The return address is that of the opcode which was latched but never ran.
    EXPECT_EQ(peek_long(STACK - 4), CODE + 2);
}

TEST_F(CpuLine9, OddAddressInReadModifyWriteChangesNothing) {
    code({0x9159, 0x4E71});  // SUB.W D0,(A1)+
    code({0x4E71}, HANDLER);
    A(1) = 0x3001;
    D(0) = 0x1111;
    // Known bytes on both sides of the odd address reveal a stray write of either alignment.
    poke_long(0x3000, 0xAABBCCDD);
    g_cpu.sr = 0x2700 | CCR_X | CCR_Z;
    run(4);
    EXPECT_EQ(A(1), 0x3001u);
    EXPECT_EQ(peek_long(0x3000), 0xAABBCCDDu);
    EXPECT_EQ(ccr(), CCR_X | CCR_Z);
    EXPECT_EQ(g_cpu.pc, HANDLER);
    EXPECT_EQ(A(7), STACK - 14);  // exactly one frame
    EXPECT_EQ(g_prefetchPending, 0);
    // The full 12 cycles are stored although the operand was never written.
    EXPECT_EQ(g_instructionEnd.lastCycles, 12);
}

TEST_F(CpuLine9, BusErrorOnTheWriteKeepsTheFlagsOfTheResult) {
    code({0x9379, 0x00FC, 0x0000, 0x4E71});  // SUB.W D1,$FC0000.L: the ROM takes no write
    poke_rom_word(ROM, 0xFFFF);
    D(1) = 1;
    g_cpu.sr = 0x2700 | CCR_X | CCR_Z;
    run(4);
    // The flags are set before the write is attempted: X and Z, seeded above, are gone although
    // memory kept its value.
    EXPECT_EQ(ccr(), CCR_N);  // 0xFFFF - 1
    EXPECT_EQ(g_cpu.pc, HANDLER);
    EXPECT_EQ(A(7), STACK - 14);
    EXPECT_EQ(g_prefetchPending, 0);
    EXPECT_EQ(peek_long(STACK - 12), ROM);  // fault address
}

TEST_F(CpuLine9, FaultingSourceReadLeavesDnAndAn) {
    code({0x9058});  // SUB.W (A0)+,D0
    A(0) = 0x3003;
    D(0) = 0x12345678;
    // C must remain, as the fault comes before any subtraction; the postincrement is dropped too.
    g_cpu.sr = 0x2700 | CCR_C;
    run(4);
    EXPECT_EQ(D(0), 0x12345678u);
    EXPECT_EQ(A(0), 0x3003u);
    EXPECT_EQ(ccr(), CCR_C);
    EXPECT_EQ(g_cpu.pc, HANDLER);
}

TEST_F(CpuLine9, WaitStatesOfTheReadMoveTheWrite) {
    // The four wait cycles delay the write to cycle 12 and raise the total from 12 to 16.
    s_readWait = 4;
    code({0x9150});  // SUB.W D0,(A0)
    A(0) = OPERAND;
    const int32_t used = run(4);
    // Guards the two indexed reads below against a shorter log.
    ASSERT_EQ(s_log.size(), 2u);
    EXPECT_EQ(s_log[0].cycle, 8);
    EXPECT_EQ(s_log[1].cycle, 12);
    EXPECT_EQ(used, 16);
}

// ---- SUBA ---------------------------------------------------------------------------

TEST_F(CpuLine9, SubaWorksOnAllOfAnAndLeavesTheFlags) {
    struct Case {
        const char* what;
        std::vector<uint16_t> words;
        int an;
        uint32_t anIn, longAt3000, anOut;
    };
    // A word source is sign-extended and then subtracted from all 32 bits: 0x1000 - (-32768) =
    // 0x9000. When source and destination are the same register, the step comes first: A3 goes
    // from 0x3000 to 0x3002, and less the word 0x0010 that is 0x2FF2.
    const Case cases[] = {
        {"SUBA.W #$8000,A0 subtracts -32768", {0x90FC, 0x8000}, 0, 0x1000, 0, 0x9000},
        {"SUBA.W D1,A2 with $FFFF adds 1", {0x94C1}, 2, 0x5000, 0, 0x5001},
        {"SUBA.L #1,A0 wraps", {0x91FC, 0x0000, 0x0001}, 0, 0, 0, 0xFFFFFFFF},
        {"SUBA.W (A3)+,A3 uses the stepped A3", {0x96DB}, 3, 0x3000, 0x00100000, 0x2FF2},
        {"SUBA.L -(A3),A3 uses the stepped A3", {0x97E3}, 3, 0x3004, 0x00000010, 0x2FF0},
        {"SUBA.W d16(PC),A0 is relative to the extension word", {0x90FA, 0x0010}, 0, 0x100, 0, 0x100 - 0x55},
    };
    for (const Case& c : cases) {
        SetUp();
        D(1) = 0x1234FFFF;
        A(c.an) = c.anIn;
        poke_long(0x3000, c.longAt3000);
        // The operand of the PC-relative row, counted from the extension word at CODE + 2.
        poke_word(CODE + 2 + 0x10, 0x0055);
        g_cpu.sr = 0x2700 | 0x15;
        code(c.words);
        run(4);
        EXPECT_EQ(A(c.an), c.anOut) << c.what;
        EXPECT_EQ(ccr(), 0x15u) << c.what;
    }
}

TEST_F(CpuLine9, SubaFaultLeavesBothRegisters) {
    code({0x90D9});  // SUBA.W (A1)+,A0
    A(0) = 0x5000;
    A(1) = 0x3001;
    // The stored 12 is a multiple of four, so the credit is cleared even though the instruction
    // faulted.
    g_pairingCredit = 4;
    run(4);
    EXPECT_EQ(A(0), 0x5000u);
    EXPECT_EQ(A(1), 0x3001u);
    EXPECT_EQ(g_instructionEnd.lastCycles, 12);
    EXPECT_EQ(g_pairingCredit, 0);
    EXPECT_EQ(g_cpu.pc, HANDLER);
}

// ---- SUBX ---------------------------------------------------------------------------

TEST_F(CpuLine9, SubxRegisterResultsAndStickyZ) {
    // A zero result leaves Z as it was, so a multi-word subtraction can test the whole value; 5 -
    // 4 - 1 is run with Z both set and clear. In the last row source plus X wraps to 0 in 32 bits,
    // so the borrow would be lost if the two were added first.
    check_register_cases(*this, {
        {"SUBX.B 0-0-1", 0x9101, 0xABCDEF00, 0, CCR_X | CCR_Z, 0xABCDEFFF, CCR_X | CCR_N | CCR_C},
        {"SUBX.W 5-4-1 keeps Z set", 0x9141, 0x12340005, 4, CCR_X | CCR_Z, 0x12340000, CCR_Z},
        {"SUBX.W 5-4-1 keeps Z clear", 0x9141, 0x12340005, 4, CCR_X, 0x12340000, 0},
        {"SUBX.L overflow", 0x9181, 0x80000000, 0x7FFFFFFF, CCR_X, 0, CCR_V},
        {"SUBX.B 0-$FF-1", 0x9101, 0, 0xFF, CCR_X, 0, CCR_X | CCR_C},
        {"SUBX.L source $FFFFFFFF with X borrows", 0x9181, 5, 0xFFFFFFFF, CCR_X, 5, CCR_X | CCR_C},
    });
}

TEST_F(CpuLine9, SubxMemoryAddressing) {
    // SUBX.W -(A0),-(A0): source at A0-2, destination below it.
    code({0x9148});
    // One register serves both operands and is decremented twice: the source 1 is at 0x2FFE and
    // the destination 5 at 0x2FFC.
    A(0) = 0x3000;
    poke_word(0x2FFE, 0x0001);
    poke_word(0x2FFC, 0x0005);
    run(4);
    EXPECT_EQ(peek_word(0x2FFC), 0x0004);
    EXPECT_EQ(A(0), 0x2FFCu);

    // SUBX.B -(A7),-(A7): both steps are 2.
    SetUp();
    code({0x9F0F});
    poke_byte(STACK - 2, 0x01);
    poke_byte(STACK - 4, 0x09);
    run(4);
    EXPECT_EQ(A(7), STACK - 4);
    EXPECT_EQ(peek_byte(STACK - 4), 0x08);
}

TEST_F(CpuLine9, SubxMemoryFaultsStopAtTheirAccess) {
    // Source odd: nothing changes.
    code({0x9149});  // SUBX.W -(A1),-(A0)
    A(0) = 0x3000;
    A(1) = 0x3101;
    g_cpu.sr = 0x2700 | CCR_Z;
    run(4);
    EXPECT_EQ(A(1), 0x3101u);
    EXPECT_EQ(A(0), 0x3000u);
    EXPECT_EQ(ccr(), CCR_Z);

    // Destination odd: A1 stays stepped.
    SetUp();
    code({0x9149});
    A(0) = 0x3001;
    A(1) = 0x3100;
    run(4);
    // The source access had already succeeded, so its decrement stays while that of A0 is not
    // carried out.
    EXPECT_EQ(A(1), 0x30FEu);
    EXPECT_EQ(A(0), 0x3001u);

    // The write finds no region: the flags hold the result.
    SetUp();
    code({0x9149});
    A(0) = ROM + 2;
    A(1) = 0x3100;
    poke_word(0x30FE, 0x0001);
    poke_rom_word(ROM, 0xFFFF);
    g_cpu.sr = 0x2700 | CCR_Z;
    run(4);
    EXPECT_EQ(A(1), 0x30FEu);
    // A0 takes its new value only once the write has succeeded, although the flags are already
    // those of the result.
    EXPECT_EQ(A(0), ROM + 2);
    EXPECT_EQ(ccr(), CCR_N);  // 0xFFFF - 1
    EXPECT_EQ(g_cpu.pc, HANDLER);
    EXPECT_EQ(g_instructionEnd.lastCycles, 18);
}

// SUBX to memory holds no latch, unlike SUB to memory: the next opcode is read after the write.
TEST_F(CpuLine9, SubxMemoryWriteIntoTheNextOpcodeTakesEffect) {
    code({0x9149, 0x4E71, 0x4E71});  // SUBX.W -(A1),-(A0), then the word it rewrites
    // The decrement brings A0 to CODE + 2, the opcode that follows.
    A(0) = CODE + 4;
    A(1) = 0x3002;
    poke_word(0x3000, 0xDE70);  // NOP - $DE70 = MOVEQ #1,D0
    run(24);
    EXPECT_EQ(D(0), 1u);
}

// ---- line A -----------------------------------------------------------------------------

TEST_F(CpuLine9, LineATrapsWithTheOpcodeAddress) {
    for (uint16_t op : {0xA000, 0xA00A, 0xAFFF}) {
        SetUp();
        code({op});
        // Interrupt level 3 with every flag set shows that SR is stacked unchanged and that
        // entering the exception alters neither the mask nor the flags.
        g_cpu.sr = 0x2300 | 0x1F;
        g_pairingCredit = 4;
        const int32_t used = run(4);
        EXPECT_EQ(used, 36) << std::hex << op;
        EXPECT_EQ(g_instructionEnd.lastCycles, 34);
        EXPECT_EQ(g_pairingCredit, 4);
        EXPECT_EQ(g_cpu.pc, HANDLER);
        EXPECT_EQ(A(7), STACK - 6);
        // The saved PC points at the trapping opcode, not past it, so a handler that simply
        // returned would trap again.
        EXPECT_EQ(peek_long(STACK - 4), CODE);
        EXPECT_EQ(peek_word(STACK - 6), 0x231F);
        EXPECT_EQ(g_cpu.sr, 0x231Fu);
    }
}

TEST_F(CpuLine9, LineAFromUserModeUsesTheSupervisorStack) {
    code({0xA123});
    g_cpu.sr = 0x0004;
    // In user mode A7 is the user stack and otherSp holds the supervisor one. The state is set by
    // hand, so stack pointers and map must agree with the S bit cleared in SR.
    A(7) = 0x6000;
    g_cpu.otherSp = 0x7000;
    g_cpu.activeMap = g_cpu.userMap;
    run(4);
    EXPECT_EQ(A(7), 0x7000u - 6);
    // The two stack pointers have been exchanged, and the user one is kept intact.
    EXPECT_EQ(g_cpu.otherSp, 0x6000u);
    EXPECT_EQ(peek_long(0x7000 - 4), CODE);
    EXPECT_EQ(peek_word(0x7000 - 6), 0x0004);
    EXPECT_EQ(g_cpu.sr, 0x2004u);
}

TEST_F(CpuLine9, LineAIsNotTraced) {
    code({0xA000});
    code({0x4E71, 0x4E71}, HANDLER);
    g_cpu.sr = 0xA700;
    run(4);
    EXPECT_EQ(A(7), STACK - 6);  // no trace frame on top
    // T is cleared on entry, so the handler is not traced either.
    EXPECT_EQ(g_cpu.sr & SR_T, 0u);
}

}  // namespace
