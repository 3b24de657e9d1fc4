// Opcode line 3: MOVE.W (charged per access) and MOVEA.W (per instruction).
#include "cpu68k/move.h"

OpcodeEntry decode_line3(uint16_t op) { return move::decode<2>(op, "op_move_w", "op_movea_w"); }
