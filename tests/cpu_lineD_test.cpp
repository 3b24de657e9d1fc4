// Line 0xD (ADD, ADDA, ADDX): cycle tables and behaviour.
#include "tests/cpu_lines9tof_probe.h"

namespace {

// Checks ADD, ADDA and ADDX on the emulated CPU. Cycle counts come from tables and checkers shared
// through the probe header, so only the base opcodes are given here. The behaviour tests place
// opcodes with code(), run them in slices and compare registers, flags, memory and the access log.
// State is global, and SetUp() runs again before each case in a loop.
class CpuLineD : public CpuProbeFixture {};

// ---- cycle tables -----------------------------------------------------------------

TEST_F(CpuLineD, AddFormsChargeAroundTheirAccesses) {
    const std::vector<AluRow>& rows = ADD_SUB_FORM_ROWS;
    check_alu_rows(*this, "ADD", 0xD000, rows);
}

TEST_F(CpuLineD, AddaFormsStoreTheirCountsAndRound) {
    const std::vector<EndRow>& rows = ADDA_SUBA_ROWS;
    // The destination is A1 in both sizes, and the opcode differs only in bit 8, which selects the
    // long form.
    check_end_rows(*this, "ADDA", [](int size) { return uint16_t(size == 2 ? 0xD2C0 : 0xD3C0); }, rows);
}

TEST_F(CpuLineD, AddxFormsStoreTheirCountsAndRound) {
    check_x_rows(*this, "ADDX", 0xD000);
}

// ---- ADD behaviour ------------------------------------------------------------------

TEST_F(CpuLineD, AddResultsAndFlags) {
    struct Case {
        const char* what;
        std::vector<uint16_t> words;
        uint32_t d0, d1, a3;
        int reg;
        uint32_t out, ccrOut;
    };
    // The word case adds $FFFF to the low word $0001 of A3, giving $0000 with a carry; the $1234
    // above it must not take part. In the long case two negative numbers add up to zero, so V is
    // set along with Z, X and C.
    const Case cases[] = {
        {"ADD.B D0,D1 overflows", {0xD200}, 0x01, 0xABCDEF7F, 0, 1, 0xABCDEF80, CCR_N | CCR_V},
        {"ADD.W A3,D0 adds the low word", {0xD04B}, 0x0000FFFF, 0, 0x12340001, 0, 0x00000000, CCR_X | CCR_Z | CCR_C},
        {"ADD.L #imm carries", {0xD0BC, 0x8000, 0x0000}, 0x80000000, 0, 0, 0, 0, CCR_X | CCR_Z | CCR_V | CCR_C},
    };
    for (const Case& c : cases) {
        SetUp();
        D(0) = c.d0;
        D(1) = c.d1;
        A(3) = c.a3;
        code(c.words);
        run(4);
        EXPECT_EQ(D(c.reg), c.out) << c.what;
        EXPECT_EQ(ccr(), c.ccrOut) << c.what;
    }
}

TEST_F(CpuLineD, AddByteWithAnAddressRegisterIsIllegal) {
    code({0xD00B});  // ADD.B A3,D0
    // The 34 cycles of the illegal instruction exception are kept as they are in lastCycles but
    // charged as 36.
    EXPECT_EQ(run(4), 36);
    EXPECT_EQ(g_instructionEnd.lastCycles, 34);
    EXPECT_EQ(g_cpu.pc, HANDLER);
    EXPECT_EQ(peek_long(STACK - 4), CODE);
}

TEST_F(CpuLineD, AddLongToARegisterRegionReadsAndWritesInHalves) {
    code({0xD190});  // ADD.L D0,(A0)
    A(0) = OPERAND;
    D(0) = 0x00010001;
    set_probe_word(OPERAND, 0x1111);
    set_probe_word(OPERAND + 2, 0x2222);
    EXPECT_EQ(run(4), 20);
    ASSERT_EQ(s_log.size(), 4u);
    const char kinds[] = {'r', 'r', 'w', 'w'};
    const uint32_t addresses[] = {OPERAND, OPERAND + 2, OPERAND, OPERAND + 2};
    // The high word comes first in both directions, and the low word 4 cycles later. The writes
    // carry the same cycles as the reads, because the clock seen by an access does not advance
    // between the two halves of the operation.
    const int32_t cycles[] = {12, 16, 12, 16};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s_log[i].kind, kinds[i]) << i;
        EXPECT_EQ(s_log[i].address, addresses[i]) << i;
        EXPECT_EQ(s_log[i].cycle, cycles[i]) << i;
    }
    EXPECT_EQ(probe_word(OPERAND), 0x1112);
    EXPECT_EQ(probe_word(OPERAND + 2), 0x2223);
}

TEST_F(CpuLineD, AddToMemoryRunsTheOldNextOpcode) {
    code({0xD150, 0x4E71, 0x4E71});  // ADD.W D0,(A0) turns the NOP into MOVEQ #1,D0
    A(0) = CODE + 2;
    // The difference $2190 turns $4E71 into $7001 when added. D0 keeps $2190 only if the NOP
    // fetched before the write is executed; the new MOVEQ would set it to 1.
    D(0) = 0x7001 - 0x4E71;
    run(16);
    EXPECT_EQ(peek_word(CODE + 2), 0x7001);
    EXPECT_EQ(D(0), uint32_t(0x7001 - 0x4E71));
    EXPECT_EQ(g_cpu.pc, CODE + 4);
}

TEST_F(CpuLineD, AddOddAddressTakesTheAddressErrorOnly) {
    code({0xD150});  // ADD.W D0,(A0)
    A(0) = 0x3001;
    g_cpu.sr = 0x2700 | CCR_Z;
    run(4);
    EXPECT_EQ(ccr(), CCR_Z);
    // The failed access must not leave an opcode in the latch, and the single 14-byte frame below
    // shows that no second exception followed.
    EXPECT_EQ(g_prefetchPending, 0);
    EXPECT_EQ(g_cpu.pc, HANDLER);
    EXPECT_EQ(A(7), STACK - 14);
}

TEST_F(CpuLineD, PairingCreditSurvivesAdds) {
    code({0xD041, 0xD150, 0xD0BC, 0, 1});
    A(0) = 0x3000;
    // A nonzero start value shows whether a register, a memory or an immediate ADD disturbs the
    // credit.
    g_pairingCredit = 4;
    run(4);
    run(4);
    run(4);
    EXPECT_EQ(g_pairingCredit, 4);
}

// ---- ADDA ---------------------------------------------------------------------------

TEST_F(CpuLineD, AddaSignExtendsWordsAndLeavesTheFlags) {
    struct Case {
        const char* what;
        std::vector<uint16_t> words;
        int an;
        uint32_t anIn, anOut;
    };
    // The word $8000 counts as -$8000, so $00100000 becomes $000F8000, while the long form adds
    // $00018000 and gives $00118000. In the last case A3 steps to 0x3002 before the word $0010 is
    // added, giving 0x3012.
    const Case cases[] = {
        {"ADDA.W #-1,A0", {0xD0FC, 0xFFFF}, 0, 0, 0xFFFFFFFF},
        {"ADDA.W D1,A2 with $00018000", {0xD4C1}, 2, 0x00100000, 0x000F8000},
        {"ADDA.L D1,A2", {0xD5C1}, 2, 0x00100000, 0x00118000},
        {"ADDA.W (A3)+,A3 adds to the stepped A3", {0xD6DB}, 3, 0x3000, 0x3012},
    };
    for (const Case& c : cases) {
        SetUp();
        D(1) = 0x00018000;
        A(c.an) = c.anIn;
        poke_word(0x3000, 0x0010);
        // N and V start set, since ADDA must leave the flags as they are.
        g_cpu.sr = 0x2700 | 0x0A;
        code(c.words);
        run(4);
        EXPECT_EQ(A(c.an), c.anOut) << c.what;
        EXPECT_EQ(ccr(), 0x0Au) << c.what;
    }
}

// ---- ADDX ---------------------------------------------------------------------------

TEST_F(CpuLineD, AddxResultsAndStickyZ) {
    // ADDX clears Z on a nonzero result and otherwise leaves it alone. The first two rows both
    // give 0, yet Z ends up as it started.
    check_register_cases(*this, {
        {"ADDX.L -1+0+1 keeps Z clear", 0xD181, 0xFFFFFFFF, 0, CCR_X, 0, CCR_X | CCR_C},
        {"ADDX.L -1+0+1 keeps Z set", 0xD181, 0xFFFFFFFF, 0, CCR_X | CCR_Z, 0, CCR_X | CCR_Z | CCR_C},
        {"ADDX.B $7F+0+1 overflows", 0xD101, 0x1234567F, 0, CCR_X | CCR_Z, 0x12345680, CCR_N | CCR_V},
        {"ADDX.W without X", 0xD141, 0xFFFF0001, 0x0002, CCR_Z, 0xFFFF0003, 0},
    });
}

TEST_F(CpuLineD, AddxMemoryChain) {
    // A 32-bit sum from the low byte upwards: $00FF00FF + $00010001 with ADDX.B -(A0),-(A1).
    code({0xD308, 0xD308, 0xD308, 0xD308});
    A(0) = 0x3004;
    A(1) = 0x3104;
    poke_long(0x3000, 0x00010001);
    poke_long(0x3100, 0x00FF00FF);
    // X must start clear, as the lowest byte has no carry coming in. $FF + $01 gives $00 and sets
    // X, and the next byte becomes 0 + 0 + 1 = $01. That nonzero byte clears Z, and the third
    // byte, again $00, must not set it.
    g_cpu.sr = 0x2700 | CCR_Z;
    for (int i = 0; i < 4; ++i) run(4);
    EXPECT_EQ(peek_long(0x3100), 0x01000100u);
    EXPECT_EQ(A(0), 0x3000u);
    EXPECT_EQ(A(1), 0x3100u);
    EXPECT_EQ(ccr() & CCR_Z, 0u);
}

TEST_F(CpuLineD, AddxMemoryThroughA7StepsByTwo) {
    code({0xDF0F});  // ADDX.B -(A7),-(A7)
    // A7 moves by 2 for a byte, so the source lies at STACK - 2 and the destination at STACK - 4.
    poke_byte(STACK - 2, 0x05);
    poke_byte(STACK - 4, 0x03);
    run(4);
    EXPECT_EQ(A(7), STACK - 4);
    EXPECT_EQ(peek_byte(STACK - 4), 0x08);
}

}  // namespace
