// 68000 disassembler: one instruction per line, Motorola mnemonics and operand
// order, lower-case names, upper-case hexadecimal. Memory is read only through
// the debugger's word read, so whatever the supervisor read lists show at an
// address is listed (reading an I/O address runs its read handler).
//
// The state is global and the disassembler is not re-entrant.
#pragma once

#include <array>
#include <cstdint>

constexpr int DIS_LINE_SIZE = 80;
constexpr int DIS_OPERAND_SIZE = 32;  // the longest operand is 16 characters

extern uint32_t g_disAddress;  // next word to read
extern uint16_t g_disOpcode;   // first word of the instruction being formatted
extern char g_disLine[DIS_LINE_SIZE];
extern char g_disText[DIS_LINE_SIZE];
extern char g_disOperand[DIS_OPERAND_SIZE];

void dis_set_address(uint32_t address);
uint32_t dis_get_address();
// Formats the instruction at g_disAddress and leaves g_disAddress after it.
// The text is valid until the next call.
const char* dis_next_line();
// The address of the instruction that follows the one at address.
uint32_t dis_next_address(uint32_t address);

uint16_t dis_fetch_word();
uint32_t dis_fetch_long();

// Effective-address formatters by mode * 8 + register; each writes g_disOperand.
using DisEaFormatter = void (*)();
extern const std::array<DisEaFormatter, 64> DIS_EA_TABLE;
// Operand size in bytes (1, 2, 4, or 0 for none) of the family at opcode >> 6.
extern int8_t DIS_SIZE_TABLE[1024];

// Register list of a MOVEM mask (bit 0 d0 ... bit 15 a7), "d0-d7/a6" style.
// out must hold DIS_LIST_SIZE bytes.
constexpr int DIS_LIST_SIZE = 40;
void dis_movem_list(uint16_t mask, char* out);
uint16_t dis_reverse_mask(uint16_t mask);
const char* dis_control_reg_name(uint16_t word);

// Builds the opcode tables from the core's decoder (done on first use).
void dis_build_tables();
// Rows of the opcode table whose opcodes the core assigns to families that would
// need different formatters (0 when the table follows the decoder cleanly).
int dis_table_conflicts();
