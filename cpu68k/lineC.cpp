// Opcode line 0xC: AND <ea>,Dn and AND Dn,<mem>, MULU, MULS, ABCD, EXG.
#include "cpu68k/alu.h"

namespace {

constexpr auto AND_TO_REG = make_handlers<AluToRegHandlers<ALU_AND>, ALU_SLOTS>();
constexpr auto AND_TO_MEM = make_handlers<AluToMemHandlers<ALU_AND>, ALU_SLOTS>();
constexpr auto ABCD_TABLE = make_handlers<XHandlers<X_ABCD>, 16>();

// Index: signed * EA_COUNT * 8 + form * 8 + Dn.
struct MulHandlers {
    // MULS fills the upper half of the table. MULS (A0),D1 is slot (12 + 2) * 8 + 1 = 113, which
    // unpacks to signed 1, form 2 and register 1.
    template <int I> static constexpr OpHandler get() {
        constexpr bool isSigned = I / (EA_COUNT * 8);
        constexpr int form = (I / 8) % EA_COUNT;
        if constexpr (ea_is_data(form)) return &op_mul<isSigned, form, I % 8>;
        else return nullptr;
    }
};
constexpr auto MUL_TABLE = make_handlers<MulHandlers, 2 * EA_COUNT * 8>();

// Index: kind * 8 + Rx.
struct ExgHandlers {
    template <int I> static constexpr OpHandler get() { return &op_exg<I / 8, I % 8>; }
};
constexpr auto EXG_TABLE = make_handlers<ExgHandlers, 24>();

}  // namespace

OpcodeEntry decode_lineC(uint16_t op) {
    const int opmode = (op >> 6) & 7;
    const int mode = (op >> 3) & 7;
    const int reg = (op >> 9) & 7;
    if (opmode == 3 || opmode == 7) {
        const int form = ea_form_of(op);
        // EA_NONE is not a table row, so it must be turned away before the index is formed.
        if (form == EA_NONE) return illegal_entry();
        const bool isSigned = opmode == 7;
        return entry_or_illegal(MUL_TABLE[(isSigned * EA_COUNT + form) * 8 + reg], isSigned ? "op_muls" : "op_mulu");
    }
    if (opmode < 3) return alu_lookup(AND_TO_REG, op, "op_and");
    // AND cannot write to a register operand, so ABCD and EXG use these encodings. Opmode 5
    // exchanges two registers of one kind, chosen by the mode; opmode 6 with mode 1 pairs Dx with
    // Ay, as in 0xC18A for D0 and A2. Opmode 6 with mode 0 is illegal.
    if (mode < 2) {
        if (opmode == 4) return {ABCD_TABLE[mode * 8 + reg], "op_abcd"};
        if (opmode == 5) return {EXG_TABLE[(mode == 0 ? EXG_DD : EXG_AA) * 8 + reg], "op_exg"};
        if (mode == 1) return {EXG_TABLE[EXG_DA * 8 + reg], "op_exg"};
        return illegal_entry();
    }
    return alu_lookup(AND_TO_MEM, op, "op_and");
}
