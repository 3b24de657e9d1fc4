// Opcode line 0xB.
#include "cpu68k/ops.h"

OpcodeEntry decode_lineB(uint16_t) { return illegal_entry(); }
