// Opcode line 1.
#include "cpu68k/ops.h"

OpcodeEntry decode_line1(uint16_t) { return illegal_entry(); }
