// Line 5: ADDQ, SUBQ, Scc and DBcc.
#include <vector>

#include "tests/cpu_fixture.h"

namespace {


// GoogleTest calls SetUp once per TEST_F, so tests that try several cases call it again by hand.
// The data area is refilled each time and A0 points back at DATA, which lets the rows use (A0)
// without setting it.
class CpuLine5 : public CpuFixture {
public:
    void SetUp() override {
        CpuFixture::SetUp();
        fill_data_area(0x1111);
    }
};

// stored is the count left in g_instructionEnd.lastCycles, consumed is what run(4) returns, and
// creditAfter is what remains of a pairing credit of 4. A stored count that is no multiple of four
// is rounded up and leaves the credit, as ST D0 does: 6 stored, 8 consumed, credit 4.
struct CycleCase {
    const char* name;
    std::vector<uint16_t> words;
    uint32_t sr;
    int stored;
    int consumed;
    int creditAfter;
};

TEST_F(CpuLine5, Cycles) {
    // The row to watch is SEQ with a true condition: it stores 4 but consumes 8, and the credit
    // drops to 0 as the stored 4 demands. Deriving consumed from stored alone would therefore be
    // wrong.
    const CycleCase cases[] = {
        {"ADDQ.B #1,D0", {0x5200}, 0x2700, 4, 4, 0},
        {"ADDQ.W #1,D0", {0x5240}, 0x2700, 4, 4, 0},
        {"ADDQ.L #1,D0", {0x5280}, 0x2700, 8, 8, 0},
        {"ADDQ.W #1,A0", {0x5248}, 0x2700, 8, 8, 0},
        {"SUBQ.L #8,A0", {0x5188}, 0x2700, 8, 8, 0},
        {"ADDQ.W #1,(A0)", {0x5250}, 0x2700, 12, 12, 0},
        {"ADDQ.L #1,(A0)+", {0x5298}, 0x2700, 20, 20, 0},
        {"ADDQ.W #1,-(A0)", {0x5260}, 0x2700, 14, 16, 4},
        {"SUBQ.W #1,d16(A0)", {0x5368, 0x0010}, 0x2700, 16, 16, 0},
        {"SUBQ.L #1,d8(A0,D0)", {0x53B0, 0x0010}, 0x2700, 26, 28, 4},
        {"ADDQ.B #1,abs.W", {0x5238, 0x2000}, 0x2700, 16, 16, 0},
        {"ADDQ.L #1,abs.L", {0x52B9, 0x0000, 0x2000}, 0x2700, 28, 28, 0},
        {"ST D0", {0x50C0}, 0x2700, 6, 8, 4},
        {"SF D0", {0x51C0}, 0x2700, 4, 4, 0},
        {"SEQ D0, true", {0x57C0}, 0x2704, 4, 8, 0},
        {"SEQ D0, false", {0x57C0}, 0x2700, 4, 4, 0},
        {"ST (A0)", {0x50D0}, 0x2700, 12, 12, 0},
        {"SF (A0)+", {0x51D8}, 0x2700, 12, 12, 0},
        {"ST -(A0)", {0x50E0}, 0x2700, 14, 16, 4},
        {"ST d16(A0)", {0x50E8, 0x0010}, 0x2700, 16, 16, 0},
        {"SNE d8(A0,D0)", {0x56F0, 0x0010}, 0x2700, 18, 20, 4},
        {"ST abs.W", {0x50F8, 0x2000}, 0x2700, 16, 16, 0},
        {"SF abs.L", {0x51F9, 0x0000, 0x2000}, 0x2700, 20, 20, 0},
        {"DBT D1", {0x50C9, 0x0010}, 0x2700, 12, 12, 0},
        {"DBNE D1, condition holds", {0x56C9, 0x0010}, 0x2700, 12, 12, 0},
        {"DBF D1, branches", {0x51C9, 0x0010}, 0x2700, 10, 12, 4},
    };
    for (const CycleCase& c : cases) {
        SetUp();
        // Keeps the DBF row from expiring: the counter goes from 5 to 4 and the branch is taken.
        D(1) = 5;
        g_cpu.sr = c.sr;
        code(c.words);
        // Seeded with a nonzero value so that a row which clears the credit can be told from one
        // which leaves it alone.
        g_pairingCredit = 4;
        EXPECT_EQ(run(4), c.consumed) << c.name;
        EXPECT_EQ(g_instructionEnd.lastCycles, c.stored) << c.name;
        EXPECT_EQ(g_pairingCredit, c.creditAfter) << c.name;
    }
    // The last row left D1 at 4. This reset brings the counter back to 0, without which DBF would
    // branch again for 12 cycles.
    SetUp();
    code({0x51C9, 0x0010});  // DBF D1 with the counter at 0: expires
    g_pairingCredit = 4;
    EXPECT_EQ(run(4), 16);
    EXPECT_EQ(g_instructionEnd.lastCycles, 14);
    EXPECT_EQ(g_pairingCredit, 4);
}

TEST_F(CpuLine5, QuickArithmeticFlags) {
    // ccr holds X N Z V C as 0x10, 8, 4, 2 and 1. In the first row 0xF8 + 8 = 0x100, so the byte
    // becomes 0 with X, Z and C set, 0x15, and bits 31-8 stay. A quick-data field of 0 in the
    // opcode means 8.
    struct Case {
        const char* name;
        uint16_t op;
        uint32_t before, after, ccr;
    };
    const Case cases[] = {
        {"ADDQ.B #8,D0", 0x5000, 0x123456F8, 0x12345600, 0x15},
        {"SUBQ.W #1,D0", 0x5340, 0xABCD0000, 0xABCDFFFF, 0x19},
        {"ADDQ.L #1,D0", 0x5280, 0x7FFFFFFF, 0x80000000, 0x0A},
        {"SUBQ.L #1,D0", 0x5380, 1, 0, 0x04},
        {"SUBQ.B #1,D0 0x80", 0x5300, 0x80, 0x7F, 0x02},
    };
    for (const Case& c : cases) {
        SetUp();
        D(0) = c.before;
        code({c.op});
        run(4);
        EXPECT_EQ(D(0), c.after) << c.name;
        EXPECT_EQ(ccr(), c.ccr) << c.name;
    }
}

// The word size is ignored for An: 0xFFFF + 1 carries into bit 16, where a word addition would
// have given 0. The flags keep their seeded 0x15.
TEST_F(CpuLine5, AddressRegisterFormsUseAllBitsAndNoFlags) {
    A(0) = 0x0000FFFF;
    g_cpu.sr = 0x2715;
    code({0x5248});  // ADDQ.W #1,A0
    run(4);
    EXPECT_EQ(A(0), 0x00010000u);
    EXPECT_EQ(ccr(), 0x15u);
    SetUp();
    A(1) = 4;
    code({0x5149});  // SUBQ.W #8,A1
    run(4);
    EXPECT_EQ(A(1), 0xFFFFFFFCu);
    EXPECT_EQ(ccr(), 0u);
}

TEST_F(CpuLine5, UnservedFormsAreIllegal) {
    // In order: ADDQ.B on an address register, ADDQ.B on an immediate, Scc on a PC-relative
    // operand and Scc on an immediate.
    for (uint16_t op : {0x5008, 0x503C, 0x50FA, 0x50FC}) {
        SetUp();
        code({op});
        run(4);
        EXPECT_EQ(g_cpu.pc, HANDLER) << std::hex << op;
        EXPECT_EQ(g_instructionEnd.lastCycles, 34) << std::hex << op;
    }
}

// Byte accesses move A7 by 2, which keeps the stack even, while A0 moves by 1.
TEST_F(CpuLine5, ByteStepsAndMemoryResults) {
    poke_byte(STACK, 0x7F);
    code({0x521F});  // ADDQ.B #1,(A7)+
    run(4);
    EXPECT_EQ(A(7), STACK + 2);
    EXPECT_EQ(peek_byte(STACK), 0x80);
    SetUp();
    code({0x5218});  // ADDQ.B #1,(A0)+
    run(4);
    EXPECT_EQ(A(0), DATA + 1);
    SetUp();
    code({0x50DF});  // ST (A7)+
    run(4);
    EXPECT_EQ(peek_byte(STACK), 0xFF);
    EXPECT_EQ(A(7), STACK + 2);
    SetUp();
    // A nonzero byte, so the 0 written by SF is visible. It sits at STACK - 2 because the
    // decrement comes before the access.
    poke_byte(STACK - 2, 0x55);
    code({0x51E7});  // SF -(A7)
    run(4);
    EXPECT_EQ(peek_byte(STACK - 2), 0x00);
    EXPECT_EQ(A(7), STACK - 2);
    SetUp();
    D(3) = 0x12345600;
    code({0x50C3});  // ST D3: bits 31-8 kept
    run(4);
    EXPECT_EQ(D(3), 0x123456FFu);
}

TEST_F(CpuLine5, QuickWriteOverTheNextOpcodeRunsTheNewOpcode) {
    A(0) = CODE + 2;
    code({0x5250, 0x4E70});  // ADDQ.W #1,(A0); the RESET becomes NOP
    // 12 cycles for ADDQ and 4 for the rewritten word. Unlike OR and SUB to memory, ADDQ does not
    // hold on to the opcode that was there before its write.
    cpu_execute(16);
    EXPECT_EQ(peek_word(CODE + 2), 0x4E71);
    EXPECT_EQ(g_cpu.pc, CODE + 4);
    EXPECT_EQ(g_instructionEnd.lastCycles, 4);
}

TEST_F(CpuLine5, OddWordOperandFaultsBeforeAnyChange) {
    A(0) = 0x2001;
    code({0x5358});  // SUBQ.W #1,(A0)+
    // The 12 cycles of the instruction itself plus 56 for the address error.
    EXPECT_EQ(run(4), 56 + 12);
    EXPECT_EQ(g_instructionEnd.lastCycles, 12);
    EXPECT_EQ(A(0), 0x2001u);
    EXPECT_EQ(peek_word(STACK - 14), 0x5355);  // status: SUBQ's upper bits, read, supervisor data
    EXPECT_EQ(peek_long(STACK - 12), 0x2001u);
}

TEST_F(CpuLine5, DecrementAndBranch) {
    // The upper word must survive: only the low 16 bits count down, from 0 to 0xFFFF. A 32-bit
    // decrement would give 0x0000FFFF.
    D(1) = 0x00010000;
    code({0x51C9, 0x0010});  // DBF D1: low word 0 expires
    run(4);
    EXPECT_EQ(D(1), 0x0001FFFFu);
    EXPECT_EQ(g_cpu.pc, CODE + 4);
    SetUp();
    D(1) = 1;
    code({0x51C9, 0x0010});  // branches, leaving 0
    run(4);
    EXPECT_EQ(D(1), 0u);
    // The displacement is added to the address of the extension word, CODE + 2, not to that of the
    // opcode.
    EXPECT_EQ(g_cpu.pc, CODE + 2 + 0x10);
    SetUp();
    D(1) = 0x1234;
    code({0x50C9, 0x0010});  // DBT never decrements
    run(4);
    EXPECT_EQ(D(1), 0x1234u);
    EXPECT_EQ(g_cpu.pc, CODE + 4);
    SetUp();
    D(2) = 3;
    g_cpu.sr = 0x2704;        // Z = 1: NE is false
    code({0x56CA, 0x0010});  // DBNE D2 decrements and branches
    run(4);
    EXPECT_EQ(D(2), 2u);
    EXPECT_EQ(g_cpu.pc, CODE + 2 + 0x10);
}

TEST_F(CpuLine5, DbfLoopOnItselfCosts12PerPassAnd16ForTheLast) {
    D(1) = 3;
    code({0x51C9, 0xFFFE, 0x4E71});
    // The displacement -2 leads from CODE + 2 back to CODE. Counts 3, 2 and 1 branch at 12 cycles
    // each and count 0 expires at 16: 36 + 16 = 52, which ends the slice before the NOP.
    cpu_execute(52);
    EXPECT_EQ(g_cpu.cycleCounter, 52);
    EXPECT_EQ(g_cpu.pc, CODE + 4);
    EXPECT_EQ(D(1) & 0xFFFF, 0xFFFFu);
}

}  // namespace
