// Opcode line 1: MOVE.B. Charged per access: S cycles before the source read,
// D before the destination write, A after a memory write.
#include "cpu68k/ops.h"

namespace {

// By source form (Dn, An, (An), (An)+, -(An), d16(An), d8(An,Xn), abs.W, abs.L, d16(PC), d8(PC,Xn), #imm).
constexpr int SRC_CHARGE[EA_COUNT] = {0, 0, 4, 4, 8, 8, 12, 8, 12, 8, 12, 4};
constexpr int SRC_TIME[EA_COUNT] = {0, 0, 4, 4, 6, 8, 10, 8, 12, 8, 10, 4};
// By destination form (Dn .. abs.L).
constexpr int DST_CHARGE[EA_COUNT] = {4, 0, 4, 4, 4, 8, 12, 8, 12};
constexpr int DST_TIME[EA_COUNT] = {0, 0, 4, 4, 4, 8, 10, 8, 12};

constexpr bool takes_credit(int src) { return src == EA_PD || src == EA_IDX || src == EA_PCI; }
constexpr bool latch_form(int src, int dst) { return src == EA_DN && (dst == EA_AI || dst == EA_PI || dst == EA_PD); }

template <int Src, int Dst, int DstReg> Next op_move_b() {
    constexpr int stored = 4 + SRC_TIME[Src] + DST_TIME[Dst];
    constexpr int after = Dst == EA_DN ? 0 : 4;
    if constexpr (takes_credit(Src)) g_run.remaining += g_pairingCredit;
    g_pairingCredit = 0;

    charge(SRC_CHARGE[Src]);
    const uint32_t v = read_source<Src, 1>(reg_y());
    if (faulted()) {
        charge(DST_CHARGE[Dst] + after);
        return end_charged(stored);
    }
    charge(DST_CHARGE[Dst]);
    if constexpr (Dst == EA_DN) {
        set_low<1>(D(DstReg), v);
    } else {
        const uint32_t address = ea_address<Dst, 1>(DstReg);
        if constexpr (latch_form(Src, Dst)) cpu_prefetch();
        cpu_write_byte(address, v);
        if (faulted()) {
            charge(after);
            return end_charged(stored);
        }
        ea_update<Dst, 1>(DstReg, address);
    }
    flags_logic<1>(v);
    charge(after);
    end_charged(stored);
    return latch_form(Src, Dst) ? Next::DispatchLatch : Next::Dispatch;
}

// Destinations: modes 0 and 2-6 with their register (index mode * 8 + reg),
// then abs.W (56) and abs.L (57).
constexpr int DST_SLOTS = 58;
constexpr int dst_form_of_slot(int slot) { return slot < 56 ? slot / 8 : EA_ABSW + (slot - 56); }
constexpr int dst_reg_of_slot(int slot) { return slot < 56 ? slot % 8 : 0; }

struct MoveBHandlers {
    template <int I> static constexpr OpHandler get() {
        constexpr int src = I / DST_SLOTS;
        constexpr int slot = I % DST_SLOTS;
        constexpr int dst = dst_form_of_slot(slot);
        if constexpr (ea_is_data(src) && ea_is_data_alterable(dst))
            return &op_move_b<src, dst, dst_reg_of_slot(slot)>;
        else
            return nullptr;
    }
};
constexpr auto MOVE_B_TABLE = make_handlers<MoveBHandlers, EA_COUNT * DST_SLOTS>();

}  // namespace

OpcodeEntry decode_line1(uint16_t op) {
    const int src = ea_form_of(op);
    const int dstMode = (op >> 6) & 7, dstReg = (op >> 9) & 7;
    const int dst = ea_form(dstMode, dstReg);
    if (src == EA_NONE || dst == EA_NONE || dst > EA_ABSL) return illegal_entry();
    const int slot = dstMode < 7 ? dstMode * 8 + dstReg : 56 + (dst - EA_ABSW);
    const OpHandler h = MOVE_B_TABLE[src * DST_SLOTS + slot];
    return h ? OpcodeEntry{h, "op_move_b"} : illegal_entry();
}
