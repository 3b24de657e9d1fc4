// Line 4, control: JMP, JSR, RTS, RTR, LINK, UNLK, TRAP, TRAPV, RESET, NOP,
// STOP, RTE and MOVE USP (opcodes 0x4E40-0x4EFF).
#include "cpu68k/ops.h"

OpcodeEntry line4_control(uint16_t op);

namespace {

// ---- JMP and JSR -----------------------------------------------------------------

constexpr int JMP_COUNT[EA_COUNT] = {0, 0, 8, 0, 0, 10, 14, 10, 12, 10, 14};
constexpr int JSR_COUNT[EA_COUNT] = {0, 0, 16, 0, 0, 18, 22, 18, 20, 18, 22};

// A target whose fetch fails stacks the PC after the opcode, whatever
// extension words the address took.
template <int Form> Next op_jmp() {
    const uintptr_t afterOpcode = g_run.fetchPos;
    const uint32_t target = ea_address<Form, 4>(reg_y());
    cpu_prefetch();
    g_run.fetchPos = afterOpcode;
    cpu_jump(target);
    return end_instruction(JMP_COUNT[Form]);
}

// The jump comes before the push: a target whose fetch fails pushes nothing
// and stacks the return address, and a faulting push stacks the target.
template <int Form> Next op_jsr() {
    const uint32_t target = ea_address<Form, 4>(reg_y());
    cpu_prefetch();
    const uint32_t ret = run_pc();
    cpu_jump(target);
    if (faulted()) return end_instruction(JSR_COUNT[Form]);
    cpu_prefetch();
    const uint32_t push = A(7) - 4;
    cpu_write_long(push, ret);
    if (!faulted()) A(7) = push;
    return end_instruction(JSR_COUNT[Form]);
}

struct JmpHandlers {
    template <int F> static constexpr OpHandler get() {
        if constexpr (ea_is_control(F)) return &op_jmp<F>;
        else return nullptr;
    }
};
struct JsrHandlers {
    template <int F> static constexpr OpHandler get() {
        if constexpr (ea_is_control(F)) return &op_jsr<F>;
        else return nullptr;
    }
};
constexpr auto JMP_TABLE = make_handlers<JmpHandlers, EA_COUNT>();
constexpr auto JSR_TABLE = make_handlers<JsrHandlers, EA_COUNT>();

// ---- returns, LINK, UNLK ----------------------------------------------------------

Next op_rts() {
    const uint32_t sp = A(7);
    const uint32_t pc = cpu_read_long(sp);
    if (faulted()) return end_instruction(16);
    A(7) = sp + 4;
    cpu_prefetch();
    cpu_jump(pc);
    return end_instruction(16);
}

// Both pops are made before anything changes, so a fault leaves the
// exception's frame, SR and PC standing.
Next op_rtr() {
    const uint32_t sp = A(7);
    const uint32_t ccr = cpu_read_word(sp);
    if (faulted()) return end_instruction(20);
    cpu_prefetch();
    const uint32_t pc = cpu_read_long(sp + 2);
    if (faulted()) return end_instruction(20);
    run_set_ccr(ccr & 0x1F);
    A(7) = sp + 6;
    cpu_prefetch();
    cpu_jump(pc);
    return end_instruction(20);
}

// LINK A7 pushes the value A7 had before the instruction.
Next op_link() {
    const int reg = reg_y();
    const uint32_t v = A(reg);
    cpu_prefetch();
    const uint32_t push = A(7) - 4;
    cpu_write_long(push, v);
    if (faulted()) return end_instruction(16);
    A(7) = push;
    A(reg) = push;
    A(7) += uint32_t(int32_t(int16_t(fetch_word())));
    return end_instruction(16);
}

// UNLK A7 ends with A7 equal to the long read.
Next op_unlk() {
    const int reg = reg_y();
    const uint32_t sp = A(reg);
    const uint32_t v = cpu_read_long(sp);
    if (faulted()) return end_instruction(12);
    A(7) = sp + 4;
    cpu_prefetch();
    A(reg) = v;
    return end_instruction(12);
}

// ---- traps ---------------------------------------------------------------------------

Next op_trap() {
    cpu_jump(cpu_exception(32 + (g_run.opcode & 15)));
    return end_instruction(34);
}

Next op_trapv() {
    if (!g_vFlag) return end_instruction(4);
    cpu_jump(cpu_exception(7));
    return end_instruction(38);
}

// ---- system control ------------------------------------------------------------------

Next op_nop() { return end_instruction(4); }

Next op_move_to_usp() {
    if (!supervisor()) return cpu_privilege_violation();
    g_cpu.otherSp = A(reg_y());
    return end_instruction(4);
}

Next op_move_from_usp() {
    if (!supervisor()) return cpu_privilege_violation();
    A(reg_y()) = g_cpu.otherSp;
    return end_instruction(4);
}

// The callback (the machine's I/O reset) runs with the slice state in the
// shadow cells, as a region handler does, so that its interrupt requests and
// slice ends act on this slice. A bus error it requests is framed as a write:
// the processor drives the reset line, it reads nothing.
Next op_reset() {
    if (!supervisor()) return cpu_privilege_violation();
    if (!g_cpu.resetCallback) return NEXT_EXIT_AT_RESET;
    g_budgetShadow = g_run.remaining - 1;
    g_biasShadow = g_run.fetchBias;
    g_hostPcShadow = g_run.fetchPos;
    g_cpu.resetCallback();
    g_run.remaining = g_budgetShadow + 1;
    g_run.fetchBias = g_biasShadow;
    g_run.fetchPos = g_hostPcShadow;
    g_budgetShadow = -1;
    cpu_check_bus_error(ACCESS_WRITE);
    return end_instruction(132);
}

// The rest of the slice passes as idle time: the budget ends at 0, not below,
// so the cycle counter stays exact.
Next op_stop() {
    if (!supervisor()) return cpu_privilege_violation();
    cpu_write_sr(fetch_word());
    g_cpu.irqState |= 1;
    g_run.remaining -= 4;
    if (g_run.remaining > 0) g_run.remaining = 0;
    set_instruction_end(4);
    return NEXT_CHECKPOINT;
}

// Both pops first, then the new SR; the slice ends after the instruction with
// the unspent budget counted as not executed.
Next op_rte() {
    if (!supervisor()) return cpu_privilege_violation();
    const uint32_t sp = A(7);
    const uint32_t sr = cpu_read_word(sp);
    uint32_t pc = 0;
    if (!faulted()) pc = cpu_read_long(sp + 2);
    if (faulted()) {
        g_run.remaining -= 20;
        set_instruction_end(20);
        g_run.remaining &= ~3;
        return next_dispatch();
    }
    cpu_write_sr(sr);
    if (sr & SR_S) A(7) = sp + 6;
    else g_cpu.otherSp = sp + 6;
    cpu_jump(pc);
    g_run.remaining -= 20;
    set_instruction_end(20);
    g_cyclesRequested -= g_run.remaining;
    g_cyclesParked = 0;
    g_run.remaining = 0;
    return NEXT_CHECKPOINT;
}

}  // namespace

OpcodeEntry line4_control(uint16_t op) {
    if (op >= 0x4E80) {
        const int form = ea_form_of(op);
        if (form == EA_NONE) return illegal_entry();
        const bool jmp = op & 0x40;
        const OpHandler h = jmp ? JMP_TABLE[form] : JSR_TABLE[form];
        if (!h) return illegal_entry();
        return {h, jmp ? "op_jmp" : "op_jsr"};
    }
    switch (op & 0xFFF8) {
        case 0x4E40:
        case 0x4E48: return {&op_trap, "op_trap"};
        case 0x4E50: return {&op_link, "op_link"};
        case 0x4E58: return {&op_unlk, "op_unlk"};
        case 0x4E60: return {&op_move_to_usp, "op_move_usp"};
        case 0x4E68: return {&op_move_from_usp, "op_move_usp"};
        default: break;
    }
    switch (op) {
        case 0x4E70: return {&op_reset, "op_reset"};
        case 0x4E71: return {&op_nop, "op_nop"};
        case 0x4E72: return {&op_stop, "op_stop"};
        case 0x4E73: return {&op_rte, "op_rte"};
        case 0x4E75: return {&op_rts, "op_rts"};
        case 0x4E76: return {&op_trapv, "op_trapv"};
        case 0x4E77: return {&op_rtr, "op_rtr"};
        default: return illegal_entry();
    }
}
