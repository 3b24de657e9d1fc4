// The disassembler against hand-assembled instructions: the text of every
// family and addressing mode, the words each one occupies, the address forms
// and the stepping from one instruction to the next.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cpu68k/ops.h"
#include "cpu_fixture.h"
#include "debugger/disasm.h"

namespace {

// Places hand-assembled words in emulated memory, lists them and compares the text and the number
// of bytes consumed. The disassembler keeps a current address: dis_set_address puts it at the
// first word, dis_next_line formats one instruction there and moves it on, and dis_get_address
// then tells where the instruction ended. That address is shared state, so a test must set it
// before its first listing, while later lines follow from where the previous one stopped. The big
// table goes through the list helper, a sweep over the 65536 opcodes is held against the core's
// own decoder, and the remaining tests take up size lookup, register lists, stepping and unusual
// addresses.
class Disasm : public CpuFixture {
protected:
    // The branch and PC-relative texts in CASES are worked out for this address, so changing it
    // means recomputing them.
    static constexpr uint32_t AT = 0x1000;

    // Lists the words placed at an address; gives the text and the length.
    std::string list(const std::vector<uint16_t>& words, uint32_t at = AT, uint32_t* length = nullptr) {
        // The following words are zero, so a formatter reading too far shows.
        for (int i = 0; i < 8; ++i) poke_word(at + uint32_t(2 * (words.size() + i)), 0);
        code(words, at);
        dis_set_address(at);
        // Copied into a string, so the caller's text does not depend on the disassembler's own
        // storage when the next line is listed.
        std::string text = dis_next_line();
        // The distance the current address moved, in bytes: tst.w $FC0030 occupies three words, so
        // it ends at 0x1006 and gives 6.
        if (length) *length = dis_get_address() - at;
        return text;
    }
};

// One row of the table. The words serve twice, as the code to place and, by their number, as the
// expected length, so a surplus word in a row makes it fail even when the text is right.
struct Case {
    // The opcode comes first, then its extension words in memory order. It must not be empty,
    // since the failure messages print words[0].
    std::vector<uint16_t> words;
    // Compared character by character, spacing included: operands mostly start in column eight,
    // but the immediate forms to ccr and sr have one space more and the register form of sbcd has
    // fewer. Relative targets count from the word after the opcode, at 0x1002: tst.w with
    // displacement 0xFFFE gives $1000(pc), bne.s with 0x10 gives $1012, and dbra with 0xFFFC gives
    // $FFE.
    const char* text;
};

// Every case at address 0x1000; the length is the number of words given.
const Case CASES[] = {
    // Effective-address forms, through tst.w and friends.
    {{0x4A40}, "tst.w   d0"},
    {{0x4A49}, "tst.w   a1"},
    {{0x4A52}, "tst.w   (a2)"},
    {{0x4A5B}, "tst.w   (a3)+"},
    {{0x4A64}, "tst.w   -(a4)"},
    {{0x4A6D, 0x0010}, "tst.w   +$10(a5)"},
    {{0x4A6D, 0xFFFC}, "tst.w   -$4(a5)"},
    {{0x4A68, 0x0000}, "tst.w   +$0(a0)"},
    {{0x4A68, 0x8000}, "tst.w   -$8000(a0)"},
    {{0x4A73, 0x10FE}, "tst.w   -$2(a3,d1.w)"},
    {{0x4A70, 0x987F}, "tst.w   +$7F(a0,a1.l)"},
    {{0x4A70, 0x0080}, "tst.w   -$80(a0,d0.w)"},
    {{0x4A70, 0x7700}, "tst.w   +$0(a0,d7.w)"},  // bits 10-8 are not examined
    {{0x4A78, 0x8000}, "tst.w   $FFFF8000.W"},
    {{0x4A78, 0x7FFF}, "tst.w   $7FFF.W"},
    {{0x4A78, 0x0420}, "tst.w   $420.W"},
    {{0x4A79, 0x00FC, 0x0030}, "tst.w   $FC0030"},
    {{0x4A7A, 0xFFFE}, "tst.w   $1000(pc)"},
    {{0x4A7A, 0x0010}, "tst.w   $1012(pc)"},
    {{0x4A7B, 0x20F0}, "tst.w   $FF2(pc,d2)"},
    {{0x4A7B, 0xB804}, "tst.w   $1006(pc,a3)"},
    {{0x4A7C, 0x1234}, "tst.w   #$1234"},
    {{0x4A3C, 0x12FF}, "tst.b   #$FF"},
    {{0x4ABC, 0x1234, 0x5678}, "tst.l   #$12345678"},
    {{0x4A7D}, "tst.w   ????"},
    {{0x4A7E}, "tst.w   ????"},
    {{0x4A7F}, "tst.w   ????"},

    // Line 0: immediates, CCR and SR forms, bits, MOVEP.
    {{0x0000, 0x0012}, "ori.b   #$12,d0"},
    {{0x0040, 0x1234}, "ori.w   #$1234,d0"},
    {{0x0080, 0x1234, 0x5678}, "ori.l   #$12345678,d0"},
    {{0x003C, 0x0010}, "ori.b    #$10,ccr"},
    {{0x007C, 0x0700}, "ori.w    #$700,sr"},
    {{0x00BC, 0x0001, 0x0002}, "ori.l    #$10002,"},
    {{0x0200, 0x00FF}, "andi.b  #$FF,d0"},
    {{0x0200, 0x12FF}, "andi.b  #$FF,d0"},
    {{0x023C, 0x00FE}, "andi.b   #$FE,ccr"},
    {{0x027C, 0x0700}, "andi.w   #$700,sr"},
    {{0x0440, 0x0001}, "subi.w  #$1,d0"},
    {{0x047C, 0x0001}, "subi.w   #$1,"},
    {{0x0680, 0x0001, 0x0000}, "addi.l  #$10000,d0"},
    {{0x063C, 0x0001}, "addi.b   #$1,"},
    {{0x0A3C, 0x0001}, "eori.b   #$1,ccr"},
    {{0x0A7C, 0x2000}, "eori.w   #$2000,sr"},
    {{0x0A90, 0xFFFF, 0xFFFF}, "eori.l  #$FFFFFFFF,(a0)"},
    {{0x0C79, 0x0005, 0x0000, 0x1000}, "cmpi.w  #$5,$1000"},
    {{0x0C3C, 0x0005}, "cmpi.b   #$5,"},
    {{0x0300}, "btst    d1,d0"},
    {{0x0340}, "bchg    d1,d0"},
    {{0x0390}, "bclr    d1,(a0)"},
    {{0x03D8}, "bset    d1,(a0)+"},
    {{0x013C, 0x0012}, "btst    d0,#$12"},
    {{0x0108, 0x0000}, "movep   (a0),d0"},
    {{0x0348, 0x0008}, "movep.l +$8(a0),d1"},
    {{0x03C8, 0x0008}, "movep.l d1,+$8(a0)"},
    {{0x0389, 0xFFFE}, "movep   d1,-$2(a1)"},
    {{0x0800, 0x0003}, "btst    #$3,d0"},
    {{0x083C, 0x0003, 0x0012}, "btst    #$3,#$12"},
    {{0x0850, 0x0007}, "bchg    #$7,(a0)"},
    {{0x0890, 0x0107}, "bclr    #$7,(a0)"},
    {{0x08C0, 0x001F}, "bset    #$1F,d0"},
    {{0x00C0}, "dc.w    $C0"},
    {{0x0E00}, "dc.w    $E00"},
    {{0x0EFF}, "dc.w    $EFF"},

    // Lines 1 to 3: MOVE and MOVEA, the destination in bits 11-6.
    {{0x1200}, "move.b  d0,d1"},
    {{0x2200}, "move.l  d0,d1"},
    {{0x3200}, "move.w  d0,d1"},
    {{0x2040}, "move.l  d0,a0"},
    {{0x3040}, "move.w  d0,a0"},
    {{0x1040}, "move.b  d0,a0"},
    {{0x1BC0}, "move.b  d0,????"},
    {{0x23F9, 0x0000, 0x1000, 0x0000, 0x2000}, "move.l  $1000,$2000"},
    {{0x33FC, 0x1234, 0x0000, 0x2000}, "move.w  #$1234,$2000"},
    {{0x13FC, 0x00FF, 0x0000, 0x2000}, "move.b  #$FF,$2000"},
    {{0x11BC, 0x0001, 0x1002}, "move.b  #$1,+$2(a0,d1.w)"},
    {{0x2FB7, 0xF880, 0xF880}, "move.l  -$80(a7,a7.l),-$80(a7,a7.l)"},
    {{0x3F3A, 0x0010}, "move.w  $1012(pc),-(a7)"},
    {{0x20FC, 0x0001, 0x0002}, "move.l  #$10002,(a0)+"},

    // Line 4.
    {{0x4000}, "negx.b  d0"},
    {{0x4240}, "clr.w   d0"},
    {{0x4480}, "neg.l   d0"},
    {{0x4610}, "not.b   (a0)"},
    {{0x4A80}, "tst.l   d0"},
    {{0x40C0}, "move.w  sr,d0"},
    {{0x42C0}, "move.b  ccr,d0"},
    {{0x44FC, 0x0012}, "move.b  #$12,ccr"},
    {{0x46FC, 0x2700}, "move.w  #$2700,sr"},
    {{0x4180}, "chk     d0,d0"},
    {{0x4390}, "chk     (a0),d1"},
    {{0x41F9, 0x00FC, 0x0030}, "lea     $FC0030,a0"},
    {{0x41EE, 0xFFFC}, "lea     -$4(a6),a0"},
    {{0x43C0}, "lea     d0,a1"},
    {{0x4800}, "nbcd.b  d0"},
    {{0x4840}, "swap    d0"},
    {{0x4848}, "swap    d0"},
    {{0x4850}, "pea     (a0)"},
    {{0x487A, 0x0010}, "pea     $1012(pc)"},
    {{0x4880}, "ext.w   d0"},
    {{0x48C3}, "ext.l   d3"},
    {{0x48E7, 0xFFFE}, "movem.l d0-a6,-(a7)"},
    {{0x48A7, 0xC000}, "movem.w d0-d1,-(a7)"},
    {{0x48E7, 0x0000}, "movem.l ,-(a7)"},
    {{0x48D0, 0x0101}, "movem.l d0/a0,(a0)"},
    {{0x4CDF, 0x7FFF}, "movem.l (a7)+,d0-a6"},
    {{0x4C98, 0x00FF}, "movem.w (a0)+,d0-d7"},
    {{0x4CE8, 0x0003, 0x0010}, "movem.l +$10(a0),d0-d1"},
    {{0x4AC0}, "tas     d0"},
    {{0x4AD0}, "tas     (a0)"},
    {{0x4AFC}, "illegal"},
    {{0x4E40}, "trap    #0"},
    {{0x4E4F}, "trap    #15"},
    {{0x4E56, 0xFFF0}, "link    a6,-#$10"},
    {{0x4E50, 0x0000}, "link    a0,+#$0"},
    {{0x4E5E}, "unlk    a6"},
    {{0x4E60}, "move.l  a0,usp"},
    {{0x4E69}, "move.l  usp,a1"},
    {{0x4E70}, "reset"},
    {{0x4E71}, "nop"},
    {{0x4E72, 0x2000}, "stop    #$2000"},
    {{0x4E72, 0x0005}, "stop    #$   5"},
    {{0x4E72, 0x0300}, "stop    #$ 300"},
    {{0x4E73}, "rte"},
    {{0x4E74, 0x0008}, "rtd     +#$8"},
    {{0x4E75}, "rts"},
    {{0x4E76}, "trapv"},
    {{0x4E77}, "rtr"},
    {{0x4E78}, "dc.w    $4E78"},
    {{0x4E79}, "dc.w    $4E79"},
    {{0x4E7C}, "dc.w    $4E7C"},
    {{0x4E7A, 0x0801}, "movec   vbr,d0"},
    {{0x4E7A, 0x8000}, "movec   sfc,a0"},
    {{0x4E7A, 0x0002}, "movec   ???,d0"},
    {{0x4E7B, 0x1800}, "movec   d1,usp"},
    {{0x4E7B, 0xF001}, "movec   a7,dfc"},
    {{0x4E90}, "jsr     (a0)"},
    {{0x4EB9, 0x00FC, 0x0030}, "jsr     $FC0030"},
    {{0x4EF9, 0x00FC, 0x0030}, "jmp     $FC0030"},
    {{0x4EFB, 0x0004}, "jmp     $1006(pc,d0)"},
    {{0x4E00}, "dc.w    $4E00"},
    {{0x4100}, "dc.w    $4100"},
    {{0x4C00}, "dc.w    $4C00"},

    // Line 5.
    {{0x5088}, "addq.l  #8,a0"},
    {{0x5340}, "subq.w  #1,d0"},
    {{0x5E10}, "addq.b  #7,(a0)"},
    {{0x51C8, 0xFFFC}, "dbra    d0,$FFE"},
    {{0x50C8, 0x0002}, "dbt     d0,$1004"},
    {{0x56C9, 0x0010}, "dbne    d1,$1012"},
    {{0x57C0}, "seq     d0"},
    {{0x50C0}, "st      d0"},
    {{0x51D0}, "sf      (a0)"},
    {{0x5FF9, 0x0000, 0x2000}, "sle     $2000"},

    // Line 6.
    {{0x6000, 0x0010}, "bra     $1012"},
    {{0x6610}, "bne.s   $1012"},
    {{0x61FE}, "bsr     $1000"},
    {{0x6100, 0x0100}, "bsr     $1102"},
    {{0x67FF}, "beq.s   $1001"},
    {{0x6E00, 0xFFFE}, "bgt     $1000"},
    {{0x6280}, "bhi.s   $F82"},

    // Line 7.
    {{0x7080}, "moveq   #$80,d0"},
    {{0x72FF}, "moveq   #$FF,d1"},
    {{0x7180}, "dc.w    $7180"},

    // Line 8.
    {{0x8001}, "or.b    d1,d0"},
    {{0x8240}, "or.w    d0,d1"},
    {{0x8090}, "or.l    (a0),d0"},
    {{0x807C, 0x00F0}, "or.w    #$F0,d0"},
    {{0x80C1}, "divu    d1,d0"},
    {{0x81C1}, "divs    d1,d0"},
    {{0x81FC, 0x0003}, "divs    #$3,d0"},
    {{0x8101}, "sbcd  d1,d0"},
    {{0x8109}, "sbcd    -(a1),-(a0)"},
    {{0x8110}, "or.b    d0,(a0)"},
    {{0x8140}, "????"},
    {{0x8148}, "????"},
    {{0x8180}, "????"},
    {{0x8150}, "or.w    d0,(a0)"},

    // Line 9.
    {{0x9001}, "sub.b   d1,d0"},
    {{0x90C1}, "suba.w  d1,a0"},
    {{0x91C1}, "suba.l  d1,a0"},
    {{0x91FC, 0x0001, 0x0000}, "suba.l  #$10000,a0"},
    {{0x9101}, "subx.b  d1,d0"},
    {{0x9149}, "subx.w  -(a1),-(a0)"},
    {{0x9190}, "sub.l   d0,(a0)"},

    // Lines 0xA and 0xF.
    {{0xA000}, "dc.w    $A000"},
    {{0xF000}, "dc.w    $F000"},
    {{0xFFFF}, "dc.w    $FFFF"},

    // Line 0xB.
    {{0xB001}, "cmp.b   d1,d0"},
    {{0xB0C1}, "cmpa.w  d1,a0"},
    {{0xB1C1}, "cmpa.l  d1,a0"},
    {{0xB101}, "eor.b   d0,d1"},
    {{0xB109}, "cmpm.b  (a1)+,(a0)+"},
    {{0xB5CB}, "cmpa.l  a3,a2"},
    {{0xB350}, "eor.w   d1,(a0)"},
    {{0xB388}, "cmpm.l  (a0)+,(a1)+"},

    // Line 0xC.
    {{0xC001}, "and.b   d1,d0"},
    {{0xC0C1}, "mulu    d1,d0"},
    {{0xC1C1}, "muls    d1,d0"},
    {{0xC101}, "abcd  d1,d0"},
    {{0xC109}, "abcd    -(a1),-(a0)"},
    {{0xC141}, "exg     d0,d1"},
    {{0xC149}, "exg     a0,a1"},
    {{0xC189}, "exg     d0,a1"},
    {{0xC180}, "and.l   d0,d0"},
    {{0xC190}, "and.l   d0,(a0)"},

    // Line 0xD.
    {{0xD001}, "add.b   d1,d0"},
    {{0xD0C1}, "adda.w  d1,a0"},
    {{0xD1C1}, "adda.l  d1,a0"},
    {{0xD101}, "addx.b  d1,d0"},
    {{0xD189}, "addx.l  -(a1),-(a0)"},
    {{0xD150}, "add.w   d0,(a0)"},

    // Line 0xE.
    {{0xE008}, "lsr.b   #$8,d0"},
    {{0xE340}, "asl.w   #$1,d0"},
    {{0xE2B2}, "roxr.l  d1,d2"},
    {{0xE85B}, "ror.w   #$4,d3"},
    {{0xE13F}, "rol.b   d0,d7"},
    {{0xE3A8}, "lsl.l   d1,d0"},
    {{0xE0D0}, "asr     (a0)"},
    {{0xE1D0}, "asl     (a0)"},
    {{0xE2D0}, "lsr     (a0)"},
    {{0xE3D0}, "lsl     (a0)"},
    {{0xE4D0}, "roxr    (a0)"},
    {{0xE5D0}, "roxl    (a0)"},
    {{0xE6D0}, "ror     (a0)"},
    {{0xE7F9, 0x0000, 0x1000}, "rol     $1000"},
    {{0xE8C0}, "dc.w    $E8C0"},
    {{0xEFFF}, "dc.w    $EFFF"},
};

TEST_F(Disasm, EveryFamilyAndModeListsAsItsTextAndLength) {
    // The checks in this loop are EXPECTs, so a failing row is reported with its opcode and the
    // rows after it still run.
    for (const Case& c : CASES) {
        uint32_t length = 0;
        const std::string text = list(c.words, AT, &length);
        EXPECT_EQ(text, c.text) << "opcode " << std::hex << c.words[0];
        // Catches what the text cannot: a formatter that prints the right operand but consumes too
        // few or too many words. The byte immediate 0x12FF, for instance, lists as #$FF yet must
        // still take its whole word.
        EXPECT_EQ(length, 2 * c.words.size()) << "opcode " << std::hex << c.words[0] << " " << c.text;
    }
}

// Compares in one direction only. An opcode the core executes must not list as data, while one the
// core refuses may list either way.
TEST_F(Disasm, TableFollowsTheCoreDecoder) {
    EXPECT_EQ(dis_table_conflicts(), 0);
    // Whatever the core executes lists as an instruction, never as a data word,
    // and every line fits its buffer.
    for (uint32_t op = 0; op < 65536; ++op) {
        poke_word(AT, uint16_t(op));
        // Zeroed again for each opcode, so the result depends on the opcode alone. Five words
        // reach one past the four extension words of the longest instruction. Zero masks also mean
        // empty movem lists, so this sweep does not meet the longest line; RegisterLists does.
        for (int i = 1; i < 6; ++i) poke_word(AT + 2 * uint32_t(i), 0);
        dis_set_address(AT);
        const std::string text = dis_next_line();
        const uint32_t length = dis_get_address() - AT;
        // Strictly less, because the buffer also has to hold the terminating zero.
        ASSERT_LT(text.size(), size_t(DIS_LINE_SIZE));
        // The opcode word itself is always consumed; a length of zero would leave a listing stuck
        // at the same address.
        ASSERT_GE(length, 2u);
        // The upper bound is an opcode with two 32-bit operands, such as move.l $1000,$2000: 2 + 4
        // + 4 bytes. The length is unsigned, so an address that moved backwards would wrap to a
        // huge value and fail here too.
        ASSERT_LE(length, 10u) << std::hex << op;
        const std::string family = cpu_decode(uint16_t(op)).family;
        if (family != "op_illegal" && family != "op_line_a" && family != "op_line_f") {
            // With a start position of 0, rfind can match only at the beginning, so this is a
            // prefix test: 0 means the line starts with dc.w, anything else gives npos.
            ASSERT_NE(text.rfind("dc.w", 0), 0u) << std::hex << op << " " << family;
        }
    }
}

TEST_F(Disasm, ImmediateSizeFollowsTheFamily) {
    // One word for byte and word families, two for long ones and for families
    // without a size.
    EXPECT_EQ(dis_table_conflicts(), 0);  // the tables are built on first use
    // The table is indexed by the opcode's upper ten bits, so one entry serves the 64 opcodes that
    // differ only in their effective-address field. Here 0x1000 >> 6 is entry 0x40.
    EXPECT_EQ(DIS_SIZE_TABLE[0x1000 >> 6], 1);
    EXPECT_EQ(DIS_SIZE_TABLE[0x2000 >> 6], 4);
    EXPECT_EQ(DIS_SIZE_TABLE[0x3000 >> 6], 2);
    // 0 stands for a family without a size, here jsr. The listing below shows how it is used: an
    // immediate operand is then read as two words.
    EXPECT_EQ(DIS_SIZE_TABLE[0x4E80 >> 6], 0);
    EXPECT_EQ(DIS_SIZE_TABLE[0x41C0 >> 6], 4);
    uint32_t length = 0;
    // 0x4EBC falls into the same entry as 0x4E80, 0x13A. Its two words join to 0x00010002; read as
    // a single word the operand would be #$1 and the length 4.
    EXPECT_EQ(list({0x4EBC, 0x0001, 0x0002}, AT, &length), "jsr     #$10002");
    EXPECT_EQ(length, 6u);
}

TEST_F(Disasm, RegisterLists) {
    const struct {
        // Bit 0 is d0, bit 7 is d7, bit 8 is a0 and bit 15 is a7. Neighbouring set bits join into
        // a range, which may cross from data to address registers: 0x01F0 has bits 4 to 8 set and
        // gives d4-a0.
        uint16_t mask;
        const char* text;
    } lists[] = {
        {0x01F0, "d4-a0"},
        {0x40FF, "d0-d7/a6"},
        {0xFFFF, "d0-a7"},
        {0x5555, "d0/d2/d4/d6/a0/a2/a4/a6"},
        {0xB6DB, "d0-d1/d3-d4/d6-d7/a1-a2/a4-a5/a7"},
        {0x8001, "d0/a7"},
        {0x0000, ""},
    };
    for (const auto& l : lists) {
        char out[DIS_LIST_SIZE];
        // Filled with a non-zero byte, so the comparison can succeed only if dis_movem_list writes
        // its own terminator.
        std::memset(out, 'x', sizeof out);
        dis_movem_list(l.mask, out);
        EXPECT_STREQ(out, l.text) << std::hex << l.mask;
    }
    // A movem to -(An) stores its mask the other way round, with bit 0 for a7. Reversing it lets
    // one list formatter serve both orders: 0xFFFE becomes 0x7FFF, which lists as d0-a6.
    EXPECT_EQ(dis_reverse_mask(0x0001), 0x8000);
    EXPECT_EQ(dis_reverse_mask(0xFFFE), 0x7FFF);
    // The longest line of all still fits.
    EXPECT_EQ(list({0x4CFB, 0xB6DB, 0xF0FF}),
              "movem.l $1003(pc,a7),d0-d1/d3-d4/d6-d7/a1-a2/a4-a5/a7");
}

TEST_F(Disasm, AddressesFollowTheWordsRead) {
    // Stepping: the next instruction's address, and lines one after another.
    code({0x4E71, 0x23F9, 0x0000, 0x1000, 0x0000, 0x2000, 0x6000, 0x0010, 0x4E75});
    EXPECT_EQ(dis_next_address(AT), AT + 2);
    // The move.l at 0x1002 takes five words, so the next instruction is at 0x100C.
    EXPECT_EQ(dis_next_address(AT + 2), AT + 12);
    dis_set_address(AT);
    EXPECT_STREQ(dis_next_line(), "nop");
    EXPECT_STREQ(dis_next_line(), "move.l  $1000,$2000");
    // No address is set between these lines. The bra is therefore listed at 0x100C, and its target
    // is its extension word's address plus the displacement: 0x100E + 0x10.
    EXPECT_STREQ(dis_next_line(), "bra     $101E");
    EXPECT_STREQ(dis_next_line(), "rts");
    // 2 + 10 + 4 + 2 bytes for the four instructions.
    EXPECT_EQ(dis_get_address(), AT + 18);
    // dis_set_address changes nothing else.
    dis_set_address(0x4242);
    EXPECT_EQ(dis_get_address(), 0x4242u);
}

TEST_F(Disasm, HighAddressesReadTheirLow24BitsButTargetsKeepAll32) {
    code({0x4A7A, 0xFFFE, 0x6610});
    // The code was placed at 0x1000, which is what the low 24 bits of this address select.
    dis_set_address(0x01001000);
    EXPECT_STREQ(dis_next_line(), "tst.w   $1001000(pc)");
    // The branch is at 0x01001004, so its target is 0x01001006 + 0x10, with the top byte kept.
    EXPECT_STREQ(dis_next_line(), "bne.s   $1001016");
    EXPECT_EQ(dis_get_address(), 0x01001006u);
}

TEST_F(Disasm, UnmappedWordsListAsAllOnes) {
    uint32_t hole = 0;
    // Above RAM, outside the ROM and cartridge, nothing answers: ones.
    for (uint32_t a = 0x400000; a < 0xFF0000; a += 0x10000)
        if (cpu_debug_read_word(a) == 0xFFFF) {
            hole = a;
            break;
        }
    // Zero can mean "not found" because the search starts at 0x400000.
    ASSERT_NE(hole, 0u) << "no unmapped address found";
    dis_set_address(hole);
    // The opcode 0xFFFF belongs to line F, which lists as a data word and takes one word only.
    EXPECT_STREQ(dis_next_line(), "dc.w    $FFFF");
    EXPECT_EQ(dis_get_address(), hole + 2);
}

TEST_F(Disasm, OddAddressesAreNotAligned) {
    // The debug word read does not align, so the listing reads what it gives.
    code({0x4E71, 0x4E75});
    dis_set_address(AT + 1);
    // The text is deliberately ignored; what matters is that the address goes from 0x1001 to
    // 0x1003 and is not rounded to an even one.
    dis_next_line();
    EXPECT_EQ(dis_get_address(), AT + 3);
}

TEST(DisasmNames, ControlRegisters) {
    EXPECT_STREQ(dis_control_reg_name(0x0000), "sfc");
    // Only the low twelve bits choose the name. The top four hold the general register of a movec
    // extension word, so 0x8001 is still dfc and 0x7801 is still vbr.
    EXPECT_STREQ(dis_control_reg_name(0x8001), "dfc");
    EXPECT_STREQ(dis_control_reg_name(0x0800), "usp");
    EXPECT_STREQ(dis_control_reg_name(0x7801), "vbr");
    // An unknown selector gives a placeholder instead of a null pointer, and movec prints it as
    // its operand.
    EXPECT_STREQ(dis_control_reg_name(0x0802), "???");
}

}  // namespace
