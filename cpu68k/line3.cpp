// Opcode line 0x3.
#include "cpu68k/ops.h"

OpcodeEntry decode_line3(uint16_t) { return illegal_entry(); }
