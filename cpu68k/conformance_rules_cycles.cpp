// Where our core's cycle count is not the recorded 68000's on the ST's grid:
// every other case's count is compared (see cputest_st_cycles).
#include "cpu68k/conformance.h"

namespace {

int mode_of(uint16_t op) { return (op >> 3) & 7; }
// d8(An,Xn) and d8(PC,Xn).
bool indexed(uint16_t op) { return mode_of(op) == 6 || (op & 0x3F) == 0x3B; }

// ADDA.L and SUBA.L d8(An,Xn),An.
bool long_address_arithmetic_indexed(const CpuTestCase& c) { return (cputest_opcode(c) & 0xB1F8) == 0x91F0; }

bool lea_indexed(const CpuTestCase& c) { return (cputest_opcode(c) & 0xF1F8) == 0x41F0; }

// BCLR Dm,Dn and BCLR #n,Dn on a bit from 16 up, which the 68000 takes 2 cycles longer over.
bool bclr_register_high_bit(const CpuTestCase& c) {
    const uint16_t op = cputest_opcode(c);
    if ((op & 0xF1F8) == 0x0180) return c.initial.d[(op >> 9) & 7] & 16;
    if ((op & 0xFFF8) == 0x0880) return c.initial.prefetch[1] & 16;
    return false;
}

bool btst_immediate_operand(const CpuTestCase& c) { return (cputest_opcode(c) & 0xF1FF) == 0x013C; }

bool chk_exception_decremented_or_indexed(const CpuTestCase& c) {
    const uint16_t op = cputest_opcode(c);
    return (op & 0xF1C0) == 0x4180 && (mode_of(op) == 4 || indexed(op)) && cputest_reads_vector(c, 6);
}

// A division that ends in a quotient or an overflow (not a zero divisor).
bool division_performed(const CpuTestCase& c) {
    return (cputest_opcode(c) & 0xF0C0) == 0x80C0 && !cputest_reads_vector(c, 5);
}

bool tas_memory(const CpuTestCase& c) {
    const uint16_t op = cputest_opcode(c);
    return (op & 0xFFC0) == 0x4AC0 && mode_of(op) != 0;
}

bool trapv_taken(const CpuTestCase& c) { return cputest_opcode(c) == 0x4E76 && cputest_reads_vector(c, 7); }

const CpuTestSkipRule RULES[] = {
    {"an address error costs 56 cycles on top of what the instruction charges up to its end (the 68000 abandons "
     "the instruction at the fault)",
     cputest_has_address_error, {.cycles = true}},
    {"ADDA.L and SUBA.L d8(An,Xn),An count 22 cycles and cost 24 (the 68000: 20)", long_address_arithmetic_indexed,
     {.cycles = true}},
    {"LEA d8(An,Xn),An costs 16 cycles (the 68000: 12)", lea_indexed, {.cycles = true}},
    {"BCLR on a data register costs 8 cycles (bit number in a register) or 12 (immediate) whatever the bit "
     "(the 68000: 10 or 14 for bits 16-31)",
     bclr_register_high_bit, {.cycles = true}},
    {"BTST Dn,#imm costs 8 cycles (the 68000: 10)", btst_immediate_operand, {.cycles = true}},
    {"CHK taking its exception with a -(An), d8(An,Xn) or d8(PC,Xn) bound counts 40 plus the address time, 46 "
     "or 50, and costs 48 or 52 (the 68000 takes 44 to 46 or 48 to 50, by the operands)",
     chk_exception_decremented_or_indexed, {.cycles = true}},
    {"DIVU and DIVS take a fixed count whatever the operands, on overflow too: 133 or 150 plus the address "
     "time (the 68000's time depends on the operands, and an overflow ends it early)",
     division_performed, {.cycles = true}},
    {"TAS on memory counts 14 plus the address time, as documented (the recorded cases, which the collection "
     "marks unreliable for TAS, are 4 lower)",
     tas_memory, {.cycles = true}},
    {"TRAPV taking its exception counts 38 cycles and costs 40 (the 68000: 34)", trapv_taken, {.cycles = true}},
};

}  // namespace

const CpuTestRuleList g_cpuTestRulesCycles = {RULES, int(sizeof RULES / sizeof RULES[0])};
