// Conformance rules of opcode lines 4 to 8: where our core settles an outcome
// otherwise than the recorded 68000.
#include "cpu68k/conformance.h"

namespace {

constexpr uint16_t SR_N = 0x8, SR_Z = 0x4, SR_V = 0x2;

int line_of(const CpuTestCase& c) { return cputest_opcode(c) >> 12; }
bool in_lines_4_to_8(const CpuTestCase& c) { return line_of(c) >= 4 && line_of(c) <= 8; }
// ORI, ANDI, SUBI, ADDI, EORI and CMPI: their cases sit in the OR, AND, SUB, ADD,
// EOR and CMP vector files beside the register forms.
bool is_immediate_form(uint16_t op) {
    const int kind = (op >> 9) & 7;
    return (op & 0xF100) == 0 && kind != 4 && kind != 7 && ((op >> 6) & 3) != 3;
}

bool is_movem_store_predec(uint16_t op) { return (op & 0xFFB8) == 0x48A0; }

// The address register of an (An)+ or -(An) operand (bits 5-3 and 2-0) after an
// address error on that operand.
template <int Reg> bool incdec_register_after_address_error(const CpuTestCase& c) {
    const uint16_t op = cputest_opcode(c);
    if (!(in_lines_4_to_8(c) || is_immediate_form(op)) || line_of(c) == 6 || line_of(c) == 7) return false;
    const int mode = (op >> 3) & 7;
    if ((mode != 3 && mode != 4) || (op & 7) != Reg) return false;
    if (line_of(c) == 8 && (op & 0x1F0) == 0x100) return false;  // SBCD
    if (is_movem_store_predec(op)) return false;
    return cputest_has_address_error(c) && !cputest_has_fetch_address_error(c);
}

bool is_bcd(const CpuTestCase& c) {
    const uint16_t op = cputest_opcode(c);
    return (op & 0xFFC0) == 0x4800 || (op & 0xF1F0) == 0x8100;
}

bool invalid_digit(uint32_t byte) { return (byte & 0xF) > 9 || (byte & 0xF0) > 0x90; }

// Operand bytes: registers for the register forms, else the data reads.
bool bcd_non_decimal_operand(const CpuTestCase& c) {
    if (!is_bcd(c)) return false;
    const uint16_t op = cputest_opcode(c);
    const bool sbcd = (op & 0xF000) == 0x8000;
    if (sbcd && !(op & 8))
        return invalid_digit(c.initial.d[op & 7] & 0xFF) || invalid_digit(c.initial.d[(op >> 9) & 7] & 0xFF);
    if (!sbcd && ((op >> 3) & 7) == 0) return invalid_digit(c.initial.d[op & 7] & 0xFF);
    for (const CpuTestTransaction& t : c.transactions) {
        if (t.kind != 2 || (t.fc & 3) != 1) continue;
        const uint32_t byte = t.uds ? (t.data >> 8) & 0xFF : t.data & 0xFF;
        if (invalid_digit(byte)) return true;
    }
    return false;
}

// The register form's destination register, else the byte the instruction
// writes (its only write).
CpuTestByte bcd_result(const CpuTestCase& c) {
    const uint16_t op = cputest_opcode(c);
    const bool sbcd = (op & 0xF000) == 0x8000;
    if (sbcd && !(op & 8)) return {(op >> 9) & 7};
    if (!sbcd && ((op >> 3) & 7) == 0) return {op & 7};
    for (const CpuTestTransaction& t : c.transactions)
        if (t.kind == 1) return {-1, (t.address & 0xFFFFFE) | (t.uds ? 0 : 1)};
    return {};
}

bool is_division(const CpuTestCase& c) { return (cputest_opcode(c) & 0xF0C0) == 0x80C0; }

bool division_overflow(const CpuTestCase& c) {
    return is_division(c) && (c.final.sr & SR_V) && !cputest_reads_vector(c, 5) && !cputest_has_address_error(c);
}

bool stop_performed(const CpuTestCase& c) { return cputest_opcode(c) == 0x4E72 && (c.initial.sr & 0x2000); }

constexpr const char* INCDEC_REASON =
    "the (An)+/-(An) register keeps its value when its access takes an address error: the faulting access "
    "ends the instruction before the register update";

const CpuTestSkipRule RULES[] = {
    {INCDEC_REASON, incdec_register_after_address_error<0>, {.registers = 1u << 8}},
    {INCDEC_REASON, incdec_register_after_address_error<1>, {.registers = 1u << 9}},
    {INCDEC_REASON, incdec_register_after_address_error<2>, {.registers = 1u << 10}},
    {INCDEC_REASON, incdec_register_after_address_error<3>, {.registers = 1u << 11}},
    {INCDEC_REASON, incdec_register_after_address_error<4>, {.registers = 1u << 12}},
    {INCDEC_REASON, incdec_register_after_address_error<5>, {.registers = 1u << 13}},
    {INCDEC_REASON, incdec_register_after_address_error<6>, {.registers = 1u << 14}},
    {"NBCD and SBCD clear V (left undefined by the 68000)", is_bcd, {.srBits = SR_V}},
    {"NBCD and SBCD adjust a digit above 9 by our own defined steps: the result byte and X, N, Z and C follow "
     "them",
     bcd_non_decimal_operand, {.srBits = 0x001D, .resultByte = bcd_result}},
    {"DIVU and DIVS clear N and Z on overflow", division_overflow, {.srBits = SR_N | SR_Z}},
    {"a stopped processor's PC is recorded without the prefetch offset; ours is the address after the STOP",
     stop_performed, {.registers = 1u << 17}},
};

}  // namespace

const CpuTestRuleList g_cpuTestRulesLines4to8 = {RULES, int(sizeof RULES / sizeof RULES[0])};
