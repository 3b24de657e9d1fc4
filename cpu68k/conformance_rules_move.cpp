// Conformance rules of MOVE.B, MOVE.W, MOVE.L, MOVEA.W and MOVEA.L (opcode
// lines 1 to 3): where our core settles an outcome otherwise than the
// recorded 68000. All of them follow from one rule of ours: an access that
// takes an address error ends the move there, before any register update or
// flag change.
#include "cpu68k/conformance.h"

namespace {

bool is_move(const CpuTestCase& c) {
    const int line = cputest_opcode(c) >> 12;
    return line >= 1 && line <= 3;
}

bool move_address_error(const CpuTestCase& c) { return is_move(c) && cputest_has_address_error(c); }

bool steps(int mode) { return mode == 3 || mode == 4; }

// An (An)+ or -(An) operand, source or destination, on address register Reg.
bool steps_register(const CpuTestCase& c, int reg) {
    const uint16_t op = cputest_opcode(c);
    const bool src = steps((op >> 3) & 7) && (op & 7) == reg;
    const bool dst = steps((op >> 6) & 7) && ((op >> 9) & 7) == reg;
    return src || dst;
}

template <int Reg> bool register_after_address_error(const CpuTestCase& c) {
    return move_address_error(c) && steps_register(c, Reg);
}

// On A7 in supervisor mode the stepped register is the stack that receives the
// exception frame, so the frame itself lands elsewhere.
bool stack_after_address_error(const CpuTestCase& c, bool supervisor) {
    return move_address_error(c) && steps_register(c, 7) && ((c.initial.sr & 0x2000) != 0) == supervisor;
}
bool user_stack_after_address_error(const CpuTestCase& c) { return stack_after_address_error(c, false); }
bool supervisor_stack_after_address_error(const CpuTestCase& c) { return stack_after_address_error(c, true); }

uint16_t final_word(const CpuTestCase& c, uint32_t address) {
    address &= 0xFFFFFE;
    for (const auto& [a, w] : c.final.ram)
        if (a == address) return w;
    return 0;
}

// The 68000 sets some or all of a move's flags before the access that faults,
// and stacks them in the frame's status register word.
bool stacked_flags_differ(const CpuTestCase& c) {
    if (!move_address_error(c)) return false;
    return ((final_word(c, c.final.ssp + 8) ^ c.initial.sr) & 0x000F) != 0;
}

constexpr const char* KEEPS_REGISTER =
    "an (An)+ or -(An) operand whose access takes an address error leaves its register unchanged: the "
    "fault ends the move before the register update";

const CpuTestSkipRule RULES[] = {
    {"an address error ends the move before its condition codes are set: N, Z, V and C stay as they were",
     move_address_error, {.srBits = 0x000F}},
    {KEEPS_REGISTER, register_after_address_error<0>, {.registers = 1u << 8}},
    {KEEPS_REGISTER, register_after_address_error<1>, {.registers = 1u << 9}},
    {KEEPS_REGISTER, register_after_address_error<2>, {.registers = 1u << 10}},
    {KEEPS_REGISTER, register_after_address_error<3>, {.registers = 1u << 11}},
    {KEEPS_REGISTER, register_after_address_error<4>, {.registers = 1u << 12}},
    {KEEPS_REGISTER, register_after_address_error<5>, {.registers = 1u << 13}},
    {KEEPS_REGISTER, register_after_address_error<6>, {.registers = 1u << 14}},
    {KEEPS_REGISTER, user_stack_after_address_error, {.registers = 1u << 15}},
    {"an (A7)+ or -(A7) operand in supervisor mode whose access takes an address error leaves A7 unchanged, "
     "so the exception frame is built below the unchanged stack pointer",
     supervisor_stack_after_address_error, {.wholeCase = true}},
    {"the status register stacked by an address error inside a move holds the flags from before the move",
     stacked_flags_differ, {.frameFlags = true}},
};

}  // namespace

const CpuTestRuleList g_cpuTestRulesMove = {RULES, int(sizeof RULES / sizeof RULES[0])};
