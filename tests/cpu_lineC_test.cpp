// Line 0xC (AND, MULU, MULS, ABCD, EXG): cycle tables and behaviour.
#include "tests/cpu_lines9tof_probe.h"

namespace {

// Checks AND, the multiplies, ABCD and EXG on the emulated CPU, first for their cycle charges and
// then for results, flags and faults. The multiply timing depends on the bits of the source, so
// check_mul_rows() runs each addressing form with the cheapest and the dearest source value. The
// other tests load opcodes with code(), step one instruction per run(4) and inspect the global CPU
// state. Loops call SetUp() before preparing each case, so nothing carries over from the case
// before.
class CpuLineC : public CpuProbeFixture {};

// ---- cycle tables -----------------------------------------------------------------

TEST_F(CpuLineC, AndFormsChargeAroundTheirAccesses) {
    // AND keeps the SUB/ADD timing table without the address-register source.
    std::vector<AluRow> rows;
    // AND cannot take an address register as its source, so those rows are dropped and the rest of
    // the shared table is reused. A change to that table therefore changes what this test expects
    // as well.
    for (const AluRow& row : ADD_SUB_FORM_ROWS)
        if (row.form != EA_AN) rows.push_back(row);
    check_alu_rows(*this, "AND", 0xC000, rows);
}

// Charged for the smallest and the largest number of steps, by form.
struct MulRow {
    // The raw charge is 38 + 2n plus the cost of the addressing form, rounded up to a multiple of
    // 4. For a data register n = 0 gives 38, charged as 40, and n = 16 gives 70, charged as 72.
    int form, fewest, most;
};
const MulRow MUL_ROWS[] = {
    {EA_DN, 40, 72},   {EA_AI, 44, 76},   {EA_PI, 44, 76},   {EA_PD, 44, 76},  {EA_D16, 48, 80},  {EA_IDX, 48, 80},
    {EA_ABSW, 48, 80}, {EA_ABSL, 52, 84}, {EA_PCD, 48, 80},  {EA_PCI, 48, 80}, {EA_IMM, 44, 76},
};

// Runs each form twice, with n = 0 and with n = 16, and compares the total charge with the row.
// One helper serves both multiplies because they differ only in the opcode and in how n is
// counted.
void check_mul_rows(CpuProbeFixture& f, bool isSigned) {
    // MULU: n counts the one bits (0 and 16 for $0000 and $FFFF); MULS counts the
    // bit changes with a 0 below bit 0 (0 and 16 for $0000 and $5555).
    const uint16_t sources[2] = {0x0000, uint16_t(isSigned ? 0x5555 : 0xFFFF)};
    for (const MulRow& row : MUL_ROWS) {
        for (int i = 0; i < 2; ++i) {
            f.SetUp();
            const uint16_t s = sources[i];
            // Fills the operand memory with the source value, so whichever address a form works
            // out, it reads the same bits.
            CpuProbeFixture::fill_words(s);
            // The upper word holds set bits that must not count towards n, since only the low word
            // is the source.
            CpuFixture::D(2) = 0xABCD0000 | s;
            f.place(uint16_t((isSigned ? 0xC3C0 : 0xC2C0) | CpuProbeFixture::ea_bits(row.form)),
                    CpuProbeFixture::ea_words(row.form, 2, s));
            const RowResult r = run_row(f);
            const std::string what = std::string(isSigned ? "MULS " : "MULU ") + FORM_NAME[row.form];
            EXPECT_EQ(r.consumed, i ? row.most : row.fewest) << what << " source " << s;
            // The multiplies are expected to leave a stored count of 0 although they charge
            // cycles, unlike ABCD and EXG below.
            EXPECT_EQ(r.stored, 0) << what;
            EXPECT_EQ(r.credit, 0) << what;
            // Forms without a logged operand access leave the log empty. Where there is one it
            // comes at cycle 0, because the charge cannot be known until the source has been read.
            if (!CpuProbeFixture::s_log.empty()) {
                EXPECT_EQ(CpuProbeFixture::s_log[0].cycle, 0) << what;
            }
        }
    }
}

TEST_F(CpuLineC, MuluChargesByTheOneBitsOfTheSource) { check_mul_rows(*this, false); }
TEST_F(CpuLineC, MulsChargesByTheBitChangesOfTheSource) { check_mul_rows(*this, true); }

TEST_F(CpuLineC, MulChargeForSomeSources) {
    struct Case {
        bool isSigned;
        uint16_t s;
        int charged;
    };
    // MULU $0003 has two one bits: 38 + 4 = 42, charged as 44. MULS $AAAA has a 0 in bit 0 and so
    // no change there, which leaves 15 changes: 38 + 30 = 68. MULS $5555 changes at bit 0 too, so
    // 16 changes give 70, charged as 72. MULS $FFFF has one change only and costs 40.
    const Case cases[] = {
        {false, 0x0001, 40}, {false, 0x0003, 44}, {false, 0x8000, 40}, {true, 0x0001, 44}, {true, 0x7FFF, 44},
        {true, 0x8000, 40},  {true, 0xAAAA, 68},  {true, 0x5555, 72},  {true, 0xFFFF, 40},
    };
    for (const Case& c : cases) {
        SetUp();
        D(1) = c.s;
        code({uint16_t(c.isSigned ? 0xC1C1 : 0xC0C1)});  // MULx.W D1,D0
        EXPECT_EQ(run(4), c.charged) << (c.isSigned ? "MULS " : "MULU ") << std::hex << c.s;
    }
}

TEST_F(CpuLineC, AbcdAndExgCycles) {
    struct Case {
        const char* what;
        uint16_t op;
        int stored, cost;
        int32_t creditBefore, creditAfter;
    };
    // ABCD starts with a credit of 4 and must leave it alone, while EXG starts with 0 and must set
    // it to 4. The starting values differ so that each row can tell the two apart. Both round
    // their stored count up, 6 to 8 and 18 to 20.
    const Case cases[] = {
        {"ABCD D2,D1", 0xC302, 6, 8, 4, 4},
        {"ABCD -(A2),-(A1)", 0xC30A, 18, 20, 4, 4},
        {"EXG D1,D2", 0xC342, 6, 8, 0, 4},
        {"EXG A1,A2", 0xC34A, 6, 8, 0, 4},
        {"EXG D1,A2", 0xC38A, 6, 8, 0, 4},
    };
    for (const Case& c : cases) {
        SetUp();
        A(1) = OPERAND + 0x20;
        place(c.op, {});
        const RowResult r = run_row(*this, c.creditBefore);
        EXPECT_EQ(r.stored, c.stored) << c.what;
        EXPECT_EQ(r.consumed, c.cost) << c.what;
        EXPECT_EQ(r.credit, c.creditAfter) << c.what;
        for (const ProbeAccess& a : s_log) EXPECT_EQ(a.cycle, 0) << c.what;
    }
}

// ---- AND ----------------------------------------------------------------------------

TEST_F(CpuLineC, AndResultsAndFlags) {
    struct Case {
        const char* what;
        std::vector<uint16_t> words;
        uint32_t d0, d1, d0Out, ccrOut;
    };
    const Case cases[] = {
        {"AND.B D1,D0", {0xC001}, 0x12345678, 0xFFFFFF0F, 0x12345608, CCR_X},
        {"AND.W D1,D0 keeps the upper word", {0xC041}, 0xAAAA8001, 0x0000F000, 0xAAAA8000, CCR_X | CCR_N},
        {"AND.L D1,D0 with no common bit", {0xC081}, 0x0F0F0F0F, 0xF0F0F0F0, 0, CCR_X | CCR_Z},
        {"AND.B #imm uses the low byte", {0xC03C, 0x12F0}, 0x000000FF, 0, 0x000000F0, CCR_X | CCR_N},
        {"AND.L #imm", {0xC0BC, 0x00FF, 0xFF00}, 0xFFFFFFFF, 0, 0x00FFFF00, CCR_X},
    };
    for (const Case& c : cases) {
        SetUp();
        D(0) = c.d0;
        D(1) = c.d1;
        // V and C start set because AND must clear them; X must come through unchanged.
        g_cpu.sr = 0x2700 | CCR_X | CCR_V | CCR_C;
        code(c.words);
        run(4);
        EXPECT_EQ(D(0), c.d0Out) << c.what;
        EXPECT_EQ(ccr(), c.ccrOut) << c.what;
    }
}

TEST_F(CpuLineC, AndFromNoRegionReadsAllOnes) {
    code({0xC079, 0x0030, 0x0000});  // AND.W $300000.L,D0: RAM above its size, no region there
    // A read that no region answers gives $FFFF, and $8001 & $FFFF leaves the register as it was,
    // with N set from bit 15.
    D(0) = 0x00008001;
    run(4);
    EXPECT_EQ(D(0), 0x00008001u);
    EXPECT_EQ(ccr() & (CCR_N | CCR_Z), CCR_N);
}

TEST_F(CpuLineC, AndToMemoryFaults) {
    code({0xC398});  // AND.L D1,(A0)+ with A0 odd
    // The odd address fails before the postincrement and before any write, so both A0 and the
    // memory keep their values.
    A(0) = 0x3001;
    poke_long(0x3000, 0x11223344);
    run(4);
    EXPECT_EQ(A(0), 0x3001u);
    EXPECT_EQ(peek_long(0x3000), 0x11223344u);
    EXPECT_EQ(g_cpu.pc, HANDLER);

    SetUp();
    code({0xC139, 0x00FC, 0x0000});  // AND.B D0,$FC0000.L: read $FF, the ROM takes no write
    poke_rom_word(ROM, 0xFFFF);
    D(0) = 0x81;
    run(4);
    // $FF & $81 = $81 sets N before the refused write raises the exception.
    EXPECT_EQ(ccr() & (CCR_N | CCR_Z | CCR_V | CCR_C), CCR_N);
    EXPECT_EQ(g_cpu.pc, HANDLER);
    EXPECT_EQ(g_prefetchPending, 0);
}

// ---- MULU and MULS ---------------------------------------------------------------------

TEST_F(CpuLineC, MultiplyProducts) {
    struct Case {
        const char* what;
        bool isSigned;
        uint32_t d0, d1, out, ccrOut;
    };
    // N and Z describe the 32-bit product, also for MULU: $FFFF * $FFFF = $FFFE0001 has bit 31
    // set, so N is set although the operands are unsigned. The garbage in the upper words must not
    // enter the product.
    const Case cases[] = {
        {"MULU $FFFF*$FFFF", false, 0x1234FFFF, 0x5678FFFF, 0xFFFE0001, CCR_N},
        {"MULU 0", false, 0x12340005, 0x56780000, 0, CCR_Z},
        {"MULU ignores the upper words", false, 0xFFFF0002, 0xFFFF0003, 6, 0},
        {"MULS -1*-1", true, 0x0000FFFF, 0x0000FFFF, 1, 0},
        {"MULS $8000*$8000", true, 0x8000, 0x8000, 0x40000000, 0},
        {"MULS $8000*$7FFF", true, 0x7FFF, 0x8000, 0xC0008000, CCR_N},
        {"MULS 2*-3", true, 0x12340002, 0x5678FFFD, 0xFFFFFFFA, CCR_N},
    };
    for (const Case& c : cases) {
        SetUp();
        D(0) = c.d0;
        D(1) = c.d1;
        g_cpu.sr = 0x2700 | CCR_X | CCR_V | CCR_C;
        code({uint16_t(c.isSigned ? 0xC1C1 : 0xC0C1)});
        run(4);
        EXPECT_EQ(D(0), c.out) << c.what;
        EXPECT_EQ(ccr(), CCR_X | c.ccrOut) << c.what;
    }
}

TEST_F(CpuLineC, MuluChargeRoundsBeforeTheBudget) {
    s_readWait = 2;
    fill_words(0x0003);
    code({0xC0D2});  // MULU.W (A2),D0: 2 wait states, then 46 rounded to 48
    // The multiply is rounded to 48 on its own, the 2 wait states make 50, and the total is
    // rounded again to 52. Adding the wait states to 46 before rounding would give 48.
    EXPECT_EQ(run(4), 52);
    EXPECT_EQ(D(0), 0u);
}

TEST_F(CpuLineC, MuluFaultChargesTheZeroStepCount) {
    code({0xC0D0});  // MULU.W (A0),D0 with A0 odd
    A(0) = 0x3001;
    D(0) = 0x1234;
    // No source was read, so the charge assumes n = 0: 38 + 4 = 42, rounded to 44, on top of the
    // 56 for the exception.
    EXPECT_EQ(run(4), 56 + 44);
    EXPECT_EQ(D(0), 0x1234u);
    EXPECT_EQ(g_instructionEnd.lastCycles, 0);
}

// ---- ABCD ---------------------------------------------------------------------------

TEST_F(CpuLineC, AbcdDecimalRule) {
    struct Case {
        uint8_t a, b, x, r, c;
    };
    // Digits above 9 are covered too. A low digit sum above 9 adds 6, and a total above $99 adds
    // $60 and sets the carry. $AA + 0 becomes $B0, then $110, so the result is $10 with a carry.
    // $FF + $FF + 1 = $1FF becomes $205 and then $265, giving $65.
    const Case cases[] = {
        {0x45, 0x37, 0, 0x82, 0}, {0x99, 0x01, 0, 0x00, 1}, {0x99, 0x99, 1, 0x99, 1}, {0x50, 0x50, 0, 0x00, 1},
        {0x80, 0x80, 0, 0x60, 1}, {0x19, 0x90, 0, 0x09, 1}, {0x9A, 0x00, 0, 0x00, 1}, {0x0A, 0x00, 0, 0x10, 0},
        {0xAA, 0x00, 0, 0x10, 1}, {0x0F, 0x00, 0, 0x15, 0}, {0xFF, 0xFF, 1, 0x65, 1}, {0x94, 0x0F, 1, 0x0A, 1},
        {0x00, 0x00, 1, 0x01, 0}, {0x79, 0x01, 0, 0x80, 0},
    };
    for (const Case& c : cases) {
        // Z is only ever cleared, by a nonzero result. Each sum therefore runs with Z clear and
        // with Z set, and a zero result must leave it as it was.
        for (uint32_t zBefore : {0u, CCR_Z}) {
            SetUp();
            D(0) = 0xFFFFFF00 | c.a;
            D(1) = 0x12345600 | c.b;
            g_cpu.sr = 0x2700 | (c.x ? CCR_X : 0) | zBefore | CCR_V;
            code({0xC101});  // ABCD D1,D0
            run(4);
            const uint32_t z = c.r ? 0 : zBefore;
            // X and C are set together, and V is expected clear although it was set before the
            // instruction.
            const uint32_t want = (c.c ? CCR_X | CCR_C : 0) | (c.r & 0x80 ? CCR_N : 0) | z;
            EXPECT_EQ(D(0), 0xFFFFFF00u | c.r) << std::hex << int(c.a) << "+" << int(c.b) << "+" << int(c.x);
            EXPECT_EQ(ccr(), want) << std::hex << int(c.a) << "+" << int(c.b) << "+" << int(c.x);
            EXPECT_EQ(D(1), 0x12345600u | c.b);
        }
    }
}

TEST_F(CpuLineC, AbcdMemoryAddressing) {
    struct Case {
        const char* what;
        uint16_t op;
        int ry, rx;
        uint32_t ay, ax, src, dst, ayOut, axOut;
    };
    // The source register is decremented and read first. With A0 as both operands the source is at
    // 0x3001 and the destination at 0x3000. A7 moves by 2 to stay even, so from 0x3004 it uses
    // 0x3002 and then 0x3000. The sum is decimal: 12 + 29 = 41.
    const Case cases[] = {
        {"ABCD -(A0),-(A0)", 0xC108, 0, 0, 0x3002, 0x3002, 0x3001, 0x3000, 0x3000, 0x3000},
        {"ABCD -(A7),-(A7)", 0xCF0F, 7, 7, 0x3004, 0x3004, 0x3002, 0x3000, 0x3000, 0x3000},
        {"ABCD -(A1),-(A7)", 0xCF09, 1, 7, 0x3011, 0x3004, 0x3010, 0x3002, 0x3010, 0x3002},
        {"ABCD -(A7),-(A1)", 0xC30F, 7, 1, 0x3004, 0x3011, 0x3002, 0x3010, 0x3002, 0x3010},
    };
    for (const Case& c : cases) {
        SetUp();
        A(c.ry) = c.ay;
        A(c.rx) = c.ax;
        poke_byte(c.src, 0x12);
        poke_byte(c.dst, 0x29);
        code({c.op});
        run(4);
        EXPECT_EQ(peek_byte(c.dst), 0x41) << c.what;
        EXPECT_EQ(A(c.ry), c.ayOut) << c.what;
        EXPECT_EQ(A(c.rx), c.axOut) << c.what;
    }
}

TEST_F(CpuLineC, AbcdZStaysSetOnlyWhileEveryByteIsZero) {
    // Two byte additions, 0 + 0 and then 0 + 0 or 1 + 0: ABCD -(A0),-(A1) twice.
    for (uint32_t second : {0x00u, 0x01u}) {
        SetUp();
        code({0xC308, 0xC308});
        A(0) = 0x3002;
        A(1) = 0x3102;
        // Predecrement takes 0x3001 first, so this byte belongs to the second addition. The
        // remaining operand bytes are not written here; the test counts on them being zero after
        // SetUp().
        poke_byte(0x3000, uint8_t(second));
        g_cpu.sr = 0x2700 | CCR_Z;
        run(4);
        run(4);
        EXPECT_EQ((ccr() & CCR_Z) != 0, second == 0);
    }
}

TEST_F(CpuLineC, AbcdWriteFaultKeepsTheResultFlags) {
    code({0xC109});  // ABCD -(A1),-(A0)
    A(1) = 0x3001;
    A(0) = ROM + 1;  // the ROM takes no write
    poke_byte(0x3000, 0x01);
    poke_rom_word(ROM, 0xFFFF);
    g_cpu.sr = 0x2700 | CCR_Z;
    run(4);
    EXPECT_EQ(A(1), 0x3000u);
    // The destination step is undone when the write fails, while the source step in A1 stays.
    EXPECT_EQ(A(0), ROM + 1);
    EXPECT_EQ(ccr(), CCR_X | CCR_C);  // $FF + $01 = $66 with a carry; Z cleared
    EXPECT_EQ(g_cpu.pc, HANDLER);
    EXPECT_EQ(g_instructionEnd.lastCycles, 18);
}

// ---- EXG ----------------------------------------------------------------------------

TEST_F(CpuLineC, ExgExchangesWholeRegisters) {
    D(1) = 0x11111111;
    D(2) = 0x22222222;
    A(2) = 0xAAAA2222;
    g_cpu.sr = 0x2700 | 0x1F;
    // The second exchange starts from the D1 left by the first, so A2 must receive $22222222 and
    // not the original $11111111.
    code({0xC342, 0xC38A, 0xC749});  // EXG D1,D2; EXG D1,A2; EXG A3,A1
    A(1) = 0x1;
    A(3) = 0x3;
    run(4);
    EXPECT_EQ(D(1), 0x22222222u);
    EXPECT_EQ(D(2), 0x11111111u);
    run(4);
    EXPECT_EQ(D(1), 0xAAAA2222u);
    EXPECT_EQ(A(2), 0x22222222u);
    run(4);
    EXPECT_EQ(A(1), 0x3u);
    EXPECT_EQ(A(3), 0x1u);
    EXPECT_EQ(ccr(), 0x1Fu);
}

TEST_F(CpuLineC, ExgWithA7InUserModeUsesTheUserStackPointer) {
    code({0xC18F});  // EXG D0,A7
    g_cpu.sr = 0x0000;
    // SR is written directly, so the test switches the active memory map to the user one itself.
    g_cpu.activeMap = g_cpu.userMap;
    A(7) = 0x6000;
    // A(7) is the stack pointer of the current mode and otherSp holds the inactive one, which the
    // exchange must not touch.
    g_cpu.otherSp = 0x7000;
    D(0) = 0x1234;
    run(4);
    EXPECT_EQ(A(7), 0x1234u);
    EXPECT_EQ(D(0), 0x6000u);
    EXPECT_EQ(g_cpu.otherSp, 0x7000u);
}

TEST_F(CpuLineC, OpmodeSixWithADataRegisterIsIllegal) {
    // Opmode 6 is an exchange only when the mode field names an address register. The frame must
    // hold the address of this opcode itself, not of the next one.
    code({0xC180});
    run(4);
    EXPECT_EQ(g_cpu.pc, HANDLER);
    EXPECT_EQ(peek_long(STACK - 4), CODE);
    EXPECT_EQ(g_instructionEnd.lastCycles, 34);
}

}  // namespace
