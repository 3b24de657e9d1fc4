// Line 0xE (shifts and rotates) and line F: cycle tables and behaviour.
#include "tests/cpu_lines9tof_probe.h"

namespace {

// Checks the line E shifts and rotates, then the line F trap, by running one instruction at a time
// and comparing cycles, pairing credit, results and flags. The timing tests take their expected
// numbers from tables. The result tests compare against a bit-by-bit model for register counts and
// against hand-worked rows for edge cases. Registers, probe log and pairing credit are shared
// state, so a test that runs several rows calls SetUp() before each, or resets what the next run
// reads. Every run uses a budget of 4, which a single instruction uses up.
class CpuLineE : public CpuProbeFixture {};

// Register form: count field, direction (1 left), size, count in a register, kind, Dy.
uint16_t shift_op(int field, int left, int size, int byReg, int kind, int dy) {
    // With an immediate count the field holds 1 to 7, and 0 stands for 8. With byReg set it is the
    // number of the count register instead. For example shift_op(1, 1, 2, 1, 1, 0) gives 0xE368,
    // LSL.W D1,D0.
    return uint16_t(0xE000 | field << 9 | left << 8 | size_bits(size) | byReg << 5 | kind << 3 | dy);
}

// ---- cycle tables -----------------------------------------------------------------

TEST_F(CpuLineE, ImmediateCountTable) {
    struct Row {
        int n, bwCounted, bwTaken, bwCredit, lCounted, lTaken, lCredit;
    };
    // The count is 6 + 2n for byte and word and 8 + 2n for long. A count that is not a multiple of
    // 4 is rounded up and leaves a credit of 4; an exact one clears the credit. For n = 2, a word
    // counts 10 and takes 12 with credit 4, while a long counts and takes 12 with credit 0.
    const Row rows[] = {
        {1, 8, 8, 0, 10, 12, 4},  {2, 10, 12, 4, 12, 12, 0}, {3, 12, 12, 0, 14, 16, 4}, {4, 14, 16, 4, 16, 16, 0},
        {5, 16, 16, 0, 18, 20, 4}, {6, 18, 20, 4, 20, 20, 0}, {7, 20, 20, 0, 22, 24, 4}, {8, 22, 24, 4, 24, 24, 0},
    };
    for (const Row& row : rows) {
        for (int size : {1, 2, 4}) {
            for (int kind = 0; kind < 4; ++kind) {
                for (int left = 0; left < 2; ++left) {
                    SetUp();
                    const int credit = size == 4 ? row.lCredit : row.bwCredit;
                    place(shift_op(row.n & 7, left, size, 0, kind, 2), {});
                    // The credit beforehand is the opposite of the expected one (0 for 4, 4 for
                    // 0), so an instruction that leaves the credit untouched fails.
                    const RowResult r = run_row(*this, 4 - credit);
                    EXPECT_EQ(r.stored, size == 4 ? row.lCounted : row.bwCounted) << row.n << SIZE_NAME[size];
                    EXPECT_EQ(r.consumed, size == 4 ? row.lTaken : row.bwTaken) << row.n << SIZE_NAME[size];
                    EXPECT_EQ(r.credit, credit) << row.n << SIZE_NAME[size] << " kind " << kind;
                }
            }
        }
    }
}

TEST_F(CpuLineE, RegisterCountTable) {
    struct Row {
        int size;
        uint32_t count;
        int charged, counted;
        int32_t creditBefore, creditAfter;
    };
    // The stored count stays at the base, 6 or 8, whatever the shift count, while the charge adds
    // 2 per bit and rounds up to 4: a byte shifted by 63 is charged 6 + 126 = 132, a long 8 + 126
    // = 134, so 136. A zero count leaves the credit alone for byte and word, hence the rows with
    // 4, 4 and 0, 0; a long clears it even then.
    const Row rows[] = {
        {1, 0, 8, 6, 4, 4},    {2, 0, 8, 6, 0, 0},     {2, 64, 8, 6, 4, 4},  {4, 0, 8, 8, 4, 0},
        {1, 1, 8, 6, 0, 4},    {2, 3, 12, 6, 0, 4},    {2, 2, 12, 6, 0, 4},  {1, 63, 132, 6, 0, 4},
        {4, 1, 12, 8, 4, 0},   {4, 3, 16, 8, 4, 0},    {4, 63, 136, 8, 4, 0},
    };
    for (const Row& row : rows) {
        for (int kind = 0; kind < 4; ++kind) {
            SetUp();
            // The set upper bits must not matter, since the count is taken modulo 64. The row with
            // 64 therefore costs the same as the one with 0.
            D(1) = 0xFFFFFF00 | row.count;
            place(shift_op(1, 1, row.size, 1, kind, 2), {});  // xxL.size D1,D2
            const RowResult r = run_row(*this, row.creditBefore);
            const std::string what = std::string(SIZE_NAME[row.size]) + " count " + std::to_string(row.count);
            EXPECT_EQ(r.consumed, row.charged) << what;
            EXPECT_EQ(r.stored, row.counted) << what;
            EXPECT_EQ(r.credit, row.creditAfter) << what;
        }
    }
}

TEST_F(CpuLineE, MemoryFormTable) {
    // Only words appear, because the memory form has no other size: its size bits are both set,
    // which is what marks it as the memory form.
    const std::vector<EndRow> rows = {
        {2, EA_AI, 12, 12, 'C'},   {2, EA_PI, 12, 12, 'C'},  {2, EA_PD, 14, 16, 'L'}, {2, EA_D16, 16, 16, 'C'},
        {2, EA_IDX, 18, 20, 'L'},  {2, EA_ABSW, 16, 16, 'C'}, {2, EA_ABSL, 20, 20, 'C'},
    };
    for (int kind = 0; kind < 4; ++kind) {
        for (int left = 0; left < 2; ++left) {
            // The read and the write both at the instruction's first cycle.
            check_end_rows(*this, "shift memory", [=](int) { return uint16_t(0xE0C0 | kind << 9 | left << 8); },
                           rows);
            // check_end_rows clears the log for each row, so these are the accesses of the last
            // row, abs.L: one read, then one write.
            ASSERT_EQ(s_log.size(), 2u);
            EXPECT_EQ(s_log[1].kind, 'w');
        }
    }
}

// ---- results --------------------------------------------------------------------------

// One step by the instruction table: the reference for any count.
struct StepState {
    uint32_t v;
    uint8_t x, c, vflag;
};
// Returns only the operand-sized part of the result; the caller merges the untouched upper bits.
// With n = 0 the loop is skipped, so x passes through and c stays 0, which the caller must correct
// for the rotates through X.
StepState reference_shift(int kind, bool left, int size, uint32_t v, uint8_t x, int n) {
    const int s = size * 8;
    // The long case is separate because shifting a 32-bit value by 32 is undefined.
    const uint32_t mask = size == 4 ? 0xFFFFFFFF : (1u << s) - 1;
    const uint32_t msb = 1u << (s - 1);
    StepState st{v & mask, x, 0, 0};
    for (int i = 0; i < n; ++i) {
        const uint32_t before = st.v;
        uint32_t out;
        if (left) {
            out = (st.v & msb) ? 1 : 0;
            uint32_t in = 0;
            // X still holds the bit from the previous step here, as it is updated only after the
            // value has moved.
            if (kind == 2) in = st.x;
            if (kind == 3) in = out;
            st.v = ((st.v << 1) | in) & mask;
        } else {
            out = st.v & 1;
            uint32_t in = 0;
            if (kind == 0) in = (st.v & msb) ? 1 : 0;
            if (kind == 2) in = st.x;
            if (kind == 3) in = out;
            st.v = (st.v >> 1) | (in ? msb : 0);
        }
        st.c = uint8_t(out);
        // Plain rotates change C but never X.
        if (kind != 3) st.x = uint8_t(out);
        // V is sticky: one sign change at any step sets it, even if a later step restores the
        // sign. ASL.B of 0x40 by 2 goes 0x40, 0x80, 0x00 and ends with V set.
        if (kind == 0 && left && ((before ^ st.v) & msb)) st.vflag = 1;
    }
    return st;
}

TEST_F(CpuLineE, EveryCountMatchesSingleSteps) {
    const uint32_t values[] = {0x00000000, 0x00000001, 0x80000000, 0xFFFFFFFF, 0x12345678, 0x8001C0A5, 0x7FFF7F7F,
                               0x0000FFFF, 0x40000000, 0xC0000000};
    for (int kind = 0; kind < 4; ++kind) {
        for (int left = 0; left < 2; ++left) {
            for (int size : {1, 2, 4}) {
                // The opcode is placed once for all counts and values, so each pass below has to
                // set the registers, SR and PC again.
                code({shift_op(1, left, size, 1, kind, 2)});
                const uint32_t mask = size == 4 ? 0xFFFFFFFF : (1u << (size * 8)) - 1;
                for (uint32_t n = 0; n < 64; ++n) {
                    for (uint32_t v : values) {
                        for (uint8_t x = 0; x < 2; ++x) {
                            D(1) = n;
                            D(2) = v;
                            // V goes in set together with X, so a shift that fails to clear a
                            // stale V shows up.
                            g_cpu.sr = 0x2700 | (x ? CCR_X | CCR_V : 0);
                            g_cpu.pc = CODE;
                            run(4);
                            const StepState want = reference_shift(kind, left, size, v, x, int(n));
                            // A zero count clears C, except for the rotates through X, which copy
                            // X into it.
                            const uint8_t c = n == 0 ? (kind == 2 ? x : 0) : want.c;
                            const uint32_t r = want.v;
                            const uint32_t ccrWant = (want.x ? CCR_X : 0) | ((r >> (size * 8 - 1)) & 1 ? CCR_N : 0) |
                                                     (r == 0 ? CCR_Z : 0) | (want.vflag ? CCR_V : 0) | (c ? CCR_C : 0);
                            // Bits above the operand size must survive: a byte shift of 0x12345678
                            // leaves 0x123456 in the upper three bytes.
                            ASSERT_EQ(D(2), (v & ~mask) | r)
                                << "kind " << kind << " left " << left << " size " << size << " n " << n << " v "
                                << std::hex << v << " x " << int(x);
                            ASSERT_EQ(ccr(), ccrWant)
                                << "kind " << kind << " left " << left << " size " << size << " n " << n << " v "
                                << std::hex << v << " x " << int(x);
                        }
                    }
                }
            }
        }
    }
}

TEST_F(CpuLineE, RegisterEdgeCases) {
    // After the opcode each row gives D0, D1 and the flags before, then D0 and the flags after. A
    // long ASL of 1 by 32 moves the set bit out last, so C and X are set; by 40 the last bit out
    // is 0 and both are clear, but V remains. ROXL.W turns 17 bits, the word plus X, so a count of
    // 17 restores both.
    check_register_cases(*this, {
        {"LSL.B #8 of $81", shift_op(0, 1, 1, 0, 1, 0), 0x81, 0, 0, 0, CCR_X | CCR_Z | CCR_C},
        {"LSR.B #8 of $81", shift_op(0, 0, 1, 0, 1, 0), 0x81, 0, 0, 0, CCR_X | CCR_Z | CCR_C},
        {"ASR.B #8 of $80", shift_op(0, 0, 1, 0, 0, 0), 0x80, 0, 0, 0xFF, CCR_X | CCR_N | CCR_C},
        {"ASR.B #8 of $7F", shift_op(0, 0, 1, 0, 0, 0), 0x7F, 0, CCR_X, 0, CCR_Z},
        {"ASL.B #1 of $40", shift_op(1, 1, 1, 0, 0, 0), 0x40, 0, 0, 0x80, CCR_N | CCR_V},
        {"ASL.B #2 of $C0", shift_op(2, 1, 1, 0, 0, 0), 0xC0, 0, 0, 0, CCR_X | CCR_Z | CCR_V | CCR_C},
        {"ASL.B #2 of $E0", shift_op(2, 1, 1, 0, 0, 0), 0xE0, 0, 0, 0x80, CCR_X | CCR_N | CCR_C},
        {"ASL.L D1,D0 by 40", shift_op(1, 1, 4, 1, 0, 0), 1, 40, 0, 0, CCR_Z | CCR_V},
        {"ASL.L D1,D0 by 32", shift_op(1, 1, 4, 1, 0, 0), 1, 32, 0, 0, CCR_X | CCR_Z | CCR_V | CCR_C},
        {"LSR.L D1,D0 by 63", shift_op(1, 0, 4, 1, 1, 0), 0xFFFFFFFF, 63, CCR_X, 0, CCR_Z},
        {"LSR.L D1,D0 by 64 is by 0", shift_op(1, 0, 4, 1, 1, 0), 0xFFFFFFFF, 64, CCR_X, 0xFFFFFFFF, CCR_X | CCR_N},
        {"ROXL.W D1,D0 by 17 restores", shift_op(1, 1, 2, 1, 2, 0), 0x1234ABCD, 17, CCR_X, 0x1234ABCD,
         CCR_X | CCR_N | CCR_C},
        {"ROXR.B D1,D0 by 0: C = X", shift_op(1, 0, 1, 1, 2, 0), 0x80, 0, CCR_X | CCR_V, 0x80, CCR_X | CCR_N | CCR_C},
        {"ROL.B D1,D0 by 0: C = 0", shift_op(1, 1, 1, 1, 3, 0), 0x01, 0, CCR_X | CCR_C, 0x01, CCR_X},
        {"ROL.B #8", shift_op(0, 1, 1, 0, 3, 0), 0x81, 0, 0, 0x81, CCR_N | CCR_C},
    });
}

TEST_F(CpuLineE, CountRegisterIsReadBeforeTheOperand) {
    code({shift_op(0, 1, 2, 1, 1, 0)});  // LSL.W D0,D0
    D(0) = 3;
    run(4);
    // The old value 3 serves as both count and operand: 3 << 3 = 0x18.
    EXPECT_EQ(D(0), 0x18u);
}

TEST_F(CpuLineE, MemoryShiftResults) {
    struct Case {
        const char* what;
        uint16_t op;
        uint16_t in;
        uint32_t ccrIn;
        uint16_t out;
        uint32_t ccrOut;
    };
    const Case cases[] = {
        {"LSR.W (A0) of 1", 0xE2D0, 0x0001, 0, 0x0000, CCR_X | CCR_Z | CCR_C},
        {"ASL.W (A0) of $4000", 0xE1D0, 0x4000, 0, 0x8000, CCR_N | CCR_V},
        {"ROXL.W (A0) of $8000, X clear", 0xE5D0, 0x8000, 0, 0x0000, CCR_X | CCR_Z | CCR_C},
        {"ROXL.W (A0) of $8000, X set", 0xE5D0, 0x8000, CCR_X, 0x0001, CCR_X | CCR_C},
        {"ROR.W (A0) of 1 keeps X", 0xE6D0, 0x0001, 0, 0x8000, CCR_N | CCR_C},
    };
    for (const Case& c : cases) {
        SetUp();
        // This address lies outside the probe region, so the operand is in RAM and is set and
        // checked with poke_word and peek_word.
        A(0) = 0x3000;
        poke_word(0x3000, c.in);
        g_cpu.sr = 0x2700 | c.ccrIn;
        code({c.op});
        run(4);
        EXPECT_EQ(peek_word(0x3000), c.out) << c.what;
        EXPECT_EQ(ccr(), c.ccrOut) << c.what;
    }
}

TEST_F(CpuLineE, MemoryShiftPredecrementSteps) {
    code({0xE0E7});  // ASR.W -(A7)
    poke_word(STACK - 2, 0x8002);
    g_pairingCredit = 4;
    EXPECT_EQ(run(4), 16);
    EXPECT_EQ(A(7), STACK - 2);
    // The sign bit is copied back in: 0x8002 becomes 0xC001.
    EXPECT_EQ(peek_word(STACK - 2), 0xC001);
    EXPECT_EQ(g_instructionEnd.lastCycles, 14);
    EXPECT_EQ(g_pairingCredit, 4);
}

TEST_F(CpuLineE, MemoryShiftOddAddressMakesNoWrite) {
    code({0xE1D0});  // ASL.W (A0)
    // The odd address is inside the probe region, so an attempted read or write would be logged.
    A(0) = OPERAND + 1;
    run(4);
    EXPECT_TRUE(s_log.empty());
    EXPECT_EQ(g_cpu.pc, HANDLER);
}

// ---- line F ----------------------------------------------------------------------------

TEST_F(CpuLineE, LineFTrapsWithTheOpcodeAddress) {
    for (uint16_t op : {0xF000, 0xFFFF}) {
        SetUp();
        code({op});
        // The supervisor bit is clear, so the trap starts in user mode and has to switch stacks.
        // SR is written directly, so the stack pointers and the active map are set by hand to
        // match.
        g_cpu.sr = 0x0013;
        A(7) = 0x6000;
        g_cpu.otherSp = 0x7000;
        g_cpu.activeMap = g_cpu.userMap;
        // Vector 11, the line F vector, is at 11 * 4 = 0x2C.
        poke_long(0x2C, 0x0900);
        g_pairingCredit = 4;
        EXPECT_EQ(run(4), 36) << std::hex << op;
        EXPECT_EQ(g_instructionEnd.lastCycles, 34);
        EXPECT_EQ(g_pairingCredit, 4);
        EXPECT_EQ(g_cpu.pc, 0x0900u);
        // The six-byte frame goes on the supervisor stack, with the SR word at the lowest address
        // and the PC above it. It ends just below 0x7000, where the probe region starts, so it
        // lands in RAM and the peeks can see it.
        EXPECT_EQ(A(7), 0x7000u - 6);
        EXPECT_EQ(g_cpu.otherSp, 0x6000u);
        // The stacked PC points at the trapping opcode itself, not behind it.
        EXPECT_EQ(peek_long(0x7000 - 4), CODE);
        EXPECT_EQ(peek_word(0x7000 - 6), 0x0013);
    }
}

}  // namespace
