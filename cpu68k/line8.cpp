// Opcode line 8: OR, DIVU, DIVS and SBCD.
#include "cpu68k/bcd.h"
#include "cpu68k/ops.h"

namespace {

// ---- OR (charged per access) -------------------------------------------------------

// <ea>,Dn by source form (Dn .. #imm).
constexpr int OR_TO_REG_BEFORE_BW[EA_COUNT] = {0, 0, 4, 4, 8, 8, 12, 8, 12, 8, 12, 4};
// With the 8 charged after the access, a long source can charge more than its stored count: (An)
// charges 8 + 8 = 16 but stores 14.
constexpr int OR_TO_REG_BEFORE_L[EA_COUNT] = {0, 0, 8, 8, 12, 12, 16, 12, 16, 12, 16, 8};
constexpr int OR_TO_REG_COUNT_BW[EA_COUNT] = {4, 0, 8, 8, 10, 12, 14, 12, 16, 12, 14, 8};
constexpr int OR_TO_REG_COUNT_L[EA_COUNT] = {8, 0, 14, 14, 16, 18, 20, 18, 22, 18, 20, 16};
// Dn,<ea> by destination form ((An) .. abs.L).
constexpr int OR_TO_MEM_BEFORE_BW[EA_COUNT] = {0, 0, 8, 8, 12, 12, 16, 12, 16};
// Nine values are listed; the slots after abs.L, which OR cannot write, are filled with zero.
constexpr int OR_TO_MEM_BEFORE_L[EA_COUNT] = {0, 0, 12, 12, 16, 16, 20, 16, 20};
constexpr int OR_TO_MEM_COUNT_BW[EA_COUNT] = {0, 0, 12, 12, 14, 16, 18, 16, 20};
constexpr int OR_TO_MEM_COUNT_L[EA_COUNT] = {0, 0, 20, 20, 22, 24, 26, 24, 28};

template <int N, int Size, int Form> Next op_or_to_reg() {
    constexpr int stored = Size == 4 ? OR_TO_REG_COUNT_L[Form] : OR_TO_REG_COUNT_BW[Form];
    constexpr int after = Size == 4 ? 8 : 4;
    charge(Size == 4 ? OR_TO_REG_BEFORE_L[Form] : OR_TO_REG_BEFORE_BW[Form]);
    const uint32_t src = read_source<Form, Size>(reg_y());
    // On a faulted read Dn and the flags are left alone, but both charges are still made.
    if (!faulted()) {
        const uint32_t r = D(N) | src;
        set_low<Size>(D(N), r);
        flags_logic<Size>(r);
    }
    charge(after);
    return end_charged(stored);
}

// The next opcode comes from the latch taken before the write, so an OR over
// the following instruction still runs the instruction as it was.
template <int N, int Size, int Form> Next op_or_to_mem() {
    constexpr int stored = Size == 4 ? OR_TO_MEM_COUNT_L[Form] : OR_TO_MEM_COUNT_BW[Form];
    constexpr int after = Size == 4 ? 8 : 4;
    charge(Size == 4 ? OR_TO_MEM_BEFORE_L[Form] : OR_TO_MEM_BEFORE_BW[Form]);
    const int reg = reg_y();
    // An does not move here. ea_update does that after the write has gone through, so a fault on
    // either access skips the register update.
    const uint32_t address = ea_address<Form, Size>(reg);
    const uint32_t v = read_sized<Size>(address);
    if (faulted()) {
        charge(after);
        return end_charged(stored);
    }
    cpu_prefetch();
    const uint32_t r = v | D(N);
    // Flags are set before the write, so an exception taken by the write already finds the new
    // ones.
    flags_logic<Size>(r);
    write_sized<Size>(address, r);
    charge(after);
    if (faulted()) return end_charged(stored);
    ea_update<Form, Size>(reg, address);
    return end_charged_from_latch(stored);
}

// Index: direction (0 to register, 1 to memory), register, size, form.
struct OrHandlers {
    // Must unpack the index just as decode_line8 packs it. OR.W D2,(A0) has direction 1, register
    // 2, size index 1 and form 2: with twelve forms that is slot (8 + 2) * 36 + 12 + 2 = 374,
    // which divides back into the same four values. Pairs OR cannot encode stay null.
    template <int I> static constexpr OpHandler get() {
        constexpr int form = I % EA_COUNT;
        constexpr int size = 1 << ((I / EA_COUNT) % 3);
        constexpr int n = (I / (3 * EA_COUNT)) % 8;
        constexpr bool toMem = I / (24 * EA_COUNT) != 0;
        if constexpr (!toMem && ea_is_data(form)) return &op_or_to_reg<n, size, form>;
        else if constexpr (toMem && ea_is_memory_alterable(form)) return &op_or_to_mem<n, size, form>;
        else return nullptr;
    }
};
constexpr auto OR_TABLE = make_handlers<OrHandlers, 2 * 24 * EA_COUNT>();

// ---- DIVU and DIVS ---------------------------------------------------------------------

constexpr int EA_TIME_W[EA_COUNT] = {0, 0, 4, 4, 6, 8, 10, 8, 12, 8, 10, 4};

// Fixed counts whatever the operands. Computed in 64 bits, so no quotient
// (0x80000000 / -1 included) can trap on the host.
template <bool Signed, int N, int Form> Next op_div() {
    constexpr int ea = EA_TIME_W[Form];
    constexpr int count = (Signed ? 150 : 133) + ea;
    // DIVU divides by all 32 bits of this value, so it relies on read_source returning a word with
    // its upper half clear.
    const uint32_t divisor = read_source<Form, 2>(reg_y());
    if (faulted()) return end_instruction(count);
    cpu_prefetch();
    // Zero is caught before either division, which C++ leaves undefined. The trap takes vector 5,
    // does not write Dn and has its own count, 38 plus the operand time.
    if (divisor == 0) {
        cpu_jump(cpu_exception(5));
        return end_instruction(38 + ea);
    }
    const uint32_t dividend = D(N);
    int64_t quotient, remainder;
    bool overflow;
    if constexpr (Signed) {
        const int64_t a = int32_t(dividend), b = int16_t(divisor);
        // C++ truncates toward zero and gives the remainder the dividend's sign, as DIVS requires:
        // -7 / 2 gives -3 remainder -1, stored as 0xFFFFFFFD.
        quotient = a / b;
        remainder = a % b;
        overflow = quotient < -32768 || quotient > 32767;
    } else {
        quotient = dividend / divisor;
        remainder = dividend % divisor;
        overflow = quotient > 0xFFFF;
    }
    g_cFlag = 0;
    // On overflow Dn keeps the dividend: 0x10000 / 1 gives 0x10000, too wide for the 16-bit
    // quotient.
    if (overflow) {
        g_nFlag = 0;
        g_zFlag = 0;
        g_vFlag = 1;
    } else {
        const uint32_t q = uint32_t(quotient) & 0xFFFF;
        D(N) = (uint32_t(remainder) & 0xFFFF) << 16 | q;
        // N is bit 15 of the quotient for DIVU as well, so 0x8000 / 1 sets it.
        g_nFlag = (q >> 15) & 1;
        g_zFlag = q == 0;
        g_vFlag = 0;
    }
    return end_instruction(count);
}

template <bool Signed> struct DivHandlers {
    template <int I> static constexpr OpHandler get() {
        constexpr int n = I / EA_COUNT;
        constexpr int form = I % EA_COUNT;
        if constexpr (ea_is_data(form)) return &op_div<Signed, n, form>;
        else return nullptr;
    }
};
constexpr auto DIVU_TABLE = make_handlers<DivHandlers<false>, 8 * EA_COUNT>();
constexpr auto DIVS_TABLE = make_handlers<DivHandlers<true>, 8 * EA_COUNT>();

// ---- SBCD ---------------------------------------------------------------------------------

template <int X> Next op_sbcd_reg() {
    uint32_t& dx = D(X);
    set_low<1>(dx, bcd_subtract(dx, D(reg_y())));
    return end_instruction(6);
}

// The destination address is formed from Ax after Ay's update, so with one
// register for both it lies below the source.
template <int X> Next op_sbcd_mem() {
    const int y = reg_y();
    const uint32_t srcAddress = A(y) - ea_step<1>(y);
    const uint32_t src = cpu_read_byte(srcAddress);
    if (faulted()) return end_instruction(18);
    // Ay is committed once the source is read, so a later destination fault leaves it moved. With
    // A3 = 0x1000 as both registers, the source is at 0xFFF and the destination at 0xFFE.
    A(y) = srcAddress;
    cpu_prefetch();
    const uint32_t dstAddress = A(X) - ea_step<1>(X);
    const uint32_t dst = cpu_read_byte(dstAddress);
    if (faulted()) return end_instruction(18);
    cpu_prefetch();
    cpu_write_byte(dstAddress, bcd_subtract(dst, src));
    if (faulted()) return end_instruction(18);
    A(X) = dstAddress;
    return end_instruction(18);
}

struct SbcdHandlers {
    template <int I> static constexpr OpHandler get() {
        if constexpr (I < 8) return &op_sbcd_reg<I>;
        else return &op_sbcd_mem<I - 8>;
    }
};
constexpr auto SBCD_TABLE = make_handlers<SbcdHandlers, 16>();

}  // namespace

OpcodeEntry decode_line8(uint16_t op) {
    const int opmode = (op >> 6) & 7;
    const int n = (op >> 9) & 7;
    const int form = ea_form_of(op);
    if (opmode == 3 || opmode == 7) {
        if (form == EA_NONE) return illegal_entry();
        const OpHandler h = opmode == 3 ? DIVU_TABLE[n * EA_COUNT + form] : DIVS_TABLE[n * EA_COUNT + form];
        if (!h) return illegal_entry();
        return {h, opmode == 3 ? "op_divu" : "op_divs"};
    }
    // OR has no register destination, so SBCD occupies these byte encodings; the same forms at
    // opmodes 5 and 6 go on to empty OR slots and come out illegal.
    if (opmode == 4 && (form == EA_DN || form == EA_AN))
        return {SBCD_TABLE[(form == EA_AN ? 8 : 0) + n], "op_sbcd"};
    if (form == EA_NONE) return illegal_entry();
    const bool toMem = opmode >= 4;
    // Opmodes 3 and 7 have returned already, so the size index is 0 to 2 and stays inside its part
    // of OR_TABLE.
    const int size = opmode & 3;
    const OpHandler h = OR_TABLE[((toMem ? 8 : 0) + n) * 3 * EA_COUNT + size * EA_COUNT + form];
    return h ? OpcodeEntry{h, "op_or"} : illegal_entry();
}
