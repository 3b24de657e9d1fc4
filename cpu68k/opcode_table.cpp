// The 65,536-entry opcode table, filled from the decoding rule: each opcode
// line has its own decoder, which picks the handler instantiation for the
// opcode's fixed fields or the illegal-instruction handler.
#include "cpu68k/ops.h"

OpcodeEntry cpu_decode(uint16_t op) {
    using Decoder = OpcodeEntry (*)(uint16_t);
    static constexpr Decoder lines[16] = {
        decode_line0, decode_line1, decode_line2, decode_line3, decode_line4, decode_line5,
        decode_line6, decode_line7, decode_line8, decode_line9, decode_lineA, decode_lineB,
        decode_lineC, decode_lineD, decode_lineE, decode_lineF,
    };
    return lines[op >> 12](op);
}

int cpu_init() {
    for (uint32_t op = 0; op < 65536; ++op) g_opcodeTable[op] = cpu_decode(uint16_t(op)).handler;
    return 0;
}
