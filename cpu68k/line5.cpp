// Opcode line 0x5.
#include "cpu68k/ops.h"

OpcodeEntry decode_line5(uint16_t) { return illegal_entry(); }
