// Instruction formatters of the disassembler and the opcode table that selects
// them. The table is not a second decoder: each row (opcode >> 6) takes the
// formatter of the instruction family that the core's decoder gives for the
// row's opcodes, so the listing and the execution agree on what an opcode is.
// Within a row an addressing mode the 68000 refuses is listed as if allowed.
// Only what the core does not execute is added here: the MOVE rows whose every
// destination is refused, and the 68010's MOVE from CCR, RTD and MOVEC.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "cpu68k/ops.h"
#include "debugger/disasm.h"
#include "debugger/disasm_internal.h"

namespace {

// Builds a table of formatter entries indexed by opcode >> 6 and formats instructions through it.
// dis_build_tables asks cpu_decode for the family of the opcodes in a row, the family's pick
// function turns an opcode into a DisEntry, and the row keeps the first entry that is not dc.w.
// dis_format_instruction then calls the row's formatter, which reads extension words, has operands
// written to g_disOperand and leaves the line in g_disText. The range 0x4E40-0x4E7F goes through a
// second table with one entry per opcode. The tables must be built before an instruction is
// formatted.
struct DisEntry;
using DisFormat = void (*)(const DisEntry&);

// One formatter with the mnemonic and stored format it fills in.
struct DisEntry {
    DisFormat format;
    // f_ea_text, f_ea_rx and f_reg_text pass this to snprintf as the format, so its conversions
    // must match the arguments of the formatter it is paired with.
    const char* name;    // mnemonic, or the whole format of a fixed text
    // Holds the ccr or sr target for f_imm and the layout of the whole line for f_name_ea_rx.
    const char* extra;   // a second text where the formatter needs one
    // Copied to DIS_SIZE_TABLE, where ea_imm uses it to decide how many words an immediate operand
    // takes.
    int8_t size;         // operand size in bytes; 0 none
    // f_scc and f_branch index their name tables with it; f_store uses it as the opcode line to
    // tell SBCD, SUBX, CMPM, ABCD, EXG and ADDX apart.
    int8_t param;        // condition, opcode line, ...
};

// Two characters per register in MOVEM bit order, so register i starts at 2 * i: bit 9 gives
// offset 18, which is a1.
constexpr char DIS_REG_NAMES[] = "d0d1d2d3d4d5d6d7a0a1a2a3a4a5a6a7";

// ---- helpers ------------------------------------------------------------------

template <class... Args> void text(const char* format, Args... args) {
    // Text that exceeds the buffer is cut off and still terminated.
    std::snprintf(g_disText, sizeof g_disText, format, args...);
}

uint16_t op() { return g_disOpcode; }
int rx() { return (g_disOpcode >> 9) & 7; }
int ry() { return g_disOpcode & 7; }
int mode() { return (g_disOpcode >> 3) & 7; }
int ea_field() { return g_disOpcode & 0x3F; }
// The formatter called here may consume extension words, so ea() has to run once per operand and
// at the point where those words come in the instruction.
void ea() { DIS_EA_TABLE[ea_field()](); }

char sign_of(int32_t v) { return v < 0 ? '-' : '+'; }
uint32_t magnitude_of(int32_t v) { return v < 0 ? uint32_t(0) - uint32_t(v) : uint32_t(v); }

// ---- formatters -----------------------------------------------------------------

void f_dc_w(const DisEntry&) { text("dc.w    $%X", unsigned(op())); }

// ORI ANDI SUBI ADDI EORI CMPI; with ea = #imm the CCR/SR form.
void f_imm(const DisEntry& e) {
    // The immediate lies before the extension words of the destination, so it is read before ea().
    // A byte immediate is the low half of a full word.
    const uint32_t imm = e.size == 1 ? dis_fetch_word() & 0xFF : e.size == 2 ? dis_fetch_word() : dis_fetch_long();
    // Field 0x3C is mode 7, register 4, an immediate, which cannot be a destination. The encoding
    // names the status register instead: 0x003C is ori to ccr and 0x007C ori to sr.
    if (ea_field() == 0x3C) {
        text("%s   #$%X,%s", e.name, imm, e.extra);
        return;
    }
    ea();
    text("%s  #$%X,%s", e.name, imm, g_disOperand);
}

// BTST/BCHG/BCLR/BSET Dn,<ea>; MOVEP in mode 1.
void f_bit_dynamic(const DisEntry&) {
    // Bit operations have no address register operand, and MOVEP uses that free mode. Bit 7 set
    // means register to memory, and bit 6 set means long.
    if (mode() == 1) {
        const int32_t d = int16_t(dis_fetch_word());
        char memory[24];
        // A zero displacement is left out, so the operand reads (a0) and not +$0(a0).
        if (d != 0)
            std::snprintf(memory, sizeof memory, "%c$%X(a%d)", sign_of(d), magnitude_of(d), ry());
        else
            std::snprintf(memory, sizeof memory, "(a%d)", ry());
        const char* size = (op() & 0x40) ? ".l" : "  ";
        if (op() & 0x80)
            text("movep%s d%d,%s", size, rx(), memory);
        else
            text("movep%s %s,d%d", size, memory, rx());
        return;
    }
    static constexpr const char* NAMES[4] = {"btst", "bchg", "bclr", "bset"};
    ea();
    text("%s    d%d,%s", NAMES[(op() >> 6) & 3], rx(), g_disOperand);
}

void f_bit_imm(const DisEntry& e) {
    // The word with the bit number precedes the extension words of the operand, so it must be
    // fetched before ea().
    const uint16_t bit = dis_fetch_word();
    ea();
    text("%s    #$%X,%s", e.name, unsigned(bit & 0xFF), g_disOperand);
}

// MOVE and MOVEA: the destination's mode is in bits 8-6 and its register in 11-9.
void f_move(const DisEntry& e) {
    ea();
    // The destination formatter overwrites g_disOperand, so the source text is saved first. Source
    // before destination is also the order of their extension words.
    char source[DIS_OPERAND_SIZE];
    std::snprintf(source, sizeof source, "%s", g_disOperand);
    // The two destination fields are swapped compared with the source, so the table index is put
    // together here. For 0x2F08 the mode is 4 and the register 7, index 39, which gives move.l
    // a0,-(a7).
    DIS_EA_TABLE[((op() >> 6) & 7) * 8 + ((op() >> 9) & 7)]();
    text("%s  %s,%s", e.name, source, g_disOperand);
}

// "%s  %s": the mnemonic field already holds its padding.
void f_unary(const DisEntry& e) {
    ea();
    text("%s  %s", e.name, g_disOperand);
}

// A fixed text with the operand in its one "%s".
void f_ea_text(const DisEntry& e) {
    ea();
    text(e.name, g_disOperand);
}

// A fixed text with the operand, then the register Rx.
void f_ea_rx(const DisEntry& e) {
    ea();
    text(e.name, g_disOperand, rx());
}

// A mnemonic in a stored format: (mnemonic, operand, Rx).
void f_name_ea_rx(const DisEntry& e) {
    ea();
    text(e.extra, e.name, g_disOperand, rx());
}

// SWAP and PEA share the row 0x4840-0x487F, so the mode separates them; the register modes are
// listed as swap.
void f_pea(const DisEntry&) {
    if (mode() <= 1) {
        text("swap    d%d", ry());
        return;
    }
    ea();
    text("pea     %s", g_disOperand);
}

void f_movem_store(const DisEntry& e) {
    // EXT occupies mode 0 of the MOVEM store rows. It has no mask word, so it must return before
    // the fetch below.
    if (mode() == 0) {
        text(e.size == 2 ? "ext.w   d%d" : "ext.l   d%d", ry());
        return;
    }
    char list[DIS_LIST_SIZE];
    const uint16_t mask = dis_fetch_word();
    // With predecrement the mask is stored in the opposite order, bit 0 being a7. It is mirrored
    // before listing, so 0x8000 becomes 0x0001 and shows d0.
    if (mode() == 4) {
        dis_movem_list(dis_reverse_mask(mask), list);
        text("%s %s,-(a%d)", e.name, list, ry());
        return;
    }
    dis_movem_list(mask, list);
    ea();
    text("%s %s,%s", e.name, list, g_disOperand);
}

void f_movem_load(const DisEntry& e) {
    char list[DIS_LIST_SIZE];
    // The mask is the word right after the opcode, so it is taken before ea() reads any words of
    // its own.
    dis_movem_list(dis_fetch_word(), list);
    ea();
    text("%s %s,%s", e.name, g_disOperand, list);
}

void f_tas(const DisEntry&) {
    // 0x4AFC lies in the TAS row, where its field would read as an immediate operand. Testing it
    // first keeps ea() from consuming a word that belongs to the next instruction.
    if (op() == 0x4AFC) {
        text("%s", "illegal");
        return;
    }
    ea();
    text("tas     %s", g_disOperand);
}

void f_quick(const DisEntry& e) {
    // The three-bit field holds 1 to 7 directly, and 0 stands for 8: 0x5088 lists as addq.l #8,a0.
    const int data = rx() == 0 ? 8 : rx();
    ea();
    text("%s  #%d,%s", e.name, data, g_disOperand);
}

// Indexed by the condition in opcode bits 11-8; the two-letter names are padded so that the
// operands line up.
constexpr const char* SCC_NAMES[16] = {"st ", "sf ", "shi", "sls", "scc", "scs", "sne", "seq",
                                       "svc", "svs", "spl", "smi", "sge", "slt", "sgt", "sle"};
// Condition 1 is never true, so that loop ends on its counter alone and is listed under the usual
// name dbra.
constexpr const char* DBCC_NAMES[16] = {"dbt ", "dbra", "dbhi", "dbls", "dbcc", "dbcs", "dbne", "dbeq",
                                        "dbvc", "dbvs", "dbpl", "dbmi", "dbge", "dblt", "dbgt", "dble"};
// In the branch line, conditions 0 and 1 are BRA and BSR instead of true and false.
constexpr const char* BCC_NAMES[16] = {"bra", "bsr", "bhi", "bls", "bcc", "bcs", "bne", "beq",
                                       "bvc", "bvs", "bpl", "bmi", "bge", "blt", "bgt", "ble"};

void f_scc(const DisEntry& e) {
    ea();
    // Mode 1 is DBcc. The ea() call above read no words for it, so g_disAddress is still the
    // opcode address + 2, the base of the displacement. At $1000, 0x51C8 followed by 0xFFFE gives
    // $1002 - 2, that is dbra d0,$1000.
    if (mode() == 1) {
        const uint32_t base = g_disAddress;
        const int32_t d = int16_t(dis_fetch_word());
        text("%s    d%d,$%X", DBCC_NAMES[e.param], ry(), base + uint32_t(d));
        return;
    }
    text("%s     %s", SCC_NAMES[e.param], g_disOperand);
}

void f_branch(const DisEntry& e) {
    const uint32_t next = g_disAddress;  // opcode address + 2
    const int32_t d8 = int8_t(op() & 0xFF);
    // A displacement byte of zero means that a word displacement follows. Both forms count from
    // the same base, the address after the opcode word: 0x60FE at $1000 gives $1002 - 2 = $1000.
    if (d8 != 0) {
        text(e.param == 1 ? "%s     $%X" : "%s.s   $%X", BCC_NAMES[e.param], next + uint32_t(d8));
        return;
    }
    const int32_t d16 = int16_t(dis_fetch_word());
    text("%s     $%X", BCC_NAMES[e.param], next + uint32_t(d16));
}

// The data byte is shown as stored, without the sign extension the processor applies, so -1
// appears as #$FF.
void f_moveq(const DisEntry&) { text("moveq   #$%X,d%d", unsigned(op() & 0xFF), rx()); }

// Dn,<ea> forms of lines 8, 9, 0xB, 0xC and 0xD; modes 0 and 1 are other
// instructions (SBCD, SUBX, CMPM, ABCD, EXG, ADDX) in those lines.
void f_store(const DisEntry& e) {
    // In modes 0 and 1 this reads no words, so the special forms below can ignore its text and
    // print the registers themselves.
    ea();
    const int m = mode();
    // pick_arith sends size code 3 to other formatters, so the three-element name arrays are
    // indexed within range.
    const int size = (op() >> 6) & 3;  // 0 .b, 1 .w, 2 .l
    if (m <= 1) {
        static constexpr const char* SUBX[3] = {"subx.b", "subx.w", "subx.l"};
        static constexpr const char* ADDX[3] = {"addx.b", "addx.w", "addx.l"};
        static constexpr const char* CMPM[3] = {"cmpm.b", "cmpm.w", "cmpm.l"};
        switch (e.param) {
            case 0x8:
                if (size != 0) text("%s", "????");
                else if (m == 0) text("%s  d%d,d%d", "sbcd", ry(), rx());
                else text("%s    -(a%d),-(a%d)", "sbcd", ry(), rx());
                return;
            case 0x9:
            case 0xD: {
                const char* name = (e.param == 0x9 ? SUBX : ADDX)[size];
                if (m == 0) text("%s  d%d,d%d", name, ry(), rx());
                else text("%s  -(a%d),-(a%d)", name, ry(), rx());
                return;
            }
            case 0xB:
                // Mode 1 is CMPM. Mode 0 is EOR to a data register and leaves the switch for the
                // common text at the end.
                if (m == 1) {
                    text("%s  (a%d)+,(a%d)+", CMPM[size], ry(), rx());
                    return;
                }
                break;
            case 0xC:
                if (size == 0) {
                    if (m == 0) text("%s  d%d,d%d", "abcd", ry(), rx());
                    else text("%s    -(a%d),-(a%d)", "abcd", ry(), rx());
                    return;
                }
                // Size code 1 exchanges two registers of the same kind, chosen by the mode: 0xC348
                // is exg a1,a0. Size code 2 with mode 1 exchanges a data with an address register:
                // 0xC188 is exg d0,a0.
                if (size == 1) {
                    const char r = m == 0 ? 'd' : 'a';
                    text("exg     %c%d,%c%d", r, rx(), r, ry());
                    return;
                }
                if (m == 1) {
                    text("exg     d%d,a%d", rx(), ry());
                    return;
                }
                break;
            default: break;
        }
    }
    text("%s   d%d,%s", e.name, rx(), g_disOperand);
}

// Shifts and rotates of a data register; the type is in bits 4-3.
void f_shift_reg(const DisEntry& e) {
    char operands[24];
    // Bit 5 set means that the count is in a data register. Otherwise bits 11-9 are the count
    // itself, with 0 standing for 8.
    if (op() & 0x20)
        std::snprintf(operands, sizeof operands, "d%d,d%d", rx(), ry());
    else
        std::snprintf(operands, sizeof operands, "#$%X,d%d", rx() == 0 ? 8 : rx(), ry());
    // The entry name is just the tail with direction and size, such as "l.w". Bits 4-3 vary within
    // a row, so the shift type cannot be stored in the entry and is added here: type 1 makes
    // lsl.w.
    switch ((op() >> 3) & 3) {
        case 0: text("as%s   %s", e.name, operands); break;
        case 1: text("ls%s   %s", e.name, operands); break;
        case 2: text("rox%s  %s", e.name, operands); break;
        default: text("ro%s   %s", e.name, operands); break;
    }
}

// ---- 0x4E40-0x4E7F ------------------------------------------------------------------

void f_trap(const DisEntry&) { text("trap    #%d", op() & 0xF); }
void f_link(const DisEntry&) {
    const int32_t d = int16_t(dis_fetch_word());
    text("link    a%d,%c#$%X", ry(), sign_of(d), magnitude_of(d));
}
void f_reg_text(const DisEntry& e) { text(e.name, ry()); }
void f_fixed(const DisEntry& e) { text("%s", e.name); }
void f_stop(const DisEntry&) { text("stop    #$%4X", unsigned(dis_fetch_word())); }
void f_rtd(const DisEntry&) {
    const int32_t d = int16_t(dis_fetch_word());
    text("rtd     %c#$%X", sign_of(d), magnitude_of(d));
}
void f_movec_from(const DisEntry&) {
    // Bit 15 chooses address or data register, bits 14-12 give its number and the low 12 bits the
    // control register. 0x8801 lists as movec vbr,a0.
    const uint16_t w = dis_fetch_word();
    text("movec   %s,%c%d", dis_control_reg_name(w), (w & 0x8000) ? 'a' : 'd', (w >> 12) & 7);
}
void f_movec_to(const DisEntry&) {
    const uint16_t w = dis_fetch_word();
    text("movec   %c%d,%s", (w & 0x8000) ? 'a' : 'd', (w >> 12) & 7, dis_control_reg_name(w));
}

// Indexed by the low six opcode bits, because the row 0x4E40-0x4E7F holds many unrelated
// instructions that one row entry could not describe.
DisEntry g_dis4e4x[64];

void f_4e4x(const DisEntry&) {
    // The member is passed to its own formatter, since the row's entry carries no name for f_fixed
    // or f_reg_text to print.
    const DisEntry& member = g_dis4e4x[op() & 0x3F];
    member.format(member);
}

// ---- entries by family --------------------------------------------------------------

constexpr DisEntry DC_W = {f_dc_w, nullptr, nullptr, 0, 0};

// Indexed by the usual two-bit size code; code 3 is not a size and yields 0.
constexpr int8_t SIZE_BYTES[4] = {1, 2, 4, 0};

DisEntry pick_imm(uint16_t o) {
    static constexpr const char* NAMES[8][3] = {
        {"ori.b ", "ori.w ", "ori.l "}, {"andi.b", "andi.w", "andi.l"}, {"subi.b", "subi.w", "subi.l"},
        {"addi.b", "addi.w", "addi.l"}, {nullptr, nullptr, nullptr},    {"eori.b", "eori.w", "eori.l"},
        {"cmpi.b", "cmpi.w", "cmpi.l"}, {nullptr, nullptr, nullptr},
    };
    const int kind = (o >> 9) & 7;
    const int size = (o >> 6) & 3;
    // Kinds 4 and 7 have no names because they are not immediate arithmetic, and their null entry
    // turns them into dc.w.
    if (size == 3 || !NAMES[kind][0]) return DC_W;
    // Only ORI, ANDI and EORI reach CCR (.b) and SR (.w).
    const bool logic = kind == 0 || kind == 1 || kind == 5;
    // The target is stored for the whole row although only field 0x3C uses it. Thus op_ori and
    // op_logic_imm_ccr opcodes give equal entries and do not count as a conflict.
    const char* target = logic && size == 0 ? "ccr" : logic && size == 1 ? "sr" : "";
    return {f_imm, NAMES[kind][size], target, SIZE_BYTES[size], 0};
}

DisEntry pick_bit(uint16_t o) {
    // Bit 8 set means that the bit number is in a register. MOVEP falls in the same rows, and
    // f_bit_dynamic reads the operation from the opcode, so one entry serves both.
    if (o & 0x0100) return {f_bit_dynamic, nullptr, nullptr, 1, 0};
    static constexpr const char* NAMES[4] = {"btst", "bchg", "bclr", "bset"};
    return {f_bit_imm, NAMES[(o >> 6) & 3], nullptr, 1, 0};
}

DisEntry pick_move(uint16_t o) {
    switch (o >> 12) {
        case 1: return {f_move, "move.b", nullptr, 1, 0};
        case 2: return {f_move, "move.l", nullptr, 4, 0};
        default: return {f_move, "move.w", nullptr, 2, 0};
    }
}

DisEntry pick_unary(uint16_t o) {
    static constexpr const char* NAMES[5][3] = {
        {"negx.b", "negx.w", "negx.l"}, {"clr.b ", "clr.w ", "clr.l "}, {"neg.b ", "neg.w ", "neg.l "},
        {"not.b ", "not.w ", "not.l "}, {"tst.b ", "tst.w ", "tst.l "},
    };
    // The groups are even numbers, so halving gives the name index, except for TST, whose group
    // 0xA is mapped to 4. For 0x4640 the group is 6, index 3, and size code 1 gives not.w.
    const int group = (o >> 8) & 0xF;  // 0x40, 0x42, 0x44, 0x46, 0x4A
    const int index = group == 0xA ? 4 : group / 2;
    const int size = (o >> 6) & 3;
    if (index > 4 || size == 3) return DC_W;
    return {f_unary, NAMES[index][size], nullptr, SIZE_BYTES[size], 0};
}

DisEntry pick_fixed_ea(const char* format, int8_t size) { return {f_ea_text, format, nullptr, size, 0}; }

DisEntry pick_movem(uint16_t o) {
    const bool isLong = (o & 0x40) != 0;
    // Bit 10 is the direction, set for memory to registers. The store formatter also lists EXT,
    // which has the same size bit.
    if (o & 0x0400) return {f_movem_load, isLong ? "movem.l" : "movem.w", nullptr, int8_t(isLong ? 4 : 2), 0};
    return {f_movem_store, isLong ? "movem.l" : "movem.w", nullptr, int8_t(isLong ? 4 : 2), 0};
}

DisEntry pick_quick(uint16_t o) {
    static constexpr const char* NAMES[2][3] = {{"addq.b", "addq.w", "addq.l"}, {"subq.b", "subq.w", "subq.l"}};
    // Size code 3 in this line belongs to Scc and DBcc, which have picks of their own.
    const int size = (o >> 6) & 3;
    if (size == 3) return DC_W;
    return {f_quick, NAMES[(o >> 8) & 1][size], nullptr, SIZE_BYTES[size], 0};
}

// Lines 8, 9, 0xB, 0xC and 0xD by their operation mode (bits 8-6).
DisEntry pick_arith(uint16_t o) {
    const int line = o >> 12;
    const int opmode = (o >> 6) & 7;
    const int size = opmode & 3;
    static constexpr const char* TO_REG[16][3] = {
        {}, {}, {}, {}, {}, {}, {}, {}, {"or.b ", "or.w ", "or.l "}, {"sub.b", "sub.w", "sub.l"}, {},
        {"cmp.b", "cmp.w", "cmp.l"}, {"and.b", "and.w", "and.l"}, {"add.b", "add.w", "add.l"}, {}, {},
    };
    static constexpr const char* TO_EA[16][3] = {
        {}, {}, {}, {}, {}, {}, {}, {}, {"or.b ", "or.w ", "or.l "}, {"sub.b", "sub.w", "sub.l"}, {},
        {"eor.b", "eor.w", "eor.l"}, {"and.b", "and.w", "and.l"}, {"add.b", "add.w", "add.l"}, {}, {},
    };
    // Modes 0-2 have a register destination and modes 4-6 a memory one or a special form. 0xD081
    // has mode 2 and lists as add.l d1,d0; 0xD181 has mode 6 and goes to f_store, which finds mode
    // 0 in the operand field and prints addx.l d1,d0.
    if (size != 3) {
        const char* name = (opmode < 4 ? TO_REG : TO_EA)[line][size];
        if (!name) return DC_W;
        if (opmode < 4) return {f_name_ea_rx, name, "%s   %s,d%d", SIZE_BYTES[size], int8_t(line)};
        return {f_store, name, nullptr, SIZE_BYTES[size], int8_t(line)};
    }
    const bool high = opmode == 7;
    switch (line) {
        case 0x8: return {f_ea_rx, high ? "divs    %s,d%d" : "divu    %s,d%d", nullptr, 2, 0};
        case 0xC: return {f_ea_rx, high ? "muls    %s,d%d" : "mulu    %s,d%d", nullptr, 2, 0};
        case 0x9: return {f_name_ea_rx, high ? "suba.l" : "suba.w", "%s  %s,a%d", int8_t(high ? 4 : 2), 0};
        case 0xB: return {f_name_ea_rx, high ? "cmpa.l" : "cmpa.w", "%s  %s,a%d", int8_t(high ? 4 : 2), 0};
        case 0xD: return {f_name_ea_rx, high ? "adda.l" : "adda.w", "%s  %s,a%d", int8_t(high ? 4 : 2), 0};
        default: return DC_W;
    }
}

DisEntry pick_shift(uint16_t o) {
    // Size code 3 marks the memory shifts, which work on one word. Here the type is in bits 10-9
    // and the direction in bit 8, so together they index FORMATS: 0xE1D0 gives 1 and lists as asl
    // (a0).
    if (((o >> 6) & 3) == 3) {
        if (o & 0x0800) return DC_W;
        static constexpr const char* FORMATS[8] = {"asr     %s",  "asl     %s", "lsr     %s",  "lsl     %s",
                                                   "roxr    %s",  "roxl    %s", "ror     %s",  "rol     %s"};
        return {f_ea_text, FORMATS[(o >> 8) & 7], nullptr, 2, 0};
    }
    static constexpr const char* NAMES[2][3] = {{"r.b", "r.w", "r.l"}, {"l.b", "l.w", "l.l"}};
    const int size = (o >> 6) & 3;
    return {f_shift_reg, NAMES[(o >> 8) & 1][size], nullptr, SIZE_BYTES[size], 0};
}

// Returns the same entry for each of its families, so their mix within the row is not counted as a
// conflict; f_4e4x makes the distinction when formatting.
DisEntry pick_4e4x(uint16_t) { return {f_4e4x, nullptr, nullptr, 2, 0}; }

using Pick = DisEntry (*)(uint16_t);

struct FamilyPick {
    // Must match the family text of cpu_decode character for character. A renamed or new family
    // without an entry here lists as dc.w and raises the conflict count.
    std::string_view family;
    Pick pick;
};

// Every family of the core's decoder and the formatter that lists it.
const FamilyPick FAMILY_PICKS[] = {
    {"op_ori", pick_imm}, {"op_andi", pick_imm}, {"op_subi", pick_imm}, {"op_addi", pick_imm},
    {"op_eori", pick_imm}, {"op_cmpi", pick_imm}, {"op_logic_imm_ccr", pick_imm}, {"op_logic_imm_sr", pick_imm},
    {"op_btst", pick_bit}, {"op_bchg", pick_bit}, {"op_bclr", pick_bit}, {"op_bset", pick_bit},
    {"op_movep", pick_bit},
    {"op_move_b", pick_move}, {"op_move_l", pick_move}, {"op_movea_l", pick_move}, {"op_move_w", pick_move},
    {"op_movea_w", pick_move},
    {"op_negx", pick_unary}, {"op_clr", pick_unary}, {"op_neg", pick_unary}, {"op_not", pick_unary},
    {"op_tst", pick_unary},
    {"op_move_from_sr", [](uint16_t) { return pick_fixed_ea("move.w  sr,%s", 2); }},
    {"op_move_to_ccr", [](uint16_t) { return pick_fixed_ea("move.b  %s,ccr", 1); }},
    {"op_move_to_sr", [](uint16_t) { return pick_fixed_ea("move.w  %s,sr", 2); }},
    {"op_nbcd", [](uint16_t) { return pick_fixed_ea("nbcd.b  %s", 1); }},
    {"op_jsr", [](uint16_t) { return pick_fixed_ea("jsr     %s", 0); }},
    {"op_jmp", [](uint16_t) { return pick_fixed_ea("jmp     %s", 0); }},
    {"op_chk", [](uint16_t) { return DisEntry{f_ea_rx, "chk     %s,d%d", nullptr, 2, 0}; }},
    {"op_lea", [](uint16_t) { return DisEntry{f_ea_rx, "lea     %s,a%d", nullptr, 4, 0}; }},
    {"op_swap", [](uint16_t) { return DisEntry{f_pea, nullptr, nullptr, 4, 0}; }},
    {"op_pea", [](uint16_t) { return DisEntry{f_pea, nullptr, nullptr, 4, 0}; }},
    {"op_ext", pick_movem}, {"op_movem", pick_movem},
    {"op_tas", [](uint16_t) { return DisEntry{f_tas, nullptr, nullptr, 1, 0}; }},
    {"op_trap", pick_4e4x}, {"op_link", pick_4e4x}, {"op_unlk", pick_4e4x}, {"op_move_usp", pick_4e4x},
    {"op_reset", pick_4e4x}, {"op_nop", pick_4e4x}, {"op_stop", pick_4e4x}, {"op_rte", pick_4e4x},
    {"op_rts", pick_4e4x}, {"op_trapv", pick_4e4x}, {"op_rtr", pick_4e4x},
    {"op_addq", pick_quick}, {"op_subq", pick_quick},
    {"op_scc", [](uint16_t o) { return DisEntry{f_scc, nullptr, nullptr, 0, int8_t((o >> 8) & 0xF)}; }},
    {"op_dbcc", [](uint16_t o) { return DisEntry{f_scc, nullptr, nullptr, 0, int8_t((o >> 8) & 0xF)}; }},
    {"op_bra", [](uint16_t o) { return DisEntry{f_branch, nullptr, nullptr, 0, int8_t((o >> 8) & 0xF)}; }},
    {"op_bsr", [](uint16_t o) { return DisEntry{f_branch, nullptr, nullptr, 0, int8_t((o >> 8) & 0xF)}; }},
    {"op_bcc", [](uint16_t o) { return DisEntry{f_branch, nullptr, nullptr, 0, int8_t((o >> 8) & 0xF)}; }},
    {"op_moveq", [](uint16_t) { return DisEntry{f_moveq, nullptr, nullptr, 4, 0}; }},
    {"op_or", pick_arith}, {"op_sbcd", pick_arith}, {"op_divu", pick_arith}, {"op_divs", pick_arith},
    {"op_sub", pick_arith}, {"op_subx", pick_arith}, {"op_suba", pick_arith},
    {"op_cmp", pick_arith}, {"op_cmpa", pick_arith}, {"op_eor", pick_arith}, {"op_cmpm", pick_arith},
    {"op_and", pick_arith}, {"op_abcd", pick_arith}, {"op_exg", pick_arith}, {"op_mulu", pick_arith},
    {"op_muls", pick_arith},
    {"op_add", pick_arith}, {"op_addx", pick_arith}, {"op_adda", pick_arith},
    {"op_asd", pick_shift}, {"op_lsd", pick_shift}, {"op_roxd", pick_shift}, {"op_rod", pick_shift},
    {"op_line_a", [](uint16_t) { return DC_W; }}, {"op_line_f", [](uint16_t) { return DC_W; }},
    {"op_illegal", [](uint16_t) { return DC_W; }},
};

// Zero until dis_build_tables has run, so the format pointers are null and must not be called
// before that.
DisEntry g_disRows[1024];
bool g_disTablesBuilt = false;
int g_disConflicts = 0;

// Texts are compared by content as well as by pointer, because equal string literals need not
// share an address.
bool same_entry(const DisEntry& a, const DisEntry& b) {
    auto same_text = [](const char* x, const char* y) { return x == y || (x && y && std::strcmp(x, y) == 0); };
    return a.format == b.format && same_text(a.name, b.name) && same_text(a.extra, b.extra) && a.size == b.size &&
           a.param == b.param;
}

// The entry for one opcode; unknown families count as conflicts and list as dc.w.
DisEntry entry_for(uint16_t o) {
    // Neighbouring opcodes mostly share a family, so the last lookup is kept to save searching the
    // list. The test compares pointers: equal text at another address just costs a new search.
    static const char* lastFamily = nullptr;
    static Pick lastPick = nullptr;
    const char* family = cpu_decode(o).family;
    if (family != lastFamily || !lastPick) {
        lastFamily = family;
        // Cleared before the search so that a failed lookup leaves it null. The next opcode of the
        // same unknown family then searches again and is counted too, instead of using a stale
        // pick.
        lastPick = nullptr;
        const std::string_view name = family ? family : "";
        for (const FamilyPick& f : FAMILY_PICKS)
            if (f.family == name) lastPick = f.pick;
        if (!lastPick) {
            ++g_disConflicts;
            return DC_W;
        }
    }
    return lastPick(o);
}

// Fills one entry for each opcode from 0x4E40 to 0x4E7F by its decoded family. An opcode without a
// match stays dc.w, and the assignments after the loop must stay last because they replace what
// the decoder gave.
void build_4e4x() {
    for (int i = 0; i < 64; ++i) {
        const uint16_t o = uint16_t(0x4E40 + i);
        const std::string_view family = cpu_decode(o).family;
        DisEntry e = DC_W;
        if (family == "op_trap") e = {f_trap, nullptr, nullptr, 2, 0};
        else if (family == "op_link") e = {f_link, nullptr, nullptr, 2, 0};
        else if (family == "op_unlk") e = {f_reg_text, "unlk    a%d", nullptr, 2, 0};
        else if (family == "op_move_usp") e = {f_reg_text, (o & 8) ? "move.l  usp,a%d" : "move.l  a%d,usp", nullptr, 2, 0};
        else if (family == "op_reset") e = {f_fixed, "reset", nullptr, 2, 0};
        else if (family == "op_nop") e = {f_fixed, "nop", nullptr, 2, 0};
        else if (family == "op_stop") e = {f_stop, nullptr, nullptr, 2, 0};
        else if (family == "op_rte") e = {f_fixed, "rte", nullptr, 2, 0};
        else if (family == "op_rts") e = {f_fixed, "rts", nullptr, 2, 0};
        else if (family == "op_trapv") e = {f_fixed, "trapv", nullptr, 2, 0};
        else if (family == "op_rtr") e = {f_fixed, "rtr", nullptr, 2, 0};
        g_dis4e4x[i] = e;
    }
    // 68010 instructions the 68000 core does not execute.
    g_dis4e4x[0x34] = {f_rtd, nullptr, nullptr, 2, 0};
    g_dis4e4x[0x3A] = {f_movec_from, nullptr, nullptr, 2, 0};
    g_dis4e4x[0x3B] = {f_movec_to, nullptr, nullptr, 2, 0};
}

}  // namespace

// Decodes up to 65,536 opcodes on the first call; later calls return at once, so callers may
// invoke it before each use.
void dis_build_tables() {
    if (g_disTablesBuilt) return;
    g_disTablesBuilt = true;
    g_disConflicts = 0;
    for (int row = 0; row < 1024; ++row) {
        DisEntry chosen = DC_W;
        bool found = false;
        for (int e = 0; e < 64; ++e) {
            const DisEntry entry = entry_for(uint16_t(row << 6 | e));
            // Refused opcodes are passed over, so a row with some legal modes takes their
            // formatter for all 64 opcodes and is not counted as a conflict.
            if (entry.format == f_dc_w) continue;
            if (!found) {
                chosen = entry;
                found = true;
            } else if (!same_entry(chosen, entry)) {
                // The first entry found stays in force, and the break counts a row with differing
                // entries once at this point.
                ++g_disConflicts;
                break;
            }
        }
        if (!found) {
            // The row number is the opcode shifted right by 6, so another 6 bits leave the top
            // four, the opcode line. These rows also need the size from their pick, or ea_imm
            // would read a wrong number of words for an immediate source.
            const int line = row >> 6;
            // MOVE rows whose destination the 68000 refuses still list as MOVE.
            if (line >= 1 && line <= 3) chosen = pick_move(uint16_t(row << 6));
            // MOVE from CCR (68010).
            else if (row == (0x42C0 >> 6)) chosen = pick_fixed_ea("move.b  ccr,%s", 1);
        }
        g_disRows[row] = chosen;
        // Kept apart from the entries because DisEntry is private to these formatters, while
        // ea_imm needs the size.
        DIS_SIZE_TABLE[row] = chosen.size;
    }
    build_4e4x();
}

int dis_table_conflicts() {
    // Building first makes the count valid even if nothing has been listed yet.
    dis_build_tables();
    return g_disConflicts;
}

void dis_format_instruction() {
    // A 16-bit opcode shifted by 6 is at most 1023, so the index stays inside the table.
    const DisEntry& e = g_disRows[g_disOpcode >> 6];
    e.format(e);
}

// Moves bit i to bit 15 - i, so applying it twice gives the mask back.
uint16_t dis_reverse_mask(uint16_t mask) {
    uint16_t r = 0;
    for (int i = 0; i < 16; ++i)
        if (mask & (1u << i)) r |= uint16_t(1u << (15 - i));
    return r;
}

// Writes each run of set bits as one register or a first-last pair. Mask 0x40FF has runs 0-7 and
// 14 and gives d0-d7/a6. Runs are not split between d7 and a0, so 0x0180 gives d7-a0, and an empty
// mask gives an empty string.
void dis_movem_list(uint16_t mask, char* out) {
    int pos = 0;
    int i = 0;
    while (i < 16) {
        if (!(mask & (1u << i))) {
            ++i;
            continue;
        }
        int last = i;
        while (last + 1 < 16 && (mask & (1u << (last + 1)))) ++last;
        // A run takes at most six characters with its slash, and the seventh keeps room for the
        // terminator.
        if (pos + 7 > DIS_LIST_SIZE) break;
        out[pos++] = DIS_REG_NAMES[2 * i];
        out[pos++] = DIS_REG_NAMES[2 * i + 1];
        if (last > i) {
            out[pos++] = '-';
            out[pos++] = DIS_REG_NAMES[2 * last];
            out[pos++] = DIS_REG_NAMES[2 * last + 1];
        }
        out[pos++] = '/';
        i = last + 1;
    }
    // Each run ended with a slash, so the last one is replaced by the terminator; with no runs
    // there is none to remove.
    if (pos > 0) --pos;
    out[pos] = 0;
}

const char* dis_control_reg_name(uint16_t word) {
    // The upper four bits name the general register and are masked off, so the whole extension
    // word can be passed in.
    switch (word & 0xFFF) {
        case 0x000: return "sfc";
        case 0x001: return "dfc";
        case 0x800: return "usp";
        case 0x801: return "vbr";
        default: return "???";
    }
}
