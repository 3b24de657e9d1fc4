// The MOVE engine shared by opcode lines 1, 2 and 3: MOVE.B, MOVE.W, MOVE.L
// (charged per access) and MOVEA.W, MOVEA.L (charged per instruction).
//
// Every figure comes from two small tables: one row per source form and one
// per destination form. A MOVE is a source phase (pairing credit, charge,
// extension words, read, register update) followed by a destination phase
// (charge, extension words, prefetch for the latch forms, write, register
// update, flags, final charge). Byte and word moves share their charges; a
// long pays 4 more before the write and 4 more after it, and gives 4 back
// before its source is read.
#pragma once

#include "cpu68k/ops.h"

namespace move {

constexpr int ceil4(int n) { return (n + 3) & ~3; }

struct SourceRow {
    int eaTimeBW;  // published effective-address time, byte and word operand
    int eaTimeL;   // the same for a long operand
    bool credit;   // takes the pairing credit (the forms whose time is 2 modulo 4)
};

// Dn, An, (An), (An)+, -(An), d16(An), d8(An,Xn), abs.W, abs.L, d16(PC), d8(PC,Xn), #imm.
constexpr SourceRow SOURCES[EA_COUNT] = {
    {0, 0, false},   {0, 0, false},   {4, 8, false},  {4, 8, false},
    {6, 10, true},   {8, 12, false},  {10, 14, true}, {8, 12, false},
    {12, 16, false}, {8, 12, false},  {10, 14, true}, {4, 8, false},
};

struct DestRow {
    int chargeBW, afterBW;  // before and after the write, byte and word
    int chargeL, afterL;    // the same for a long
    int termBW, termL;      // the destination's part of the documented count
};

// Dn, (An), (An)+, -(An), d16(An), d8(An,Xn), abs.W, abs.L (An is MOVEA's).
constexpr DestRow DESTS[EA_ABSL + 1] = {
    {4, 0, 8, 0, 0, 0},   {0, 0, 0, 0, 0, 0},   {4, 4, 8, 8, 4, 8},     {4, 4, 8, 8, 4, 8},
    {4, 4, 8, 8, 4, 8},   {8, 4, 12, 8, 8, 12}, {12, 4, 16, 8, 10, 14}, {8, 4, 12, 8, 8, 12},
    {12, 4, 16, 8, 12, 16},
};

struct Charges {
    int source;  // before the source read (negative: cycles given back)
    int dest;    // before the write or the register store
    int after;   // after the write
    int stored;  // the documented count
};

template <int Size> constexpr int ea_time(int src) {
    return Size == 4 ? SOURCES[src].eaTimeL : SOURCES[src].eaTimeBW;
}

template <int Size> constexpr Charges move_charges(int src, int dst) {
    const DestRow& d = DESTS[dst];
    const int ea = ea_time<Size>(src);
    if constexpr (Size == 4) return {ceil4(ea) - 4, d.chargeL, d.afterL, 4 + ea + d.termL};
    else return {ceil4(ea), d.chargeBW, d.afterBW, 4 + ea + d.termBW};
}

template <int Size> constexpr int movea_count(int src) { return 4 + ea_time<Size>(src); }

template <int Size> constexpr bool valid_source(int src) {
    return Size == 1 ? ea_is_data(src) : ea_is_valid(src);
}

// A register source written through (An), (An)+ or -(An) takes its next
// opcode from the latch filled before the write.
constexpr bool latch_form(int src, int dst) {
    return (src == EA_DN || src == EA_AN) && (dst == EA_AI || dst == EA_PI || dst == EA_PD);
}

// After the write (or the register store): the register update, the flags and
// the closing charge.
template <int Size, int Src, int Dst> inline Next dest_finish(int reg, uint32_t address, uint32_t v) {
    constexpr Charges k = move_charges<Size>(Src, Dst);
    ea_update<Dst, Size>(reg, address);
    flags_logic<Size>(v);
    charge(k.after);
    const Next next = end_charged(k.stored);
    return latch_form(Src, Dst) ? NEXT_LATCH : next;
}

// A write off the direct path finishes the instruction out of line, so that
// the handler saves no registers around it; the register is an argument, so
// that one copy serves every destination register.
// A long to -(An) goes low word first.
template <int Size, int Src, int Dst> [[gnu::noinline]] Next dest_write_other(int reg, uint32_t address, uint32_t v) {
    constexpr Charges k = move_charges<Size>(Src, Dst);
    if (!cpu_write_other<Size, Dst == EA_PD ? LOW_FIRST : HIGH_FIRST>(address, v)) {
        charge(k.after);
        return end_charged(k.stored);
    }
    return dest_finish<Size, Src, Dst>(reg, address, v);
}

// The charges due before the accesses stay owed while the accesses are direct
// (no chip sees the budget then) and are paid in one step after them. The
// destination phase runs on the source's value once it is read (or faulted).
template <int Size, int Src, int Dst, int DstReg>
[[gnu::always_inline]] inline Next dest_phase(bool read, uint32_t v, int32_t owed) {
    constexpr Charges k = move_charges<Size>(Src, Dst);
    if (!read) {
        charge(owed + k.dest + k.after);
        return end_charged(k.stored);
    }
    owed += k.dest;
    if constexpr (Dst == EA_DN) {
        set_low<Size>(D(DstReg), v);
        charge(owed);
        return dest_finish<Size, Src, Dst>(DstReg, 0, v);
    } else {
        const uint32_t address = ea_address<Dst, Size>(DstReg);
        if constexpr (latch_form(Src, Dst)) cpu_prefetch();
        if (!cpu_write_direct<Size>(address, v)) [[unlikely]] {
            charge(owed);
            return dest_write_other<Size, Src, Dst>(DstReg, address, v);
        }
        charge(owed);
        return dest_finish<Size, Src, Dst>(DstReg, address, v);
    }
}

template <int Size, int Src, int Dst, int DstReg> Next op_move() {
    constexpr Charges k = move_charges<Size>(Src, EA_DN);
    int32_t owed = k.source;
    if constexpr (SOURCES[Src].credit) owed -= g_pairingCredit;
    g_pairingCredit = 0;
    const auto rest = [](bool read, uint32_t v, int32_t owed) { return dest_phase<Size, Src, Dst, DstReg>(read, v, owed); };
    return with_source<Src, Size, decltype(rest)>(reg_y(), owed);
}

// Reads at the instruction's start, then one charge and the rounding; the
// pairing credit stays for the forms whose count is 2 modulo 4.
template <int Size, int Src, int DstReg> Next op_movea() {
    uint32_t v;
    if (read_source_checked<Src, Size>(reg_y(), v)) A(DstReg) = sign_extend<Size>(v);
    return end_instruction(movea_count<Size>(Src));
}

// Destinations: modes 0-6 with their register (slot mode * 8 + reg; mode 1 is
// MOVEA), then abs.W (56) and abs.L (57).
constexpr int DST_SLOTS = 58;
constexpr int dst_form_of_slot(int slot) { return slot < 56 ? slot / 8 : EA_ABSW + (slot - 56); }
constexpr int dst_reg_of_slot(int slot) { return slot < 56 ? slot % 8 : 0; }

template <int Size> struct Handlers {
    template <int I> static constexpr OpHandler get() {
        constexpr int src = I / DST_SLOTS;
        constexpr int slot = I % DST_SLOTS;
        constexpr int dst = dst_form_of_slot(slot);
        constexpr int reg = dst_reg_of_slot(slot);
        if constexpr (!valid_source<Size>(src)) return nullptr;
        else if constexpr (dst == EA_AN) {
            if constexpr (Size == 1) return nullptr;
            else return &op_movea<Size, src, reg>;
        } else {
            return &op_move<Size, src, dst, reg>;
        }
    }
};

template <int Size> inline constexpr auto TABLE = make_handlers<Handlers<Size>, EA_COUNT * DST_SLOTS>();

// Decoder of one MOVE line; moveaFamily is null for the byte line.
template <int Size> OpcodeEntry decode(uint16_t op, const char* moveFamily, const char* moveaFamily) {
    const int src = ea_form_of(op);
    const int dstMode = (op >> 6) & 7, dstReg = (op >> 9) & 7;
    const int dst = ea_form(dstMode, dstReg);
    if (src == EA_NONE || dst == EA_NONE || dst > EA_ABSL) return illegal_entry();
    const int slot = dstMode < 7 ? dstMode * 8 + dstReg : 56 + (dst - EA_ABSW);
    const OpHandler h = TABLE<Size>[src * DST_SLOTS + slot];
    if (!h) return illegal_entry();
    return {h, dst == EA_AN ? moveaFamily : moveFamily};
}

}  // namespace move
