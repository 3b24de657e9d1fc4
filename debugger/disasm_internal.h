// Between the disassembler's frame and its instruction formatters.
#pragma once

// Formats the instruction whose opcode is in g_disOpcode into g_disText,
// reading its extension words.
void dis_format_instruction();
