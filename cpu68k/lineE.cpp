// Opcode line 0xE.
#include "cpu68k/ops.h"

OpcodeEntry decode_lineE(uint16_t) { return illegal_entry(); }
