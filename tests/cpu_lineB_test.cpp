// Line 0xB (CMP, CMPA, CMPM, EOR): cycle tables and behaviour.
#include "tests/cpu_lines9tof_probe.h"

namespace {

// Runs hand-assembled compare and exclusive-or opcodes on the emulated CPU and checks the cycles
// charged, the flags, the registers and the bus accesses. The timing tests feed rows of expected
// counts to shared checkers or to place() and run_row(). The behaviour tests load words with
// code(), call run(4), whose budget a single instruction uses up, and then read the CPU state.
// That state is global, so loops over cases call SetUp() first and set registers, SR and memory
// only afterwards.
class CpuLineB : public CpuProbeFixture {};

// ---- cycle tables -----------------------------------------------------------------

TEST_F(CpuLineB, CmpFormsChargeAroundTheirRead) {
    // After direction, size and form come the raw cycle count, the same count rounded up to a
    // multiple of 4, and the cycle of the operand access. CMP.B -(An) counts 10 and is charged 12.
    // The last number is -1 where the operand is a register or an immediate, because no data
    // access takes place. Byte size has no EA_AN row, since an address register has no byte
    // operand.
    const std::vector<AluRow> rows = {
        {false, 1, EA_DN, 4, 4, -1},     {false, 1, EA_AI, 8, 8, 4},      {false, 1, EA_PI, 8, 8, 4},
        {false, 1, EA_PD, 10, 12, 8},    {false, 1, EA_D16, 12, 12, 8},   {false, 1, EA_IDX, 14, 16, 12},
        {false, 1, EA_ABSW, 12, 12, 8},  {false, 1, EA_ABSL, 16, 16, 12}, {false, 1, EA_PCD, 12, 12, 8},
        {false, 1, EA_PCI, 14, 16, 12},  {false, 1, EA_IMM, 8, 8, -1},
        {false, 2, EA_DN, 4, 4, -1},     {false, 2, EA_AN, 4, 4, -1},     {false, 2, EA_AI, 8, 8, 4},
        {false, 2, EA_PI, 8, 8, 4},      {false, 2, EA_PD, 10, 12, 8},    {false, 2, EA_D16, 12, 12, 8},
        {false, 2, EA_IDX, 14, 16, 12},  {false, 2, EA_ABSW, 12, 12, 8},  {false, 2, EA_ABSL, 16, 16, 12},
        {false, 2, EA_PCD, 12, 12, 8},   {false, 2, EA_PCI, 14, 16, 12},  {false, 2, EA_IMM, 8, 8, -1},
        {false, 4, EA_DN, 6, 8, -1},     {false, 4, EA_AN, 6, 8, -1},     {false, 4, EA_AI, 14, 16, 8},
        {false, 4, EA_PI, 14, 16, 8},    {false, 4, EA_PD, 16, 20, 12},   {false, 4, EA_D16, 18, 20, 12},
        {false, 4, EA_IDX, 20, 24, 16},  {false, 4, EA_ABSW, 18, 20, 12}, {false, 4, EA_ABSL, 22, 24, 16},
        {false, 4, EA_PCD, 18, 20, 12},  {false, 4, EA_PCI, 20, 24, 16},  {false, 4, EA_IMM, 14, 16, -1},
    };
    check_alu_rows(*this, "CMP", 0xB000, rows);
}

TEST_F(CpuLineB, EorFormsChargeAroundTheirAccessesAndAlwaysLatch) {
    // toMem marks the Dn,<ea> direction; the Dy rows are the register forms.
    const std::vector<AluRow> rows = {
        {true, 1, EA_DN, 4, 4, -1},     {true, 1, EA_AI, 12, 12, 8},    {true, 1, EA_PI, 12, 12, 8},
        {true, 1, EA_PD, 14, 16, 12},   {true, 1, EA_D16, 16, 16, 12},  {true, 1, EA_IDX, 18, 20, 16},
        {true, 1, EA_ABSW, 16, 16, 12}, {true, 1, EA_ABSL, 20, 20, 16},
        {true, 2, EA_DN, 4, 4, -1},     {true, 2, EA_AI, 12, 12, 8},    {true, 2, EA_PI, 12, 12, 8},
        {true, 2, EA_PD, 14, 16, 12},   {true, 2, EA_D16, 16, 16, 12},  {true, 2, EA_IDX, 18, 20, 16},
        {true, 2, EA_ABSW, 16, 16, 12}, {true, 2, EA_ABSL, 20, 20, 16},
        {true, 4, EA_DN, 8, 8, -1},     {true, 4, EA_AI, 20, 20, 12},   {true, 4, EA_PI, 20, 20, 12},
        {true, 4, EA_PD, 22, 24, 16},   {true, 4, EA_D16, 24, 24, 16},  {true, 4, EA_IDX, 26, 28, 20},
        {true, 4, EA_ABSW, 24, 24, 16}, {true, 4, EA_ABSL, 28, 28, 20},
    };
    check_alu_rows(*this, "EOR", 0xB000, rows, true);
}

TEST_F(CpuLineB, CmpaFormsSetOrClearTheCreditByTheirCount) {
    // The letter follows from the raw count. When rounding adds 2 cycles the credit is set ('S'),
    // and when the count is already a multiple of 4 it is cleared ('C'). For example 14 is charged
    // as 16 and sets it, while 16 stays 16 and clears it. A changed count can therefore need a
    // changed letter too.
    const std::vector<EndRow> rows = {
        {2, EA_DN, 6, 8, 'S'},     {2, EA_AN, 6, 8, 'S'},    {2, EA_AI, 10, 12, 'S'},  {2, EA_PI, 10, 12, 'S'},
        {2, EA_PD, 12, 12, 'C'},   {2, EA_D16, 14, 16, 'S'}, {2, EA_IDX, 16, 16, 'C'}, {2, EA_ABSW, 14, 16, 'S'},
        {2, EA_ABSL, 18, 20, 'S'}, {2, EA_PCD, 14, 16, 'S'}, {2, EA_PCI, 16, 16, 'C'}, {2, EA_IMM, 10, 12, 'S'},
        {4, EA_DN, 6, 8, 'S'},     {4, EA_AN, 6, 8, 'S'},    {4, EA_AI, 14, 16, 'S'},  {4, EA_PI, 14, 16, 'S'},
        {4, EA_PD, 16, 16, 'C'},   {4, EA_D16, 18, 20, 'S'}, {4, EA_IDX, 20, 20, 'C'}, {4, EA_ABSW, 18, 20, 'S'},
        {4, EA_ABSL, 22, 24, 'S'}, {4, EA_PCD, 18, 20, 'S'}, {4, EA_PCI, 20, 20, 'C'}, {4, EA_IMM, 14, 16, 'S'},
    };
    // Both opcodes name A1 as the destination; bit 8 selects the long form, which turns 0xB2C0
    // into 0xB3C0.
    check_end_rows(*this, "CMPA", [](int size) { return uint16_t(size == 2 ? 0xB2C0 : 0xB3C0); }, rows);
}

TEST_F(CpuLineB, CmpmFormsClearTheCredit) {
    struct Row {
        int size, stored, cost;
    };
    for (const Row& row : {Row{1, 12, 12}, Row{2, 12, 12}, Row{4, 20, 20}}) {
        SetUp();
        // Keeps the destination operand apart from the source, so the two streams do not read the
        // same words. The offset 0x20 leaves address bit 1 unchanged, which the cycle check below
        // depends on.
        A(1) = OPERAND + 0x20;
        place(uint16_t(0xB308 | size_bits(row.size) | 2), {});  // CMPM (A2)+,(A1)+
        const RowResult r = run_row(*this);
        EXPECT_EQ(r.stored, row.stored) << SIZE_NAME[row.size];
        EXPECT_EQ(r.consumed, row.cost) << SIZE_NAME[row.size];
        EXPECT_EQ(r.credit, 0) << SIZE_NAME[row.size];
        // A byte or word compare makes one access per operand. A long operand is read as two
        // words, which gives four accesses.
        EXPECT_EQ(s_log.size(), row.size == 4 ? 4u : 2u);
        // Address bit 1 marks the second word of a long operand, and that word is expected 4
        // cycles after the first. Other accesses happen at cycle 0, before any of the
        // instruction's cost is counted.
        for (const ProbeAccess& a : s_log) EXPECT_EQ(a.cycle, row.size == 4 && (a.address & 2) ? 4 : 0);
    }
}

// ---- CMP ---------------------------------------------------------------------------

TEST_F(CpuLineB, CmpFlagsAndOperands) {
    struct Case {
        const char* what;
        std::vector<uint16_t> words;
        uint32_t d0, d1, a0, ccrOut;
    };
    // X is set before each case and expected afterwards, because CMP does not touch it. In the
    // first case $80 - $01 = $7F: a negative byte becomes positive, so V is set while N and C stay
    // clear. D3 needs no value, since comparing a register with itself gives zero whatever it
    // holds.
    const Case cases[] = {
        {"CMP.B D1,D0 $80-$01 overflows", {0xB001}, 0x80, 0x01, 0, CCR_X | CCR_V},
        {"CMP.W #1,D0 with 0 borrows", {0xB07C, 0x0001}, 0, 0, 0, CCR_X | CCR_N | CCR_C},
        {"CMP.L D3,D3", {0xB683}, 0, 0, 0, CCR_X | CCR_Z},
        {"CMP.W looks at the low words only", {0xB041}, 0x12340005, 0x56780005, 0, CCR_X | CCR_Z},
        {"CMP.W A0,D0 uses the low word of A0", {0xB048}, 0x00000005, 0, 0x77770005, CCR_X | CCR_Z},
        {"CMP.L A0,D0 uses all of A0", {0xB088}, 0x00000005, 0, 0x77770005, CCR_X | CCR_N | CCR_C},
        {"CMP.B #imm ignores the high byte", {0xB03C, 0x12FF}, 0xFF, 0, 0, CCR_X | CCR_Z},
    };
    for (const Case& c : cases) {
        SetUp();
        D(0) = c.d0;
        D(1) = c.d1;
        A(0) = c.a0;
        g_cpu.sr = 0x2700 | CCR_X;
        code(c.words);
        run(4);
        EXPECT_EQ(ccr(), c.ccrOut) << c.what;
        // CMP only subtracts to set the flags; the destination register must keep its value.
        EXPECT_EQ(D(0), c.d0) << c.what;
    }
}

TEST_F(CpuLineB, CmpFaultKeepsTheFlags) {
    code({0xB058});  // CMP.W (A0)+,D0
    // An odd address makes the word read fail with an address error. The postincrement must not
    // have happened by then, and V must survive because no comparison took place.
    A(0) = 0x3001;
    g_cpu.sr = 0x2700 | CCR_V;
    run(4);
    EXPECT_EQ(A(0), 0x3001u);
    EXPECT_EQ(ccr(), CCR_V);
    EXPECT_EQ(g_cpu.pc, HANDLER);
}

// ---- CMPM ---------------------------------------------------------------------------

TEST_F(CpuLineB, CmpmStepsBothRegisters) {
    struct Case {
        const char* what;
        uint16_t op;
        int ry, rx;
        uint32_t ay, ax;
        uint32_t ayOut, axOut, ccrOut;
    };
    // Memory from 0x3000: 00 01 80 02 01 ...; long at 0x3000 = 0x00018002, at 0x3004 = 0x01000000.
    const Case cases[] = {
        {"CMPM.W equal words", 0xB348, 0, 1, 0x3010, 0x3020, 0x3012, 0x3022, CCR_Z},
        {"CMPM.B (A3)+,(A3)+ compares the next byte with the first", 0xB70B, 3, 3, 0x3000, 0x3000, 0x3002,
         0x3002, 0},
        {"CMPM.B (A7)+,(A7)+ steps 2 each", 0xBF0F, 7, 7, 0x3000, 0x3000, 0x3004, 0x3004, CCR_N},
        {"CMPM.L (A2)+,(A2)+", 0xB58A, 2, 2, 0x3000, 0x3000, 0x3008, 0x3008, 0},
        {"CMPM.B (A0)+,(A7)+", 0xBF08, 0, 7, 0x3000, 0x3002, 0x3001, 0x3004, CCR_N},
    };
    for (const Case& c : cases) {
        SetUp();
        poke_long(0x3000, 0x00018002);
        poke_long(0x3004, 0x01000000);
        poke_word(0x3010, 0x4321);
        poke_word(0x3020, 0x4321);
        // When both fields name the same register the second assignment overwrites the first, so
        // such rows give ay and ax the same value. The source is read and stepped before the
        // destination: with A3 = 0x3000 the byte compare takes $00 from 0x3000, then $01 from
        // 0x3001, and 1 - 0 sets no flag. A7 moves by 2 even for bytes, so its second operand is
        // the $80 at 0x3002, which sets N.
        A(c.ry) = c.ay;
        A(c.rx) = c.ax;
        g_cpu.sr = 0x2700 | CCR_X;
        code({c.op});
        run(4);
        EXPECT_EQ(A(c.ry), c.ayOut) << c.what;
        EXPECT_EQ(A(c.rx), c.axOut) << c.what;
        EXPECT_EQ(ccr(), CCR_X | c.ccrOut) << c.what;
    }
}

TEST_F(CpuLineB, CmpmFaultOnTheDestinationKeepsTheSourceStep) {
    code({0xB348});  // CMPM.W (A0)+,(A1)+
    A(0) = 0x3000;
    A(1) = 0x3101;
    g_cpu.sr = 0x2700 | CCR_Z;
    run(4);
    // The source was read and stepped before the odd destination address failed, so only A0 has
    // moved.
    EXPECT_EQ(A(0), 0x3002u);
    EXPECT_EQ(A(1), 0x3101u);
    // An address error pushes 14 bytes: a status word, the 4-byte access address and the opcode
    // come before SR, which puts SR at offset 8.
    EXPECT_EQ(peek_word(STACK - 14 + 8), 0x2700 | CCR_Z);  // the stacked SR
    EXPECT_EQ(g_cpu.pc, HANDLER);
}

// ---- CMPA ---------------------------------------------------------------------------

TEST_F(CpuLineB, CmpaComparesAllOfAn) {
    struct Case {
        const char* what;
        std::vector<uint16_t> words;
        uint32_t a0, ccrOut;
    };
    // A word source is sign-extended and then compared with all 32 bits. $8000 becomes $FFFF8000,
    // so $00008000 - $FFFF8000 = $00010000 with a borrow: C alone is set, and Z would be wrong.
    const Case cases[] = {
        {"CMPA.W D1,A0: the low word of D1 sign-extended", {0xB0C1}, 0xFFFFFFFF, CCR_Z},
        {"CMPA.W #$8000 against $8000", {0xB0FC, 0x8000}, 0x00008000, CCR_C},
        {"CMPA.W #$8000 against $FFFF8000", {0xB0FC, 0x8000}, 0xFFFF8000, CCR_Z},
        {"CMPA.L #1 against $80000000", {0xB1FC, 0x0000, 0x0001}, 0x80000000, CCR_V},
        {"CMPA.W #$FFFF against $7FFFFFFF", {0xB0FC, 0xFFFF}, 0x7FFFFFFF, CCR_N | CCR_V | CCR_C},
    };
    for (const Case& c : cases) {
        SetUp();
        D(1) = 0x1234FFFF;
        A(0) = c.a0;
        g_cpu.sr = 0x2700 | CCR_X;
        code(c.words);
        run(4);
        EXPECT_EQ(ccr(), CCR_X | c.ccrOut) << c.what;
        EXPECT_EQ(A(0), c.a0) << c.what;
    }
}

TEST_F(CpuLineB, CmpaSameRegisterUsesTheSteppedValue) {
    code({0xB6CB});  // CMPA.W A3,A3: the source is sign-extended
    // The source becomes $FFFF8000, so A3 differs from its own low word: $00018000 - $FFFF8000 =
    // $00020000 with a borrow.
    A(3) = 0x00018000;
    run(4);
    EXPECT_EQ(ccr() & (CCR_Z | CCR_C), CCR_C);

    SetUp();
    code({0xB6DB});  // CMPA.W (A3)+,A3
    A(3) = 0x3000;
    // The stored word equals A3 after its step. Comparing with the old value 0x3000 would leave Z
    // clear.
    poke_word(0x3000, 0x3002);
    run(4);
    EXPECT_EQ(A(3), 0x3002u);
    EXPECT_EQ(ccr() & CCR_Z, CCR_Z);

    SetUp();
    code({0xB7E3});  // CMPA.L -(A3),A3
    A(3) = 0x3004;
    // The long read at the decremented address holds that address, so Z shows that the destination
    // was read after the decrement.
    poke_long(0x3000, 0x3000);
    run(4);
    EXPECT_EQ(A(3), 0x3000u);
    EXPECT_EQ(ccr() & CCR_Z, CCR_Z);
}

TEST_F(CpuLineB, CmpaFaultStillChargesAndSetsTheCredit) {
    code({0xB1D1});  // CMPA.L (A1),A0
    A(1) = 0x3001;
    g_cpu.sr = 0x2700 | CCR_N;
    const int32_t used = run(4);
    EXPECT_EQ(used, 56 + 16);  // the exception, then 14 rounded
    // The stored count is the raw 14, not the 16 that was charged. It leaves 2 cycles of rounding,
    // which is why the credit is set even though the operand was never read.
    EXPECT_EQ(g_instructionEnd.lastCycles, 14);
    EXPECT_EQ(g_pairingCredit, 4);
    EXPECT_EQ(ccr(), CCR_N);
    EXPECT_EQ(g_cpu.pc, HANDLER);
}

// ---- EOR ----------------------------------------------------------------------------

TEST_F(CpuLineB, EorResultsAndFlags) {
    struct Case {
        const char* what;
        uint16_t op;
        uint32_t d0, d1, d3;
        int reg;
        uint32_t out, ccrOut;
    };
    const Case cases[] = {
        {"EOR.B D3,D3", 0xB703, 0, 0, 0x123456AB, 3, 0x12345600, CCR_X | CCR_Z},
        {"EOR.W D0,D1", 0xB141, 0x00008000, 0xFFFF0000, 0, 1, 0xFFFF8000, CCR_X | CCR_N},
        {"EOR.L D0,D1 equal", 0xB181, 0x12345678, 0x12345678, 0, 1, 0, CCR_X | CCR_Z},
    };
    for (const Case& c : cases) {
        SetUp();
        D(0) = c.d0;
        D(1) = c.d1;
        D(3) = c.d3;
        // V and C start set to prove that EOR clears them, and X starts set to prove that it
        // stays.
        g_cpu.sr = 0x2700 | CCR_X | CCR_V | CCR_C;
        code({c.op});
        run(4);
        EXPECT_EQ(D(c.reg), c.out) << c.what;
        EXPECT_EQ(ccr(), c.ccrOut) << c.what;
    }
}

TEST_F(CpuLineB, EorRegisterFormTakesTheNextOpcodeFromTheLatch) {
    code({0xB141, 0x4E71, 0x4E71});  // EOR.W D0,D1; NOP
    D(2) = 0x55;
    run(4);
    // The latch now holds the word after EOR. The poke below changes memory only, so the second
    // slice must still run the latched NOP and leave D2 alone.
    ASSERT_EQ(g_prefetchPending, 1);
    poke_word(CODE + 2, 0x7401);  // MOVEQ #1,D2, written between the slices
    run(4);
    EXPECT_EQ(D(2), 0x55u);  // the NOP copied before ran
    EXPECT_EQ(g_cpu.pc, CODE + 4);
}

TEST_F(CpuLineB, EorWriteThatNoRegionTakes) {
    code({0xB139, 0x00FC, 0x0000, 0x4E71});  // EOR.B D0,$FC0000.L: the ROM takes no write
    poke_rom_word(ROM, 0xFFFF);
    D(0) = 0x0F;
    run(4);
    // The flags come from the computed result $F0 and are already set when the write fails.
    EXPECT_EQ(ccr() & (CCR_N | CCR_Z | CCR_V | CCR_C), CCR_N);  // $FF ^ $0F
    EXPECT_EQ(g_cpu.pc, HANDLER);
    EXPECT_EQ(g_prefetchPending, 0);
    // Exactly one 14-byte frame was pushed, and the pending latch was dropped so that the handler
    // does not start with a stale opcode.
    EXPECT_EQ(A(7), STACK - 14);
}

}  // namespace
