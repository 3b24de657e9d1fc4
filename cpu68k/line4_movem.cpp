// Line 4, MOVEM: register lists to and from memory, each transfer charged next
// to its own access so that I/O sees it at its own cycle.
#include <bit>

#include "cpu68k/ops.h"

OpcodeEntry line4_movem(bool load, int size, int form);

namespace {

constexpr int STORE_BASE[EA_COUNT] = {0, 0, 8, 0, 8, 12, 14, 12, 16};
constexpr int LOAD_BASE[EA_COUNT] = {0, 0, 12, 12, 0, 16, 18, 16, 20, 16, 18};

template <bool Load, int Size, int Form> Next op_movem() {
    constexpr int base = Load ? LOAD_BASE[Form] : STORE_BASE[Form];
    constexpr int32_t per = Size == 2 ? 4 : 8;
    const uint32_t mask = fetch_word();
    const int reg = reg_y();
    uint32_t address;
    if constexpr (Form == EA_PI || Form == EA_PD) address = A(reg);
    else address = ea_address<Form, Size>(reg);
    if constexpr (Form != EA_PD && Form != EA_PI) cpu_prefetch();

    if constexpr (Form == EA_PD) {
        // Bit k selects register 15 - k: A7 goes first, at the highest address,
        // and each long low word first, down through memory. An itself is
        // stored with its value from before the instruction.
        for (uint32_t bits = mask; bits; bits &= bits - 1) {
            const int k = std::countr_zero(bits);
            address -= Size;
            charge(per);
            write_sized<Size, LOW_FIRST>(address, g_cpu.r[15 - k]);
            if (faulted()) {
                charge(per * (std::popcount(bits) - 1));
                return end_instruction(base);
            }
        }
        A(reg) = address;
    } else {
        for (uint32_t bits = mask; bits; bits &= bits - 1) {
            const int k = std::countr_zero(bits);
            if constexpr (Load) {
                const uint32_t v = read_sized<Size>(address);
                if (faulted()) {
                    charge(per * std::popcount(bits));
                    return end_instruction(base);
                }
                g_cpu.r[k] = sign_extend<Size>(v);
            } else {
                write_sized<Size>(address, g_cpu.r[k]);
                if (faulted()) {
                    charge(per * std::popcount(bits));
                    return end_instruction(base);
                }
            }
            address += Size;
            charge(per);
        }
        // A loaded base register is overwritten by the final address.
        if constexpr (Form == EA_PI) A(reg) = address;
    }
    return end_instruction(base);
}

template <bool Load> struct MovemHandlers {
    template <int I> static constexpr OpHandler get() {
        constexpr int size = I / EA_COUNT == 0 ? 2 : 4;
        constexpr int form = I % EA_COUNT;
        constexpr bool valid = Load ? (ea_is_control(form) || form == EA_PI)
                                    : ((ea_is_control(form) && form < EA_PCD) || form == EA_PD);
        if constexpr (valid) return &op_movem<Load, size, form>;
        else return nullptr;
    }
};
constexpr auto MOVEM_STORE = make_handlers<MovemHandlers<false>, 2 * EA_COUNT>();
constexpr auto MOVEM_LOAD = make_handlers<MovemHandlers<true>, 2 * EA_COUNT>();

}  // namespace

OpcodeEntry line4_movem(bool load, int size, int form) {
    if (form == EA_NONE) return illegal_entry();
    const int index = (size == 4 ? EA_COUNT : 0) + form;
    const OpHandler h = load ? MOVEM_LOAD[index] : MOVEM_STORE[index];
    return h ? OpcodeEntry{h, "op_movem"} : illegal_entry();
}
