// Opcode line 0xD: ADD <ea>,Dn and ADD Dn,<mem>, ADDA, ADDX.
#include "cpu68k/alu.h"

namespace {

constexpr auto ADD_TO_REG = make_handlers<AluToRegHandlers<ALU_ADD>, ALU_SLOTS>();
constexpr auto ADD_TO_MEM = make_handlers<AluToMemHandlers<ALU_ADD>, ALU_SLOTS>();
constexpr auto ADDA_TABLE = make_handlers<AddrArithHandlers<ADDR_ADDA>, ALU_SLOTS>();
constexpr auto ADDX_TABLE = make_handlers<XHandlers<X_ADDX>, 48>();
// Field order must match the SUB line's LINE, as one decoder reads both.
constexpr AddSubLine LINE = {ADD_TO_REG, ADD_TO_MEM, ADDA_TABLE, ADDX_TABLE, "op_add", "op_adda", "op_addx"};

}  // namespace

// A change in decode_add_sub_line reaches SUB as well; what is particular to ADD belongs in LINE.
OpcodeEntry decode_lineD(uint16_t op) { return decode_add_sub_line(LINE, op); }
