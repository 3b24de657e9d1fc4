// Conformance rules of opcode lines 9 to 0xF (SUB, CMP, EOR, AND, MUL, ABCD, EXG,
// ADD, shifts and rotates, line A and line F).
#include "cpu68k/conformance.h"

namespace {

int line_of(uint16_t op) { return op >> 12; }

// True when the opcode is one of the two-operand predecrement or postincrement
// forms whose address registers are bits 2-0 and 11-9: SUBX/ADDX -(Ay),-(Ax),
// CMPM (Ay)+,(Ax)+ and ABCD -(Ay),-(Ax).
bool pair_form(uint16_t op) {
    const int line = line_of(op), opmode = (op >> 6) & 7, mode = (op >> 3) & 7;
    if (mode != 1 || opmode < 4 || opmode == 7) return false;
    if (line == 0x9 || line == 0xB || line == 0xD) return true;
    return line == 0xC && opmode == 4;
}

// True when bits 5-3 and 2-0 are an effective address of one of these lines
// (mode 3 and 4 never occur in their register-only forms).
bool ea_operand(uint16_t op) {
    const int line = line_of(op);
    if (line == 0xE) return ((op >> 6) & 3) == 3;
    return line == 0x9 || line == 0xB || line == 0xC || line == 0xD;
}

// Address register n is stepped by the faulting operand: (An)+ or -(An) in the
// effective address, or either register of a pair form.
bool steps_register(uint16_t op, int n) {
    const int mode = (op >> 3) & 7;
    if (pair_form(op)) return (op & 7) == n || ((op >> 9) & 7) == n;
    return ea_operand(op) && (mode == 3 || mode == 4) && (op & 7) == n;
}

template <int N> bool stepped_by_fault(const CpuTestCase& c) {
    return cputest_has_address_error(c) && steps_register(cputest_opcode(c), N);
}
bool a7_user_stepped_by_fault(const CpuTestCase& c) {
    return stepped_by_fault<7>(c) && !(c.initial.sr & 0x2000);
}
bool a7_super_stepped_by_fault(const CpuTestCase& c) {
    return stepped_by_fault<7>(c) && (c.initial.sr & 0x2000);
}

bool abcd(const CpuTestCase& c) {
    const uint16_t op = cputest_opcode(c);
    return line_of(op) == 0xC && ((op >> 4) & 0x1F) == 0x10;
}

// SUBX.L and ADDX.L -(Ay),-(Ax).
bool long_extended_pair_fault(const CpuTestCase& c) {
    const uint16_t op = cputest_opcode(c);
    const int line = line_of(op);
    return cputest_has_address_error(c) && (line == 0x9 || line == 0xD) && (op & 0x01F8) == 0x0188;
}

constexpr const char* STEP_REASON =
    "address error on an (An)+ or -(An) operand: the faulting access ends the instruction before the address "
    "register is stepped, so An keeps its value";

const CpuTestSkipRule RULES[] = {
    {STEP_REASON, stepped_by_fault<0>, {.registers = 1u << 8}},
    {STEP_REASON, stepped_by_fault<1>, {.registers = 1u << 9}},
    {STEP_REASON, stepped_by_fault<2>, {.registers = 1u << 10}},
    {STEP_REASON, stepped_by_fault<3>, {.registers = 1u << 11}},
    {STEP_REASON, stepped_by_fault<4>, {.registers = 1u << 12}},
    {STEP_REASON, stepped_by_fault<5>, {.registers = 1u << 13}},
    {STEP_REASON, stepped_by_fault<6>, {.registers = 1u << 14}},
    {STEP_REASON, a7_user_stepped_by_fault, {.registers = 1u << 15}},
    {STEP_REASON, a7_super_stepped_by_fault, {.registers = 1u << 16}},
    {"ABCD: V is always cleared (the 68000 leaves it undefined and sets it from the decimal correction)", abcd,
     {.srBits = 0x0002}},
    {"SUBX.L/ADDX.L -(Ay),-(Ax) with an address error: the long operand is read as one access, high word first, "
     "so the frame's fault address is the operand's address (the 68000 reads the low word first and reports "
     "address + 2)",
     long_extended_pair_fault, {.frameFaultAddress = true}},
};

}  // namespace

const CpuTestRuleList g_cpuTestRulesLines9toF = {RULES, int(sizeof RULES / sizeof RULES[0])};
