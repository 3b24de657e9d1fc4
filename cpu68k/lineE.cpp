// Opcode line 0xE: ASL/ASR, LSL/LSR, ROXL/ROXR and ROL/ROR on data registers
// (count 1-8 or from a register) and on memory words (by one bit).
#include "cpu68k/alu.h"
#include "cpu68k/shift.h"

namespace {

constexpr const char* SHIFT_FAMILY[4] = {"op_asd", "op_lsd", "op_roxd", "op_rod"};

// Count in the opcode: 1-8 (field 0 means 8). The count and the pairing credit
// follow from it: the credit is 4 when the count leaves 2 over a multiple of 4.
template <int Kind, bool Left, int Size, int Field> Next op_shift_imm() {
    constexpr int n = Field ? Field : 8;
    constexpr int count = (Size == 4 ? 8 : 6) + 2 * n;
    uint32_t& dy = D(reg_y());
    set_low<Size>(dy, shift_steps<Kind, Left, Size>(dy & size_mask<Size>(), n));
    const Next next = end_instruction(count);
    g_pairingCredit = (count & 3) ? 4 : 0;
    return next;
}

// Count in Dx, modulo 64, read before Dy changes. 2 cycles per step are charged
// beyond the stored count.
template <int Kind, bool Left, int Size, int CountReg> Next op_shift_reg() {
    constexpr int base = Size == 4 ? 8 : 6;
    const int n = int(D(CountReg) & 63);
    uint32_t& dy = D(reg_y());
    const uint32_t v = dy & size_mask<Size>();
    if (n == 0) {
        set_nz<Size>(v);
        g_vFlag = 0;
        g_cFlag = Kind == SHIFT_ROX ? g_xFlag : 0;
        return end_instruction(base);
    }
    set_low<Size>(dy, shift_steps<Kind, Left, Size>(v, n));
    charge(2 * n);
    const Next next = end_instruction(base);
    if constexpr (Size != 4) g_pairingCredit = 4;
    return next;
}

// Memory word shifted by one bit.
template <int Kind, bool Left, int Form> Next op_shift_mem() {
    constexpr int count = 8 + ea_time(2, Form);
    const int reg = reg_y();
    const uint32_t address = ea_address<Form, 2>(reg);
    const uint32_t v = cpu_read_word(address);
    if (faulted()) return end_instruction(count);
    cpu_write_word(address, shift_steps<Kind, Left, 2>(v, 1));
    if (faulted()) return end_instruction(count);
    ea_update<Form, 2>(reg, address);
    return end_instruction(count);
}

// Register forms, index: ((kind * 2 + left) * 3 + size index) * 16 + by register * 8 + field.
struct ShiftRegHandlers {
    template <int I> static constexpr OpHandler get() {
        constexpr int kind = I / 96, left = (I / 48) % 2, size = 1 << ((I / 16) % 3);
        constexpr bool byReg = (I / 8) % 2;
        constexpr int field = I % 8;
        if constexpr (byReg) return &op_shift_reg<kind, left != 0, size, field>;
        else return &op_shift_imm<kind, left != 0, size, field>;
    }
};
constexpr auto SHIFT_REG_TABLE = make_handlers<ShiftRegHandlers, 4 * 2 * 3 * 16>();

// Memory forms, index: (kind * 2 + left) * EA_COUNT + form.
struct ShiftMemHandlers {
    template <int I> static constexpr OpHandler get() {
        constexpr int kind = I / (2 * EA_COUNT), left = (I / EA_COUNT) % 2, form = I % EA_COUNT;
        if constexpr (ea_is_memory_alterable(form)) return &op_shift_mem<kind, left != 0, form>;
        else return nullptr;
    }
};
constexpr auto SHIFT_MEM_TABLE = make_handlers<ShiftMemHandlers, 4 * 2 * EA_COUNT>();

}  // namespace

OpcodeEntry decode_lineE(uint16_t op) {
    const int sizeIndex = (op >> 6) & 3;
    const int left = (op >> 8) & 1;
    if (sizeIndex == 3) {
        if (op & 0x0800) return illegal_entry();
        const int kind = (op >> 9) & 3;
        const int form = ea_form_of(op);
        if (form == EA_NONE) return illegal_entry();
        const OpHandler h = SHIFT_MEM_TABLE[(kind * 2 + left) * EA_COUNT + form];
        return h ? OpcodeEntry{h, SHIFT_FAMILY[kind]} : illegal_entry();
    }
    const int kind = (op >> 3) & 3;
    const int byReg = (op >> 5) & 1;
    const int field = (op >> 9) & 7;
    return {SHIFT_REG_TABLE[((kind * 2 + left) * 3 + sizeIndex) * 16 + byReg * 8 + field], SHIFT_FAMILY[kind]};
}
