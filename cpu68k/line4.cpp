// Opcode line 0x4.
#include "cpu68k/ops.h"

OpcodeEntry decode_line4(uint16_t) { return illegal_entry(); }
