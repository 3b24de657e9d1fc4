// Opcode line 5: ADDQ and SUBQ, Scc and DBcc.
#include "cpu68k/ops.h"

// Builds the handlers for quick add and subtract, conditional set and the decrement-and-branch
// loop, and picks one per opcode. Size code 3 is no size here but marks Scc and DBcc, with the
// condition in bits 11-8; the address-register mode then tells DBcc from Scc. Quick data, size,
// condition and form are template arguments, so the table index has to carry them. A DBcc that
// loops finishes in op_bra_w.
Next op_bra_w();

namespace {

// ---- ADDQ and SUBQ ---------------------------------------------------------------

constexpr int QUICK_COUNT_BW[EA_COUNT] = {4, 8, 12, 12, 14, 16, 18, 16, 20};
constexpr int QUICK_COUNT_L[EA_COUNT] = {8, 8, 20, 20, 22, 24, 26, 24, 28};

// The result is returned uncut: ADDQ.B #1 on 0xFF gives 0x100, and the caller's sized store keeps
// 0x00. Masking dst keeps the register's upper bits out of the flags.
template <bool Sub, int Size> inline uint32_t quick_compute(uint32_t dst, uint32_t q) {
    dst &= size_mask<Size>();
    if constexpr (Sub) {
        const uint32_t r = dst - q;
        flags_sub<Size>(q, dst, r);
        return r;
    } else {
        const uint32_t r = dst + q;
        flags_add<Size>(q, dst, r);
        return r;
    }
}

// Quick is the data 1-8; the address-register forms work on all 32 bits and
// change no flag, whatever the size.
template <bool Sub, int Quick, int Size, int Form> Next op_quick() {
    constexpr int count = Size == 4 ? QUICK_COUNT_L[Form] : QUICK_COUNT_BW[Form];
    const int reg = reg_y();
    if constexpr (Form == EA_DN) {
        set_low<Size>(D(reg), quick_compute<Sub, Size>(D(reg), Quick));
    } else if constexpr (Form == EA_AN) {
        A(reg) = Sub ? A(reg) - Quick : A(reg) + Quick;
    } else {
        const uint32_t address = ea_address<Form, Size>(reg);
        const uint32_t v = read_sized<Size>(address);
        if (faulted()) return end_instruction(count);
        cpu_prefetch();
        write_sized<Size>(address, quick_compute<Sub, Size>(v, Quick));
        if (faulted()) return end_instruction(count);
        ea_update<Form, Size>(reg, address);
    }
    return end_instruction(count);
}

template <bool Sub> struct QuickHandlers {
    template <int I> static constexpr OpHandler get() {
        // Undoes the index built in decode_line5. Block 22, for example, gives 22 / 3 + 1 = 8 for
        // the data and 22 % 3 = 1, a word.
        constexpr int quick = I / (3 * EA_COUNT) + 1;
        constexpr int size = 1 << ((I / EA_COUNT) % 3);
        constexpr int form = I % EA_COUNT;
        // An address register takes no byte operation, so that slot stays null.
        if constexpr (ea_is_alterable(form) && !(size == 1 && form == EA_AN))
            return &op_quick<Sub, quick, size, form>;
        else
            return nullptr;
    }
};
constexpr auto ADDQ_TABLE = make_handlers<QuickHandlers<false>, 8 * 3 * EA_COUNT>();
constexpr auto SUBQ_TABLE = make_handlers<QuickHandlers<true>, 8 * 3 * EA_COUNT>();

// ---- Scc ---------------------------------------------------------------------------

constexpr int SCC_COUNT[EA_COUNT] = {4, 0, 12, 12, 14, 16, 18, 16, 20};

template <int Cc, int Form> Next op_scc() {
    const int reg = reg_y();
    const bool holds = test_condition(Cc);
    const uint32_t v = holds ? 0xFF : 0x00;
    if constexpr (Form == EA_DN) {
        // A conditional set that holds takes 2 cycles more but stores the base count.
        if constexpr (Cc >= 2) {
            if (holds) charge(2);
        }
        cpu_prefetch();
        set_low<1>(D(reg), v);
        return end_instruction(Cc == 0 ? 6 : 4);
    } else {
        constexpr int count = SCC_COUNT[Form];
        const uint32_t address = ea_address<Form, 1>(reg);
        cpu_prefetch();
        // The value read is not used, but a fault here ends the instruction before the write.
        cpu_read_byte(address);
        if (faulted()) return end_instruction(count);
        cpu_write_byte(address, v);
        if (faulted()) return end_instruction(count);
        ea_update<Form, 1>(reg, address);
        return end_instruction(count);
    }
}

struct SccHandlers {
    template <int I> static constexpr OpHandler get() {
        constexpr int cc = I / EA_COUNT;
        constexpr int form = I % EA_COUNT;
        if constexpr (ea_is_data_alterable(form)) return &op_scc<cc, form>;
        else return nullptr;
    }
};
constexpr auto SCC_TABLE = make_handlers<SccHandlers, 16 * EA_COUNT>();

// ---- DBcc ----------------------------------------------------------------------------

template <int Cc> Next op_dbcc() {
    // A condition that holds ends the loop without touching the counter; the displacement word is
    // stepped over.
    if (test_condition(Cc)) {
        g_run.fetchPos += 2;
        return end_instruction(12);
    }
    uint32_t& d = D(reg_y());
    // Only the low word counts, and the loop ends when it passes zero: starting from 2 it branches
    // with 1 and 0 and leaves with 0xFFFF, three passes through a body that precedes the DBcc.
    const uint32_t counter = (d - 1) & 0xFFFF;
    if (counter == 0xFFFF) {
        set_low<2>(d, counter);
        g_run.fetchPos += 2;
        return end_instruction(14);
    }
    // A loop to an odd address faults on its fetch before the counter is
    // stored, with the PC after the displacement word in the frame.
    const uint32_t target = run_pc() + uint32_t(int32_t(int16_t(peek_word())));
    if (target & 1) [[unlikely]] {
        g_run.fetchPos += 2;
        cpu_fetch_error(target);
        return end_instruction(10);
    }
    set_low<2>(d, counter);
    // The displacement was only peeked at, so fetchPos still points to it and op_bra_w can read it
    // for the branch.
    return op_bra_w();
}

struct DbccHandlers {
    template <int Cc> static constexpr OpHandler get() { return &op_dbcc<Cc>; }
};
constexpr auto DBCC_TABLE = make_handlers<DbccHandlers, 16>();

}  // namespace

OpcodeEntry decode_line5(uint16_t op) {
    const int size = (op >> 6) & 3;
    const int form = ea_form_of(op);
    if (size == 3) {
        const int cc = (op >> 8) & 15;
        // Each of the 16 conditions has a DBcc handler, so this entry needs no null check.
        if (form == EA_AN) return {DBCC_TABLE[cc], "op_dbcc"};
        if (form == EA_NONE) return illegal_entry();
        const OpHandler h = SCC_TABLE[cc * EA_COUNT + form];
        return h ? OpcodeEntry{h, "op_scc"} : illegal_entry();
    }
    if (form == EA_NONE) return illegal_entry();
    // A data field of 0 means 8. ADDQ.W #8,D0 (0x5040) has quick 8 and size code 1, which gives
    // block 7 * 3 + 1 = 22.
    const int quick = ((op >> 9) & 7) == 0 ? 8 : (op >> 9) & 7;
    const int index = ((quick - 1) * 3 + size) * EA_COUNT + form;
    const bool sub = op & 0x100;
    const OpHandler h = sub ? SUBQ_TABLE[index] : ADDQ_TABLE[index];
    if (!h) return illegal_entry();
    return {h, sub ? "op_subq" : "op_addq"};
}
