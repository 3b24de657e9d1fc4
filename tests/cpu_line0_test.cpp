// Line 0 and MOVE.B: cycle tables and behaviour.
#include <vector>

#include "tests/cpu_fixture.h"

namespace {

// An operand form with its mode, register and extension words.
struct Operand {
    const char* name;
    int mode, reg;
    // Extension words in the order they follow the opcode or its immediate. The list stays empty
    // for modes that need none.
    std::vector<uint16_t> ext;
};

// Registers: A0/A1/A2 point into RAM, D0 is the zero index.
const Operand DN{"D1", 0, 1, {}};
const Operand AI{"(A1)", 2, 1, {}};
const Operand PI{"(A1)+", 3, 1, {}};
const Operand PD{"-(A1)", 4, 1, {}};
const Operand D16{"d16(A1)", 5, 1, {0x0010}};
// Extension word 0x0004 selects D0.W as the index and a displacement of 4. SetUp clears D0, so
// with A1 at 0x3000 the operand is at 0x3004.
const Operand IDX{"d8(A1,D0)", 6, 1, {0x0004}};
const Operand ABSW{"abs.W", 7, 0, {0x3000}};
const Operand ABSL{"abs.L", 7, 1, {0x0000, 0x3000}};
const Operand PCD{"d16(PC)", 7, 2, {0x0100}};
const Operand PCI{"d8(PC,D0)", 7, 3, {0x0040}};

struct CycleCase {
    std::vector<uint16_t> words;
    // Checked against g_instructionEnd.lastCycles, the unrounded count, while charged is checked
    // against the advance of cycleCounter. MOVE.B -(A1),D2 gives 10 and 12.
    int stored;
    int charged;
    std::string what;
};

class CpuLine0 : public CpuFixture {
protected:
    void run_cases(const std::vector<CycleCase>& cases) {
        for (const CycleCase& c : cases) {
            // Each case starts from a reset fixture, because the previous one may have changed
            // registers, memory, the pairing credit or the stored count, and any of these could
            // shift the timing.
            SetUp();
            A(0) = A(1) = 0x3000;
            A(2) = 0x3100;
            code(c.words);
            // The cheapest instruction in these tables costs 4 cycles, so a budget of 4 is used up
            // by the first one and the measured cycles belong to it alone.
            const int32_t used = run(4);
            EXPECT_EQ(g_instructionEnd.lastCycles, c.stored) << c.what;
            EXPECT_EQ(used, c.charged) << c.what;
        }
    }
    // Joins the opcode and the parts in the order given. Callers must pass them in the order the
    // processor fetches them: immediate or source words first, destination words last.
    static std::vector<uint16_t> with(uint16_t op, std::initializer_list<std::vector<uint16_t>> parts) {
        std::vector<uint16_t> w{op};
        for (const auto& p : parts) w.insert(w.end(), p.begin(), p.end());
        return w;
    }
};

// Rounds up to a multiple of 4, the step in which the clock is charged: 18 becomes 20, while 16
// stays 16.
int up4(int n) { return (n + 3) & ~3; }

TEST_F(CpuLine0, ImmediateCycleTable) {
    const Operand* dst[] = {&DN, &AI, &PI, &PD, &D16, &IDX, &ABSW, &ABSL};
    struct Row {
        const char* name;
        uint16_t base;
        int size;  // 0 byte, 1 word, 2 long
        // Stored counts, index for index with dst; reordering either one alone would check the
        // wrong addressing modes.
        int counts[8];
    };
    const Row rows[] = {
        {"ORI.B", 0x0000, 0, {8, 16, 16, 18, 20, 22, 20, 24}},
        {"ANDI.W", 0x0200, 1, {8, 16, 16, 18, 20, 22, 20, 24}},
        {"SUBI.B", 0x0400, 0, {8, 16, 16, 18, 20, 22, 20, 24}},
        {"ADDI.W", 0x0600, 1, {8, 16, 16, 18, 20, 22, 20, 24}},
        {"EORI.L", 0x0A00, 2, {16, 28, 28, 30, 32, 34, 32, 36}},
        {"ORI.L", 0x0000, 2, {16, 28, 28, 30, 32, 34, 32, 36}},
        {"ANDI.L", 0x0200, 2, {14, 28, 28, 30, 32, 34, 32, 36}},
        {"CMPI.B", 0x0C00, 0, {8, 12, 12, 14, 16, 18, 16, 20}},
        {"CMPI.W", 0x0C00, 1, {8, 12, 12, 14, 16, 18, 16, 20}},
        {"CMPI.L", 0x0C00, 2, {14, 20, 20, 22, 24, 26, 24, 28}},
    };
    std::vector<CycleCase> cases;
    for (const Row& r : rows) {
        // A long immediate takes two extension words, high word first; byte and word immediates
        // both take one.
        const std::vector<uint16_t> imm = r.size == 2 ? std::vector<uint16_t>{0, 1} : std::vector<uint16_t>{1};
        for (int i = 0; i < 8; ++i) {
            const Operand& d = *dst[i];
            // Size goes in bits 6-7, mode in bits 3-5 and register in bits 0-2. ORI.L to (A1) is
            // 0x0000 | 2 << 6 | 2 << 3 | 1 = 0x0091.
            const uint16_t op = uint16_t(r.base | r.size << 6 | d.mode << 3 | d.reg);
            cases.push_back({with(op, {imm, d.ext}), r.counts[i], up4(r.counts[i]), std::string(r.name) + " " + d.name});
        }
    }
    run_cases(cases);
}

TEST_F(CpuLine0, BitOperationCycleTable) {
    const Operand IMM{"#imm", 7, 4, {0x000F}};
    const Operand* dst[] = {&DN, &AI, &PI, &PD, &D16, &IDX, &ABSW, &ABSL, &PCD, &PCI, &IMM};
    struct Row {
        const char* name;
        uint16_t op;  // dynamic forms with D2 as the bit number; static forms 0x08xx
        bool isStatic;
        // How many leading entries of dst the row uses. The alterable modes come first, so 8 stops
        // before the PC-relative forms that a bit change cannot write, 10 adds those, and 11 also
        // adds the immediate.
        int forms;
        int counts[11];
    };
    const Row rows[] = {
        {"BTST Dm", 0x0500, false, 11, {6, 8, 8, 10, 12, 14, 12, 16, 12, 14, 8}},
        {"BTST #", 0x0800, true, 10, {10, 12, 12, 14, 16, 18, 16, 20, 16, 18}},
        {"BCHG Dm", 0x0540, false, 8, {8, 12, 12, 14, 16, 18, 16, 20}},
        {"BCLR Dm", 0x0580, false, 8, {8, 12, 12, 14, 16, 18, 16, 20}},
        {"BSET #", 0x08C0, true, 8, {12, 16, 16, 18, 20, 22, 20, 24}},
        {"BCLR #", 0x0880, true, 8, {12, 16, 16, 18, 20, 22, 20, 24}},
    };
    std::vector<CycleCase> cases;
    for (const Row& r : rows)
        for (int i = 0; i < r.forms; ++i) {
            const Operand& d = *dst[i];
            const uint16_t op = uint16_t(r.op | d.mode << 3 | d.reg);
            // Static forms carry the bit number, here 3, in a word of its own ahead of the
            // operand's extension words; dynamic forms take it from D2.
            auto w = r.isStatic ? with(op, {{0x0003}, d.ext}) : with(op, {d.ext});
            cases.push_back({w, r.counts[i], up4(r.counts[i]), std::string(r.name) + "," + d.name});
        }
    cases.push_back({{0x0188, 0x0000}, 16, 16, "MOVEP.W D0,d16(A0)"});
    cases.push_back({{0x01C8, 0x0000}, 24, 24, "MOVEP.L D0,d16(A0)"});
    cases.push_back({{0x0108, 0x0000}, 16, 16, "MOVEP.W d16(A0),D0"});
    cases.push_back({{0x003C, 0x0000}, 20, 20, "ORI #,CCR"});
    cases.push_back({{0x027C, 0x2700}, 20, 20, "ANDI #,SR"});
    run_cases(cases);
}

TEST_F(CpuLine0, MoveByteCycleMatrix) {
    // Destinations on A2 (D2 for Dn); stored / charged from the timing matrix.
    const Operand DDN{"D2", 0, 2, {}}, DAI{"(A2)", 2, 2, {}}, DPI{"(A2)+", 3, 2, {}}, DPD{"-(A2)", 4, 2, {}},
        DD16{"d16(A2)", 5, 2, {0x0010}}, DIDX{"d8(A2,D0)", 6, 2, {0x0002}};
    const Operand* dst[] = {&DDN, &DAI, &DPI, &DPD, &DD16, &DIDX, &ABSW, &ABSL};
    const Operand IMM{"#imm", 7, 4, {0x1234}};
    struct Row {
        const Operand* src;
        // The charge cannot be derived with up4 from the stored total, because the source and
        // destination parts are rounded separately. From -(A1) to d8(A2,D0) the parts are 10 and
        // 10, stored as 20 but charged as 12 + 12 = 24.
        int stored[8], charged[8];
    };
    const Row rows[] = {
        {&DN, {4, 8, 8, 8, 12, 14, 12, 16}, {4, 8, 8, 8, 12, 16, 12, 16}},
        {&AI, {8, 12, 12, 12, 16, 18, 16, 20}, {8, 12, 12, 12, 16, 20, 16, 20}},
        {&PI, {8, 12, 12, 12, 16, 18, 16, 20}, {8, 12, 12, 12, 16, 20, 16, 20}},
        {&PD, {10, 14, 14, 14, 18, 20, 18, 22}, {12, 16, 16, 16, 20, 24, 20, 24}},
        {&D16, {12, 16, 16, 16, 20, 22, 20, 24}, {12, 16, 16, 16, 20, 24, 20, 24}},
        {&ABSW, {12, 16, 16, 16, 20, 22, 20, 24}, {12, 16, 16, 16, 20, 24, 20, 24}},
        {&PCD, {12, 16, 16, 16, 20, 22, 20, 24}, {12, 16, 16, 16, 20, 24, 20, 24}},
        {&IDX, {14, 18, 18, 18, 22, 24, 22, 26}, {16, 20, 20, 20, 24, 28, 24, 28}},
        {&PCI, {14, 18, 18, 18, 22, 24, 22, 26}, {16, 20, 20, 20, 24, 28, 24, 28}},
        {&ABSL, {16, 20, 20, 20, 24, 26, 24, 28}, {16, 20, 20, 20, 24, 28, 24, 28}},
        {&IMM, {8, 12, 12, 12, 16, 18, 16, 20}, {8, 12, 12, 12, 16, 20, 16, 20}},
    };
    std::vector<CycleCase> cases;
    for (const Row& r : rows)
        for (int i = 0; i < 8; ++i) {
            const Operand& s = *r.src;
            const Operand& d = *dst[i];
            // MOVE holds its destination with the register above the mode, the reverse of the
            // source field. D1 to d8(A2,D0) is 0x1000 | 2 << 9 | 6 << 6 | 1 = 0x1581.
            const uint16_t op = uint16_t(0x1000 | d.reg << 9 | d.mode << 6 | s.mode << 3 | s.reg);
            cases.push_back({with(op, {s.ext, d.ext}), r.stored[i], r.charged[i], std::string(s.name) + "," + d.name});
        }
    run_cases(cases);
}

TEST_F(CpuLine0, ImmediateResultsAndFlags) {
    code({0x0000, 0x00FF});  // ORI.B #$FF,D0
    D(0) = 0x12345600;
    g_cpu.sr = 0x2710;  // X set
    run(4);
    EXPECT_EQ(D(0), 0x123456FFu);
    EXPECT_EQ(ccr(), 0x18u) << "N set, X kept";

    SetUp();
    code({0x0440, 0x0001});  // SUBI.W #1,D0
    // The borrow stops at the word boundary: 0x0000 - 1 leaves 0xFFFF below an unchanged 0xABCD.
    D(0) = 0xABCD0000;
    run(4);
    EXPECT_EQ(D(0), 0xABCDFFFFu);
    EXPECT_EQ(ccr(), 0x19u) << "N, C and X";

    SetUp();
    code({0x0681, 0x7FFF, 0xFFFF});  // ADDI.L #$7FFFFFFF,D1
    D(1) = 1;
    run(4);
    EXPECT_EQ(D(1), 0x80000000u);
    EXPECT_EQ(ccr(), 0x0Au) << "N and V";

    SetUp();
    code({0x0C1F, 0x0001});  // CMPI.B #1,(A7)+
    poke_byte(STACK, 1);
    g_cpu.sr = 0x2710;
    run(4);
    EXPECT_EQ(A(7), STACK + 2) << "a byte on A7 moves it by 2";
    EXPECT_EQ(ccr(), 0x14u) << "Z set, X kept";
}

TEST_F(CpuLine0, StatusRegisterForms) {
    code({0x027C, 0xDFFF});  // ANDI #$DFFF,SR: leaves supervisor mode
    // Both stack pointers are saved before the run, since clearing the S bit swaps A7 with
    // otherSp.
    const uint32_t ssp = A(7), usp = g_cpu.otherSp;
    run(4);
    EXPECT_EQ(A(7), usp);
    EXPECT_EQ(g_cpu.otherSp, ssp);
    EXPECT_EQ(g_cpu.activeMap.readByte, g_cpu.userMap.readByte);

    SetUp();
    code({0x007C, 0xFFFF});  // ORI #$FFFF,SR keeps only the system bits that exist
    run(4);
    EXPECT_EQ(g_cpu.sr & 0xFFE0, 0xA700u);

    SetUp();
    code({0x027C, 0xF8FF, 0x0000, 0x0000});  // ANDI #$F8FF,SR with a level-4 request pending
    poke_long(28 * 4, 0x2000);
    code({0x0000, 0x0000}, 0x2000);
    // Mask 7 holds the request back until ANDI lowers it to 0. ANDI costs 20 of the 40 cycles, so
    // budget remains for the ORI at CODE + 4, and stacking that address shows the interrupt came
    // first.
    cpu_request_interrupt(4, IRQ_AUTOVECTOR);
    run(40);
    EXPECT_EQ(peek_long(A(7) + 2), CODE + 4) << "taken before the next instruction";

    SetUp();
    g_cpu.sr = 0x0000;
    // Writing sr directly does not switch the memory map, so the test must select the user map
    // itself.
    g_cpu.activeMap = g_cpu.userMap;
    code({0x007C, 0x0700});  // ORI #,SR in user mode
    run(4);
    EXPECT_EQ(peek_long(A(7) + 2), CODE) << "privilege violation stacks the opcode's address";
    EXPECT_EQ(peek_word(A(7)), 0x0000u);

    SetUp();
    code({0x0A3C, 0x001F});  // EORI #$1F,CCR
    // Flags 0x05 exclusive-or 0x1F give 0x1A: X, N and V.
    g_cpu.sr = 0x2705;
    run(4);
    EXPECT_EQ(ccr(), 0x1Au);
}

TEST_F(CpuLine0, BitOperations) {
    struct Case {
        std::vector<uint16_t> words;
        uint32_t d0, d1, d2;
        uint32_t wantD0;
        bool wantZ;
        const char* what;
    };
    const Case cases[] = {
        {{0x0300}, 0x2, 33, 0, 0x2, false, "BTST D1,D0 with 33 tests bit 1"},
        {{0x0800, 0x0009}, 0x200, 0, 0, 0x200, false, "BTST #9,D0 tests bit 9"},
        {{0x08C0, 0x001F}, 0, 0, 0, 0x80000000, true, "BSET #31,D0"},
        {{0x0542}, 0, 0, 3, 0, true, "BCHG D2,D2 takes the number before the change"},
    };
    for (const Case& c : cases) {
        SetUp();
        code(c.words);
        D(0) = c.d0;
        D(1) = c.d1;
        D(2) = c.d2;
        run(4);
        EXPECT_EQ(D(0), c.wantD0) << c.what;
        // Z reports the bit as it was before any change, so BSET on a clear bit sets Z.
        EXPECT_EQ((ccr() & 4) != 0, c.wantZ) << c.what;
    }
    // Repeats the last table case to check D2 itself, which the table does not: bit 3 toggled in 3
    // gives 0xB.
    SetUp();
    code({0x0542});
    D(2) = 3;
    run(4);
    EXPECT_EQ(D(2), 0xBu);

    SetUp();
    // Outside a data register the bit number is taken modulo 8, so 9 tests bit 1 and 12 tests bit
    // 4.
    code({0x0710, 0x053C, 0x000F});  // BTST D3,(A0); BTST D2,#$0F
    A(0) = 0x3000;
    poke_byte(0x3000, 0x02);
    D(3) = 9;  // bit 1 of the byte
    D(2) = 12; // bit 4 of the immediate
    run(4);
    EXPECT_EQ(ccr() & 4, 0u);
    run(4);
    EXPECT_EQ(ccr() & 4, 4u);
}

TEST_F(CpuLine0, Movep) {
    code({0x01C8, 0x0000});  // MOVEP.L D0,0(A0)
    // An odd base raises no address error, because MOVEP moves single bytes to every second
    // address, highest byte first.
    A(0) = 0x3001;
    D(0) = 0x11223344;
    run(4);
    EXPECT_EQ(peek_byte(0x3001), 0x11);
    EXPECT_EQ(peek_byte(0x3003), 0x22);
    EXPECT_EQ(peek_byte(0x3005), 0x33);
    EXPECT_EQ(peek_byte(0x3007), 0x44);
    EXPECT_EQ(peek_byte(0x3002), 0x00);

    SetUp();
    // The displacement 0xFFFE is sign-extended to -2, giving 0x3000. The word form replaces only
    // the low half of D1.
    code({0x0308, 0xFFFE});  // MOVEP.W -2(A0),D1
    A(0) = 0x3002;
    D(1) = 0xAAAA0000;
    poke_byte(0x3000, 0x12);
    poke_byte(0x3002, 0x34);
    run(4);
    EXPECT_EQ(D(1), 0xAAAA1234u);
}

TEST_F(CpuLine0, MoveByteAddressing) {
    code({0x1F00});  // MOVE.B D0,-(A7)
    D(0) = 0x5A;
    run(4);
    EXPECT_EQ(A(7), STACK - 2);
    EXPECT_EQ(peek_byte(STACK - 2), 0x5A);

    SetUp();
    // The source increment takes effect before the destination address is formed, so the byte goes
    // from 0x3000 to 0x3001 and A0 ends two higher.
    code({0x10D8});  // MOVE.B (A0)+,(A0)+
    A(0) = 0x3000;
    poke_byte(0x3000, 0x77);
    run(4);
    EXPECT_EQ(peek_byte(0x3001), 0x77);
    EXPECT_EQ(A(0), 0x3002u);

    SetUp();
    // Both decrements apply in turn: the read uses 0x3001 and the write 0x3000.
    code({0x1120});  // MOVE.B -(A0),-(A0)
    A(0) = 0x3002;
    poke_byte(0x3001, 0x66);
    run(4);
    EXPECT_EQ(peek_byte(0x3000), 0x66);
    EXPECT_EQ(A(0), 0x3000u);

    SetUp();
    code({0x103C, 0xAB80});  // MOVE.B #imm,D0 takes the low byte
    D(0) = 0x11111111;
    g_cpu.sr = 0x2710;
    run(4);
    EXPECT_EQ(D(0), 0x11111180u);
    EXPECT_EQ(ccr(), 0x18u);
}

}  // namespace
