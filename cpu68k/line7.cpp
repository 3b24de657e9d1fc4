// Opcode line 0x7.
#include "cpu68k/ops.h"

OpcodeEntry decode_line7(uint16_t) { return illegal_entry(); }
