// The opcode table against the decoding rule: every family's opcode count.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cpu68k/ops.h"

namespace {

// Decodes the whole 16-bit opcode space and compares the number of opcodes in each family with the
// figures here, which are keyed by the family name the decoder returns. Further tests compare a
// sample of the dispatch table with the decoder and pin single opcodes that must stay illegal. A
// change to the decoder that moves opcodes from one family to another shows up as two wrong
// counts.
const std::map<std::string, int> EXPECTED_FAMILY_COUNTS = {
    {"op_movep", 256}, {"op_btst", 476}, {"op_bchg", 450}, {"op_bclr", 450}, {"op_bset", 450},
    {"op_logic_imm_ccr", 3}, {"op_logic_imm_sr", 3}, {"op_ori", 150}, {"op_andi", 150}, {"op_subi", 150},
    {"op_addi", 150}, {"op_eori", 150}, {"op_cmpi", 150}, {"op_move_b", 2650}, {"op_movea_l", 488},
    {"op_movea_w", 488}, {"op_move_l", 3050}, {"op_move_w", 3050}, {"op_chk", 424}, {"op_lea", 224},
    {"op_negx", 150}, {"op_clr", 150}, {"op_neg", 150}, {"op_not", 150}, {"op_move_from_sr", 50},
    {"op_move_to_ccr", 53}, {"op_move_to_sr", 53}, {"op_nbcd", 50}, {"op_swap", 8}, {"op_pea", 28},
    {"op_ext", 16}, {"op_movem", 140}, {"op_tst", 150}, {"op_tas", 50}, {"op_trap", 16}, {"op_link", 8},
    {"op_unlk", 8}, {"op_move_usp", 16}, {"op_reset", 1}, {"op_nop", 1}, {"op_stop", 1}, {"op_rte", 1},
    {"op_rts", 1}, {"op_trapv", 1}, {"op_rtr", 1}, {"op_jsr", 28}, {"op_jmp", 28}, {"op_addq", 1328},
    {"op_subq", 1328}, {"op_dbcc", 128}, {"op_scc", 800}, {"op_bra", 256}, {"op_bsr", 256},
    {"op_bcc", 3584}, {"op_moveq", 2048}, {"op_divu", 424}, {"op_divs", 424}, {"op_sbcd", 128},
    {"op_or", 2280}, {"op_suba", 976}, {"op_adda", 976}, {"op_subx", 384}, {"op_addx", 384},
    {"op_sub", 2408}, {"op_add", 2408}, {"op_line_a", 4096}, {"op_cmpa", 976}, {"op_cmpm", 192},
    {"op_eor", 1200}, {"op_cmp", 1400}, {"op_mulu", 424}, {"op_muls", 424}, {"op_abcd", 128},
    {"op_exg", 192}, {"op_and", 2280}, {"op_asd", 852}, {"op_lsd", 852}, {"op_roxd", 852},
    {"op_rod", 852}, {"op_line_f", 4096},
};
// Line A and line F opcodes are not in this number; they have families of their own, 4096 each.
constexpr int ILLEGAL_OPCODES = 11529;

TEST(CpuCensus, EveryFamilyHasTheCountOfTheDecodingRule) {
    std::map<std::string, int> counts;
    // The counter is wider than an opcode because a uint16_t would wrap to 0 and never reach
    // 65536.
    for (uint32_t op = 0; op < 65536; ++op) ++counts[cpu_decode(uint16_t(op)).family];

    // A family not built yet still decodes as illegal; it then counts there.
    int illegal = ILLEGAL_OPCODES;
    int total = 0;
    for (const auto& [family, expected] : EXPECTED_FAMILY_COUNTS) {
        const int got = counts.count(family) ? counts[family] : 0;
        // With op_movep absent, for example, its 256 opcodes raise the expected illegal count from
        // 11529 to 11785.
        if (got == 0) illegal += expected;
        else EXPECT_EQ(got, expected) << family;
        total += expected;
    }
    // Checks the figures themselves, whatever the decoder does: the families must add up to 54007.
    EXPECT_EQ(total + ILLEGAL_OPCODES, 65536);
    EXPECT_EQ(counts["op_illegal"], illegal);
    for (const auto& [family, n] : counts)
        EXPECT_TRUE(family == "op_illegal" || EXPECTED_FAMILY_COUNTS.count(family)) << "unknown family " << family;
}

TEST(CpuCensus, TableFollowsTheDecoder) {
    cpu_init();
    // The step of 97 is odd, so the 676 opcodes sampled vary in their low register and mode bits
    // too.
    for (uint32_t op = 0; op < 65536; op += 97) EXPECT_EQ(g_opcodeTable[op], cpu_decode(uint16_t(op)).handler);
}

TEST(CpuCensus, KnownIllegalOpcodes) {
    // Among these are a byte move from an address register (0x1008), a byte move to one (0x1040)
    // and the ILLEGAL instruction itself (0x4AFC).
    for (uint16_t op : {0x1008, 0x1040, 0x103D, 0x083C, 0x4AFB, 0x4AFC, 0x4848, 0x484F, 0x4E74, 0xC180})
        EXPECT_STREQ(cpu_decode(op).family, "op_illegal") << std::hex << op;
}

}  // namespace
