// The arithmetic and logic families of lines 8, 9, 0xB, 0xC and 0xD, built from
// one set of rows: the operation (OR, AND, SUB, ADD, CMP, EOR) is a template
// parameter of a few shared handler shapes.
//
// Access-timed shapes (charged per access, never rounded):
//   <ea>,Dn      chunk before the read, read, operation, closing chunk
//   Dn,<mem>     chunk before the read, read, latch copy, operation, write,
//                closing chunk; the next opcode comes from the latch
//   EOR Dn,Dy    4, latch copy, operation (+4 in long size); latch dispatch
// End-charged shapes (accesses first, then the count, then rounding):
//   SUBA/ADDA/CMPA <ea>,An, SUBX/ADDX/ABCD in both forms, CMPM, MULU/MULS, EXG.
#pragma once

#include <array>
#include <bit>
#include <utility>

#include "cpu68k/bcd.h"
#include "cpu68k/ops.h"

// ---- operations ---------------------------------------------------------------

enum AluOp { ALU_OR, ALU_AND, ALU_SUB, ALU_ADD, ALU_CMP, ALU_EOR };

constexpr bool alu_is_logic(int op) { return op == ALU_OR || op == ALU_AND || op == ALU_EOR; }

// dst op src at the operand size; sets the condition codes (X as the operation
// defines it) and returns the result (only the low Size bytes count).
template <int Op, int Size> inline uint32_t alu_compute(uint32_t src, uint32_t dst) {
    uint32_t r;
    if constexpr (Op == ALU_OR) r = dst | src;
    else if constexpr (Op == ALU_AND) r = dst & src;
    else if constexpr (Op == ALU_EOR) r = dst ^ src;
    else if constexpr (Op == ALU_ADD) r = dst + src;
    else r = dst - src;
    if constexpr (alu_is_logic(Op)) flags_logic<Size>(r);
    else if constexpr (Op == ALU_ADD) flags_add<Size>(src, dst, r);
    else if constexpr (Op == ALU_SUB) flags_sub<Size>(src, dst, r);
    else flags_cmp<Size>(src, dst);
    return r;
}

// Extended forms: the carry or borrow enters from X, Z is only ever cleared, X := C.
// Both operands are already masked to the size.

// ---- timing rows --------------------------------------------------------------

constexpr int round_up4(int n) { return (n + 3) & ~3; }

// The manual's effective-address time of a form at a size (0 for registers).
constexpr int ea_time(int size, int form) {
    constexpr int BW[EA_COUNT] = {0, 0, 4, 4, 6, 8, 10, 8, 12, 8, 10, 4};
    return BW[form] + (size == 4 && form >= EA_AI ? 4 : 0);
}

// <ea>,Dn: documented count, chunk before the read and the closing chunk.
constexpr int alu_reg_count(int op, int size, int form) {
    if (size != 4) return 4 + ea_time(size, form);
    if (op != ALU_CMP && (form == EA_DN || form == EA_AN || form == EA_IMM)) return 8 + ea_time(size, form);
    return 6 + ea_time(size, form);
}
constexpr int alu_closing(int size) { return size == 4 ? 8 : 4; }
constexpr int alu_reg_before(int size, int form) {
    return form == EA_DN || form == EA_AN ? 0 : round_up4(ea_time(size, form));
}
constexpr int alu_reg_after(int op, int size, int form) {
    return form == EA_DN || form == EA_AN ? round_up4(alu_reg_count(op, size, form)) : alu_closing(size);
}
// Dn,<mem> (read-modify-write).
constexpr int alu_mem_count(int size, int form) { return (size == 4 ? 12 : 8) + ea_time(size, form); }
constexpr int alu_mem_before(int size, int form) { return round_up4(ea_time(size, form) + 4); }

// Which source forms a family accepts into Dn: OR and AND take data forms, the
// arithmetic families also An in word and long size.
constexpr bool alu_source_valid(int op, int size, int form) {
    if (form == EA_NONE) return false;
    if (form == EA_AN) return !alu_is_logic(op) && size != 1;
    return true;
}

// ---- access-timed handlers ----------------------------------------------------

// OP <ea>,Dn (CMP stores nothing). Reg is the data register of bits 11-9.
template <int Op, int Size, int Form, int Reg> Next op_alu_to_reg() {
    constexpr int count = alu_reg_count(Op, Size, Form);
    constexpr int after = alu_reg_after(Op, Size, Form);
    // The charge before the read stays owed while the read is direct.
    const auto rest = [](bool read, uint32_t src, int32_t owed) {
        if (read) {
            uint32_t& dn = D(Reg);
            const uint32_t r = alu_compute<Op, Size>(src, dn & size_mask<Size>());
            if constexpr (Op != ALU_CMP) set_low<Size>(dn, r);
        }
        charge(owed + after);
        return end_charged(count);
    };
    return with_source<Form, Size, decltype(rest)>(reg_y(), alu_reg_before(Size, Form));
}

// OP Dn,<mem>: read-modify-write with the next opcode taken from the latch.
// An access off the direct path finishes the instruction out of line, so that
// the handler saves no registers around it (the data register is an argument,
// so that one copy serves every register); the charge before the read stays
// owed while the accesses are direct.
template <int Size, int Form> inline Next alu_mem_end(int reg, uint32_t address, bool written) {
    if (written) ea_update<Form, Size>(reg, address);
    charge(alu_closing(Size));
    return written ? end_charged_from_latch(alu_mem_count(Size, Form)) : end_charged(alu_mem_count(Size, Form));
}
template <int Size, int Form>
[[gnu::noinline]] Next alu_mem_write_other(int reg, uint32_t address, uint32_t r, int32_t owed) {
    charge(owed);
    return alu_mem_end<Size, Form>(reg, address, cpu_write_other<Size>(address, r));
}
template <int Op, int Size, int Form>
inline Next alu_mem_after_read(unsigned dn, int reg, uint32_t address, uint32_t dst, int32_t owed) {
    cpu_prefetch();
    const uint32_t r = alu_compute<Op, Size>(D(dn) & size_mask<Size>(), dst);
    if (!cpu_write_direct<Size>(address, r)) [[unlikely]] return alu_mem_write_other<Size, Form>(reg, address, r, owed);
    charge(owed);
    return alu_mem_end<Size, Form>(reg, address, true);
}
template <int Op, int Size, int Form>
[[gnu::noinline]] Next alu_mem_read_other(unsigned dn, int reg, uint32_t address) {
    charge(alu_mem_before(Size, Form));
    uint32_t dst;
    if (!cpu_read_other<Size>(address, dst)) return alu_mem_end<Size, Form>(reg, address, false);
    return alu_mem_after_read<Op, Size, Form>(dn, reg, address, dst, 0);
}
template <int Op, int Size, int Form, int Reg> Next op_alu_to_mem() {
    const int reg = reg_y();
    const uint32_t address = ea_address<Form, Size>(reg);
    uint32_t dst;
    if (!cpu_read_direct<Size>(address, dst)) [[unlikely]] return alu_mem_read_other<Op, Size, Form>(Reg, reg, address);
    return alu_mem_after_read<Op, Size, Form>(Reg, reg, address, dst, alu_mem_before(Size, Form));
}

// EOR Dn,Dy: the register form also takes its next opcode from the latch.
template <int Size, int Reg> Next op_eor_to_dn() {
    charge(4);
    cpu_prefetch();
    uint32_t& dy = D(reg_y());
    set_low<Size>(dy, alu_compute<ALU_EOR, Size>(D(Reg) & size_mask<Size>(), dy & size_mask<Size>()));
    if constexpr (Size == 4) charge(4);
    return end_charged_from_latch(Size == 4 ? 8 : 4);
}

// ---- address-register arithmetic (end-charged) -----------------------------------

enum AddrOp { ADDR_SUBA, ADDR_ADDA, ADDR_CMPA };

constexpr int addr_count(int op, int size, int form) {
    if (op == ADDR_CMPA) return 6 + ea_time(size, form);
    if (size == 2) return 8 + ea_time(size, form);
    if (form == EA_DN || form == EA_AN || form == EA_IMM) return 8 + ea_time(size, form);
    if (form == EA_IDX) return 22;  // d8(An,Xn) counts 22 here; d8(PC,Xn) keeps the manual's 20
    return 6 + ea_time(size, form);
}

template <int Op, int Size, int Form, int Reg> Next op_addr_arith() {
    constexpr int count = addr_count(Op, Size, Form);
    uint32_t raw;
    if (read_source_checked<Form, Size>(reg_y(), raw)) {
        const uint32_t s = sign_extend<Size>(raw);
        uint32_t& an = A(Reg);
        if constexpr (Op == ADDR_SUBA) an -= s;
        else if constexpr (Op == ADDR_ADDA) an += s;
        else flags_cmp<4>(s, an);
    }
    const Next next = end_instruction(count);
    if constexpr (Op == ADDR_CMPA) g_pairingCredit = (count & 3) ? 4 : 0;
    return next;
}

// ---- extended forms: SUBX, ADDX, ABCD --------------------------------------------

enum XOp { X_SUBX, X_ADDX, X_ABCD };

template <int Op, int Size> inline uint32_t x_compute(uint32_t src, uint32_t dst) {
    if constexpr (Op == X_SUBX) return subx_compute<Size>(src, dst);
    else if constexpr (Op == X_ADDX) return addx_compute<Size>(src, dst);
    else return bcd_add(dst, src);
}
constexpr int x_reg_count(int op, int size) { return op == X_ABCD ? 6 : size == 4 ? 8 : 4; }
constexpr int x_mem_count(int op, int size) { return op == X_ABCD ? 18 : size == 4 ? 30 : 18; }

// Dy,Dx.
template <int Op, int Size, int Rx> Next op_x_reg() {
    uint32_t& dx = D(Rx);
    set_low<Size>(dx, x_compute<Op, Size>(D(reg_y()) & size_mask<Size>(), dx & size_mask<Size>()));
    return end_instruction(x_reg_count(Op, Size));
}

// -(Ay),-(Ax): source read and Ay stepped, destination read, write (a long
// low word first), then Ax.
template <int Op, int Size, int Rx> Next op_x_mem() {
    constexpr int count = x_mem_count(Op, Size);
    const int ry = reg_y();
    const uint32_t sa = A(ry) - ea_step<Size>(ry);
    const uint32_t s = read_sized<Size>(sa);
    if (faulted()) return end_instruction(count);
    A(ry) = sa;
    const uint32_t da = A(Rx) - ea_step<Size>(Rx);
    const uint32_t d = read_sized<Size>(da);
    if (faulted()) return end_instruction(count);
    write_sized<Size, LOW_FIRST>(da, x_compute<Op, Size>(s, d));
    if (faulted()) return end_instruction(count);
    A(Rx) = da;
    return end_instruction(count);
}

// ---- CMPM (Ay)+,(Ax)+ ----------------------------------------------------------------

template <int Size, int Rx> Next op_cmpm() {
    constexpr int count = Size == 4 ? 20 : 12;
    const int ry = reg_y();
    const uint32_t sa = A(ry);
    const uint32_t s = read_sized<Size>(sa);
    if (faulted()) return end_instruction(count);
    A(ry) = sa + ea_step<Size>(ry);
    const uint32_t da = A(Rx);
    const uint32_t d = read_sized<Size>(da);
    if (faulted()) return end_instruction(count);
    A(Rx) = da + ea_step<Size>(Rx);
    flags_cmp<Size>(s, d);
    return end_instruction(count);
}

// ---- MULU, MULS -----------------------------------------------------------------------

// Ones of each byte value: the host may have no population-count instruction.
constexpr std::array<uint8_t, 256> BYTE_ONES = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) t[i] = uint8_t(std::popcount(i));
    return t;
}();
constexpr int ones16(uint32_t v) { return BYTE_ONES[v & 0xFF] + BYTE_ONES[(v >> 8) & 0xFF]; }

// Cycles of the multiply: 38 + EA time + 2 per one bit of the source (MULU) or per
// bit change of the source with a 0 below bit 0 (MULS), rounded up to 4.
template <bool Signed> constexpr int mul_charge(int form, uint32_t s) {
    const int n = Signed ? ones16(s ^ (s << 1)) : ones16(s);
    return round_up4(38 + ea_time(2, form) + 2 * n);
}

// The stored count is 0: a following short branch gets no refund.
template <bool Signed, int Form, int Reg> Next op_mul() {
    uint32_t s;
    if (!read_source_checked<Form, 2>(reg_y(), s)) {
        charge(mul_charge<Signed>(Form, 0));
        return end_instruction(0);
    }
    charge(mul_charge<Signed>(Form, s));
    uint32_t& dn = D(Reg);
    const uint32_t p = Signed ? uint32_t(int32_t(int16_t(dn)) * int32_t(int16_t(s))) : (dn & 0xFFFF) * s;
    dn = p;
    g_nFlag = p >> 31;
    g_zFlag = p == 0;
    g_vFlag = 0;
    g_cFlag = 0;
    return end_instruction(0);
}

// ---- EXG ------------------------------------------------------------------------------

enum ExgKind { EXG_DD, EXG_AA, EXG_DA };

template <int Kind, int Rx> Next op_exg() {
    uint32_t& x = Kind == EXG_AA ? A(Rx) : D(Rx);
    uint32_t& y = Kind == EXG_DD ? D(reg_y()) : A(reg_y());
    std::swap(x, y);
    const Next next = end_instruction(6);
    g_pairingCredit = 4;
    return next;
}

// ---- tables ---------------------------------------------------------------------------

// Slots of the per-family tables: size index (0 byte, 1 word, 2 long), form, and
// the register of bits 11-9.
constexpr int ALU_SLOTS = 3 * EA_COUNT * 8;
constexpr int alu_slot(int sizeIndex, int form, int reg) { return (sizeIndex * EA_COUNT + form) * 8 + reg; }
constexpr int alu_slot_size(int slot) { return 1 << (slot / (EA_COUNT * 8)); }
constexpr int alu_slot_form(int slot) { return (slot / 8) % EA_COUNT; }
constexpr int alu_slot_reg(int slot) { return slot % 8; }

template <int Op> struct AluToRegHandlers {
    template <int I> static constexpr OpHandler get() {
        constexpr int size = alu_slot_size(I), form = alu_slot_form(I), reg = alu_slot_reg(I);
        if constexpr (alu_source_valid(Op, size, form)) return &op_alu_to_reg<Op, size, form, reg>;
        else return nullptr;
    }
};
template <int Op> struct AluToMemHandlers {
    template <int I> static constexpr OpHandler get() {
        constexpr int size = alu_slot_size(I), form = alu_slot_form(I), reg = alu_slot_reg(I);
        if constexpr (ea_is_memory_alterable(form)) return &op_alu_to_mem<Op, size, form, reg>;
        else return nullptr;
    }
};
template <int Op> struct AddrArithHandlers {
    template <int I> static constexpr OpHandler get() {
        constexpr int size = alu_slot_size(I), form = alu_slot_form(I), reg = alu_slot_reg(I);
        if constexpr ((size == 2 || size == 4) && form != EA_NONE) return &op_addr_arith<Op, size, form, reg>;
        else return nullptr;
    }
};
// Index: size index * 16 + memory form * 8 + Rx.
template <int Op> struct XHandlers {
    template <int I> static constexpr OpHandler get() {
        constexpr int size = 1 << (I / 16);
        constexpr bool memory = (I / 8) % 2;
        constexpr int rx = I % 8;
        if constexpr (Op == X_ABCD && size != 1) return nullptr;
        else if constexpr (memory) return &op_x_mem<Op, size, rx>;
        else return &op_x_reg<Op, size, rx>;
    }
};

// Size index of the opmode fields (bits 7-6 of the size, or opmode & 3).
constexpr int size_of_index(int i) { return 1 << i; }

inline OpcodeEntry entry_or_illegal(OpHandler h, const char* family) {
    return h ? OpcodeEntry{h, family} : illegal_entry();
}

// The <ea>,Dn / Dn,<mem> families of one line (opmodes 0-2 and 4-6).
template <size_t N>
inline OpcodeEntry alu_lookup(const std::array<OpHandler, N>& table, uint16_t op, const char* family) {
    const int form = ea_form_of(op);
    if (form == EA_NONE) return illegal_entry();
    return entry_or_illegal(table[alu_slot((op >> 6) & 3, form, (op >> 9) & 7)], family);
}

// Lines 9 and 0xD share one layout: <ea>,Dn and Dn,<mem> forms, the
// address-register form in opmodes 3 and 7, and the X forms on registers or
// -(An) in opmodes 4-6 with mode 0 or 1.
struct AddSubLine {
    const std::array<OpHandler, ALU_SLOTS>& toReg;
    const std::array<OpHandler, ALU_SLOTS>& toMem;
    const std::array<OpHandler, ALU_SLOTS>& address;
    const std::array<OpHandler, 48>& extended;
    const char* family;
    const char* addressFamily;
    const char* extendedFamily;
};

inline OpcodeEntry decode_add_sub_line(const AddSubLine& line, uint16_t op) {
    const int opmode = (op >> 6) & 7;
    const int mode = (op >> 3) & 7;
    const int reg = (op >> 9) & 7;
    if (opmode == 3 || opmode == 7) {
        const int form = ea_form_of(op);
        if (form == EA_NONE) return illegal_entry();
        return entry_or_illegal(line.address[alu_slot(opmode == 3 ? 1 : 2, form, reg)], line.addressFamily);
    }
    if (opmode < 3) return alu_lookup(line.toReg, op, line.family);
    if (mode < 2) return {line.extended[(opmode & 3) * 16 + mode * 8 + reg], line.extendedFamily};
    return alu_lookup(line.toMem, op, line.family);
}
