// Opcode line 4: single-operand, status-register, address, stack, trap and
// control instructions. The families live in the line4_*.cpp files.
#include "cpu68k/ops.h"

OpcodeEntry line4_unary(int kind, int size, int form);
OpcodeEntry line4_tst(int size, int form);
OpcodeEntry line4_nbcd(int form);
OpcodeEntry line4_tas(int form);
OpcodeEntry line4_swap();
OpcodeEntry line4_ext(int size);
OpcodeEntry line4_chk(int reg, int form);
OpcodeEntry line4_lea(int reg, int form);
OpcodeEntry line4_pea(int form);
OpcodeEntry line4_move_from_sr(int form);
OpcodeEntry line4_move_to_ccr(int form);
OpcodeEntry line4_move_to_sr(int form);
OpcodeEntry line4_movem(bool load, int size, int form);
OpcodeEntry line4_control(uint16_t op);

OpcodeEntry decode_line4(uint16_t op) {
    const int form = ea_form_of(op);
    const int size = (op >> 6) & 3;
    const int reg = (op >> 9) & 7;
    if (op & 0x100) {
        if (size == 2) return line4_chk(reg, form);
        if (size == 3) return line4_lea(reg, form);
        return illegal_entry();
    }
    switch ((op >> 8) & 0xF) {
        case 0x0: return size == 3 ? line4_move_from_sr(form) : line4_unary(0, size, form);
        case 0x2: return size == 3 ? illegal_entry() : line4_unary(1, size, form);
        case 0x4: return size == 3 ? line4_move_to_ccr(form) : line4_unary(2, size, form);
        case 0x6: return size == 3 ? line4_move_to_sr(form) : line4_unary(3, size, form);
        case 0x8:
            if (size == 0) return line4_nbcd(form);
            // SWAP and PEA share this size code. A data register is no address to push, so 0x4840
            // is SWAP D0 while 0x4850 is PEA (A0).
            if (size == 1) {
                if (form == EA_DN) return line4_swap();
                return line4_pea(form);
            }
            // Codes 2 and 3 become sizes of 2 and 4 bytes here, whereas line4_unary and line4_tst
            // take the raw code 0-2.
            if (form == EA_DN) return line4_ext(size == 2 ? 2 : 4);
            return line4_movem(false, size == 2 ? 2 : 4, form);
        case 0xA:
            if (size == 3) {
                if (op == 0x4AFC || op == 0x4AFB) return illegal_entry();
                return line4_tas(form);
            }
            return line4_tst(size, form);
        case 0xC:
            if (size < 2) return illegal_entry();
            return line4_movem(true, size == 2 ? 2 : 4, form);
        case 0xE:
            if (op < 0x4E40) return illegal_entry();
            return line4_control(op);
        default: return illegal_entry();
    }
}
