// Line 4, status-register transfers: MOVE from SR, MOVE to CCR, MOVE to SR.
#include "cpu68k/ops.h"

// Moves words between SR or CCR and an operand. Handlers are picked by address form from three
// tables, and an empty slot gives the illegal instruction. The store from SR and the load of CCR
// finish through end_instruction. The load of SR is privileged and leaves through NEXT_REENTER
// instead, since it can change the processor mode and the interrupt mask.
OpcodeEntry line4_move_from_sr(int form);
OpcodeEntry line4_move_to_ccr(int form);
OpcodeEntry line4_move_to_sr(int form);

namespace {

OpcodeEntry entry(OpHandler h, const char* family) { return h ? OpcodeEntry{h, family} : illegal_entry(); }

constexpr int FROM_SR_COUNT[EA_COUNT] = {6, 0, 12, 12, 14, 16, 18, 16, 20};
constexpr int TO_SR_COUNT[EA_COUNT] = {12, 0, 16, 16, 18, 20, 22, 20, 24, 20, 22, 16};

// Not privileged on the 68000. The destination is written without a read first.
template <int Form> Next op_move_from_sr() {
    constexpr int count = FROM_SR_COUNT[Form];
    const int reg = reg_y();
    const uint32_t sr = run_sr();
    if constexpr (Form == EA_DN) {
        cpu_prefetch();
        set_low<2>(D(reg), sr);
    } else {
        const uint32_t address = ea_address<Form, 2>(reg);
        cpu_prefetch();
        cpu_write_word(address, sr);
        if (faulted()) return end_instruction(count);
        ea_update<Form, 2>(reg, address);
    }
    return end_instruction(count);
}

template <int Form> Next op_move_to_ccr() {
    constexpr int count = TO_SR_COUNT[Form];
    const uint32_t v = read_source<Form, 2>(reg_y());
    if (faulted()) return end_instruction(count);
    cpu_prefetch();
    // The source is a whole word, but only its low five bits, X N Z V C, reach the flags: 0xFFFF
    // loads 0x1F.
    run_set_ccr(v & 0x1F);
    return end_instruction(count);
}

template <int Form> Next op_move_to_sr() {
    constexpr int count = TO_SR_COUNT[Form];
    // The privilege test comes before the source read, so an attempt in user mode makes no operand
    // access and no address register update.
    if (!supervisor()) return cpu_privilege_violation();
    const uint32_t v = read_source<Form, 2>(reg_y());
    // Charged by hand, not through end_instruction, and before the fault test, so a faulted read
    // pays too. The last step rounds the budget down to a multiple of 4: 100 - 18 = 82 becomes 80.
    g_run.remaining -= count;
    set_instruction_end(count);
    g_run.remaining &= ~3;
    if (faulted()) return next_dispatch();
    cpu_prefetch();
    cpu_write_sr(v);
    return NEXT_REENTER;
}

struct FromSrHandlers {
    template <int F> static constexpr OpHandler get() {
        if constexpr (ea_is_data_alterable(F)) return &op_move_from_sr<F>;
        else return nullptr;
    }
};
struct ToCcrHandlers {
    template <int F> static constexpr OpHandler get() {
        if constexpr (ea_is_data(F)) return &op_move_to_ccr<F>;
        else return nullptr;
    }
};
struct ToSrHandlers {
    template <int F> static constexpr OpHandler get() {
        if constexpr (ea_is_data(F)) return &op_move_to_sr<F>;
        else return nullptr;
    }
};
constexpr auto FROM_SR_TABLE = make_handlers<FromSrHandlers, EA_COUNT>();
constexpr auto TO_CCR_TABLE = make_handlers<ToCcrHandlers, EA_COUNT>();
constexpr auto TO_SR_TABLE = make_handlers<ToSrHandlers, EA_COUNT>();

}  // namespace

OpcodeEntry line4_move_from_sr(int form) {
    return form == EA_NONE ? illegal_entry() : entry(FROM_SR_TABLE[form], "op_move_from_sr");
}
OpcodeEntry line4_move_to_ccr(int form) {
    return form == EA_NONE ? illegal_entry() : entry(TO_CCR_TABLE[form], "op_move_to_ccr");
}
OpcodeEntry line4_move_to_sr(int form) {
    return form == EA_NONE ? illegal_entry() : entry(TO_SR_TABLE[form], "op_move_to_sr");
}
