// Line 4, the operand families: NEGX, CLR, NEG, NOT, TST, NBCD, TAS, SWAP, EXT,
// CHK, LEA and PEA.
#include "cpu68k/bcd.h"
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

namespace {

OpcodeEntry entry(OpHandler h, const char* family) { return h ? OpcodeEntry{h, family} : illegal_entry(); }

// Word effective-address times (Dn .. #imm), the manual's addressing cost.
constexpr int EA_TIME_W[EA_COUNT] = {0, 0, 4, 4, 6, 8, 10, 8, 12, 8, 10, 4};

// ---- NEGX, CLR, NEG, NOT ---------------------------------------------------------

enum Unary { U_NEGX, U_CLR, U_NEG, U_NOT };
// Kept in the order of enum Unary, as is UNARY_TABLES, because line4_unary indexes both with kind:
// decode_line4 passes 0 for NEGX up to 3 for NOT.
constexpr const char* UNARY_FAMILY[] = {"op_negx", "op_clr", "op_neg", "op_not"};
// Indexed by address form. The zero for An, and the slots past the ninth that the short list
// leaves at zero, belong to forms without a handler, so they are never charged.
constexpr int UNARY_COUNT_BW[EA_COUNT] = {4, 0, 12, 12, 14, 16, 18, 16, 20};
constexpr int UNARY_COUNT_L[EA_COUNT] = {6, 0, 20, 20, 22, 24, 26, 24, 28};

// CLR.L on a data register is the one case outside the tables: it counts 8, where NEG.L counts 6.
constexpr int unary_count(int op, int size, int form) {
    if (op == U_CLR && size == 4 && form == EA_DN) return 8;
    return size == 4 ? UNARY_COUNT_L[form] : UNARY_COUNT_BW[form];
}

// Sets the flags and returns the new value. NEG and NOT results are not cut to size: NEG.B of 0x01
// returns 0xFFFFFFFF, and the caller's sized store keeps 0xFF. The operand is masked first so that
// register bits above the size stay out of the flags.
template <int Op, int Size> inline uint32_t unary_compute(uint32_t v) {
    v &= size_mask<Size>();
    if constexpr (Op == U_NEGX) {
        return subx_compute<Size>(v, 0) & size_mask<Size>();
    } else if constexpr (Op == U_NEG) {
        const uint32_t r = 0 - v;
        flags_sub<Size>(v, 0, r);
        return r;
    } else if constexpr (Op == U_NOT) {
        const uint32_t r = ~v;
        flags_logic<Size>(r);
        return r;
    } else {
        flags_logic<Size>(0);
        return 0;
    }
}

template <int Op, int Size, int Form> Next op_unary() {
    constexpr int count = unary_count(Op, Size, Form);
    const int reg = reg_y();
    if constexpr (Form == EA_DN) {
        if constexpr (Op == U_CLR) cpu_prefetch();
        set_low<Size>(D(reg), unary_compute<Op, Size>(D(reg)));
    } else if constexpr (Op == U_CLR) {
        // The destination is read (a real bus access) before it is cleared.
        const uint32_t address = ea_address<Form, Size>(reg);
        cpu_prefetch();
        read_sized<Size>(address);
        if (faulted()) return end_instruction(count);
        write_sized<Size>(address, 0);
        if (faulted()) return end_instruction(count);
        ea_update<Form, Size>(reg, address);
        // CLR to memory sets its flags only after the write has succeeded. The other three set
        // them in unary_compute before the write, so a faulting write finds them already changed.
        flags_logic<Size>(0);
    } else {
        const uint32_t address = ea_address<Form, Size>(reg);
        const uint32_t v = read_sized<Size>(address);
        if (faulted()) return end_instruction(count);
        cpu_prefetch();
        write_sized<Size>(address, unary_compute<Op, Size>(v));
        if (faulted()) return end_instruction(count);
        ea_update<Form, Size>(reg, address);
    }
    return end_instruction(count);
}

template <int Op> struct UnaryHandlers {
    template <int I> static constexpr OpHandler get() {
        constexpr int size = 1 << (I / EA_COUNT);
        constexpr int form = I % EA_COUNT;
        if constexpr (ea_is_data_alterable(form)) return &op_unary<Op, size, form>;
        else return nullptr;
    }
};
template <int Op> constexpr auto UNARY_TABLE = make_handlers<UnaryHandlers<Op>, 3 * EA_COUNT>();
constexpr const std::array<OpHandler, 3 * EA_COUNT>* UNARY_TABLES[] = {
    &UNARY_TABLE<U_NEGX>, &UNARY_TABLE<U_CLR>, &UNARY_TABLE<U_NEG>, &UNARY_TABLE<U_NOT>};

// ---- TST (charged per access) ------------------------------------------------------

constexpr int TST_BEFORE[EA_COUNT] = {0, 0, 4, 4, 8, 8, 12, 8, 12};
constexpr int TST_COUNT_BW[EA_COUNT] = {4, 0, 8, 8, 10, 12, 14, 12, 16};
constexpr int TST_COUNT_L[EA_COUNT] = {4, 0, 12, 12, 14, 16, 18, 16, 20};

// Splits the cost around the read. The two charges add up to the stored count rounded up to a
// multiple of 4: TST.B -(An) charges 8 + 4 = 12 and stores 10. On a fault the second charge is
// still made, but the flags are not set from the operand.
template <int Size, int Form> Next op_tst() {
    constexpr int stored = Size == 4 ? TST_COUNT_L[Form] : TST_COUNT_BW[Form];
    constexpr int after = Form == EA_DN ? 4 : (Size == 4 ? 8 : 4);
    charge(TST_BEFORE[Form]);
    const uint32_t v = read_source<Form, Size>(reg_y());
    if (!faulted()) {
        cpu_prefetch();
        flags_logic<Size>(v);
    }
    if constexpr ((stored & 3) == 0) g_pairingCredit = 0;
    charge(after);
    return end_charged(stored);
}

struct TstHandlers {
    template <int I> static constexpr OpHandler get() {
        constexpr int size = 1 << (I / EA_COUNT);
        constexpr int form = I % EA_COUNT;
        if constexpr (ea_is_data_alterable(form)) return &op_tst<size, form>;
        else return nullptr;
    }
};
constexpr auto TST_TABLE = make_handlers<TstHandlers, 3 * EA_COUNT>();

// ---- NBCD ----------------------------------------------------------------------------

constexpr int NBCD_COUNT[EA_COUNT] = {6, 0, 12, 12, 14, 16, 18, 16, 20};

template <int Form> Next op_nbcd() {
    constexpr int count = NBCD_COUNT[Form];
    const int reg = reg_y();
    if constexpr (Form == EA_DN) {
        cpu_prefetch();
        // Decimal negation is 0 minus the operand, so 0x25 with X clear becomes 0x75. The upper 24
        // bits of the register are kept.
        set_low<1>(D(reg), bcd_subtract(0, D(reg)));
    } else {
        const uint32_t address = ea_address<Form, 1>(reg);
        const uint32_t v = cpu_read_byte(address);
        if (faulted()) return end_instruction(count);
        cpu_prefetch();
        cpu_write_byte(address, bcd_subtract(0, v));
        if (faulted()) return end_instruction(count);
        ea_update<Form, 1>(reg, address);
    }
    return end_instruction(count);
}

// ---- TAS ---------------------------------------------------------------------------------

constexpr int TAS_COUNT[EA_COUNT] = {4, 0, 18, 18, 20, 22, 24, 22, 26};

template <int Form> Next op_tas() {
    constexpr int count = TAS_COUNT[Form];
    const int reg = reg_y();
    if constexpr (Form == EA_DN) {
        // The flags describe the byte before bit 7 is set: 0x00 reports Z = 1 and becomes 0x80.
        flags_logic<1>(D(reg));
        D(reg) |= 0x80;
    } else {
        // A plain read and a plain write: no indivisible bus cycle.
        const uint32_t address = ea_address<Form, 1>(reg);
        const uint32_t v = cpu_read_byte(address);
        if (faulted()) return end_instruction(count);
        cpu_prefetch();
        flags_logic<1>(v);
        cpu_write_byte(address, v | 0x80);
        if (faulted()) return end_instruction(count);
        ea_update<Form, 1>(reg, address);
    }
    return end_instruction(count);
}

struct NbcdHandlers {
    template <int F> static constexpr OpHandler get() {
        if constexpr (ea_is_data_alterable(F)) return &op_nbcd<F>;
        else return nullptr;
    }
};
struct TasHandlers {
    template <int F> static constexpr OpHandler get() {
        if constexpr (ea_is_data_alterable(F)) return &op_tas<F>;
        else return nullptr;
    }
};
constexpr auto NBCD_TABLE = make_handlers<NbcdHandlers, EA_COUNT>();
constexpr auto TAS_TABLE = make_handlers<TasHandlers, EA_COUNT>();

// ---- SWAP and EXT ----------------------------------------------------------------------------

Next op_swap() {
    uint32_t& d = D(reg_y());
    d = d << 16 | d >> 16;
    // N is bit 31 of the swapped long, so 0x00008000 becomes 0x80000000 and reports N = 1.
    flags_logic<4>(d);
    return end_instruction(4);
}

// EXT.W changes the low word alone: 0x12340080 becomes 0x1234FF80.
Next op_ext_w() {
    uint32_t& d = D(reg_y());
    set_low<2>(d, sign_extend<1>(d));
    flags_logic<2>(d);
    return end_instruction(4);
}

// EXT.L starts from the low word and ignores what the upper word held: 0x12348000 becomes
// 0xFFFF8000.
Next op_ext_l() {
    uint32_t& d = D(reg_y());
    d = sign_extend<2>(d);
    flags_logic<4>(d);
    return end_instruction(4);
}

// ---- CHK -------------------------------------------------------------------------------------

template <int N, int Form> Next op_chk() {
    constexpr int ea = EA_TIME_W[Form];
    const uint32_t bound = read_source<Form, 2>(reg_y());
    if (faulted()) return end_instruction(10 + ea);
    cpu_prefetch();
    const int32_t value = int16_t(D(N));
    g_zFlag = 0;
    g_vFlag = 0;
    g_cFlag = 0;
    // Register and bound are compared as signed words. With a bound of 0xFFFF, that is -1, no
    // value passes: 0 is already above it.
    if (value < 0 || value > int32_t(int16_t(bound))) {
        // The lower bound is tested first, so a negative register reports N = 1.
        g_nFlag = value < 0;
        // The flags must be final here, because taking the exception stacks SR.
        cpu_jump(cpu_exception(6));
        return end_instruction(40 + ea);
    }
    g_nFlag = 0;
    return end_instruction(10 + ea);
}

struct ChkHandlers {
    template <int I> static constexpr OpHandler get() {
        constexpr int n = I / EA_COUNT;
        constexpr int form = I % EA_COUNT;
        if constexpr (ea_is_data(form)) return &op_chk<n, form>;
        else return nullptr;
    }
};
constexpr auto CHK_TABLE = make_handlers<ChkHandlers, 8 * EA_COUNT>();

// ---- LEA and PEA -----------------------------------------------------------------------------

constexpr int LEA_COUNT[EA_COUNT] = {0, 0, 4, 0, 0, 8, 16, 8, 12, 8, 12};
constexpr int PEA_COUNT[EA_COUNT] = {0, 0, 12, 0, 0, 16, 20, 16, 20, 16, 20};

// LEA loads the address itself and leaves the flags alone. The address is complete before A(N) is
// written, so LEA 4(A0),A0 works from the old A0.
template <int N, int Form> Next op_lea() {
    const uint32_t address = ea_address<Form, 4>(reg_y());
    cpu_prefetch();
    A(N) = address;
    return end_instruction(LEA_COUNT[Form]);
}

// The address is taken before the stack moves, so PEA (A7) with A7 = 0x1000 stores 0x1000 at
// 0xFFC. A7 changes only once the write has gone through.
template <int Form> Next op_pea() {
    const uint32_t address = ea_address<Form, 4>(reg_y());
    cpu_prefetch();
    const uint32_t push = A(7) - 4;
    cpu_write_long(push, address);
    if (!faulted()) A(7) = push;
    return end_instruction(PEA_COUNT[Form]);
}

struct LeaHandlers {
    template <int I> static constexpr OpHandler get() {
        constexpr int n = I / EA_COUNT;
        constexpr int form = I % EA_COUNT;
        if constexpr (ea_is_control(form)) return &op_lea<n, form>;
        else return nullptr;
    }
};
struct PeaHandlers {
    template <int F> static constexpr OpHandler get() {
        if constexpr (ea_is_control(F)) return &op_pea<F>;
        else return nullptr;
    }
};
constexpr auto LEA_TABLE = make_handlers<LeaHandlers, 8 * EA_COUNT>();
constexpr auto PEA_TABLE = make_handlers<PeaHandlers, EA_COUNT>();

}  // namespace

// size is the raw code 0-2. A 3 would index past the table's three size blocks; decode_line4 sends
// that code to other instructions first. EA_NONE is turned away before the lookup because it is
// not one of the table's forms.
OpcodeEntry line4_unary(int kind, int size, int form) {
    if (form == EA_NONE) return illegal_entry();
    return entry((*UNARY_TABLES[kind])[size * EA_COUNT + form], UNARY_FAMILY[kind]);
}
OpcodeEntry line4_tst(int size, int form) {
    if (form == EA_NONE) return illegal_entry();
    return entry(TST_TABLE[size * EA_COUNT + form], "op_tst");
}
OpcodeEntry line4_nbcd(int form) { return form == EA_NONE ? illegal_entry() : entry(NBCD_TABLE[form], "op_nbcd"); }
OpcodeEntry line4_tas(int form) { return form == EA_NONE ? illegal_entry() : entry(TAS_TABLE[form], "op_tas"); }
OpcodeEntry line4_swap() { return {&op_swap, "op_swap"}; }
OpcodeEntry line4_ext(int size) { return {size == 4 ? &op_ext_l : &op_ext_w, "op_ext"}; }
OpcodeEntry line4_chk(int reg, int form) {
    return form == EA_NONE ? illegal_entry() : entry(CHK_TABLE[reg * EA_COUNT + form], "op_chk");
}
OpcodeEntry line4_lea(int reg, int form) {
    return form == EA_NONE ? illegal_entry() : entry(LEA_TABLE[reg * EA_COUNT + form], "op_lea");
}
OpcodeEntry line4_pea(int form) { return form == EA_NONE ? illegal_entry() : entry(PEA_TABLE[form], "op_pea"); }
