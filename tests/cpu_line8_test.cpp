// Line 8: OR (charged per access, the latch of the memory forms), DIVU, DIVS
// and SBCD.
#include <vector>

#include "tests/cpu_fixture.h"

namespace {

constexpr uint32_t ROM = 0xFC0000;  // no write region: writes end in a bus error

// With every data word 3, the memory forms of the divisions find a divisor that is not zero, and
// OR has bits to read. Tests that need other operands poke them after SetUp.
class CpuLine8 : public CpuFixture {
public:
    void SetUp() override {
        CpuFixture::SetUp();
        fill_data_area(0x0003);
    }
};

// stored is compared with g_instructionEnd.lastCycles, consumed with the return value of run(4),
// and creditAfter with the pairing credit, which expect_cycles seeds with 4.
struct CycleCase {
    const char* name;
    std::vector<uint16_t> words;
    int stored;
    int consumed;
    int creditAfter;
};

// Runs each row from a fresh SetUp, which has to come before the registers are loaded. d0 is a
// parameter because the division tables need different dividends. D1 = 2 serves as source, as
// divisor and as index register: extension word 0x1002 on A0 reaches A0 + 2 + 2.
void expect_cycles(CpuLine8& f, const std::vector<CycleCase>& cases, uint32_t d0) {
    for (const CycleCase& c : cases) {
        f.SetUp();
        CpuFixture::D(0) = d0;
        CpuFixture::D(1) = 2;
        f.code(c.words);
        g_pairingCredit = 4;
        EXPECT_EQ(f.run(4), c.consumed) << c.name;
        EXPECT_EQ(g_instructionEnd.lastCycles, c.stored) << c.name;
        EXPECT_EQ(g_pairingCredit, c.creditAfter) << c.name;
    }
}

// The credit stays 4 even where the stored count is a multiple of four. The rounding is also not
// done once on the total: OR.L -(A0),D0 stores 16 yet consumes 20, since the parts of the
// instruction are charged separately.
TEST_F(CpuLine8, OrCyclesNeverTouchTheCredit) {
    expect_cycles(*this, {
        {"OR.B D1,D0", {0x8001}, 4, 4, 4},
        {"OR.L D1,D0", {0x8081}, 8, 8, 4},
        {"OR.W (A0),D0", {0x8050}, 8, 8, 4},
        {"OR.L (A0),D0", {0x8090}, 14, 16, 4},
        {"OR.W -(A0),D0", {0x8060}, 10, 12, 4},
        {"OR.L -(A0),D0", {0x80A0}, 16, 20, 4},
        {"OR.W d16(A0),D0", {0x8068, 0x0010}, 12, 12, 4},
        {"OR.L d8(A0,D1),D0", {0x80B0, 0x1002}, 20, 24, 4},
        {"OR.W abs.L,D0", {0x8079, 0x0000, 0x2000}, 16, 16, 4},
        {"OR.L d8(PC,D1),D0", {0x80BB, 0x1002}, 20, 24, 4},
        {"OR.B #imm,D0", {0x803C, 0x00FF}, 8, 8, 4},
        {"OR.L #imm,D0", {0x80BC, 0x0000, 0x0001}, 16, 16, 4},
        {"OR.W D0,(A0)", {0x8150}, 12, 12, 4},
        {"OR.B D0,(A0)+", {0x8118}, 12, 12, 4},
        {"OR.W D0,-(A0)", {0x8160}, 14, 16, 4},
        {"OR.L D0,-(A0)", {0x81A0}, 22, 24, 4},
        {"OR.B D0,d8(A0,D1)", {0x8130, 0x1002}, 18, 20, 4},
        {"OR.L D0,d16(A0)", {0x81A8, 0x0010}, 24, 24, 4},
        {"OR.L D0,abs.L", {0x81B9, 0x0000, 0x2000}, 28, 28, 4},
    }, 0);
}

TEST_F(CpuLine8, OrFlagsAndSizes) {
    D(0) = 0x12345600;
    code({0x803C, 0xFF80});  // OR.B #$80,D0: the immediate's high byte is ignored
    run(4);
    EXPECT_EQ(D(0), 0x12345680u);
    EXPECT_EQ(ccr(), 0x08u);
    SetUp();
    D(0) = 0;
    g_cpu.sr = 0x2713;
    code({0x8041});  // OR.W D1,D0 with both 0: Z, X kept
    // The upper word is filled to show that a word OR neither reads it nor lets it affect Z. V and
    // C are cleared, so 0x13 becomes 0x14.
    D(1) = 0xFFFF0000;
    run(4);
    EXPECT_EQ(ccr(), 0x14u);
    SetUp();
    code({0x801F});  // OR.B (A7)+,D0
    run(4);
    EXPECT_EQ(A(7), STACK + 2);
}

// OR to memory takes the following opcode before it writes its result, so the written word, 0x4E71
// | 0x0100 = 0x4F71, does not run on the first pass.
TEST_F(CpuLine8, OrToMemoryRunsTheLatchedNextOpcode) {
    A(0) = CODE + 2;
    D(1) = 0x0100;
    code({0x8350, 0x4E71, 0x4E71});  // OR.W D1,(A0) over the NOP that follows
    cpu_execute(16);                  // the OR and one more instruction
    EXPECT_EQ(peek_word(CODE + 2), 0x4F71);
    EXPECT_EQ(g_cpu.pc, CODE + 4);  // the old NOP ran, not the illegal 0x4F71
    EXPECT_EQ(g_instructionEnd.lastCycles, 4);
    // The latch has been used up by now, so this fetch comes from memory.
    g_cpu.pc = CODE + 2;
    run(4);
    EXPECT_EQ(g_cpu.pc, HANDLER);  // coming back, the written word runs
}

// The OR uses up the 12 cycles exactly, so the latched opcode has to be kept between two calls of
// cpu_execute. Had the second call read memory, it would have ended in the illegal-instruction
// handler.
TEST_F(CpuLine8, OrToMemoryLatchSurvivesTheEndOfTheSlice) {
    A(0) = CODE + 2;
    D(1) = 0x0100;
    code({0x8350, 0x4E71, 0x4E71});
    cpu_execute(12);  // ends with the OR
    EXPECT_EQ(g_cpu.pc, CODE + 2);
    cpu_execute(4);
    EXPECT_EQ(g_cpu.pc, CODE + 4);
    EXPECT_EQ(g_instructionEnd.lastCycles, 4);
}

TEST_F(CpuLine8, OrToMemoryWithAFaultingWriteRunsTheBusErrorHandler) {
    A(0) = ROM;
    code({0x8150, 0x4E71});  // OR.W D0,(A0)
    // The 12 cycles of a completed OR.W D0,(A0) plus 56 for the bus error exception.
    EXPECT_EQ(run(4), 8 + 4 + 56);
    EXPECT_EQ(g_cpu.pc, HANDLER);
    EXPECT_EQ(A(7), STACK - 14);
}

TEST_F(CpuLine8, OrFromAnOddAddressLeavesRegisterAndFlags) {
    A(0) = 0x2001;
    D(0) = 0x1234;
    // V and C are seeded because a completed OR clears them; finding both still set proves that
    // the flags were not touched.
    g_cpu.sr = 0x2703;
    code({0x8050});  // OR.W (A0),D0
    EXPECT_EQ(run(4), 56 + 8);
    EXPECT_EQ(g_instructionEnd.lastCycles, 8);
    EXPECT_EQ(D(0), 0x1234u);
    EXPECT_EQ(ccr(), 0x03u);
    EXPECT_EQ(A(0), 0x2001u);
}

// Here the total is rounded once and the credit follows the stored count: 133 becomes 136 and
// leaves the credit, while 156 stays 156 and clears it. The last PC-relative row carries its own
// divisor: CODE + 2 plus D1 = 2 is the third word, 0x0003. In the zero table D2 and the word below
// the stack are 0 after SetUp.
TEST_F(CpuLine8, DivisionCycles) {
    // Divisor 3 in memory and D1 = 2: completed divisions.
    expect_cycles(*this, {
        {"DIVU D1,D0", {0x80C1}, 133, 136, 4},
        {"DIVU (A0),D0", {0x80D0}, 137, 140, 4},
        {"DIVU -(A0),D0", {0x80E0}, 139, 140, 4},
        {"DIVU d8(A0,D1),D0", {0x80F0, 0x1002}, 143, 144, 4},
        {"DIVU abs.L,D0", {0x80F9, 0x0000, 0x2000}, 145, 148, 4},
        {"DIVU #imm,D0", {0x80FC, 0x0007}, 137, 140, 4},
        {"DIVS D1,D0", {0x81C1}, 150, 152, 4},
        {"DIVS -(A0),D0", {0x81E0}, 156, 156, 0},
        {"DIVS d16(A0),D0", {0x81E8, 0x0010}, 158, 160, 4},
        {"DIVS d8(A0,D1),D0", {0x81F0, 0x1002}, 160, 160, 0},
        {"DIVS d8(PC,D1),D0", {0x81FB, 0x1000, 0x0003}, 160, 160, 0},
    }, 100);
    // Overflow costs what a completed division costs.
    expect_cycles(*this, {
        {"DIVU D1,D0 overflow", {0x80C1}, 133, 136, 4},
        {"DIVS D1,D0 overflow", {0x81C1}, 150, 152, 4},
    }, 0x7FFFFFFF);
    // Division by zero.
    expect_cycles(*this, {
        {"DIVU #0,D0", {0x80FC, 0x0000}, 42, 44, 4},
        {"DIVU D2,D0", {0x80C2}, 38, 40, 4},
        {"DIVU -(A7),D0 zero", {0x80E7}, 44, 44, 0},
        {"DIVS abs.L zero", {0x81F9, 0x0000, 0x0100}, 50, 52, 4},
    }, 100);
}

TEST_F(CpuLine8, DivisionResults) {
    // The quotient goes to the low word and the remainder to the high word: 100 / 7 = 14 remainder
    // 2 gives 0x0002000E.
    struct Case {
        const char* name;
        bool sign;
        uint32_t dividend;
        uint16_t divisor;
        uint32_t result, ccr;  // result == dividend on overflow
    };
    // The remainder takes the sign of the dividend, and N and Z describe the quotient alone: -1 /
    // 2 leaves 0xFFFF0000 with Z set. On overflow D0 is kept and only V is set beside X. The rows
    // sit on the limits: 131070 / 2 = 65535 fits, 131072 / 2 = 65536 does not. For 0x80000000 / -1
    // the quotient exceeds even int32_t, so a plain C++ division of that type would be undefined.
    const Case cases[] = {
        {"DIVU 100/7", false, 100, 7, 0x0002000E, 0x10},
        {"DIVU 131070/2", false, 131070, 2, 0x0000FFFF, 0x18},
        {"DIVU 131072/2", false, 131072, 2, 131072, 0x12},
        {"DIVU max/65535", false, 0xFFFFFFFF, 0xFFFF, 0xFFFFFFFF, 0x12},
        {"DIVU 0/5", false, 0, 5, 0, 0x14},
        {"DIVS 7/-2", true, 7, 0xFFFE, 0x0001FFFD, 0x18},
        {"DIVS -7/2", true, uint32_t(-7), 2, 0xFFFFFFFD, 0x18},
        {"DIVS -7/-2", true, uint32_t(-7), 0xFFFE, 0xFFFF0003, 0x10},
        {"DIVS 7/2", true, 7, 2, 0x00010003, 0x10},
        {"DIVS -1/2", true, uint32_t(-1), 2, 0xFFFF0000, 0x14},
        {"DIVS -32768/1", true, uint32_t(-32768), 1, 0x00008000, 0x18},
        {"DIVS 32768/-1", true, 32768, 0xFFFF, 0x00008000, 0x18},
        {"DIVS 32768/1", true, 32768, 1, 32768, 0x12},
        {"DIVS -32768/-1", true, uint32_t(-32768), 0xFFFF, uint32_t(-32768), 0x12},
        {"DIVS min/-1", true, 0x80000000, 0xFFFF, 0x80000000, 0x12},
        {"DIVS min/1", true, 0x80000000, 1, 0x80000000, 0x12},
    };
    for (const Case& c : cases) {
        SetUp();
        D(0) = c.dividend;
        D(1) = 0x12340000 | c.divisor;  // the high word plays no part
        g_cpu.sr = 0x271F;               // X stays; N Z V C are all set by the division
        code({uint16_t(c.sign ? 0x81C1 : 0x80C1)});
        run(4);
        EXPECT_EQ(D(0), c.result) << c.name;
        EXPECT_EQ(ccr(), c.ccr) << c.name;
        // Overflow is reported through V only and takes no exception.
        EXPECT_NE(g_cpu.pc, HANDLER) << c.name;
    }
}

TEST_F(CpuLine8, DivideByZeroKeepsEveryFlag) {
    D(0) = 100;
    D(1) = 0xFFFF0000;  // low word 0: divide by zero whatever the high word
    g_cpu.sr = 0x2711;  // X and C set
    // Vector 5 gets an address of its own, so a zero divide cannot be mistaken for an exception
    // that ends at HANDLER.
    poke_long(5 * 4, 0x1400);
    code({0x80C1});
    run(4);
    EXPECT_EQ(g_cpu.pc, 0x1400u);
    EXPECT_EQ(D(0), 100u);
    EXPECT_EQ(ccr(), 0x11u);
    EXPECT_EQ(peek_word(STACK - 6), 0x2711);  // the stacked SR
    // The saved PC is that of the next instruction, so returning does not repeat the division.
    EXPECT_EQ(peek_long(STACK - 4), CODE + 2);
    SetUp();
    code({0x80FC, 0x0000});  // DIVU #0: the stacked PC is past the immediate
    run(4);
    EXPECT_EQ(peek_long(STACK - 4), CODE + 4);
}

TEST_F(CpuLine8, DivideByZeroUnderTraceTakesNoTrace) {
    g_cpu.sr = 0xA700;
    D(0) = 100;
    poke_long(5 * 4, 0x1400);
    code({0x80C1});
    // The zero divide takes 40 cycles, so the slice leaves time for a pending trace to push a
    // second 6-byte frame if there were one.
    cpu_execute(100);
    EXPECT_EQ(A(7), STACK - 6);  // one frame only
}

TEST_F(CpuLine8, DivisorFromPredecrementedA7) {
    D(0) = 100;
    // The decrement comes first, so the divisor is the word at STACK - 2. 100 / 10 leaves no
    // remainder, so all of D0 is 10.
    poke_word(STACK - 2, 10);
    code({0x80E7});  // DIVU -(A7),D0
    run(4);
    EXPECT_EQ(A(7), STACK - 2);
    EXPECT_EQ(D(0), 10u);
}

// ---- SBCD ------------------------------------------------------------------------------------

TEST_F(CpuLine8, SbcdSubtractsEveryDecimalPair) {
    // Packs 0 to 99 into two digits: 45 becomes 4 << 4 | 5 = 0x45.
    auto bcd = [](int v) { return uint32_t(v / 10 << 4 | v % 10); };
    code({0x8101});  // SBCD D1,D0
    for (int dst = 0; dst < 100; ++dst) {
        for (int src = 0; src < 100; ++src) {
            for (int x = 0; x < 2; ++x) {
                // SetUp is not called in these 20,000 passes, so PC, both registers and SR are
                // reloaded by hand.
                g_cpu.pc = CODE;
                D(0) = 0xABCDEF00 | bcd(dst);
                D(1) = bcd(src);
                // Z starts set because SBCD can only clear it: a zero result leaves it as it was.
                // The expected Z below relies on this.
                g_cpu.sr = 0x2704 | uint32_t(x) << 4;
                run(4);
                const int diff = dst - src - x;
                // Adding 100 wraps a borrow: 0 - 1 - 0 = -1 becomes 99, with C and X set.
                const uint32_t expect = bcd((diff + 100) % 100);
                ASSERT_EQ(D(0), 0xABCDEF00 | expect) << dst << " - " << src << " - " << x;
                const uint32_t c = diff < 0;
                const uint32_t ccr = c << 4 | (expect >> 7) << 3 | (expect == 0 ? 4 : 0) | c;
                ASSERT_EQ(this->ccr(), ccr) << dst << " - " << src << " - " << x;
            }
        }
    }
}

TEST_F(CpuLine8, SbcdNonDecimalDigits) {
    struct Case {
        uint32_t dst, src, result, c;
    };
    // Each digit that exceeds 9 or borrows loses 6. 0x9A loses 0x66 and gives 0x34 with C. 0x10 -
    // 0x0B = 0x05 borrowed in the low digit, so it loses 6, and that step itself wraps to 0xFF and
    // sets C.
    const Case cases[] = {{0x0A, 0x00, 0x04, 0}, {0x9A, 0x00, 0x34, 1}, {0x00, 0x0A, 0x90, 1}, {0x10, 0x0B, 0xFF, 1}};
    for (const Case& c : cases) {
        SetUp();
        D(0) = c.dst;
        D(1) = c.src;
        code({0x8101});
        run(4);
        EXPECT_EQ(D(0), c.result) << std::hex << c.dst << " " << c.src;
        EXPECT_EQ(ccr() & 1, c.c) << std::hex << c.dst << " " << c.src;
        EXPECT_EQ(ccr() & 2, 0u);
    }
}

TEST_F(CpuLine8, SbcdMemoryForms) {
    A(2) = 0x3000;
    poke_byte(0x2FFF, 0x17);  // source at A2 - 1
    poke_byte(0x2FFE, 0x45);  // destination at A2 - 2
    g_pairingCredit = 4;
    // Both operands use A2, so it is decremented twice, for the source first: 45 - 17 = 28 is
    // written at A2 - 2.
    code({0x850A});  // SBCD -(A2),-(A2)
    EXPECT_EQ(run(4), 20);
    EXPECT_EQ(g_instructionEnd.lastCycles, 18);
    EXPECT_EQ(g_pairingCredit, 4);
    EXPECT_EQ(peek_byte(0x2FFE), 0x28);
    EXPECT_EQ(peek_byte(0x2FFF), 0x17);
    EXPECT_EQ(A(2), 0x2FFEu);
    SetUp();
    poke_byte(STACK - 2, 0x01);
    poke_byte(STACK - 4, 0x00);
    code({0x8F0F});  // SBCD -(A7),-(A7): steps of 2
    run(4);
    EXPECT_EQ(A(7), STACK - 4);
    EXPECT_EQ(peek_byte(STACK - 4), 0x99);
    // 00 - 01 borrows and gives 99: X, N and C are set.
    EXPECT_EQ(ccr(), 0x19u);
    SetUp();
    D(3) = 0x42;
    g_cpu.sr = 0x2710;
    // Only X makes the result differ from 0: 42 - 42 - 1 wraps to 99.
    code({0x8703});  // SBCD D3,D3 with X = 1
    EXPECT_EQ(run(4), 8);
    EXPECT_EQ(D(3), 0x99u);
}

TEST_F(CpuLine8, UnservedFormsAreIllegal) {
    // The word and long counterparts of the SBCD encodings, 0x8140, 0x8148 and 0x8180, are among
    // these, as are address registers used as a source of OR or DIVU.
    for (uint16_t op : {0x8008, 0x803D, 0x8140, 0x8148, 0x8180, 0x813A, 0x80C8, 0x81FD}) {
        SetUp();
        code({op});
        run(4);
        EXPECT_EQ(g_cpu.pc, HANDLER) << std::hex << op;
        EXPECT_EQ(peek_long(STACK - 4), CODE) << std::hex << op;
    }
}

}  // namespace
