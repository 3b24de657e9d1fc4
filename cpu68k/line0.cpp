// Opcode line 0.
#include "cpu68k/ops.h"

OpcodeEntry decode_line0(uint16_t) { return illegal_entry(); }
