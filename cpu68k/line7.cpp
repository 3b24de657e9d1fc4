// Opcode line 7: MOVEQ (bit 8 clear); the opcodes with bit 8 set are illegal.
#include "cpu68k/ops.h"

namespace {

template <int N> Next op_moveq() {
    const uint32_t v = uint32_t(int32_t(int8_t(g_run.opcode)));
    D(N) = v;
    flags_logic<4>(v);
    return end_instruction(4);
}

struct MoveqHandlers {
    template <int N> static constexpr OpHandler get() { return &op_moveq<N>; }
};
constexpr auto MOVEQ_TABLE = make_handlers<MoveqHandlers, 8>();

}  // namespace

OpcodeEntry decode_line7(uint16_t op) {
    if (op & 0x100) return illegal_entry();
    return {MOVEQ_TABLE[(op >> 9) & 7], "op_moveq"};
}
