// Lines 0xA and 0xF: every opcode traps to its emulator vector with the
// opcode's own address stacked.
#include "cpu68k/ops.h"

namespace {

template <int Vector> Next op_line_trap() {
    g_run.fetchPos -= 2;
    cpu_jump(cpu_exception(Vector));
    return end_instruction(34);
}

}  // namespace

Next op_line_a() { return op_line_trap<10>(); }
Next op_line_f() { return op_line_trap<11>(); }

OpcodeEntry decode_lineA(uint16_t) { return {&op_line_a, "op_line_a"}; }
OpcodeEntry decode_lineF(uint16_t) { return {&op_line_f, "op_line_f"}; }
