// Opcode line 0xB: CMP <ea>,Dn, CMPA, CMPM and EOR Dn,<data alterable>.
#include "cpu68k/alu.h"

namespace {

constexpr auto CMP_TABLE = make_handlers<AluToRegHandlers<ALU_CMP>, ALU_SLOTS>();
constexpr auto EOR_TO_MEM = make_handlers<AluToMemHandlers<ALU_EOR>, ALU_SLOTS>();
constexpr auto CMPA_TABLE = make_handlers<AddrArithHandlers<ADDR_CMPA>, ALU_SLOTS>();

struct EorDnHandlers {
    // I / 8 is the size index and the shift turns it into bytes: slot 13 is a word operation (1 <<
    // 1 = 2) on register 5.
    template <int I> static constexpr OpHandler get() { return &op_eor_to_dn<1 << (I / 8), I % 8>; }
};
constexpr auto EOR_TO_DN = make_handlers<EorDnHandlers, 24>();

struct CmpmHandlers {
    template <int I> static constexpr OpHandler get() { return &op_cmpm<1 << (I / 8), I % 8>; }
};
constexpr auto CMPM_TABLE = make_handlers<CmpmHandlers, 24>();

}  // namespace

OpcodeEntry decode_lineB(uint16_t op) {
    const int opmode = (op >> 6) & 7;
    const int mode = (op >> 3) & 7;
    const int reg = (op >> 9) & 7;
    if (opmode == 3 || opmode == 7) {
        const int form = ea_form_of(op);
        if (form == EA_NONE) return illegal_entry();
        // CMPA has no byte size: opmode 3 is the word form at size index 1, opmode 7 the long form
        // at 2.
        return entry_or_illegal(CMPA_TABLE[alu_slot(opmode == 3 ? 1 : 2, form, reg)], "op_cmpa");
    }
    if (opmode < 3) return alu_lookup(CMP_TABLE, op, "op_cmp");
    const int sizeIndex = opmode & 3;
    // Opmodes 4 to 6 remain, giving size index 0 to 2. Modes 0 and 1 must be split off before the
    // memory lookup, since mode 1 here means CMPM and not EOR to An.
    if (mode == 0) return {EOR_TO_DN[sizeIndex * 8 + reg], "op_eor"};
    if (mode == 1) return {CMPM_TABLE[sizeIndex * 8 + reg], "op_cmpm"};
    return alu_lookup(EOR_TO_MEM, op, "op_eor");
}
