// Opcode line 1: MOVE.B, built by the MOVE engine shared with lines 2 and 3.
// Charged per access: S cycles before the source read, D before the
// destination write, A after a memory write.
#include "cpu68k/move.h"

OpcodeEntry decode_line1(uint16_t op) { return move::decode<1>(op, "op_move_b", nullptr); }
