// Opcode line 0x9.
#include "cpu68k/ops.h"

OpcodeEntry decode_line9(uint16_t) { return illegal_entry(); }
