// Line 6: branches, the short-branch refund and the word branches' credit.
#include <vector>

#include "tests/cpu_fixture.h"

namespace {

class CpuLine6 : public CpuFixture {
public:
};

TEST_F(CpuLine6, Cycles) {
    struct Case {
        const char* name;
        std::vector<uint16_t> words;
        uint32_t sr;
        int credit, last;
        int stored, consumed, creditAfter;
    };
    const Case cases[] = {
        {"BRA.S", {0x6002}, 0x2700, 4, 6, 10, 12, 4},
        {"BRA.W", {0x6000, 0x0002}, 0x2700, 4, 6, 10, 12, 4},
        {"BSR.S", {0x6102}, 0x2700, 4, 0, 18, 20, 4},
        {"BSR.W", {0x6100, 0x0002}, 0x2700, 4, 0, 18, 20, 4},
        {"BEQ.S not taken", {0x6702}, 0x2700, 4, 6, 8, 8, 0},
        {"BEQ.S taken after 4", {0x6702}, 0x2704, 4, 4, 10, 12, 4},
        {"BEQ.S taken after 6", {0x6702}, 0x2704, 0, 6, 10, 8, 0},
        {"BEQ.S taken after 10", {0x6702}, 0x2704, 0, 10, 10, 8, 0},
        {"BEQ.S taken after 8", {0x6702}, 0x2704, 0, 8, 10, 12, 0},
        {"BEQ.S taken after 133", {0x6702}, 0x2704, 0, 133, 10, 12, 0},
        {"BEQ.S taken after 139", {0x6702}, 0x2704, 0, 139, 10, 8, 0},
        {"BEQ.S taken after 34", {0x6702}, 0x2704, 0, 34, 10, 8, 0},
        {"BEQ.W taken, credit", {0x6700, 0x0002}, 0x2704, 4, 0, 10, 8, 0},
        {"BEQ.W taken", {0x6700, 0x0002}, 0x2704, 0, 0, 10, 12, 0},
        {"BEQ.W not taken, credit", {0x6700, 0x0002}, 0x2700, 4, 0, 12, 8, 0},
        {"BEQ.W not taken", {0x6700, 0x0002}, 0x2700, 0, 0, 12, 12, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        g_cpu.sr = c.sr;
        code(c.words);
        g_pairingCredit = c.credit;
        g_instructionEnd.lastCycles = c.last;
        EXPECT_EQ(run(4), c.consumed) << c.name;
        EXPECT_EQ(g_instructionEnd.lastCycles, c.stored) << c.name;
        EXPECT_EQ(g_pairingCredit, c.creditAfter) << c.name;
    }
}

TEST_F(CpuLine6, RefundFollowsThePreviousInstruction) {
    struct Case {
        const char* name;
        uint16_t first;
        int firstCost, branchCost;
    };
    const Case cases[] = {
        {"NOP", 0x4E71, 4, 12},
        {"NEG.L D0", 0x4480, 8, 8},
        {"ST D0", 0x50C0, 8, 8},
        {"SEQ D0 (holds, stores 4)", 0x57C0, 8, 12},
    };
    for (const Case& c : cases) {
        SetUp();
        g_cpu.sr = 0x2704;           // Z set: BEQ taken, SEQ holds
        code({c.first, 0x6702});    // ..., BEQ.S
        EXPECT_EQ(run(4), c.firstCost) << c.name;
        EXPECT_EQ(run(4), c.branchCost) << c.name;
        EXPECT_EQ(g_cpu.pc, CODE + 6) << c.name;
    }
}

TEST_F(CpuLine6, DisplacementsAndReturnAddresses) {
    code({0x60FF});  // BRA.S -1: the fetch at the odd address takes the address error
    run(4);
    EXPECT_EQ(g_cpu.pc, HANDLER);
    EXPECT_EQ(peek_long(A(7) + 2), CODE + 1) << "fault address";
    SetUp();
    code({0x61FF});  // BSR.S -1 pushes before its fetch faults
    run(4);
    EXPECT_EQ(g_cpu.pc, HANDLER);
    EXPECT_EQ(peek_long(STACK - 4), CODE + 2);
    EXPECT_EQ(A(7), STACK - 4 - 14);
    SetUp();
    code({0x6100, 0x0100});  // BSR.W pushes the address after its extension word
    run(4);
    EXPECT_EQ(g_cpu.pc, CODE + 2 + 0x100);
    EXPECT_EQ(peek_long(STACK - 4), CODE + 4);
    EXPECT_EQ(A(7), STACK - 4);
    SetUp();
    code({0x6000, 0x0000});  // BRA.W 0 continues at its own extension word
    run(4);
    EXPECT_EQ(g_cpu.pc, CODE + 2);
    SetUp();
    code({0x6000, 0xFF00});  // BRA.W backwards
    run(4);
    EXPECT_EQ(g_cpu.pc, CODE + 2 - 0x100);
    SetUp();
    code({0x6700, 0x4E70});  // BEQ.W not taken skips its displacement unread
    run(4);
    EXPECT_EQ(g_cpu.pc, CODE + 4);
}

TEST_F(CpuLine6, BranchOnItselfSpendsTheSlice) {
    code({0x60FE});
    cpu_execute(100);
    EXPECT_EQ(g_cpu.pc, CODE);
    EXPECT_EQ(g_cpu.cycleCounter, 108);  // nine passes of 12
}

TEST_F(CpuLine6, BsrPushOverTheSubroutineRunsThePushedWords) {
    // BSR.S +0x10 to 0x1012, with the stack pushing the return address there.
    code({0x6110});
    code({0x4E71, 0x4E71}, CODE + 0x12);
    A(7) = CODE + 0x16;
    run(24);
    EXPECT_EQ(peek_long(CODE + 0x12), CODE + 2);
    EXPECT_EQ(D(0), 0x02u);  // ORI.B #2,D0 from the pushed words ran, not a NOP
}

TEST_F(CpuLine6, BsrWithAnOddUserStackFaultsOnTheSupervisorStack) {
    g_cpu.sr = 0x0000;
    g_cpu.r[15] = 0x7001;
    g_cpu.otherSp = STACK;
    g_cpu.activeMap = g_cpu.userMap;
    code({0x6100, 0x0100});
    EXPECT_EQ(run(4), 56 + 20);
    EXPECT_EQ(A(7), STACK - 14);
    EXPECT_EQ(g_cpu.otherSp, 0x7001u);
    EXPECT_EQ(peek_long(STACK - 4), CODE + 2 + 0x100);  // the frame's PC: the branch target
}

TEST_F(CpuLine6, ConditionTable) {
    // Bcc.S for every condition against every flag combination of N Z V C.
    for (uint32_t flags = 0; flags < 16; ++flags) {
        const bool n = flags & 8, z = flags & 4, v = flags & 2, c = flags & 1;
        const bool expected[16] = {true,  false, !c && !z, c || z, !c,     c,           !z,          z,
                                   !v,    v,     !n,       n,      n == v, n != v, !z && n == v, z || n != v};
        for (int cc = 2; cc < 16; ++cc) {
            SetUp();
            g_cpu.sr = 0x2700 | flags;
            code({uint16_t(0x6002 | cc << 8)});
            run(4);
            EXPECT_EQ(g_cpu.pc == CODE + 4, expected[cc]) << "cc " << cc << " flags " << flags;
        }
    }
}

}  // namespace
