// Line 7: MOVEQ; bit 8 set is illegal.
#include "tests/cpu_fixture.h"

namespace {

using CpuLine7 = CpuFixture;

// The low byte of the opcode is widened to 32 bits, so 0x80 becomes 0xFFFFFF80.
TEST_F(CpuLine7, MoveQuickSignExtendsAndKeepsX) {
    struct Case {
        uint16_t op;
        int reg;
        uint32_t value, ccr;
    };
    const Case cases[] = {
        {0x7080, 0, 0xFFFFFF80, 0x18}, {0x7000, 0, 0, 0x14}, {0x7E7F, 7, 0x7F, 0x10}, {0x72FF, 1, 0xFFFFFFFF, 0x18},
    };
    for (const Case& c : cases) {
        SetUp();
        // Nonzero in every byte, so a write of less than the full register shows.
        g_cpu.r[c.reg] = 0x12345678;
        // X, V and C start set: X must stay while V and C are cleared, hence 0x18, 0x14 or 0x10.
        g_cpu.sr = 0x2713;
        code({c.op});
        g_pairingCredit = 4;
        EXPECT_EQ(run(4), 4);
        EXPECT_EQ(g_cpu.r[c.reg], c.value) << std::hex << c.op;
        EXPECT_EQ(ccr(), c.ccr) << std::hex << c.op;
        EXPECT_EQ(g_pairingCredit, 0);
    }
}

TEST_F(CpuLine7, BitEightSetIsIllegal) {
    for (uint16_t op : {0x7100, 0x7FFF, 0x7380}) {
        SetUp();
        code({op});
        run(4);
        EXPECT_EQ(g_cpu.pc, HANDLER) << std::hex << op;
        // The stacked PC is the address of the illegal opcode itself.
        EXPECT_EQ(peek_long(STACK - 4), CODE);
        EXPECT_EQ(D(0) | D(1) | D(3), 0u);
    }
}

}  // namespace
