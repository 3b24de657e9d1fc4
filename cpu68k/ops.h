// Building blocks of the instruction handlers: effective-address forms, sized
// accesses, flag computation and the table generators.
//
// A handler is a template instantiated for its fixed opcode fields; at run time
// it decodes at most the register in bits 2-0 (or the low byte where the family
// says so). The decoder of each opcode line picks the instantiation.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "cpu68k/core.h"

// ---- registers -------------------------------------------------------------

// Unsigned indexes: the register number widens to an address for free.
inline uint32_t& D(unsigned n) { return g_cpu.r[n]; }
inline uint32_t& A(unsigned n) { return g_cpu.r[8 + n]; }
inline int reg_y() { return g_run.opcode & 7; }         // bits 2-0
inline int reg_x() { return (g_run.opcode >> 9) & 7; }  // bits 11-9

// ---- sizes -----------------------------------------------------------------

template <int Size> constexpr uint32_t size_mask() { return Size == 1 ? 0xFF : Size == 2 ? 0xFFFF : 0xFFFFFFFF; }
template <int Size> constexpr uint32_t size_msb() { return Size == 1 ? 0x80 : Size == 2 ? 0x8000 : 0x80000000; }
template <int Size> inline uint32_t sign_extend(uint32_t v) {
    if constexpr (Size == 1) return uint32_t(int32_t(int8_t(v)));
    else if constexpr (Size == 2) return uint32_t(int32_t(int16_t(v)));
    else return v;
}
// Replaces the low Size bytes of a register.
template <int Size> inline void set_low(uint32_t& reg, uint32_t v) {
    reg = (reg & ~size_mask<Size>()) | (v & size_mask<Size>());
}

template <int Size> [[gnu::always_inline]] inline uint32_t read_sized(uint32_t address) {
    uint32_t v;
    cpu_read_checked<Size>(address, v);
    return v;
}
template <int Size, LongOrder Order = HIGH_FIRST>
[[gnu::always_inline]] inline void write_sized(uint32_t address, uint32_t value) {
    cpu_write_checked<Size, Order>(address, value);
}
inline bool faulted() { return g_run.accessFaulted != 0; }

// ---- effective-address forms ------------------------------------------------

// The twelve forms in the order of the 68000's mode/register encoding.
enum Ea : int {
    EA_DN, EA_AN, EA_AI, EA_PI, EA_PD, EA_D16, EA_IDX, EA_ABSW, EA_ABSL, EA_PCD, EA_PCI, EA_IMM,
    EA_COUNT,
    EA_NONE = -1,
};

constexpr int ea_form(int mode, int reg) { return mode < 7 ? mode : (reg <= 4 ? EA_ABSW + reg : EA_NONE); }
constexpr int ea_form_of(uint16_t opcode) { return ea_form((opcode >> 3) & 7, opcode & 7); }
// Destination field of MOVE: bits 11-9 register, bits 8-6 mode.
constexpr int ea_dst_form_of(uint16_t opcode) { return ea_form((opcode >> 6) & 7, (opcode >> 9) & 7); }

constexpr bool ea_is_memory(int f) { return f >= EA_AI; }
constexpr bool ea_is_data(int f) { return f != EA_AN && f != EA_NONE; }
constexpr bool ea_is_alterable(int f) { return f >= EA_DN && f <= EA_ABSL; }
constexpr bool ea_is_data_alterable(int f) { return f != EA_AN && ea_is_alterable(f); }
constexpr bool ea_is_memory_alterable(int f) { return f >= EA_AI && f <= EA_ABSL; }
constexpr bool ea_is_control(int f) { return f == EA_AI || (f >= EA_D16 && f <= EA_PCI); }
constexpr bool ea_is_valid(int f) { return f != EA_NONE; }
// Forms whose register field is fixed in the handler (mode 7).
constexpr bool ea_is_mode7(int f) { return f >= EA_ABSW; }

// (An)+ and -(An) step: a byte access on A7 keeps the stack word aligned.
template <int Size> inline uint32_t ea_step(int reg) { return Size == 1 && reg == 7 ? 2 : Size; }

// Address of a memory form; reads the form's extension words.
template <int Form, int Size> inline uint32_t ea_address(int reg) {
    if constexpr (Form == EA_AI || Form == EA_PI) return A(reg);
    else if constexpr (Form == EA_PD) return A(reg) - ea_step<Size>(reg);
    else if constexpr (Form == EA_D16) return A(reg) + uint32_t(int32_t(int16_t(fetch_word())));
    else if constexpr (Form == EA_IDX) return A(reg) + uint32_t(cpu_ea_index());
    else if constexpr (Form == EA_ABSW) return uint32_t(int32_t(int16_t(fetch_word())));
    else if constexpr (Form == EA_ABSL) return fetch_long();
    else if constexpr (Form == EA_PCD) {
        const uint32_t base = run_pc();
        return base + uint32_t(int32_t(int16_t(fetch_word())));
    } else if constexpr (Form == EA_PCI) {
        const uint32_t base = run_pc();
        return base + uint32_t(cpu_ea_index());
    } else {
        static_assert(Form >= EA_AI && Form <= EA_PCI, "not a memory form");
        return 0;
    }
}

// Register update of (An)+ and -(An) after the operand's last access.
template <int Form, int Size> inline void ea_update(int reg, uint32_t address) {
    if constexpr (Form == EA_PI) A(reg) = address + ea_step<Size>(reg);
    else if constexpr (Form == EA_PD) A(reg) = address;
}

// Immediate operand: byte = low byte of one word, word = one word, long = two.
template <int Size> inline uint32_t fetch_immediate() {
    if constexpr (Size == 1) return fetch_word() & 0xFF;
    else if constexpr (Size == 2) return fetch_word();
    else return fetch_long();
}

// A read that leaves the direct path: its value and whether it completed, in
// one register, out of line so that the handler keeps no registers across it.
struct SourceRead {
    uint32_t value;
    bool ok;
};
template <int Form, int Size> [[gnu::noinline]] SourceRead read_source_other(int reg, uint32_t address) {
    SourceRead r;
    r.ok = cpu_read_other<Size>(address, r.value);
    if (r.ok) ea_update<Form, Size>(reg, address);
    return r;
}

// A source operand of any form: registers and immediates read directly, memory
// through the helpers. The register update of (An)+/-(An) is made here. False
// when the read faulted.
template <int Form, int Size> [[gnu::always_inline]] inline bool read_source_checked(int reg, uint32_t& v) {
    if constexpr (Form == EA_DN) v = D(reg) & size_mask<Size>();
    else if constexpr (Form == EA_AN) v = A(reg) & size_mask<Size>();
    else if constexpr (Form == EA_IMM) v = fetch_immediate<Size>();
    else {
        const uint32_t address = ea_address<Form, Size>(reg);
        if (!cpu_read_direct<Size>(address, v)) [[unlikely]] {
            const SourceRead r = read_source_other<Form, Size>(reg, address);
            v = r.value;
            return r.ok;
        }
        ea_update<Form, Size>(reg, address);
    }
    return true;
}

inline void charge(int32_t cycles);

// The rest of an instruction after a source read owing a charge, as Then's
// call operator (ok, value, owed): inline after a direct read; after a searched
// read the rest runs out of line with it, so that the handler saves nothing
// around the call.
template <int Form, int Size, class Then> [[gnu::noinline]] Next source_other_then(int reg, uint32_t address, int32_t owed) {
    charge(owed);
    const SourceRead r = read_source_other<Form, Size>(reg, address);
    return Then{}(r.ok, r.value, 0);
}
template <int Form, int Size, class Then> [[gnu::always_inline]] inline Next with_source(int reg, int32_t owed) {
    uint32_t v;
    if constexpr (!ea_is_memory(Form) || Form == EA_IMM) {
        const bool ok = read_source_checked<Form, Size>(reg, v);
        return Then{}(ok, v, owed);
    } else {
        const uint32_t address = ea_address<Form, Size>(reg);
        if (!cpu_read_direct<Size>(address, v)) [[unlikely]] return source_other_then<Form, Size, Then>(reg, address, owed);
        ea_update<Form, Size>(reg, address);
        return Then{}(true, v, owed);
    }
}

template <int Form, int Size> [[gnu::always_inline]] inline uint32_t read_source(int reg) {
    uint32_t v;
    read_source_checked<Form, Size>(reg, v);
    return v;
}

// ---- flags ------------------------------------------------------------------

// The operand size's host types: flags come from the host's own carry and
// overflow of the same operation.
template <int Size> struct SizeTypes;
template <> struct SizeTypes<1> { using U = uint8_t; using S = int8_t; };
template <> struct SizeTypes<2> { using U = uint16_t; using S = int16_t; };
template <> struct SizeTypes<4> { using U = uint32_t; using S = int32_t; };
template <int Size> using SizedU = typename SizeTypes<Size>::U;
template <int Size> using SizedS = typename SizeTypes<Size>::S;

template <int Size> inline void set_nz(uint32_t result) {
    g_nFlag = SizedS<Size>(result) < 0;
    g_zFlag = SizedU<Size>(result) == 0;
}
template <int Size> inline void flags_logic(uint32_t result) {
    set_nz<Size>(result);
    g_vFlag = 0;
    g_cFlag = 0;
}
// result = dst + src: N Z V C, X := C.
template <int Size> inline void flags_add(uint32_t src, uint32_t dst, uint32_t result) {
    SizedS<Size> s;
    SizedU<Size> u;
    g_vFlag = __builtin_add_overflow(SizedS<Size>(dst), SizedS<Size>(src), &s);
    g_cFlag = __builtin_add_overflow(SizedU<Size>(dst), SizedU<Size>(src), &u);
    set_nz<Size>(result);
    g_xFlag = g_cFlag;
}
// result = dst - src: N Z V C of the subtraction (X handled by the caller).
template <int Size> inline void flags_sub_nx(uint32_t src, uint32_t dst, uint32_t result) {
    SizedS<Size> s;
    g_vFlag = __builtin_sub_overflow(SizedS<Size>(dst), SizedS<Size>(src), &s);
    g_cFlag = SizedU<Size>(dst) < SizedU<Size>(src);
    set_nz<Size>(result);
}
template <int Size> inline void flags_sub(uint32_t src, uint32_t dst, uint32_t result) {
    flags_sub_nx<Size>(src, dst, result);
    g_xFlag = g_cFlag;
}
template <int Size> inline void flags_cmp(uint32_t src, uint32_t dst) {
    flags_sub_nx<Size>(src, dst, dst - src);
}

// ADDX, SUBX and NEGX: X enters as carry or borrow, and Z is only ever
// cleared, so that a chain of operations over several words tests all of them.
// Both operands are masked to the size, so the carry is the bit above the
// size in the 64-bit sum and the borrow the sign of the 64-bit difference.
template <int Size> inline uint32_t addx_compute(uint32_t src, uint32_t dst) {
    constexpr uint32_t m = size_msb<Size>();
    const uint64_t wide = uint64_t(dst) + src + g_xFlag;
    const uint32_t r = uint32_t(wide);
    g_nFlag = (r & m) != 0;
    if (r & size_mask<Size>()) g_zFlag = 0;
    g_vFlag = ((src ^ r) & (dst ^ r) & m) != 0;
    g_cFlag = uint8_t(wide >> (8 * Size)) & 1;
    g_xFlag = g_cFlag;
    return r;
}
template <int Size> inline uint32_t subx_compute(uint32_t src, uint32_t dst) {
    constexpr uint32_t m = size_msb<Size>();
    const uint64_t wide = uint64_t(dst) - src - g_xFlag;
    const uint32_t r = uint32_t(wide);
    g_nFlag = (r & m) != 0;
    if (r & size_mask<Size>()) g_zFlag = 0;
    g_vFlag = ((src ^ dst) & (r ^ dst) & m) != 0;
    g_cFlag = uint8_t(wide >> 63);
    g_xFlag = g_cFlag;
    return r;
}
// Packed-decimal addition of two bytes and X. N is bit 7 of the result and V is
// always 0 (both undefined in the manual); Z is only ever cleared.

// Condition codes of Bcc, Scc and DBcc (cc in 0..15).
inline bool test_condition(int cc) {
    const uint8_t n = g_nFlag, z = g_zFlag, v = g_vFlag, c = g_cFlag;
    switch (cc) {
        case 0: return true;
        case 1: return false;
        case 2: return !c && !z;   // HI
        case 3: return c || z;     // LS
        case 4: return !c;         // CC
        case 5: return c;          // CS
        case 6: return !z;         // NE
        case 7: return z;          // EQ
        case 8: return !v;         // VC
        case 9: return v;          // VS
        case 10: return !n;        // PL
        case 11: return n;         // MI
        case 12: return n == v;    // GE
        case 13: return n != v;    // LT
        case 14: return !z && n == v;  // GT
        default: return z || n != v;   // LE
    }
}

// ---- style B charging -------------------------------------------------------

inline void charge(int32_t cycles) { g_run.remaining -= cycles; }
// Takers of the pairing credit give it back before their first charge.
inline void take_pairing_credit() {
    g_run.remaining += g_pairingCredit;
    g_pairingCredit = 0;
}
// End of a per-access (style B) handler: the charges are already made.
inline Next end_charged(int32_t documented) {
    set_instruction_end(documented);
    return next_dispatch();
}
// The same for a handler whose next opcode is the one it latched before its
// write: it comes from the latch even when a check point comes first (the
// loop marks the latch pending only then).
inline Next end_charged_from_latch(int32_t documented) {
    end_charged(documented);
    return NEXT_PENDING;
}

// ---- table generation ---------------------------------------------------------

// std::array of N handlers, element I = Make::template get<I>().
template <class Make, size_t... I>
constexpr std::array<OpHandler, sizeof...(I)> make_handlers_impl(std::index_sequence<I...>) {
    return {{Make::template get<int(I)>()...}};
}
template <class Make, size_t N> constexpr std::array<OpHandler, N> make_handlers() {
    return make_handlers_impl<Make>(std::make_index_sequence<N>{});
}

// One decoded opcode: its handler and the name of its family.
struct OpcodeEntry {
    OpHandler handler;
    const char* family;
};

inline OpcodeEntry illegal_entry() { return {&op_illegal, "op_illegal"}; }

// Decoders of the opcode lines, each applying the decoding rule to its line.
OpcodeEntry decode_line0(uint16_t op);
OpcodeEntry decode_line1(uint16_t op);
OpcodeEntry decode_line2(uint16_t op);
OpcodeEntry decode_line3(uint16_t op);
OpcodeEntry decode_line4(uint16_t op);
OpcodeEntry decode_line5(uint16_t op);
OpcodeEntry decode_line6(uint16_t op);
OpcodeEntry decode_line7(uint16_t op);
OpcodeEntry decode_line8(uint16_t op);
OpcodeEntry decode_line9(uint16_t op);
OpcodeEntry decode_lineA(uint16_t op);
OpcodeEntry decode_lineB(uint16_t op);
OpcodeEntry decode_lineC(uint16_t op);
OpcodeEntry decode_lineD(uint16_t op);
OpcodeEntry decode_lineE(uint16_t op);
OpcodeEntry decode_lineF(uint16_t op);
OpcodeEntry cpu_decode(uint16_t op);
