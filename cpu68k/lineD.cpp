// Opcode line 0xD: ADD <ea>,Dn and ADD Dn,<mem>, ADDA, ADDX.
#include "cpu68k/alu.h"

namespace {

constexpr auto ADD_TO_REG = make_handlers<AluToRegHandlers<ALU_ADD>, ALU_SLOTS>();
constexpr auto ADD_TO_MEM = make_handlers<AluToMemHandlers<ALU_ADD>, ALU_SLOTS>();
constexpr auto ADDA_TABLE = make_handlers<AddrArithHandlers<ADDR_ADDA>, ALU_SLOTS>();
constexpr auto ADDX_TABLE = make_handlers<XHandlers<X_ADDX>, 48>();

}  // namespace

OpcodeEntry decode_lineD(uint16_t op) {
    const int opmode = (op >> 6) & 7;
    const int mode = (op >> 3) & 7;
    const int reg = (op >> 9) & 7;
    if (opmode == 3 || opmode == 7) {
        const int form = ea_form_of(op);
        if (form == EA_NONE) return illegal_entry();
        return entry_or_illegal(ADDA_TABLE[alu_slot(opmode == 3 ? 1 : 2, form, reg)], "op_adda");
    }
    if (opmode < 3) return alu_lookup(ADD_TO_REG, op, "op_add");
    if (mode < 2) return {ADDX_TABLE[(opmode & 3) * 16 + mode * 8 + reg], "op_addx"};
    return alu_lookup(ADD_TO_MEM, op, "op_add");
}
