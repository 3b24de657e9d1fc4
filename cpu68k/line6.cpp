// Opcode line 0x6.
#include "cpu68k/ops.h"

OpcodeEntry decode_line6(uint16_t) { return illegal_entry(); }
