// Opcode line 0xC.
#include "cpu68k/ops.h"

OpcodeEntry decode_lineC(uint16_t) { return illegal_entry(); }
