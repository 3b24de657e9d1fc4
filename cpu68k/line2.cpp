// Opcode line 0x2.
#include "cpu68k/ops.h"

OpcodeEntry decode_line2(uint16_t) { return illegal_entry(); }
