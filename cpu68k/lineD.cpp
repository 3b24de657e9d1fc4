// Opcode line 0xD.
#include "cpu68k/ops.h"

OpcodeEntry decode_lineD(uint16_t) { return illegal_entry(); }
