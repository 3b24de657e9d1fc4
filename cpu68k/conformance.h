// Single-step conformance vectors of the MC68000: loading a vector file and
// running its cases on our core. Used by the orvex-cputest tool and its CTest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CpuTestState {
    uint32_t d[8];
    uint32_t a[7];
    uint32_t usp, ssp, sr, pc;
    uint32_t prefetch[2];
    std::vector<std::pair<uint32_t, uint16_t>> ram;  // (even address, word)
};

struct CpuTestTransaction {
    uint8_t kind;  // 0 idle, 1 write, 2 read, 3 read-modify-write, 4 read address error, 5 write address error
    uint32_t cycles;
    uint32_t fc, address, data, uds, lds;
};

struct CpuTestCase {
    std::string name;
    CpuTestState initial;
    CpuTestState final;
    uint32_t cycles;
    std::vector<CpuTestTransaction> transactions;
};

// A one-byte result: the low byte of a data register, or a byte of memory.
struct CpuTestByte {
    int dataRegister = -1;  // D0-D7, or -1 for memory
    uint32_t address = 0;   // 24-bit byte address
};

// What a skip rule leaves out of the comparison of one case.
struct CpuTestIgnore {
    uint32_t registers = 0;   // bit i: D0-D7 (0-7), A0-A6 (8-14), USP (15), SSP (16), PC (17)
    uint16_t srBits = 0;      // SR bits not compared (e.g. 0x000A: N and V)
    bool framePc = false;     // the PC stacked in a bus/address-error frame
    uint16_t frameStatusBits = 0;  // bits of that frame's status word not compared
    bool frameFlags = false;  // the condition codes of the status register stacked in that frame
    bool frameFaultAddress = false;  // the fault address stacked in that frame
    CpuTestByte (*resultByte)(const CpuTestCase& c) = nullptr;  // where the case's result byte lies
    bool wholeCase = false;
    bool cycles = false;  // the cycles the instruction charged
};

// Where our core defines part of an outcome otherwise than the recorded
// processor, a rule says which fields are left out, and why.
struct CpuTestSkipRule {
    const char* reason;
    bool (*applies)(const CpuTestCase& c);
    CpuTestIgnore ignore;
};

// The rule lists, one per group of instruction families.
struct CpuTestRuleList {
    const CpuTestSkipRule* rules;
    int count;
};
extern const CpuTestRuleList g_cpuTestRulesCore;
extern const CpuTestRuleList g_cpuTestRulesMove;
extern const CpuTestRuleList g_cpuTestRulesLines4to8;
extern const CpuTestRuleList g_cpuTestRulesLines9toF;
extern const CpuTestRuleList g_cpuTestRulesCycles;

// Helpers for rule predicates.
bool cputest_has_address_error(const CpuTestCase& c);
// A jump, branch or return whose target's opcode fetch takes the address error.
bool cputest_has_fetch_address_error(const CpuTestCase& c);
inline uint16_t cputest_opcode(const CpuTestCase& c) { return uint16_t(c.initial.prefetch[0]); }
// The case reads the exception vector's long (its exception was taken).
bool cputest_reads_vector(const CpuTestCase& c, uint32_t vector);

// What the recorded instruction costs on the ST, whose bus runs on a 4-cycle
// grid: the case's count rounded up to a multiple of 4, or, for the
// instructions our core charges access by access, the recorded accesses each
// moved on to the grid.
uint32_t cputest_st_cycles(const CpuTestCase& c);

// Reads a vector file; false (with a message) when it is missing or malformed.
bool cputest_load(const std::string& path, std::vector<CpuTestCase>& cases, std::string& error);

enum class CpuTestVerdict { Pass, Fail, Skip };

struct CpuTestResult {
    CpuTestVerdict verdict;
    std::string detail;  // the mismatches of a failure, or the rule of a skip
    int32_t cycles = 0;  // what our core charged for the instruction
};

// Prepares the 16 MB test memory map (once) and runs one case.
CpuTestResult cputest_run(const CpuTestCase& c);
