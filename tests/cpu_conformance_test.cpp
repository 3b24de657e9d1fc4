// The single-step conformance runner: stray writes fail a case, and no case
// leaves memory behind for the cases after it.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "cpu68k/conformance.h"

namespace {

constexpr uint32_t CODE = 0x1000;
constexpr uint16_t NOP = 0x4E71;

// One instruction at CODE in supervisor mode, NOPs after it; the final state
// starts as a copy of the initial one with the PC past the instruction.
CpuTestCase make_case(std::initializer_list<uint16_t> words) {
    CpuTestCase c{};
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

TEST(CpuConformanceRunner, WriteOutsideTheFinalRamFails) {
    CpuTestCase c = make_case({0x3080});  // MOVE.W D0,(A0)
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
TEST(CpuConformanceRunner, SkippedCaseLeavesNoMemoryBehind) {
    CpuTestCase skipped = make_case({0x3F10});
    skipped.initial.a[0] = 0x3001;
    skipped.transactions.push_back({4, 4, 5, 0x3000, 0, 1, 1});
    ASSERT_EQ(cputest_run(skipped).verdict, CpuTestVerdict::Skip);

    CpuTestCase after = make_case({0x2211});  // MOVE.L (A1),D1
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
TEST(CpuConformanceRunner, NonDecimalDigitLeavesOutOnlyTheResultByte) {
    CpuTestCase reg = make_case({0x8101});  // SBCD D1,D0
    reg.initial.d[0] = 0x1234560A;
    reg.initial.d[1] = reg.final.d[1] = 0x01;
    reg.final.d[0] = 0x12345655;  // a result byte unlike ours
    CpuTestResult r = cputest_run(reg);
    EXPECT_EQ(r.verdict, CpuTestVerdict::Pass) << r.detail;
    reg.final.d[0] = 0x12335655;
    r = cputest_run(reg);
    EXPECT_EQ(r.verdict, CpuTestVerdict::Fail);
    EXPECT_NE(r.detail.find("D0"), std::string::npos) << r.detail;

    CpuTestCase mem = make_case({0x8109});  // SBCD -(A1),-(A0)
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

// The sample that ships with the project is what a clone alone runs: it stays
// readable and passing also where the larger set is used instead.
TEST(CpuConformanceSample, EveryShippedFileLoadsAndPasses) {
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
