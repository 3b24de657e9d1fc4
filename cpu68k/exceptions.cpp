// Exception entries, interrupt requests and acknowledge, and the halt on a
// double fault.
#include <utility>

#include "cpu68k/core.h"

namespace {

inline void wake() {
    if (!g_halted) g_cpu.irqState &= ~1;
}

// Enters supervisor mode and clears T; returns the SR to push (live CCR).
uint32_t enter_supervisor() {
    const uint32_t pushed = run_sr();
    if (!(g_cpu.sr & SR_S)) {
        std::swap(g_cpu.r[15], g_cpu.otherSp);
        g_cpu.activeMap = g_cpu.supervisorMap;
    }
    g_cpu.sr = ((g_cpu.sr & 0x2700) | SR_S) | (g_cpu.sr & 0xFF);
    g_tracePending = 0;
    g_prefetchPending = 0;
    return pushed;
}

}  // namespace

// The flag may still stand from the instruction before (an interrupt taken at
// the next check point or slice start); here it tells only of this frame.
uint32_t cpu_exception(int vector) {
    g_run.accessFaulted = 0;
    wake();
    const uint32_t target = cpu_read_long(uint32_t(vector) * 4);
    const uint32_t pushed = enter_supervisor();
    const uint32_t sp = g_cpu.r[15];
    cpu_write_long(sp - 4, run_pc());
    if (g_run.accessFaulted) return run_pc();  // the fault's own entry has set the program counter
    cpu_write_word(sp - 6, pushed);
    if (g_run.accessFaulted) return run_pc();
    g_cpu.r[15] = sp - 6;
    return target;
}

namespace {

// Status word of a group-0 frame: the instruction register's upper bits, the
// read bit, a clear instruction/not bit (the processor was executing an
// instruction) and the function code.
constexpr uint16_t FC_DATA = 1;
constexpr uint16_t FC_PROGRAM = 2;
constexpr uint16_t FC_SUPERVISOR = 4;

uint16_t status_word(uint16_t instruction, uint16_t access, uint16_t space) {
    return uint16_t((instruction & 0xFFE0) | access | (supervisor() ? FC_SUPERVISOR : 0) | space);
}

// A fault from here until the handler's first opcode is mapped (a frame write,
// or the handler's own fetch) is a double fault.
void group0_entry(int vector, uint16_t status, uint16_t instruction) {
    g_run.accessFaulted = 1;
    if (g_coreState & CORE_GROUP0) {
        cpu_halt();
        g_run.remaining -= 56;
        return;
    }
    g_faultAddress = g_accessAddress;
    wake();
    g_coreState |= CORE_GROUP0;
    const uint32_t target = cpu_read_long(uint32_t(vector) * 4);
    const uint32_t pushed = enter_supervisor();
    const uint32_t sp = g_cpu.r[15];
    const uint32_t pc = run_pc();
    cpu_write_long(sp - 4, pc);
    if (!g_halted) cpu_write_word(sp - 6, pushed);
    if (!g_halted) cpu_write_word(sp - 8, instruction);
    if (!g_halted) cpu_write_long(sp - 12, g_faultAddress);
    if (!g_halted) cpu_write_word(sp - 14, status);
    if (!g_halted) {
        g_cpu.r[15] = sp - 14;
        cpu_jump(target);
    }
    g_coreState &= ~CORE_GROUP0;
    g_run.remaining -= 56;
}

// An operand read through d16(PC) or d8(PC,Xn) (bits 5-0 of the opcode) is a
// program-space access; every other operand access is in data space.
bool program_space_read(uint16_t opcode, uint16_t access) {
    return access == ACCESS_READ && (opcode & 0x3E) == 0x3A;
}

// MOVE.W to -(An) has fetched the next opcode into the instruction register
// before it writes; every other instruction still holds its own opcode there.
uint16_t instruction_register(uint16_t opcode, uint16_t access) {
    if (access == ACCESS_WRITE && (opcode & 0xF1C0) == 0x3100) return peek_word();
    return opcode;
}

}  // namespace

void cpu_group0_exception(int vector, uint16_t access) {
    const uint16_t op = g_run.opcode;
    const uint16_t ir = instruction_register(op, access);
    const uint16_t space = program_space_read(op, access) ? FC_PROGRAM : FC_DATA;
    group0_entry(vector, status_word(ir, access, space), ir);
}

// The fetch of the next opcode is the access: the frame carries the program
// fetch's function code and the opcode of the instruction that went there.
void cpu_fetch_error(uint32_t pc) {
    g_accessAddress = pc;
    const uint16_t op = g_run.opcode;
    group0_entry((pc & 1) ? 3 : 2, status_word(op, ACCESS_READ, FC_PROGRAM), op);
}

void cpu_request_bus_error() { g_busErrorRequest = 1; }

int32_t cpu_request_interrupt(int32_t level, int32_t vector) {
    if (level < 1 || level > 7 || vector > 255 || vector < IRQ_SPURIOUS) return IRQ_BAD_ARGS;
    if (vector == IRQ_SPURIOUS) vector = 24;
    else if (vector == IRQ_AUTOVECTOR) vector = 24 + level;
    if (g_cpu.irqState & (1u << level)) return IRQ_ALREADY_PENDING;
    g_cpu.irqState |= uint8_t(1u << level);
    g_cpu.irqVector[level - 1] = uint8_t(vector);
    wake();
    g_cyclesParked += g_budgetShadow + 1;
    g_budgetShadow = -1;
    return IRQ_OK;
}

namespace {
InterruptAcknowledge g_acknowledge[8] = {};
InterruptEntry g_lastEntry = {};
}  // namespace

void cpu_set_interrupt_acknowledge(int32_t level, InterruptAcknowledge acknowledge) {
    if (level >= 1 && level <= 7) g_acknowledge[level] = acknowledge;
}

bool cpu_interrupt_ack(uint32_t& target) {
    const int mask = int((g_cpu.sr >> 8) & 7);
    for (;;) {
        int level = 7;
        if (!(g_cpu.irqState & 0x80)) {
            for (level = 6; level > mask; --level)
                if (g_cpu.irqState & (1u << level)) break;
            if (level <= mask) return false;
        }
        g_cpu.irqState &= uint8_t(~(1u << level));
        int32_t vector = g_cpu.irqVector[level - 1];
        if (g_acknowledge[level]) {
            vector = g_acknowledge[level]();
            if (vector == IRQ_NOT_ACKNOWLEDGED) continue;
        }
        target = cpu_exception(int(vector & 0xFF));
        g_cpu.sr = (g_cpu.sr & ~SR_MASK) | uint32_t(level) << 8;
        g_run.remaining -= 56;
        g_lastEntry = {level, vector & 0xFF};
        return true;
    }
}

void cpu_set_bus_held(bool held) { g_busHeld = held ? 1 : 0; }
bool cpu_bus_held() { return g_busHeld != 0; }

bool cpu_interrupt_waiting() {
    return !(g_coreState & CORE_RUNNING) && !g_halted && !g_busHeld && cpu_interrupt_admitted();
}

bool cpu_interrupt_masked(int32_t level) {
    const int32_t mask = int32_t((g_cpu.sr >> 8) & 7);
    return level >= 1 && level < 7 && (g_cpu.irqState & (1u << level)) && level <= mask;
}

InterruptEntry cpu_last_interrupt_entry() { return g_lastEntry; }

void cpu_service_interrupts() {
    if (!cpu_interrupt_waiting()) return;
    g_run.fetchBias = 0;
    g_run.fetchPos = g_cpu.pc;
    g_run.remaining = 0;
    run_set_ccr(g_cpu.sr & 0x1F);
    uint32_t target = 0;
    const bool taken = cpu_interrupt_ack(target);
    if (taken) g_cpu.pc = g_halted ? (g_cpu.pc | 1) : target;
    g_cpu.sr = (g_cpu.sr & 0xFF00) | run_ccr();
    if (taken) g_cpu.cycleCounter += 56;
    g_run.remaining = 0;
    g_budgetShadow = -1;
}

Next cpu_privilege_violation() {
    g_run.fetchPos -= 2;
    cpu_jump(cpu_exception(8));
    return end_instruction(34);
}

Next op_illegal() {
    g_run.fetchPos -= 2;
    cpu_jump(cpu_exception(4));
    return end_instruction(34);
}

void cpu_write_sr(uint32_t value) {
    const uint32_t oldS = g_cpu.sr & SR_S;
    const uint32_t newS = value & SR_S;
    if (oldS != newS) {
        std::swap(g_cpu.r[15], g_cpu.otherSp);
        g_cpu.activeMap = newS ? g_cpu.supervisorMap : g_cpu.userMap;
    }
    g_cpu.sr = (value & (SR_SYSTEM_BITS << 8)) | (value & 0x1F);
    run_set_ccr(value & 0x1F);
}
