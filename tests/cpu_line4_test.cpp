// Line 4: cycle tables, flags and the edge cases of the single-operand, SR,
// address, MOVEM, trap and control families.
#include <vector>

#include "tests/cpu_fixture.h"

namespace {

// Pokes short hand-assembled 68000 programs into emulated memory, runs them for a small cycle
// budget and checks the registers, memory, stack frames and cycle counts left behind. The timing
// tests share one table runner, while the others set up state by hand and step one or a few
// instructions. CPU state and the pairing credit are globals, so a test that tries several
// programs calls SetUp again before each new one. The fill word serves as ordinary data, as a CHK
// bound of 0x2701, and as an SR image that keeps supervisor mode with interrupt mask 7.
constexpr uint16_t FILL = 0x2701;

class CpuLine4 : public CpuFixture {
public:
    void SetUp() override {
        CpuFixture::SetUp();
        fill_data_area(FILL);
    }
    // Writing sr directly does not exchange the stack pointers, so the swap is done by hand: A7
    // becomes the user stack, otherSp holds the supervisor stack and the active map follows. Call
    // it after SetUp, and set a special user A7 only afterwards, because this overwrites r[15].
    void enter_user_mode() {
        g_cpu.sr = 0x0000;
        g_cpu.r[15] = 0x7000;
        g_cpu.otherSp = STACK;
        g_cpu.activeMap = g_cpu.userMap;
    }
};

// The stored count is what the instruction leaves in lastCycles, while the consumed count is what
// the run charges. They differ when the count is rounded up to the 4-cycle grid, as with 6 and 8,
// and when MOVEM adds its per-register cost outside the stored base.
struct CycleCase {
    const char* name;
    std::vector<uint16_t> words;
    int stored;
    int consumed;     // from a budget on the 4-cycle grid
    int creditAfter;  // -1: the rule (cleared when the stored count is a multiple of 4)
};

// SetUp runs before each case so that no register or memory change leaks into the next one, and
// the optional setup comes after it, or its changes would be lost. It is a plain function pointer,
// so only lambdas without captures fit. Failures use EXPECT, which lets the remaining cases run.
void expect_cycles(CpuLine4& f, const std::vector<CycleCase>& cases, void (*setup)() = nullptr) {
    for (const CycleCase& c : cases) {
        f.SetUp();
        if (setup) setup();
        uint32_t at = CpuFixture::CODE;
        for (uint16_t w : c.words) {
            CpuFixture::poke_word(at, w);
            at += 2;
        }
        // Starting from a nonzero credit makes both outcomes visible: cleared to 0 or left at 4.
        g_pairingCredit = 4;
        // A budget of 4 is enough to start one instruction, which then runs to its end, so the
        // returned count can be far above the budget.
        const int32_t consumed = f.run(4);
        EXPECT_EQ(g_instructionEnd.lastCycles, c.stored) << c.name;
        EXPECT_EQ(consumed, c.consumed) << c.name;
        // The rule looks at the stored count, not the consumed one. NEG.L D0 stores 6, consumes 8
        // and keeps the credit at 4, while CLR.L D0 stores 8 and clears it. Instructions outside
        // this rule give an explicit value of 0 or more.
        const int credit = c.creditAfter >= 0 ? c.creditAfter : (c.stored % 4 == 0 ? 0 : 4);
        EXPECT_EQ(g_pairingCredit, credit) << c.name;
    }
}

// Each row pairs an opcode with its extension words. The word 0x0010 is a displacement of 16 in
// the d16 forms and, in the indexed forms, the same displacement with D0.W as the index. A
// predecrement adds 2 to the plain indirect count, so NEG.W goes from 12 to 14 and is charged as
// 16.
TEST_F(CpuLine4, SingleOperandCycles) {
    expect_cycles(*this, {
        {"NEG.B D0", {0x4400}, 4, 4, -1},
        {"NEG.L D0", {0x4480}, 6, 8, -1},
        {"NOT.L D0", {0x4680}, 6, 8, -1},
        {"NEGX.L D0", {0x4080}, 6, 8, -1},
        {"CLR.L D0", {0x4280}, 8, 8, -1},
        {"NOT.W (A0)", {0x4650}, 12, 12, -1},
        {"NEGX.B (A0)+", {0x4018}, 12, 12, -1},
        {"NEG.W -(A0)", {0x4460}, 14, 16, -1},
        {"NEG.W d16(A0)", {0x4468, 0x0010}, 16, 16, -1},
        {"NEG.W d8(A0,D0)", {0x4470, 0x0010}, 18, 20, -1},
        {"NEG.W abs.W", {0x4478, 0x2000}, 16, 16, -1},
        {"NEG.W abs.L", {0x4479, 0x0000, 0x2000}, 20, 20, -1},
        {"NEG.L (A0)", {0x4490}, 20, 20, -1},
        {"NEG.L -(A0)", {0x44A0}, 22, 24, -1},
        {"NEG.L d8(A0,D0)", {0x44B0, 0x0010}, 26, 28, -1},
        {"NEG.L abs.L", {0x44B9, 0x0000, 0x2000}, 28, 28, -1},
        {"CLR.B abs.W", {0x4238, 0x2000}, 16, 16, -1},
        {"CLR.L -(A0)", {0x42A0}, 22, 24, -1},
        {"TST.B D0", {0x4A00}, 4, 4, -1},
        {"TST.W (A0)", {0x4A50}, 8, 8, -1},
        {"TST.B -(A0)", {0x4A20}, 10, 12, -1},
        {"TST.L (A0)", {0x4A90}, 12, 12, -1},
        {"TST.L -(A0)", {0x4AA0}, 14, 16, -1},
        {"TST.W d8(A0,D0)", {0x4A70, 0x0010}, 14, 16, -1},
        {"TST.L d8(A0,D0)", {0x4AB0, 0x0010}, 18, 20, -1},
        {"TST.W abs.W", {0x4A78, 0x2000}, 12, 12, -1},
        {"TST.L abs.L", {0x4AB9, 0x0000, 0x2000}, 20, 20, -1},
        {"NBCD D0", {0x4800}, 6, 8, -1},
        {"NBCD (A0)", {0x4810}, 12, 12, -1},
        {"NBCD -(A0)", {0x4820}, 14, 16, -1},
        {"NBCD d8(A0,D0)", {0x4830, 0x0010}, 18, 20, -1},
        {"NBCD abs.L", {0x4839, 0x0000, 0x2000}, 20, 20, -1},
        {"SWAP D0", {0x4840}, 4, 4, -1},
        {"EXT.W D0", {0x4880}, 4, 4, -1},
        {"EXT.L D0", {0x48C0}, 4, 4, -1},
        {"TAS D0", {0x4AC0}, 4, 4, -1},
        {"TAS (A0)", {0x4AD0}, 18, 20, -1},
        {"TAS -(A0)", {0x4AE0}, 20, 20, -1},
        {"TAS d16(A0)", {0x4AE8, 0x0010}, 22, 24, -1},
        {"TAS d8(A0,D0)", {0x4AF0, 0x0010}, 24, 24, -1},
        {"TAS abs.L", {0x4AF9, 0x0000, 0x2000}, 26, 28, -1},
    });
}

// CHK needs two passes because its time depends on the outcome: the trapping rows store 30 more
// than the same form without the trap, for example 10 against 40 for CHK D1,D0. In the second pass
// D0 is 0xFFFF, or -1 as a word, so the indexed row switches to D1 as index. With D0 the address
// would turn odd and raise an address error instead.
TEST_F(CpuLine4, AddressAndCheckCycles) {
    expect_cycles(*this, {
        {"LEA (A0),A1", {0x43D0}, 4, 4, -1},
        {"LEA d16(A0),A1", {0x43E8, 0x0010}, 8, 8, -1},
        {"LEA d8(A0,D0),A1", {0x43F0, 0x0010}, 16, 16, -1},
        {"LEA abs.W,A1", {0x43F8, 0x2000}, 8, 8, -1},
        {"LEA abs.L,A1", {0x43F9, 0x0000, 0x2000}, 12, 12, -1},
        {"LEA d16(PC),A1", {0x43FA, 0x0100}, 8, 8, -1},
        {"LEA d8(PC,D0),A1", {0x43FB, 0x0010}, 12, 12, -1},
        {"PEA (A0)", {0x4850}, 12, 12, -1},
        {"PEA d16(A0)", {0x4868, 0x0010}, 16, 16, -1},
        {"PEA d8(A0,D0)", {0x4870, 0x0010}, 20, 20, -1},
        {"PEA abs.L", {0x4879, 0x0000, 0x2000}, 20, 20, -1},
        {"PEA d16(PC)", {0x487A, 0x0100}, 16, 16, -1},
        // D0 = 0 lies within the bound 0x2701: no exception.
        {"CHK D1,D0", {0x4181}, 10, 12, -1},
        {"CHK (A0),D0", {0x4190}, 14, 16, -1},
        {"CHK (A0)+,D0", {0x4198}, 14, 16, -1},
        {"CHK -(A0),D0", {0x41A0}, 16, 16, -1},
        {"CHK d16(A0),D0", {0x41A8, 0x0010}, 18, 20, -1},
        {"CHK d8(A0,D0),D0", {0x41B0, 0x0010}, 20, 20, -1},
        {"CHK abs.W,D0", {0x41B8, 0x2000}, 18, 20, -1},
        {"CHK abs.L,D0", {0x41B9, 0x0000, 0x2000}, 22, 24, -1},
        {"CHK d16(PC),D0", {0x41BA, 0x1000}, 18, 20, -1},
        {"CHK d8(PC,D0),D0", {0x41BB, 0x0010}, 20, 20, -1},
        {"CHK #imm,D0", {0x41BC, 0x0005}, 14, 16, -1},
    });
    // With D0 negative every form takes the exception.
    expect_cycles(*this, {
        {"CHK D1,D0 trap", {0x4181}, 40, 40, -1},
        {"CHK -(A0),D0 trap", {0x41A0}, 46, 48, -1},
        {"CHK d8(A0,D1),D0 trap", {0x41B0, 0x1010}, 50, 52, -1},
        {"CHK abs.L,D0 trap", {0x41B9, 0x0000, 0x2000}, 52, 52, -1},
    }, [] { CpuFixture::D(0) = 0xFFFF; });
}

// The register list is mirrored for predecrement, which is why D0-D1 is 0xC000 there and 0x0003
// elsewhere. MOVEM.W D0-D1,d8(A1,D0) stores 14, adds 2 * 4 for the registers and rounds 22 up to
// 24. The credit still follows the stored 14 and stays. The setup gives D0 an even value, so using
// it as an index keeps word operands aligned.
TEST_F(CpuLine4, StatusRegisterAndMovemCycles) {
    expect_cycles(*this, {
        {"MOVE SR,D0", {0x40C0}, 6, 8, -1},
        {"MOVE SR,(A1)", {0x40D1}, 12, 12, -1},
        {"MOVE SR,-(A1)", {0x40E1}, 14, 16, -1},
        {"MOVE SR,d8(A1,D0)", {0x40F1, 0x0010}, 18, 20, -1},
        {"MOVE SR,abs.L", {0x40F9, 0x0000, 0x2000}, 20, 20, -1},
        {"MOVE D0,CCR", {0x44C0}, 12, 12, -1},
        {"MOVE (A0),CCR", {0x44D0}, 16, 16, -1},
        {"MOVE -(A0),CCR", {0x44E0}, 18, 20, -1},
        {"MOVE d16(A0),CCR", {0x44E8, 0x0010}, 20, 20, -1},
        {"MOVE d8(PC,D0),CCR", {0x44FB, 0x0010}, 22, 24, -1},
        {"MOVE abs.L,CCR", {0x44F9, 0x0000, 0x2000}, 24, 24, -1},
        {"MOVE #imm,CCR", {0x44FC, 0x0000}, 16, 16, -1},
        // MOVE to SR never touches the credit.
        {"MOVE #imm,SR", {0x46FC, 0x2700}, 16, 16, 4},
        {"MOVE (A0),SR", {0x46D0}, 16, 16, 4},
        {"MOVE -(A0),SR", {0x46E0}, 18, 20, 4},
        {"MOVE d8(A0,D0),SR", {0x46F0, 0x0010}, 22, 24, 4},
        {"MOVE abs.L,SR", {0x46F9, 0x0000, 0x2000}, 24, 24, 4},
        // MOVEM: the base is stored; each register adds 4 (.W) or 8 (.L).
        {"MOVEM.W D0-D1,(A1)", {0x4891, 0x0003}, 8, 16, -1},
        {"MOVEM.L D0-D1,-(A1)", {0x48E1, 0xC000}, 8, 24, -1},
        {"MOVEM.W D0-D1,d8(A1,D0)", {0x48B1, 0x0003, 0x0010}, 14, 24, -1},
        {"MOVEM.L D0,abs.L", {0x48F9, 0x0001, 0x0000, 0x2000}, 16, 24, -1},
        {"MOVEM.W (A1)+,D0-D1", {0x4C99, 0x0003}, 12, 20, -1},
        {"MOVEM.L d16(A1),D0", {0x4CE9, 0x0001, 0x0010}, 16, 24, -1},
        {"MOVEM.L d8(A1,D0),D0", {0x4CF1, 0x0001, 0x0010}, 18, 28, -1},
        {"MOVEM.W d16(PC),D0", {0x4CBA, 0x0001, 0x0100}, 16, 20, -1},
        {"MOVEM.L abs.L,D0-D2", {0x4CF9, 0x0007, 0x0000, 0x2000}, 20, 44, -1},
        {"MOVEM.L empty,-(A7)", {0x48E7, 0x0000}, 8, 8, -1},
    }, [] { CpuFixture::D(0) = 0x2700; });
}

// JSR costs 8 more than JMP for the same address form, the price of pushing the return address:
// JMP (A0) stores 8 and JSR (A0) stores 16.
TEST_F(CpuLine4, ControlCycles) {
    expect_cycles(*this, {
        {"NOP", {0x4E71}, 4, 4, -1},
        {"MOVE A0,USP", {0x4E60}, 4, 4, -1},
        {"MOVE USP,A0", {0x4E68}, 4, 4, -1},
        {"TRAP #0", {0x4E40}, 34, 36, -1},
        {"TRAPV, V clear", {0x4E76}, 4, 4, -1},
        {"JMP (A0)", {0x4ED0}, 8, 8, -1},
        {"JMP d16(A0)", {0x4EE8, 0x0010}, 10, 12, -1},
        {"JMP d8(A0,D0)", {0x4EF0, 0x0010}, 14, 16, -1},
        {"JMP abs.W", {0x4EF8, 0x2000}, 10, 12, -1},
        {"JMP abs.L", {0x4EF9, 0x0000, 0x2000}, 12, 12, -1},
        {"JMP d16(PC)", {0x4EFA, 0x0100}, 10, 12, -1},
        {"JMP d8(PC,D0)", {0x4EFB, 0x0010}, 14, 16, -1},
        {"JSR (A0)", {0x4E90}, 16, 16, -1},
        {"JSR d16(A0)", {0x4EA8, 0x0010}, 18, 20, -1},
        {"JSR d8(A0,D0)", {0x4EB0, 0x0010}, 22, 24, -1},
        {"JSR abs.W", {0x4EB8, 0x2000}, 18, 20, -1},
        {"JSR abs.L", {0x4EB9, 0x0000, 0x2000}, 20, 20, -1},
        {"JSR d16(PC)", {0x4EBA, 0x0100}, 18, 20, -1},
        {"JSR d8(PC,D0)", {0x4EBB, 0x0010}, 22, 24, -1},
        {"RTS", {0x4E75}, 16, 16, -1},
        {"RTR", {0x4E77}, 20, 20, -1},
        {"LINK A6,#-8", {0x4E56, 0xFFF8}, 16, 16, -1},
        {"UNLK A6", {0x4E5E}, 12, 12, -1},
        {"ILLEGAL", {0x4AFC}, 34, 36, -1},
    });
    // Bit 1 of SR is V, so 0x2702 makes TRAPV take its exception. The same opcode stores 4 in the
    // table above with V clear.
    expect_cycles(*this, {{"TRAPV, V set", {0x4E76}, 38, 40, -1}}, [] { g_cpu.sr = 0x2702; });
}

TEST_F(CpuLine4, PrivilegedFormsInUserModeTrapBeforeTheirExtensionWords) {
    struct Case {
        const char* name;
        std::vector<uint16_t> words;
    };
    const Case cases[] = {
        {"MOVE #imm,SR", {0x46FC, 0x2700}}, {"MOVE (A0),SR odd", {0x46D0}}, {"MOVE USP,A0", {0x4E68}},
        {"RESET", {0x4E70}},                {"STOP", {0x4E72, 0x2000}},     {"RTE", {0x4E73}},
    };
    for (const Case& c : cases) {
        SetUp();
        // An odd A0 tells the order of checks apart: if MOVE (A0),SR read its operand before
        // testing the privilege, it would end in an address error with a 14-byte frame and a
        // different count.
        A(0) = 0x2001;
        enter_user_mode();
        code(c.words);
        g_pairingCredit = 4;
        // The violation stores 34, which is charged as 36. Since 34 is not a multiple of 4, the
        // credit must survive.
        EXPECT_EQ(run(4), 36) << c.name;
        EXPECT_EQ(g_instructionEnd.lastCycles, 34) << c.name;
        EXPECT_EQ(g_pairingCredit, 4) << c.name;
        EXPECT_EQ(g_cpu.pc, HANDLER) << c.name;
        EXPECT_EQ(peek_long(STACK - 4), CODE) << c.name;  // the opcode's own address
        // A7 is the supervisor stack again by now, lowered by the short frame of an SR word and a
        // PC long.
        EXPECT_EQ(A(7), STACK - 6) << c.name;
    }
}

// ---- single-operand flags ------------------------------------------------------------

TEST_F(CpuLine4, NegateFlags) {
    struct Case {
        const char* name;
        uint16_t op;
        // Z before the instruction matters for NEGX, which can clear Z but never set it, so that a
        // multi-word negation reports zero only if all its parts were zero. With X=0 and D0=0 an
        // earlier Z stays, while with X=1 the result 0xFFFF clears it.
        uint32_t d0, x, zBefore;
        // Negating byte 0x80 gives 0x80 again, which overflows and borrows, so X, N, V and C are
        // set: 0x10 + 0x08 + 0x02 + 0x01 = 0x1B. With X=1 the result is 0x7F, leaving only X and
        // C, or 0x11.
        uint32_t result, ccr;  // XNZVC
    };
    const Case cases[] = {
        {"NEG.B 0x80", 0x4400, 0x80, 0, 0, 0x80, 0x1B},
        {"NEG.L 0", 0x4480, 0, 0, 0, 0, 0x04},
        {"NEG.W 1", 0x4440, 1, 0, 0, 0xFFFF, 0x19},
        {"NEGX.W 0, X=1", 0x4040, 0, 1, 1, 0xFFFF, 0x19},
        {"NEGX.W 0, X=0, Z kept", 0x4040, 0, 0, 1, 0, 0x04},
        {"NEGX.B 0x80, X=0", 0x4000, 0x80, 0, 0, 0x80, 0x1B},
        {"NEGX.B 0x80, X=1", 0x4000, 0x80, 1, 0, 0x7F, 0x11},
        {"NOT.W keeps X", 0x4640, 0x12340000, 1, 0, 0x1234FFFF, 0x18},
        {"CLR.B", 0x4200, 0xFFFFFFFF, 1, 0, 0xFFFFFF00, 0x14},
    };
    for (const Case& c : cases) {
        SetUp();
        D(0) = c.d0;
        // Shifts bind tighter than the OR, so X lands in bit 4 and Z in bit 2 on top of supervisor
        // mode with mask 7.
        g_cpu.sr = 0x2700 | c.x << 4 | c.zBefore << 2;
        code({c.op});
        run(4);
        // Bits 7 and 6 of these opcodes hold the operand size: 00 is byte, 01 is word and 10 is
        // long.
        const uint32_t mask = (c.op & 0xC0) == 0 ? 0xFF : (c.op & 0xC0) == 0x40 ? 0xFFFF : 0xFFFFFFFF;
        EXPECT_EQ(D(0) & mask, c.result & mask) << c.name;
        // Byte and word forms must leave the rest of the register alone, so NOT.W on 0x12340000
        // keeps the 0x1234. For long forms the inverted mask is 0 and this check holds trivially.
        EXPECT_EQ(D(0) & ~mask, c.d0 & ~mask) << c.name;
        EXPECT_EQ(ccr(), c.ccr) << c.name;
    }
}

// Byte accesses through A7 step by 2 so that the stack pointer stays even, while other address
// registers step by 1. The A6 case guards against applying the exception too widely; A6 starts at
// DATA + 0x600.
TEST_F(CpuLine4, ByteStepsOnA7AreTwo) {
    code({0x4A1F});  // TST.B (A7)+
    run(4);
    EXPECT_EQ(A(7), STACK + 2);
    SetUp();
    code({0x4A27});  // TST.B -(A7)
    g_pairingCredit = 4;
    EXPECT_EQ(run(4), 12);
    EXPECT_EQ(A(7), STACK - 2);
    EXPECT_EQ(g_pairingCredit, 4);
    SetUp();
    code({0x4A1E});  // TST.B (A6)+
    run(4);
    EXPECT_EQ(A(6), DATA + 0x601);
}

TEST_F(CpuLine4, OddWordOperandEndsTheInstructionAtTheAddressError) {
    A(0) = 0x2001;
    D(1) = 0xAAAA;
    g_cpu.sr = 0x2704;  // Z set
    code({0x4458});  // NEG.W (A0)+
    // The charge is 56 for the address error plus the 12 of NEG.W (A0)+, but lastCycles keeps only
    // the instruction's own 12.
    EXPECT_EQ(run(4), 56 + 12);
    EXPECT_EQ(g_instructionEnd.lastCycles, 12);
    EXPECT_EQ(A(0), 0x2001u);  // no register update
    // The address error frame is 14 bytes, with the PC in its top long at STACK - 4 and the fault
    // address at STACK - 12.
    EXPECT_EQ(A(7), STACK - 14);
    EXPECT_EQ(peek_long(STACK - 12), 0x2001u);  // fault address, frame intact
    EXPECT_EQ(g_cpu.pc, HANDLER);
    EXPECT_EQ(ccr(), 0x04u);  // flags untouched
}

// ---- decimal ---------------------------------------------------------------------------

TEST_F(CpuLine4, NbcdNegatesDecimally) {
    // The result is 0 - value - X in two decimal digits. 0x45 with X=0 gives 0x55 and a borrow, so
    // X and C are set. 0x99 with X=1 gives 0x00, also with a borrow, and Z survives only because
    // it was set before.
    struct Case {
        uint32_t value, x, zBefore;
        uint32_t result, ccr;
    };
    const Case cases[] = {
        {0x00, 0, 1, 0x00, 0x04}, {0x00, 1, 1, 0x99, 0x19}, {0x01, 0, 0, 0x99, 0x19},
        {0x99, 1, 1, 0x00, 0x15}, {0x45, 0, 0, 0x55, 0x11},
    };
    for (const Case& c : cases) {
        SetUp();
        // The upper three bytes are a marker that the byte-sized operation must not disturb.
        D(2) = 0xABCDEF00 | c.value;
        // V is set beforehand and absent from every expected ccr, so the test also requires NBCD
        // to clear it.
        g_cpu.sr = 0x2700 | c.x << 4 | c.zBefore << 2 | 0x2;
        code({0x4802});
        run(4);
        EXPECT_EQ(D(2), 0xABCDEF00 | c.result) << std::hex << c.value;
        EXPECT_EQ(ccr(), c.ccr) << std::hex << c.value;
    }
}

// ---- SWAP, EXT, TAS, CHK ------------------------------------------------------------------

TEST_F(CpuLine4, SwapAndExtend) {
    // N and Z come from the full result of each operation. SWAP of 0x00008000 gives 0x80000000, so
    // N reflects bit 31, and EXT.L of 0xFFFF7FFF must replace the old upper word with zeros. X
    // stays set throughout, hence 0x10 in each expected value.
    struct Case {
        const char* name;
        uint16_t op;
        uint32_t before, after, ccr;
    };
    const Case cases[] = {
        {"SWAP 0x8000", 0x4840, 0x00008000, 0x80000000, 0x18}, {"SWAP 0", 0x4840, 0, 0, 0x14},
        {"EXT.W 0x80", 0x4880, 0x12340080, 0x1234FF80, 0x18},   {"EXT.W 0", 0x4880, 0x12340000, 0x12340000, 0x14},
        {"EXT.L 0x8000", 0x48C0, 0x00008000, 0xFFFF8000, 0x18}, {"EXT.L 0x7FFF", 0x48C0, 0xFFFF7FFF, 0x7FFF, 0x10},
    };
    for (const Case& c : cases) {
        SetUp();
        D(0) = c.before;
        g_cpu.sr = 0x2713;  // X set, V and C set: V and C must clear
        code({c.op});
        run(4);
        EXPECT_EQ(D(0), c.after) << c.name;
        EXPECT_EQ(ccr(), c.ccr) << c.name;
    }
}

// The flags describe the byte as it was before bit 7 was set: 0x00 gives Z although 0x80 is
// written, and 0x80 gives N. The A7 case checks the 2-byte step for a read-modify-write operand.
TEST_F(CpuLine4, TasSetsBitSevenAfterTesting) {
    poke_byte(DATA, 0x00);
    code({0x4AD0});  // TAS (A0)
    run(4);
    EXPECT_EQ(peek_byte(DATA), 0x80);
    EXPECT_EQ(ccr(), 0x04u);
    SetUp();
    poke_byte(DATA, 0x80);
    code({0x4AD0});
    run(4);
    EXPECT_EQ(peek_byte(DATA), 0x80);
    EXPECT_EQ(ccr(), 0x08u);
    SetUp();
    D(3) = 0x12345601;
    code({0x4AC3});  // TAS D3
    run(4);
    EXPECT_EQ(D(3), 0x12345681u);
    SetUp();
    code({0x4ADF});  // TAS (A7)+
    run(4);
    EXPECT_EQ(A(7), STACK + 2);
}

TEST_F(CpuLine4, TasOfTheNextOpcodeRunsTheChangedOpcode) {
    // TAS (A0) with A0 at the next word: 0x4E71 (NOP) becomes 0xCE71 (AND).
    A(0) = CODE + 2;
    code({0x4AD0, 0x4E71});
    // TAS (A0) is charged 20, so 24 leaves 4 cycles in which the second instruction can start.
    run(24);
    EXPECT_EQ(peek_word(CODE + 2), 0xCE71);
    // A NOP stores 4, so any other count shows that the modified word was executed rather than an
    // opcode fetched before the write.
    EXPECT_NE(g_instructionEnd.lastCycles, 4);
}

// Both operands compare as signed words, and a negative value is tested before the bound. 0xFFF8
// against 0xFFF0 is -8 against -16: it also exceeds the bound, but traps with N set. 0 against
// 0xFFFF exceeds -1 and traps with N clear. A value equal to the bound passes.
TEST_F(CpuLine4, ChkBounds) {
    struct Case {
        uint16_t value, bound;
        bool traps;
        uint32_t n;
    };
    const Case cases[] = {
        {0x8000, 0x7FFF, true, 1}, {0, 0, false, 0},        {0x7FFF, 0x7FFF, false, 0},
        {0, 0xFFFF, true, 0},      {0xFFF8, 0xFFF0, true, 1}, {3, 3, false, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        // The upper words hold unrelated bits, so a comparison on the full 32 bits would give
        // wrong outcomes.
        D(0) = 0xFFFF0000 | c.value;
        D(1) = 0x12340000 | c.bound;
        g_cpu.sr = 0x2717;  // X N Z V C set beforehand
        code({0x4181});    // CHK D1,D0
        run(4);
        EXPECT_EQ(g_cpu.pc == HANDLER, c.traps) << std::hex << c.value << " " << c.bound;
        // X is kept, Z, V and C end up clear, and N is set only for a negative value, whether or
        // not the trap is taken.
        EXPECT_EQ(ccr(), 0x10u | c.n << 3) << std::hex << c.value << " " << c.bound;
        if (c.traps) {
            EXPECT_EQ(peek_long(STACK - 4), CODE + 2);
        }
    }
    SetUp();
    D(0) = 0x8000;
    code({0x41B9, 0x0000, 0x2000});  // CHK abs.L,D0: stacks the address after the long
    run(4);
    EXPECT_EQ(peek_long(STACK - 4), CODE + 6);
}

// ---- LEA, PEA -------------------------------------------------------------------------------

TEST_F(CpuLine4, LoadAndPushEffectiveAddresses) {
    code({0x41F8, 0x8000});  // LEA $8000.W,A0
    run(4);
    EXPECT_EQ(A(0), 0xFFFF8000u);
    SetUp();
    code({0x41F9, 0x1234, 0x5678});  // LEA abs.L: not masked to 24 bits
    run(4);
    EXPECT_EQ(A(0), 0x12345678u);
    SetUp();
    // The .W index takes only the low word, 0xFFFF, and sign-extends it to -1. The 1 in the upper
    // word must not count. The odd result is fine because LEA touches no memory.
    D(0) = 0x0001FFFF;
    code({0x45F1, 0x0000});  // LEA 0(A1,D0.W),A2
    run(4);
    EXPECT_EQ(A(2), A(1) - 1);
    SetUp();
    // In the extension word 0x8802 the top bit picks an address register, bit 11 the long index
    // and the low byte the displacement 2. A0 is base, index and destination at once, so the sum
    // must be complete before A0 is written.
    code({0x41F0, 0x8802});  // LEA 2(A0,A0.L),A0
    run(4);
    EXPECT_EQ(A(0), 2 * DATA + 2);
    SetUp();
    // PC-relative addresses count from the extension word, not from the opcode: CODE + 2 + 6 =
    // CODE + 8.
    code({0x41FA, 0x0006});  // LEA 6(PC),A0
    run(4);
    EXPECT_EQ(A(0), CODE + 8);
    SetUp();
    // The address is taken before the push moves the stack pointer, so the pushed value is STACK
    // and not STACK - 4.
    code({0x4857});  // PEA (A7)
    run(4);
    EXPECT_EQ(A(7), STACK - 4);
    EXPECT_EQ(peek_long(STACK - 4), STACK);
    SetUp();
    code({0x487A, 0x000A});  // PEA 10(PC)
    run(4);
    EXPECT_EQ(peek_long(STACK - 4), CODE + 12);
}

TEST_F(CpuLine4, PeaWithAnOddUserStackFaultsOnce) {
    enter_user_mode();
    // This must follow enter_user_mode, which would reset A7 to 0x7000.
    A(7) = 0x7001;
    code({0x4850});
    EXPECT_EQ(run(4), 56 + 12);
    EXPECT_EQ(g_instructionEnd.lastCycles, 12);
    EXPECT_EQ(A(7), STACK - 14);      // the supervisor stack, at the frame
    // The failed push must not leave a decremented pointer behind: 0x6FFD here would mean the
    // decrement was committed before the fault. Because the frame goes to the supervisor stack,
    // the bad user pointer causes no second fault.
    EXPECT_EQ(g_cpu.otherSp, 0x7001u);  // the user stack pointer keeps its odd value
}

// ---- MOVEM ---------------------------------------------------------------------------------

TEST_F(CpuLine4, MovemStoreToPredecrementGoesDownFromA7) {
    // Each register holds its own index, so a stored value names its source: 0x10E is r[14], which
    // is A6. A7 is left out because it is the pointer under test.
    for (int i = 0; i < 15; ++i) g_cpu.r[i] = 0x100 + uint32_t(i);
    code({0x48E7, 0xFFFE});  // MOVEM.L D0-D7/A0-A6,-(A7)
    // The base of 8 plus 15 longs at 8 cycles each makes 128.
    EXPECT_EQ(run(4), 8 + 15 * 8);
    EXPECT_EQ(g_instructionEnd.lastCycles, 8);
    EXPECT_EQ(A(7), STACK - 60);
    EXPECT_EQ(peek_long(STACK - 4), 0x10Eu);   // A6 first, highest
    EXPECT_EQ(peek_long(STACK - 60), 0x100u);  // D0 last, lowest
}

TEST_F(CpuLine4, MovemLoadsSignExtendAndTheBaseIsWrittenBack) {
    A(0) = 0x3000;
    poke_word(0x3000, 0x8000);
    poke_word(0x3002, 0x1234);
    // The list 0x0201 has bit 0 for D0 and bit 9 for A1. Word loads extend to the full register
    // for data registers as well as address registers.
    code({0x4C98, 0x0201});  // MOVEM.W (A0)+,D0/A1
    EXPECT_EQ(run(4), 20);
    EXPECT_EQ(D(0), 0xFFFF8000u);
    EXPECT_EQ(A(1), 0x1234u);
    EXPECT_EQ(A(0), 0x3004u);

    SetUp();
    A(0) = 0x3000;
    poke_long(0x3000, 0x11111111);
    poke_long(0x3004, 0x22222222);
    // The final address is written to A0 after the loads, so 0x3000 + 8 replaces the 0x22222222
    // read into it.
    code({0x4CD8, 0x0101});  // MOVEM.L (A0)+,D0/A0: the loaded A0 is lost
    run(4);
    EXPECT_EQ(D(0), 0x11111111u);
    EXPECT_EQ(A(0), 0x3008u);

    SetUp();
    A(3) = 0x3010;
    code({0x48A3, 0x0010});  // MOVEM.W A3,-(A3): bit 4 is A3 in this form; the start value is stored
    run(4);
    EXPECT_EQ(peek_word(0x300E), 0x3010);
    EXPECT_EQ(A(3), 0x300Eu);

    SetUp();
    code({0x4CBA, 0x0001, 0x0010});  // MOVEM.W d16(PC),D0 reads opcode + 4 + d16
    poke_word(CODE + 4 + 0x10, 0x4321);
    run(4);
    EXPECT_EQ(D(0), 0x4321u);
}

// If the second register were still transferred after the fault, another 14-byte frame would be
// stacked below the first. A7 at STACK - 14 rules that out, and the stacked PC is already past the
// register list.
TEST_F(CpuLine4, MovemWithAnOddStartFaultsAtTheFirstTransferOnly) {
    A(0) = 0x3001;
    D(0) = 0x11111111;
    D(1) = 0x22222222;
    code({0x48D0, 0x0003});  // MOVEM.L D0-D1,(A0)
    run(4);
    EXPECT_EQ(A(7), STACK - 14);
    EXPECT_EQ(peek_long(STACK - 12), 0x3001u);  // the frame's fault address
    EXPECT_EQ(peek_long(STACK - 4), CODE + 4);   // the frame's PC
    EXPECT_EQ(A(0), 0x3001u);
    EXPECT_EQ(g_cpu.pc, HANDLER);
}

// ---- status register ------------------------------------------------------------------------

TEST_F(CpuLine4, MoveToSrSwitchesStacksOnAChangeOfS) {
    code({0x46FC, 0x0700});  // MOVE #$0700,SR
    run(4);
    EXPECT_EQ(g_cpu.sr, 0x0700u);
    EXPECT_EQ(A(7), 0x7000u);
    EXPECT_EQ(g_cpu.otherSp, STACK);
    SetUp();
    // S stays set here, so the pointers must stay put. Swapping on every write to SR would pass
    // the first half and fail this one.
    code({0x46FC, 0x2700});
    run(4);
    EXPECT_EQ(A(7), STACK);
    EXPECT_EQ(g_cpu.otherSp, 0x7000u);
}

TEST_F(CpuLine4, MoveToSrKeepsOnlyTheDefinedBitsAndArmsTheTrace) {
    // Only trace, supervisor, the mask and the five condition codes survive: 0xFFFF becomes
    // 0xA71F. T was clear when the first instruction began, so that one is not traced, and the
    // trace comes after MOVE SR,D0.
    code({0x46FC, 0xFFFF, 0x40C0});  // MOVE #$FFFF,SR; MOVE SR,D0
    D(0) = 0x55550000;
    run(40);
    EXPECT_EQ(D(0), 0x5555A71Fu);
    EXPECT_EQ(g_cpu.pc, HANDLER);               // the trace followed MOVE SR,D0
    EXPECT_EQ(peek_long(STACK - 4), CODE + 6);
}

// The fixture starts with mask 7, which holds back level 4. Writing 0x2300 lowers the mask to 3,
// and the interrupt must be taken before the NOP runs. Acceptance then raises the mask to 4.
TEST_F(CpuLine4, MoveToSrLoweringTheMaskAdmitsAPendingInterrupt) {
    cpu_request_interrupt(4, IRQ_AUTOVECTOR);
    code({0x46FC, 0x2300, 0x4E71});
    run(8);
    EXPECT_EQ(peek_long(STACK - 4), CODE + 4);  // the next instruction's address
    EXPECT_EQ((g_cpu.sr >> 8) & 7, 4u);
}

TEST_F(CpuLine4, MoveToAndFromCcr) {
    // The source is a word, but only its low byte counts, so the 0xFF above it must not reach the
    // system byte of SR.
    D(0) = 0x0000FF00;
    g_cpu.sr = 0x271F;
    code({0x44C0});  // MOVE D0,CCR
    run(4);
    EXPECT_EQ(g_cpu.sr, 0x2700u);
    SetUp();
    enter_user_mode();
    D(1) = 0xABCD0000;
    g_cpu.sr = 0x0015;
    code({0x40C1});  // MOVE SR,D1 is allowed in user mode
    run(4);
    EXPECT_EQ(D(1), 0xABCD0015u);
    SetUp();
    code({0x40E7});  // MOVE SR,-(A7)
    run(4);
    EXPECT_EQ(A(7), STACK - 2);
    EXPECT_EQ(peek_word(STACK - 2), 0x2700);
}

// ---- jumps, returns, LINK, UNLK -------------------------------------------------------------

TEST_F(CpuLine4, JumpsAndSubroutines) {
    code({0x4EFA, 0x0000});  // JSR... JMP d16(PC) with 0 jumps to its extension word
    run(4);
    EXPECT_EQ(g_cpu.pc, CODE + 2);
    SetUp();
    code({0x4EBA, 0x0000});  // JSR 0(PC)
    run(4);
    EXPECT_EQ(g_cpu.pc, CODE + 2);
    EXPECT_EQ(peek_long(STACK - 4), CODE + 4);
    SetUp();
    // The target is the old A7, 0x2000, and the return address goes to 0x1FFC. Reading A7 after
    // the push would jump to 0x1FFC instead.
    A(7) = 0x2000;
    code({0x4E97});  // JSR (A7): target before the push
    run(4);
    EXPECT_EQ(g_cpu.pc, 0x2000u);
    EXPECT_EQ(peek_long(0x1FFC), CODE + 2);
    EXPECT_EQ(A(7), 0x1FFCu);
    SetUp();
    code({0x4EF8, 0x8000});  // JMP $8000.W: 0xFFFF8000, where no memory answers a fetch
    EXPECT_EQ(cpu_execute(8), CPU_SLICE_DONE);
    EXPECT_EQ(g_cpu.pc, HANDLER) << "the bus error of the fetch";
    EXPECT_EQ(peek_long(A(7) + 2), 0xFFFF8000u) << "fault address, all 32 bits";
}

TEST_F(CpuLine4, JsrWhereNoMemoryAnswersPushesNothing) {
    code({0x4EB9, 0x0050, 0x0000});  // JSR $500000
    cpu_execute(8);
    // A return address pushed before the failed fetch would leave A7 at STACK - 18, so the target
    // has to be checked first.
    EXPECT_EQ(A(7), STACK - 14) << "only the bus error's frame";
    EXPECT_EQ(peek_long(A(7) + 10), CODE + 6) << "the frame holds the return address";
    EXPECT_EQ(g_cpu.pc, HANDLER);
}

TEST_F(CpuLine4, ReturnsRestoreProgramCounterAndCcr) {
    poke_long(STACK, 0x1200);
    code({0x4E75});  // RTS
    run(4);
    EXPECT_EQ(g_cpu.pc, 0x1200u);
    EXPECT_EQ(A(7), STACK + 4);
    SetUp();
    // The system byte of the popped word is 0xFF and must be ignored, leaving 0x27 in place. The
    // second RTR pops 0xFFE0, whose low five bits are clear, to show that flags are cleared as
    // well as set and that bits 5 to 7 are dropped.
    poke_word(STACK, 0xFF1F);
    poke_long(STACK + 2, 0x1200);
    code({0x4E77});  // RTR: only X N Z V C come from the word
    run(4);
    EXPECT_EQ(g_cpu.sr, 0x271Fu);
    EXPECT_EQ(g_cpu.pc, 0x1200u);
    EXPECT_EQ(A(7), STACK + 6);
    SetUp();
    g_cpu.sr = 0x271F;
    poke_word(STACK, 0xFFE0);
    poke_long(STACK + 2, 0x1200);
    code({0x4E77});
    run(4);
    EXPECT_EQ(g_cpu.sr, 0x2700u);
}

TEST_F(CpuLine4, LinkAndUnlink) {
    A(7) = 0x3000;
    // The push goes to 0x3000 - 4 = 0x2FFC, and the displacement is added to that address: 0x2FFC
    // - 8 = 0x2FF4.
    code({0x4E57, 0xFFF8});  // LINK A7,#-8 pushes the old A7
    run(4);
    EXPECT_EQ(peek_long(0x2FFC), 0x3000u);
    EXPECT_EQ(A(7), 0x2FF4u);
    SetUp();
    A(6) = 0x12345678;
    code({0x4E56, 0x0000});  // LINK A6,#0
    run(4);
    EXPECT_EQ(peek_long(STACK - 4), 0x12345678u);
    EXPECT_EQ(A(6), STACK - 4);
    EXPECT_EQ(A(7), STACK - 4);
    SetUp();
    A(7) = 0x3000;
    poke_long(0x3000, 0x00002000);
    // A7 is both the frame register and the stack pointer, so the value loaded from 0x3000 wins
    // over the usual pop to 0x3004.
    code({0x4E5F});  // UNLK A7 ends with the long read
    run(4);
    EXPECT_EQ(A(7), 0x2000u);
    SetUp();
    A(5) = 0x3000;
    poke_long(0x3000, 0xCAFEBABE);
    code({0x4E5D});  // UNLK A5
    run(4);
    EXPECT_EQ(A(5), 0xCAFEBABEu);
    EXPECT_EQ(A(7), 0x3004u);
}

// ---- traps ---------------------------------------------------------------------------------------

TEST_F(CpuLine4, TrapsStackTheRightAddress) {
    // TRAP #n uses vector 32 + n, so #15 reads its handler from 47 * 4. A separate handler address
    // proves which vector was used, since other vectors lead to HANDLER.
    poke_long(47 * 4, 0x1400);
    code({0x4E4F});  // TRAP #15
    run(4);
    EXPECT_EQ(g_cpu.pc, 0x1400u);
    EXPECT_EQ(peek_long(STACK - 4), CODE + 2);
    SetUp();
    poke_long(32 * 4, 0x1400);
    code({0x4E40});
    run(4);
    EXPECT_EQ(g_cpu.pc, 0x1400u);
    SetUp();
    code({0x4AFB});  // illegal: stacks its own address
    run(4);
    EXPECT_EQ(peek_long(STACK - 4), CODE);
    SetUp();
    g_cpu.sr = 0x2702;
    poke_long(7 * 4, 0x1400);
    code({0x4E76});  // TRAPV with V set
    g_pairingCredit = 4;
    run(4);
    EXPECT_EQ(g_cpu.pc, 0x1400u);
    EXPECT_EQ(peek_long(STACK - 4), CODE + 2);
    EXPECT_EQ(g_pairingCredit, 4);
}

TEST_F(CpuLine4, TrapUnderTraceIsNotFollowedByATrace) {
    // 0xA700 sets trace and supervisor mode. The exception clears T, so the NOP at 0x1400 runs
    // untraced, and the final check on the PC shows that the handler went past it.
    g_cpu.sr = 0xA700;
    poke_long(32 * 4, 0x1400);
    code({0x4E71}, 0x1400);
    code({0x4E40});
    cpu_execute(100);
    EXPECT_EQ(peek_long(STACK - 4), CODE + 2);
    EXPECT_EQ(A(7), STACK - 6);  // the TRAP's frame only: no trace frame on top
    EXPECT_EQ(g_cpu.sr & SR_T, 0u);
    EXPECT_GT(g_cpu.pc, 0x1400u);
}

// ---- RESET, STOP, RTE: budgets -------------------------------------------------------------------

int g_resetCalls = 0;
void count_reset() { ++g_resetCalls; }
// Requests an interrupt from inside the RESET instruction, while a slice is still being counted.
void reset_requests_interrupt() {
    ++g_resetCalls;
    cpu_request_interrupt(6, IRQ_AUTOVECTOR);
}

TEST_F(CpuLine4, ResetCallsTheCallbackAndCharges132) {
    // The counter is a global that outlives a single test, so each test that reads it starts it at
    // zero.
    g_resetCalls = 0;
    g_cpu.resetCallback = &count_reset;
    code({0x4E70});
    g_pairingCredit = 4;
    EXPECT_EQ(run(4), 132);
    EXPECT_EQ(g_resetCalls, 1);
    EXPECT_EQ(g_instructionEnd.lastCycles, 132);
    EXPECT_EQ(g_pairingCredit, 0);
    EXPECT_EQ(g_cpu.pc, CODE + 2);
}

// With no callback set, the slice ends with the address of the RESET as its return value instead
// of CPU_SLICE_DONE. The PC stays on the instruction, and only the 4 cycles of the NOP are
// counted.
TEST_F(CpuLine4, ResetWithoutCallbackLeavesAtItsAddress) {
    code({0x4E71, 0x4E70});
    EXPECT_EQ(cpu_execute(100), int32_t(CODE + 2));
    EXPECT_EQ(g_cpu.pc, CODE + 2);
    EXPECT_EQ(g_cpu.cycleCounter, 4);
}

TEST_F(CpuLine4, ResetInUserModeNeverCallsTheCallback) {
    g_resetCalls = 0;
    g_cpu.resetCallback = &count_reset;
    enter_user_mode();
    code({0x4E70});
    run(4);
    EXPECT_EQ(g_resetCalls, 0);
    EXPECT_EQ(g_cpu.pc, HANDLER);
}

TEST_F(CpuLine4, ResetWhoseCallbackRequestsAnInterruptCountsExactly) {
    g_resetCalls = 0;
    g_cpu.resetCallback = &reset_requests_interrupt;
    code({0x4E70, 0x4E71, 0x4E71, 0x4E71, 0x4E71});
    // The budget is exact: 132 for RESET and 4 for each of two NOPs. The level 6 request stays
    // behind mask 7, so it must neither be taken nor change the count.
    cpu_execute(140);
    EXPECT_EQ(g_cpu.cycleCounter, 140);
    EXPECT_EQ(g_cpu.pc, CODE + 6);  // RESET and two NOPs
    EXPECT_EQ(g_resetCalls, 1);
}

TEST_F(CpuLine4, StopEndsTheSliceWithTheBudgetAtZero) {
    code({0x4E71, 0x4E72, 0x2300, 0x4E71});
    // NOP and STOP use 8 cycles, and the stopped processor lets the other 92 pass, so the counter
    // reaches the full 100 while lastCycles records only the 4 of STOP.
    EXPECT_EQ(cpu_execute(100), CPU_SLICE_DONE);
    EXPECT_EQ(g_cpu.cycleCounter, 100);
    EXPECT_EQ(g_cpu.pc, CODE + 6);
    EXPECT_EQ(g_cpu.sr, 0x2300u);
    EXPECT_EQ(g_instructionEnd.lastCycles, 4);
    cpu_execute(50);  // stopped: only time passes
    EXPECT_EQ(g_cpu.cycleCounter, 150);
    EXPECT_EQ(g_cpu.pc, CODE + 6);
    cpu_request_interrupt(4, IRQ_AUTOVECTOR);
    cpu_execute(100);
    EXPECT_EQ(peek_long(STACK - 4), CODE + 6);  // taken at entry, the address after the STOP stacked
}

// Level 2 is below mask 7, so it ends the stopped state without an exception, and the 4-cycle
// slice is just enough for the NOP at CODE + 4.
TEST_F(CpuLine4, StopAboveThePendingLevelWakesWithoutTheInterrupt) {
    code({0x4E72, 0x2700, 0x4E71});
    cpu_execute(100);
    cpu_request_interrupt(2, IRQ_AUTOVECTOR);
    cpu_execute(4);
    EXPECT_EQ(g_cpu.pc, CODE + 6);  // the NOP after the STOP ran
}

TEST_F(CpuLine4, StopToUserModeSwitchesStacksFirst) {
    code({0x4E72, 0x0000});
    cpu_execute(100);
    EXPECT_EQ(A(7), 0x7000u);
    EXPECT_EQ(g_cpu.otherSp, STACK);
}

TEST_F(CpuLine4, RteEndsTheSliceCountingOnlyWhatRan) {
    poke_word(STACK, 0x2700);
    poke_long(STACK + 2, 0x1200);
    code({0x4E71, 0x4E73});
    // Unlike STOP, RTE gives back the unused budget: 4 for the NOP and 20 for RTE are counted out
    // of 100.
    EXPECT_EQ(cpu_execute(100), CPU_SLICE_DONE);
    EXPECT_EQ(g_cpu.cycleCounter, 24);
    EXPECT_EQ(g_cpu.pc, 0x1200u);
    EXPECT_EQ(A(7), STACK + 6);
    EXPECT_EQ(g_instructionEnd.lastCycles, 20);
    SetUp();
    poke_word(STACK, 0x2700);
    poke_long(STACK + 2, 0x1200);
    code({0x4E73});
    g_pairingCredit = 4;
    cpu_execute(100);
    // RTE stores 20, a multiple of 4, yet the credit stays, so it is an exception to the rule used
    // by the cycle tables.
    EXPECT_EQ(g_pairingCredit, 4);
}

TEST_F(CpuLine4, RteToUserMode) {
    poke_word(STACK, 0x0000);
    poke_long(STACK + 2, 0x1200);
    code({0x4E73});
    cpu_execute(100);
    EXPECT_EQ(A(7), 0x7000u);
    // The six frame bytes are popped from the supervisor stack before the swap. Swapping first
    // would adjust the user pointer and leave otherSp at STACK.
    EXPECT_EQ(g_cpu.otherSp, STACK + 6);
    EXPECT_EQ(g_cpu.sr, 0x0000u);
}

TEST_F(CpuLine4, RteRestoringTraceTracesTheFirstInstructionOfTheNextSlice) {
    poke_word(STACK, 0xA700);
    poke_long(STACK + 2, 0x1200);
    code({0x4E71}, 0x1200);
    code({0x4E73});
    // RTE ends its slice before the instruction at 0x1200, so the restored trace bit has to carry
    // over into the next call. The trace frame goes on the stack after the RTE's pop, which
    // explains STACK + 6 - 4.
    cpu_execute(100);
    EXPECT_EQ(g_cpu.pc, 0x1200u);
    cpu_execute(100);
    EXPECT_EQ(peek_long(STACK + 6 - 4), 0x1202u);  // trace frame: the NOP ran, then vector 9
}

TEST_F(CpuLine4, RteLoweringTheMaskTakesThePendingInterruptAtOnce) {
    cpu_request_interrupt(4, IRQ_AUTOVECTOR);
    poke_word(STACK, 0x2300);
    poke_long(STACK + 2, 0x1200);
    code({0x4E73});
    cpu_execute(100);
    // 20 cycles for RTE and 56 for the interrupt. The stacked 0x1200 shows that nothing ran at the
    // return address in between.
    EXPECT_EQ(g_cpu.cycleCounter, 20 + 56);
    EXPECT_EQ(peek_long(STACK + 6 - 4), 0x1200u);
}

// In supervisor mode the user stack pointer is the one held in otherSp, so these moves copy
// between it and A7 without a swap. The second half reads the 0x7000 that the fixture leaves
// there.
TEST_F(CpuLine4, MoveUspMovesBetweenStackPointers) {
    A(7) = 0x5000;
    code({0x4E67});  // MOVE A7,USP
    run(4);
    EXPECT_EQ(g_cpu.otherSp, 0x5000u);
    SetUp();
    code({0x4E6F});  // MOVE USP,A7
    run(4);
    EXPECT_EQ(A(7), 0x7000u);
}

}  // namespace
