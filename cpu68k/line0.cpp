// Opcode line 0: immediate arithmetic and logic, the CCR and SR logic forms,
// the single-bit operations and MOVEP.
#include "cpu68k/ops.h"

namespace {

// ---- immediate arithmetic and logic -------------------------------------------

enum ImmOp { IMM_OR, IMM_AND, IMM_SUB, IMM_ADD, IMM_EOR, IMM_CMP };

// Indexed by ImmOp, so the order must follow the enum; decode_line0 pairs each name with the
// handler table at the same index.
constexpr const char* IMM_FAMILY[] = {"op_ori", "op_andi", "op_subi", "op_addi", "op_eori", "op_cmpi"};

// Documented counts by destination form (Dn .. abs.L; An unused).
constexpr int IMM_COUNT_BW[EA_COUNT] = {8, 0, 16, 16, 18, 20, 22, 20, 24};
constexpr int IMM_COUNT_L[EA_COUNT] = {16, 0, 28, 28, 30, 32, 34, 32, 36};
// CMPI never writes its result back, so each memory form costs 4 cycles less than the other
// operations here and 8 less for a long: (An) takes 12 against 16, and 20 against 28.
constexpr int CMPI_COUNT_BW[EA_COUNT] = {8, 0, 12, 12, 14, 16, 18, 16, 20};
constexpr int CMPI_COUNT_L[EA_COUNT] = {14, 0, 20, 20, 22, 24, 26, 24, 28};

constexpr int imm_count(int op, int size, int form) {
    if (op == IMM_CMP) return size == 4 ? CMPI_COUNT_L[form] : CMPI_COUNT_BW[form];
    // ANDI.L to Dn takes 14 cycles where the table's shared entry says 16; its memory forms follow
    // the table.
    if (op == IMM_AND && size == 4 && form == EA_DN) return 14;
    return size == 4 ? IMM_COUNT_L[form] : IMM_COUNT_BW[form];
}

// Sets the flags and returns the raw 32-bit result, which may carry past the operand size: a byte
// add of 0xFF and 1 gives 0x100, so the caller must store only the low part. CMP has its own flag
// helper because a compare leaves X alone, while SUBI changes it.
template <int Op, int Size> inline uint32_t imm_compute(uint32_t src, uint32_t dst) {
    uint32_t r;
    if constexpr (Op == IMM_OR) r = dst | src;
    else if constexpr (Op == IMM_AND) r = dst & src;
    else if constexpr (Op == IMM_EOR) r = dst ^ src;
    else if constexpr (Op == IMM_ADD) r = dst + src;
    else r = dst - src;
    if constexpr (Op == IMM_OR || Op == IMM_AND || Op == IMM_EOR) flags_logic<Size>(r);
    else if constexpr (Op == IMM_ADD) flags_add<Size>(src, dst, r);
    else if constexpr (Op == IMM_SUB) flags_sub<Size>(src, dst, r);
    else flags_cmp<Size>(src, dst);
    return r;
}

template <int Op, int Size, int Form> Next op_imm() {
    constexpr int count = imm_count(Op, Size, Form);
    const int reg = reg_y();
    // The immediate precedes the address extension words in the instruction stream, so it must be
    // fetched before ea_address consumes those.
    const uint32_t src = fetch_immediate<Size>();
    if constexpr (Form == EA_DN) {
        const uint32_t r = imm_compute<Op, Size>(src, D(reg) & size_mask<Size>());
        if constexpr (Op != IMM_CMP) set_low<Size>(D(reg), r);
    } else {
        const uint32_t address = ea_address<Form, Size>(reg);
        const uint32_t dst = read_sized<Size>(address);
        // The exception entry has already stacked its frame and redirected the program counter.
        // Leaving here keeps the flags as they were and skips ea_update, so the address register
        // is not stepped.
        if (faulted()) return end_instruction(count);
        const uint32_t r = imm_compute<Op, Size>(src, dst);
        if constexpr (Op != IMM_CMP) {
            write_sized<Size>(address, r);
            // Unlike after a read fault, the flags already hold the new result at this point; only
            // the address register's update is skipped.
            if (faulted()) return end_instruction(count);
        }
        ea_update<Form, Size>(reg, address);
    }
    return end_instruction(count);
}

template <int Op> struct ImmHandlers {
    template <int I> static constexpr OpHandler get() {
        constexpr int size = 1 << (I / EA_COUNT);
        constexpr int form = I % EA_COUNT;
        if constexpr (ea_is_data_alterable(form)) return &op_imm<Op, size, form>;
        else return nullptr;
    }
};
template <int Op> constexpr auto IMM_TABLE = make_handlers<ImmHandlers<Op>, 3 * EA_COUNT>();
constexpr const std::array<OpHandler, 3 * EA_COUNT>* IMM_TABLES[] = {
    &IMM_TABLE<IMM_OR>, &IMM_TABLE<IMM_AND>, &IMM_TABLE<IMM_SUB>,
    &IMM_TABLE<IMM_ADD>, &IMM_TABLE<IMM_EOR>, &IMM_TABLE<IMM_CMP>,
};

// ---- ORI, ANDI, EORI to CCR and SR ----------------------------------------------

template <int Op> inline uint32_t logic_combine(uint32_t a, uint32_t b) {
    if constexpr (Op == IMM_OR) return a | b;
    else if constexpr (Op == IMM_AND) return a & b;
    else return a ^ b;
}

template <int Op> Next op_logic_imm_ccr() {
    const uint32_t imm = fetch_word() & 0xFF;
    // The mask keeps the five condition bits, so an OR or EOR cannot set bits 5 to 7.
    run_set_ccr(logic_combine<Op>(run_ccr(), imm) & 0x1F);
    return end_instruction(20);
}

template <int Op> Next op_logic_imm_sr() {
    // This test must come before the immediate is fetched: cpu_privilege_violation steps back one
    // word, so that the stacked program counter points at the opcode itself.
    if (!supervisor()) return cpu_privilege_violation();
    const uint32_t imm = fetch_word();
    cpu_write_sr(logic_combine<Op>(run_sr(), imm));
    g_run.remaining -= 20;
    set_instruction_end(20);
    // Rounds the budget down to a multiple of 4: 30 less 20 leaves 10, which becomes 8.
    // NEXT_REENTER then has the loop look at interrupts and trace again, since the new SR may have
    // changed the mask or T.
    g_run.remaining &= ~3;
    return NEXT_REENTER;
}

// ---- BTST, BCHG, BCLR, BSET ---------------------------------------------------

enum BitOp { BIT_TST, BIT_CHG, BIT_CLR, BIT_SET };
constexpr const char* BIT_FAMILY[] = {"op_btst", "op_bchg", "op_bclr", "op_bset"};

// Counts by destination form, dynamic (bit number in Dm) and static (#n).
constexpr int BTST_DYNAMIC[EA_COUNT] = {6, 0, 8, 8, 10, 12, 14, 12, 16, 12, 14, 8};
// Four cycles above the dynamic count in every valid form, for the extra word that holds the bit
// number. The last entry is 0 because a static BTST has no immediate operand.
constexpr int BTST_STATIC[EA_COUNT] = {10, 0, 12, 12, 14, 16, 18, 16, 20, 16, 18, 0};
// Forms past abs.L are left at zero; BitHandlers makes no modifying handler for them.
constexpr int BMOD_DYNAMIC[EA_COUNT] = {8, 0, 12, 12, 14, 16, 18, 16, 20};
constexpr int BMOD_STATIC[EA_COUNT] = {12, 0, 16, 16, 18, 20, 22, 20, 24};

// BIT_TST would fall into the OR branch, so callers must not apply it for a plain test.
template <int Op> inline uint32_t bit_apply(uint32_t v, uint32_t mask) {
    if constexpr (Op == BIT_CHG) return v ^ mask;
    else if constexpr (Op == BIT_CLR) return v & ~mask;
    else return v | mask;
}

template <int Op, bool Static, int Form> Next op_bit() {
    constexpr int count = Op == BIT_TST ? (Static ? BTST_STATIC[Form] : BTST_DYNAMIC[Form])
                                        : (Static ? BMOD_STATIC[Form] : BMOD_DYNAMIC[Form]);
    // The static bit number comes before any address extension word, so the fetch has to stay
    // ahead of ea_address.
    const uint32_t number = Static ? (fetch_word() & 0xFF) : D(reg_x());
    const int reg = reg_y();
    if constexpr (Form == EA_DN) {
        // The bit number wraps at 32 in a data register but at 8 in memory or an immediate: number
        // 10 tests bit 10 of Dn, but bit 2 of a byte.
        const uint32_t mask = 1u << (number & 31);
        g_zFlag = (D(reg) & mask) == 0;
        if constexpr (Op != BIT_TST) D(reg) = bit_apply<Op>(D(reg), mask);
    } else if constexpr (Form == EA_IMM) {
        const uint32_t operand = fetch_word() & 0xFF;
        g_zFlag = (operand & (1u << (number & 7))) == 0;
    } else {
        const uint32_t mask = 1u << (number & 7);
        const uint32_t address = ea_address<Form, 1>(reg);
        const uint32_t v = cpu_read_byte(address);
        if (faulted()) return end_instruction(count);
        // Z reflects the bit before it is modified, and no other flag is touched.
        g_zFlag = (v & mask) == 0;
        if constexpr (Op != BIT_TST) {
            cpu_write_byte(address, bit_apply<Op>(v, mask));
            if (faulted()) return end_instruction(count);
        }
        ea_update<Form, 1>(reg, address);
    }
    return end_instruction(count);
}

template <int Op, bool Static> struct BitHandlers {
    template <int F> static constexpr OpHandler get() {
        // BTST only reads, so it also accepts PC-relative sources and, with a dynamic number, an
        // immediate; the modifying operations need a data alterable destination.
        constexpr bool valid = Op == BIT_TST ? (ea_is_data(F) && !(Static && F == EA_IMM)) : ea_is_data_alterable(F);
        if constexpr (valid) return &op_bit<Op, Static, F>;
        else return nullptr;
    }
};
template <int Op, bool Static> constexpr auto BIT_TABLE = make_handlers<BitHandlers<Op, Static>, EA_COUNT>();
// First index 0 is dynamic and 1 static; the second is opcode bits 7-6, in BitOp order.
constexpr const std::array<OpHandler, EA_COUNT>* BIT_TABLES[2][4] = {
    {&BIT_TABLE<BIT_TST, false>, &BIT_TABLE<BIT_CHG, false>, &BIT_TABLE<BIT_CLR, false>, &BIT_TABLE<BIT_SET, false>},
    {&BIT_TABLE<BIT_TST, true>, &BIT_TABLE<BIT_CHG, true>, &BIT_TABLE<BIT_CLR, true>, &BIT_TABLE<BIT_SET, true>},
};

// ---- MOVEP ----------------------------------------------------------------------

// Mode (bits 7-6): 0 word to register, 1 long to register, 2 word to memory, 3 long to memory.
template <int Mode> Next op_movep() {
    constexpr int bytes = (Mode & 1) ? 4 : 2;
    constexpr int count = bytes == 4 ? 24 : 16;
    const uint32_t address = A(reg_y()) + uint32_t(int32_t(int16_t(fetch_word())));
    uint32_t& dx = D(reg_x());
    if constexpr (Mode < 2) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            // Bytes go high to low at every second address. They gather in v, so a fault part way
            // leaves the data register unchanged.
            v = v << 8 | cpu_read_byte(address + 2 * uint32_t(i));
            if (faulted()) return end_instruction(count);
        }
        if constexpr (bytes == 4) dx = v;
        else set_low<2>(dx, v);
    } else {
        for (int i = 0; i < bytes; ++i) {
            // For a long the shifts run 24, 16, 8, 0: 0x12345678 at 0x1000 puts 0x12 there, 0x34
            // at 0x1002, 0x56 at 0x1004 and 0x78 at 0x1006. Bytes written before a fault stay
            // written.
            cpu_write_byte(address + 2 * uint32_t(i), dx >> (8 * (bytes - 1 - i)));
            if (faulted()) return end_instruction(count);
        }
    }
    return end_instruction(count);
}

constexpr OpHandler MOVEP_TABLE[4] = {&op_movep<0>, &op_movep<1>, &op_movep<2>, &op_movep<3>};

OpcodeEntry entry(OpHandler h, const char* family) { return h ? OpcodeEntry{h, family} : illegal_entry(); }

}  // namespace

OpcodeEntry decode_line0(uint16_t op) {
    const int form = ea_form_of(op);
    const int type = (op >> 6) & 3;
    if (op & 0x100) {
        // Address register direct is no valid bit operand, and its encoding carries MOVEP instead:
        // 0x0108 has type 0, a word to D0.
        if (((op >> 3) & 7) == 1) return {MOVEP_TABLE[type], "op_movep"};
        if (form == EA_NONE) return illegal_entry();
        return entry((*BIT_TABLES[0][type])[form], BIT_FAMILY[type]);
    }
    const int kind = (op >> 9) & 7;
    if (kind == 4) {
        if (form == EA_NONE) return illegal_entry();
        return entry((*BIT_TABLES[1][type])[form], BIT_FAMILY[type]);
    }
    // These opcodes carry the immediate addressing code as destination, which the tables refuse,
    // so they must be matched first.
    switch (op) {
        case 0x003C: return {&op_logic_imm_ccr<IMM_OR>, "op_logic_imm_ccr"};
        case 0x023C: return {&op_logic_imm_ccr<IMM_AND>, "op_logic_imm_ccr"};
        case 0x0A3C: return {&op_logic_imm_ccr<IMM_EOR>, "op_logic_imm_ccr"};
        case 0x007C: return {&op_logic_imm_sr<IMM_OR>, "op_logic_imm_sr"};
        case 0x027C: return {&op_logic_imm_sr<IMM_AND>, "op_logic_imm_sr"};
        case 0x0A7C: return {&op_logic_imm_sr<IMM_EOR>, "op_logic_imm_sr"};
        default: break;
    }
    static constexpr int IMM_OP_OF_KIND[8] = {IMM_OR, IMM_AND, IMM_SUB, IMM_ADD, -1, IMM_EOR, IMM_CMP, -1};
    const int immOp = IMM_OP_OF_KIND[kind];
    // Type 3 names no size and would index past the three sizes of the table, so it must be
    // refused before the lookup. For 0x0640, kind 3 is ADDI and type 1 a word, giving index
    // EA_COUNT + EA_DN.
    if (immOp < 0 || type == 3 || form == EA_NONE) return illegal_entry();
    return entry((*IMM_TABLES[immOp])[type * EA_COUNT + form], IMM_FAMILY[immOp]);
}
