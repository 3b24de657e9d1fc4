// Opcode line 0x8.
#include "cpu68k/ops.h"

OpcodeEntry decode_line8(uint16_t) { return illegal_entry(); }
