// Opcode line 9: SUB <ea>,Dn and SUB Dn,<mem>, SUBA, SUBX.
#include "cpu68k/alu.h"

namespace {

constexpr auto SUB_TO_REG = make_handlers<AluToRegHandlers<ALU_SUB>, ALU_SLOTS>();
constexpr auto SUB_TO_MEM = make_handlers<AluToMemHandlers<ALU_SUB>, ALU_SLOTS>();
constexpr auto SUBA_TABLE = make_handlers<AddrArithHandlers<ADDR_SUBA>, ALU_SLOTS>();
// 48 slots cover three sizes, two operand modes and eight registers.
constexpr auto SUBX_TABLE = make_handlers<XHandlers<X_SUBX>, 48>();
// The tables go in by position: to register, to memory, address register, extended. Swapping two
// would decode to the wrong handlers.
constexpr AddSubLine LINE = {SUB_TO_REG, SUB_TO_MEM, SUBA_TABLE, SUBX_TABLE, "op_sub", "op_suba", "op_subx"};

}  // namespace

OpcodeEntry decode_line9(uint16_t op) { return decode_add_sub_line(LINE, op); }
