// Opcode line 2: MOVE.L (charged per access) and MOVEA.L (per instruction).
#include "cpu68k/move.h"

OpcodeEntry decode_line2(uint16_t op) { return move::decode<4>(op, "op_move_l", "op_movea_l"); }
