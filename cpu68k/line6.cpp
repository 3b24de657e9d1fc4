// Opcode line 6: BRA, BSR and the conditional branches. A branch moves the
// fetch position by its displacement with no bounds test: a displacement of at
// most 32 KB from any fetch region stays inside the memory block's guard areas,
// whose 0xFFFF words trap through a mapped jump.
#include "cpu68k/ops.h"

Next op_bra_w();
Next op_branch_short_taken();

namespace {

// An odd displacement leads to an odd address, whose fetch takes the address
// error; the frame holds the PC after the opcode.
inline void branch_by(int32_t displacement) {
    if (displacement & 1) [[unlikely]] cpu_fetch_error(run_pc() + uint32_t(displacement));
    else g_run.fetchPos += uintptr_t(intptr_t(displacement));
}

Next op_bra_s() {
    branch_by(int8_t(g_run.opcode));
    return end_instruction(10);
}

template <int Cc> Next op_bcc_s() {
    if (!test_condition(Cc)) return end_instruction(8);
    return op_branch_short_taken();
}

// The pairing credit is taken before the test, on both paths.
template <int Cc> Next op_bcc_w() {
    take_pairing_credit();
    if (test_condition(Cc)) return op_bra_w();
    g_run.fetchPos += 2;
    return end_instruction(12);
}

// The subroutine's first words are latched before the push; the latch is not
// used, so a push over them executes the pushed words. An odd target faults
// on its fetch after the push, with the target as the stacked PC.
template <bool Word> Next op_bsr() {
    const uint32_t ret = run_pc() + (Word ? 2 : 0);
    const int32_t displacement = Word ? int16_t(peek_word()) : int8_t(g_run.opcode);
    g_run.fetchPos += uintptr_t(intptr_t(displacement));
    const uint32_t push = A(7) - 4;
    cpu_prefetch();
    cpu_write_long(push, ret);
    if (faulted()) return end_instruction(18);
    A(7) = push;
    if (displacement & 1) cpu_fetch_error(run_pc());
    return end_instruction(18);
}

struct BccShort {
    template <int I> static constexpr OpHandler get() { return &op_bcc_s<I + 2>; }
};
struct BccWord {
    template <int I> static constexpr OpHandler get() { return &op_bcc_w<I + 2>; }
};
constexpr auto BCC_S_TABLE = make_handlers<BccShort, 14>();
constexpr auto BCC_W_TABLE = make_handlers<BccWord, 14>();

}  // namespace

// The word-branch code, shared by BRA.W, the taken Bcc.W and a looping DBcc:
// the displacement counts from its own extension word.
Next op_bra_w() {
    branch_by(int16_t(peek_word()));
    return end_instruction(10);
}

// A taken short branch refunds the previous instruction's count modulo 4.
Next op_branch_short_taken() {
    branch_by(int8_t(g_run.opcode));
    g_run.remaining += g_instructionEnd.lastCycles & 3;
    return end_instruction(10);
}

OpcodeEntry decode_line6(uint16_t op) {
    const int cc = (op >> 8) & 15;
    const bool word = (op & 0xFF) == 0;
    if (cc == 0) return {word ? &op_bra_w : &op_bra_s, "op_bra"};
    if (cc == 1) return {word ? &op_bsr<true> : &op_bsr<false>, "op_bsr"};
    return {word ? BCC_W_TABLE[cc - 2] : BCC_S_TABLE[cc - 2], "op_bcc"};
}
