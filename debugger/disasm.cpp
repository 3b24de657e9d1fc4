// Disassembler frame: the reading of instruction words, the operand formatters
// of the 64 effective-address forms and the four calls the debugger makes.
#include "debugger/disasm.h"

#include <array>
#include <cstdio>
#include <utility>

#include "cpu68k/cpu.h"
#include "debugger/disasm_internal.h"

// Turns the words at a moving address into operand text and drives the listing of one instruction.
// The steps communicate through globals: a fetch advances g_disAddress, an operand formatter
// chosen by mode and register overwrites g_disOperand, and the instruction formatter builds
// g_disText, which dis_next_line copies to g_disLine. Extension words must therefore be fetched in
// the order they lie in memory, and an operand text must be used or copied before the next one is
// formatted.
uint32_t g_disAddress = 0;
uint16_t g_disOpcode = 0;
char g_disLine[DIS_LINE_SIZE];
char g_disText[DIS_LINE_SIZE];
char g_disOperand[DIS_OPERAND_SIZE];

int8_t DIS_SIZE_TABLE[1024];

namespace {

// Sign character and magnitude of a signed displacement: +$10, -$4, +$0.
char sign_of(int32_t v) { return v < 0 ? '-' : '+'; }
// Subtracting in unsigned arithmetic avoids the overflow that -v has for the most negative value.
uint32_t magnitude_of(int32_t v) { return v < 0 ? uint32_t(0) - uint32_t(v) : uint32_t(v); }

template <class... Args> void operand(const char* format, Args... args) {
    std::snprintf(g_disOperand, sizeof g_disOperand, format, args...);
}

char index_kind(uint16_t ext) { return (ext & 0x8000) ? 'a' : 'd'; }
int index_number(uint16_t ext) { return (ext >> 12) & 7; }

void ea_disp(int reg) {
    const int32_t d = int16_t(dis_fetch_word());
    operand("%c$%X(a%d)", sign_of(d), magnitude_of(d), reg);
}

void ea_index(int reg) {
    const uint16_t ext = dis_fetch_word();
    const int32_t d = int8_t(ext & 0xFF);
    operand("%c$%X(a%d,%c%d.%c)", sign_of(d), magnitude_of(d), reg, index_kind(ext), index_number(ext),
            (ext & 0x0800) ? 'l' : 'w');
}

// A word of 0x8000 or more sign-extends, so 0x8000 is shown as $FFFF8000.W.
void ea_absw() {
    const uint16_t w = dis_fetch_word();
    operand("$%s%X.W", (w & 0x8000) ? "FFFF" : "", unsigned(w));
}

void ea_absl() { operand("$%X", dis_fetch_long()); }

// PC-relative targets count from the extension word's own address.
void ea_pcdisp() {
    const uint32_t base = g_disAddress;
    const uint16_t w = dis_fetch_word();
    operand("$%X(pc)", base + uint32_t(int32_t(int16_t(w))));
}

void ea_pcindex() {
    const uint32_t base = g_disAddress;
    const uint16_t ext = dis_fetch_word();
    operand("$%X(pc,%c%d)", base + uint32_t(int32_t(int8_t(ext & 0xFF))), index_kind(ext), index_number(ext));
}

// The length of the immediate comes from the row's entry in DIS_SIZE_TABLE, so the tables must be
// built first. A byte still takes a whole extension word, of which the low half counts.
void ea_imm() {
    uint32_t v;
    switch (DIS_SIZE_TABLE[g_disOpcode >> 6]) {
        case 1: v = dis_fetch_word() & 0xFF; break;
        case 2: v = dis_fetch_word(); break;
        default: v = dis_fetch_long(); break;
    }
    operand("#$%X", v);
}

template <int Index> void dis_ea() {
    constexpr int mode = Index >> 3;
    constexpr int reg = Index & 7;
    if constexpr (mode == 0) operand("d%d", reg);
    else if constexpr (mode == 1) operand("a%d", reg);
    else if constexpr (mode == 2) operand("(a%d)", reg);
    else if constexpr (mode == 3) operand("(a%d)+", reg);
    else if constexpr (mode == 4) operand("-(a%d)", reg);
    else if constexpr (mode == 5) ea_disp(reg);
    else if constexpr (mode == 6) ea_index(reg);
    else if constexpr (reg == 0) ea_absw();
    else if constexpr (reg == 1) ea_absl();
    else if constexpr (reg == 2) ea_pcdisp();
    else if constexpr (reg == 3) ea_pcindex();
    else if constexpr (reg == 4) ea_imm();
    else operand("%s", "????");
}

template <size_t... I> constexpr std::array<DisEaFormatter, 64> make_ea_table(std::index_sequence<I...>) {
    return {{&dis_ea<int(I)>...}};
}

}  // namespace

const std::array<DisEaFormatter, 64> DIS_EA_TABLE = make_ea_table(std::make_index_sequence<64>{});

void dis_set_address(uint32_t address) { g_disAddress = address; }

uint32_t dis_get_address() { return g_disAddress; }

uint16_t dis_fetch_word() {
    const uint16_t w = uint16_t(cpu_debug_read_word(g_disAddress));
    g_disAddress += 2;
    return w;
}

uint32_t dis_fetch_long() {
    // The high half is read in its own statement because the operands of | have no fixed order of
    // evaluation.
    const uint32_t high = dis_fetch_word();
    return high << 16 | dis_fetch_word();
}

const char* dis_next_line() {
    // The row and size tables must exist before the opcode is formatted.
    dis_build_tables();
    g_disLine[0] = 0;
    g_disText[0] = 0;
    g_disOperand[0] = 0;
    g_disOpcode = dis_fetch_word();
    dis_format_instruction();
    std::snprintf(g_disLine, sizeof g_disLine, "%s", g_disText);
    return g_disLine;
}

// Finds the length by formatting the instruction, so it moves g_disAddress and overwrites the text
// of the last line.
uint32_t dis_next_address(uint32_t address) {
    dis_set_address(address);
    dis_next_line();
    return g_disAddress;
}
