// Opcode line 9: SUB <ea>,Dn and SUB Dn,<mem>, SUBA, SUBX.
#include "cpu68k/alu.h"

namespace {

constexpr auto SUB_TO_REG = make_handlers<AluToRegHandlers<ALU_SUB>, ALU_SLOTS>();
constexpr auto SUB_TO_MEM = make_handlers<AluToMemHandlers<ALU_SUB>, ALU_SLOTS>();
constexpr auto SUBA_TABLE = make_handlers<AddrArithHandlers<ADDR_SUBA>, ALU_SLOTS>();
constexpr auto SUBX_TABLE = make_handlers<XHandlers<X_SUBX>, 48>();

}  // namespace

OpcodeEntry decode_line9(uint16_t op) {
    const int opmode = (op >> 6) & 7;
    const int mode = (op >> 3) & 7;
    const int reg = (op >> 9) & 7;
    if (opmode == 3 || opmode == 7) {
        const int form = ea_form_of(op);
        if (form == EA_NONE) return illegal_entry();
        return entry_or_illegal(SUBA_TABLE[alu_slot(opmode == 3 ? 1 : 2, form, reg)], "op_suba");
    }
    if (opmode < 3) return alu_lookup(SUB_TO_REG, op, "op_sub");
    if (mode < 2) return {SUBX_TABLE[(opmode & 3) * 16 + mode * 8 + reg], "op_subx"};
    return alu_lookup(SUB_TO_MEM, op, "op_sub");
}
