// The single-step conformance runner: stray writes fail a case, no case
// leaves memory behind for the cases after it, and the cycles charged are the
// recorded ones on the ST's 4-cycle grid.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "cpu68k/conformance.h"
#include "tests/cpu_fixture.h"

namespace {

constexpr uint32_t CODE = 0x1000;
constexpr uint16_t NOP = 0x4E71;

// One instruction at CODE in supervisor mode, NOPs after it, with the 68000's
// count; the final state starts as a copy of the initial one with the PC past
// the instruction.
CpuTestCase make_case(std::initializer_list<uint16_t> words, uint32_t cycles) {
    CpuTestCase c{};
    c.cycles = cycles;
    CpuTestState& s = c.initial;
    s.sr = 0x2700;
    s.ssp = 0x8000;
    s.usp = 0x6000;
    uint32_t at = CODE;
    for (uint16_t w : words) {
        s.ram.push_back({at, w});
        at += 2;
    }
    s.ram.push_back({at, NOP});
    s.ram.push_back({at + 2, NOP});
    s.pc = CODE + 4;
    s.prefetch[0] = s.ram[0].second;
    s.prefetch[1] = s.ram[1].second;
    c.final = s;
    c.final.pc = at + 4;
    return c;
}

// Bus cycles of a recorded case; only their kind and length matter to the
// grid (the instructions charged access by access are timed by them).
CpuTestTransaction idle(uint32_t cycles) { return {0, cycles, 0, 0, 0, 0, 0}; }
CpuTestTransaction read(uint32_t address) { return {2, 4, 5, address, 0, 1, 1}; }
CpuTestTransaction write(uint32_t address) { return {1, 4, 5, address, 0, 1, 1}; }
CpuTestTransaction fetch(uint32_t address) { return {2, 4, 6, address, NOP, 1, 1}; }

// A case holds the registers and the memory; the rest of the processor (the
// bus, a slice left open, a latched opcode) is as in the runner's own
// program, whatever a test before left.
class Conformance : public ::testing::Test {
protected:
    void SetUp() override { cpu_forget_last_run(); }
};
using CpuConformanceRunner = Conformance;
using CpuConformanceCycles = Conformance;
using CpuConformanceSample = Conformance;

TEST_F(CpuConformanceRunner, WriteOutsideTheFinalRamFails) {
    CpuTestCase c = make_case({0x3080}, 8);  // MOVE.W D0,(A0)
    c.transactions = {write(0x2000), fetch(CODE + 4)};
    c.initial.d[0] = c.final.d[0] = 0x1234;
    c.initial.a[0] = c.final.a[0] = 0x2000;
    c.final.sr = 0x2700;
    CpuTestCase listed = c;
    listed.final.ram.push_back({0x2000, 0x1234});
    EXPECT_EQ(cputest_run(listed).verdict, CpuTestVerdict::Pass);

    const CpuTestResult r = cputest_run(c);
    EXPECT_EQ(r.verdict, CpuTestVerdict::Fail);
    EXPECT_NE(r.detail.find("stray write RAM[002000]"), std::string::npos) << r.detail;
}

// A case skipped whole still has its writes cleared: here MOVE.W (A0),-(A7)
// with A0 odd, skipped because our core builds the frame below the unchanged
// A7, followed by a read of that frame's words, which a new case finds zero.
TEST_F(CpuConformanceRunner, SkippedCaseLeavesNoMemoryBehind) {
    CpuTestCase skipped = make_case({0x3F10}, 0);
    skipped.initial.a[0] = 0x3001;
    skipped.transactions.push_back({4, 4, 5, 0x3000, 0, 1, 1});
    ASSERT_EQ(cputest_run(skipped).verdict, CpuTestVerdict::Skip);

    CpuTestCase after = make_case({0x2211}, 12);  // MOVE.L (A1),D1
    after.transactions = {read(0x8000 - 8), read(0x8000 - 6), fetch(CODE + 4)};
    after.initial.a[1] = after.final.a[1] = 0x8000 - 8;
    after.initial.d[1] = 0xFFFFFFFF;
    after.final.d[1] = 0;
    after.final.sr = 0x2704;
    const CpuTestResult r = cputest_run(after);
    EXPECT_EQ(r.verdict, CpuTestVerdict::Pass) << r.detail;
}

// SBCD with a digit above 9: our result byte and its flags are our own, but
// the rest of the register or word holding it, and everything else, is still
// compared.
TEST_F(CpuConformanceRunner, NonDecimalDigitLeavesOutOnlyTheResultByte) {
    CpuTestCase reg = make_case({0x8101}, 6);  // SBCD D1,D0
    reg.initial.d[0] = 0x1234560A;
    reg.initial.d[1] = reg.final.d[1] = 0x01;
    reg.final.d[0] = 0x12345655;  // a result byte unlike ours
    CpuTestResult r = cputest_run(reg);
    EXPECT_EQ(r.verdict, CpuTestVerdict::Pass) << r.detail;
    reg.final.d[0] = 0x12335655;
    r = cputest_run(reg);
    EXPECT_EQ(r.verdict, CpuTestVerdict::Fail);
    EXPECT_NE(r.detail.find("D0"), std::string::npos) << r.detail;

    CpuTestCase mem = make_case({0x8109}, 18);  // SBCD -(A1),-(A0)
    mem.initial.a[0] = 0x3001;
    mem.initial.a[1] = 0x4001;
    mem.final.a[0] = 0x3000;
    mem.final.a[1] = 0x4000;
    mem.initial.ram.push_back({0x3000, 0x0A77});
    mem.initial.ram.push_back({0x4000, 0x0100});
    mem.final.ram.push_back({0x4000, 0x0100});
    mem.transactions = {{2, 4, 5, 0x4000, 0x0100, 1, 0}, {2, 4, 5, 0x3000, 0x0A77, 1, 0},
                        {1, 4, 5, 0x3000, 0x5500, 1, 0}};
    CpuTestCase unlike = mem;
    unlike.final.ram.push_back({0x3000, 0x5577});
    r = cputest_run(unlike);
    EXPECT_EQ(r.verdict, CpuTestVerdict::Pass) << r.detail;
    CpuTestCase otherByte = mem;
    otherByte.final.ram.push_back({0x3000, 0x5578});
    r = cputest_run(otherByte);
    EXPECT_EQ(r.verdict, CpuTestVerdict::Fail);
    EXPECT_NE(r.detail.find("RAM[003000]"), std::string::npos) << r.detail;
    mem.final.ram.push_back({0x3000, 0x5577});
    mem.final.pc += 2;
    r = cputest_run(mem);
    EXPECT_EQ(r.verdict, CpuTestVerdict::Fail) << "the PC is compared";
}

// A count the core charges other than the recorded one on the grid fails the
// case: rounded up for an instruction charged at its end, access by access for
// MOVE and its kin, where each access waits for the grid.
TEST_F(CpuConformanceCycles, ChargedCountIsTheRecordedOneOnTheGrid) {
    CpuTestCase nop = make_case({}, 4);
    nop.initial.ram.pop_back();  // the NOP after it is the instruction
    nop.final = nop.initial;
    nop.final.pc = CODE + 6;

    CpuTestCase notTaken = make_case({0x6602}, 8);  // BNE.S *+4 with Z set
    notTaken.initial.sr = 0x2704;
    notTaken.final.sr = 0x2704;

    CpuTestCase exg = make_case({0xC141}, 6);  // EXG D0,D1: 6, on the grid 8
    exg.initial.d[0] = exg.final.d[1] = 1;
    exg.initial.d[1] = exg.final.d[0] = 2;

    // MOVE.B -(A1),0(A0,D0.W): 20 on the 68000; its write waits 2 cycles for
    // the grid after each of its two internal steps, 24 on the ST.
    CpuTestCase move = make_case({0x11A1, 0x0000}, 20);
    move.initial.a[1] = 0x3001;
    move.final.a[1] = 0x3000;
    move.initial.a[0] = move.final.a[0] = 0x4000;
    move.initial.ram.push_back({0x3000, 0x5A00});
    move.final.ram.push_back({0x3000, 0x5A00});
    move.final.ram.push_back({0x4000, 0x5A00});
    move.transactions = {idle(2), read(0x3000), idle(2), fetch(CODE + 4), write(0x4000), fetch(CODE + 6)};

    const struct {
        const char* what;
        CpuTestCase c;
        int32_t charged;
    } CASES[] = {{"NOP", nop, 4}, {"BNE.S not taken", notTaken, 8}, {"EXG", exg, 8}, {"MOVE.B", move, 24}};
    for (const auto& [what, c, charged] : CASES) {
        SCOPED_TRACE(what);
        const CpuTestResult r = cputest_run(c);
        EXPECT_EQ(r.verdict, CpuTestVerdict::Pass) << r.detail;
        EXPECT_EQ(r.cycles, charged);
        CpuTestCase longer = c;
        longer.cycles = c.cycles + 4;
        for (CpuTestTransaction& t : longer.transactions)
            if (t.kind == 0) t.cycles += 4;
        const CpuTestResult f = cputest_run(longer);
        EXPECT_EQ(f.verdict, CpuTestVerdict::Fail);
        EXPECT_NE(f.detail.find("cycles"), std::string::npos) << f.detail;
    }
    // The accesses decide MOVE's count: its total rounded up would be 20.
    move.transactions.clear();
    EXPECT_EQ(cputest_run(move).verdict, CpuTestVerdict::Fail);
}

// A form whose count we settle otherwise than the 68000 is left out of the
// comparison, and only that form: LEA d8(An,Xn) costs 16, not 12.
TEST_F(CpuConformanceCycles, OnlyTheExcludedFormIsLeftOut) {
    CpuTestCase indexed = make_case({0x43F0, 0x0000}, 12);  // LEA 0(A0,D0.W),A1
    indexed.initial.a[0] = indexed.final.a[0] = indexed.final.a[1] = 0x4000;
    CpuTestResult r = cputest_run(indexed);
    EXPECT_EQ(r.verdict, CpuTestVerdict::Pass) << r.detail;
    EXPECT_EQ(r.cycles, 16);

    CpuTestCase plain = make_case({0x43D0}, 12);  // LEA (A0),A1: 4
    plain.initial.a[0] = plain.final.a[0] = plain.final.a[1] = 0x4000;
    r = cputest_run(plain);
    EXPECT_EQ(r.verdict, CpuTestVerdict::Fail);
    EXPECT_NE(r.detail.find("cycles"), std::string::npos) << r.detail;
}

// EXG leaves a pairing credit of 4 and a count of 2 over the grid behind it;
// neither reaches the next case (a MOVE would take the credit, a taken short
// branch would refund the 2).
TEST_F(CpuConformanceCycles, NoCreditOrRefundReachesTheNextCase) {
    CpuTestCase exg = make_case({0xC141}, 6);  // EXG D0,D1 with D0 = D1 = 0

    CpuTestCase move = make_case({0x3020}, 10);  // MOVE.W -(A0),D0
    move.initial.a[0] = 0x4002;
    move.final.a[0] = 0x4000;
    move.final.sr = 0x2704;
    move.transactions = {idle(2), read(0x4000), fetch(CODE + 4)};

    CpuTestCase taken = make_case({0x6602}, 10);  // BNE.S *+4 with Z clear
    taken.final.pc += 2;

    for (const CpuTestCase* next : {&move, &taken}) {
        ASSERT_EQ(cputest_run(exg).verdict, CpuTestVerdict::Pass);
        const CpuTestResult r = cputest_run(*next);
        EXPECT_EQ(r.verdict, CpuTestVerdict::Pass) << r.detail;
        EXPECT_EQ(r.cycles, 12);
    }
}

// The sample that ships with the project is what a clone alone runs: it stays
// readable and passing also where the larger set is used instead.
TEST_F(CpuConformanceSample, EveryShippedFileLoadsAndPasses) {
    const std::filesystem::path folder = std::filesystem::path(ORVEX_SOURCE_DIR) / "tests/m68000-sample/v1";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::vector<CpuTestCase> cases;
        std::string error;
        ASSERT_TRUE(cputest_load(entry.path().string(), cases, error)) << error;
        EXPECT_EQ(cases.size(), 50u) << entry.path().filename();
        for (const CpuTestCase& c : cases)
            EXPECT_NE(cputest_run(c).verdict, CpuTestVerdict::Fail) << c.name;
        ++files;
    }
    EXPECT_EQ(files, 127) << "one file for each family of the larger set";
}

}  // namespace
