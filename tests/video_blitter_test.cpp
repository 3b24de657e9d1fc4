// STE blitter: logic operations, increments and counts, the bounds, a bit-blit
// model over alignments, widths, directions and operations, halftone line
// numbers, smudge, the registers' end state, transfers that span frames at the
// bus rate, stopping and restarting, their snapshot state, and programs that
// poll the busy bit and draw a scene with the processor and with the blitter.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "machine/io_bus.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
#include "machine/snapshot.h"
#include "tests/headless_boot.h"
#include "tests/snapshot_scratch.h"
#include "ui/settings.h"
#include "video/video.h"

namespace {

class VideoBlitter : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(memory_allocate());
        memory_build_lists();
        g_machineType = MACHINE_STE;
        blit_reset();
        std::memset(g_blitterRegs, 0, sizeof g_blitterRegs);
        blit_new_frame();
    }
    void TearDown() override {
        blit_reset();
        blit_new_frame();
    }

    // Through the bus, as the program writes it (an X count also sets the
    // count per line).
    static void set16(int i, uint32_t v) { io_write_word(0xFF8A00u + uint32_t(i), v & 0xFFFF, nullptr, 0); }
    static void set_address(int i, uint32_t a) {
        g_blitterRegs[i] = uint8_t(a >> 16);
        g_blitterRegs[i + 1] = uint8_t(a >> 8);
        g_blitterRegs[i + 2] = uint8_t(a);
    }
    static uint32_t get16(int i) { return blit_read_word(0xFF8A00u + uint32_t(i), nullptr, 0); }
    static uint32_t get_address(int i) {
        return uint32_t(g_blitterRegs[i]) << 16 | uint32_t(g_blitterRegs[i + 1]) << 8 | g_blitterRegs[i + 2];
    }
    // A plain word copy: source and destination walks of one shape, whole
    // words (end masks all ones), the source as it is (no skew); op in $FF8A3B.
    static void setup(uint32_t src, uint32_t dst, uint32_t xCount, uint32_t yCount, int op, int32_t xInc = 2,
                      int32_t yInc = 2) {
        set16(0x20, uint32_t(xInc));
        set16(0x22, uint32_t(yInc));
        set_address(0x25, src);
        set16(0x28, 0xFFFF);
        set16(0x2A, 0xFFFF);
        set16(0x2C, 0xFFFF);
        set16(0x2E, uint32_t(xInc));
        set16(0x30, uint32_t(yInc));
        set_address(0x33, dst);
        set16(0x36, xCount);
        set16(0x38, yCount);
        g_blitterRegs[0x3A] = 2;
        g_blitterRegs[0x3B] = uint8_t(op);
        g_blitterRegs[0x3D] = 0;
    }
    static void start() {
        g_blitterRegs[0x3C] |= 0x80;
        blit_run();
    }
    static bool busy() { return blit_read_byte(0xFF8A3C, nullptr, 0) & 0x80; }
};

TEST_F(VideoBlitter, EveryLogicOperation) {
    const uint16_t expected[16] = {0x0000, 0xC0C0, 0x3030, 0xF0F0, 0x0C0C, 0xCCCC, 0x3C3C, 0xFCFC,
                                   0x0303, 0xC3C3, 0x3333, 0xF3F3, 0x0F0F, 0xCFCF, 0x3F3F, 0xFFFF};
    for (int op = 0; op < 16; ++op) {
        ram_write_word(0x10000, 0xF0F0);
        ram_write_word(0x20000, 0xCCCC);
        ram_write_word(0x20002, 0x1234);
        setup(0x10000, 0x20000, 1, 1, op | 0xF0);  // upper bits of the op byte ignored
        start();
        EXPECT_EQ(ram_read_word(0x20000), expected[op]) << op;
        EXPECT_EQ(ram_read_word(0x20002), 0x1234) << op;
    }
}

TEST_F(VideoBlitter, CopiesLinesOfWordsBetweenPictures) {
    for (uint32_t i = 0; i < 320; i += 2) {
        ram_write_word(0x10000 + i, uint16_t(0x100 + i));
        ram_write_word(0x20000 + i, 0);
    }
    setup(0x10000, 0x20000, 4, 2, 3, 2, 154);
    start();
    for (uint32_t i = 0; i < 320; i += 2) {
        const bool copied = i < 8 || (i >= 160 && i < 168);
        EXPECT_EQ(ram_read_word(0x20000 + i), copied ? uint16_t(0x100 + i) : 0) << i;
    }
}

TEST_F(VideoBlitter, NegativeIncrementsAndOddAddresses) {
    for (uint32_t i = 0; i < 8; i += 2) ram_write_word(0x10000 + i, uint16_t(i + 1)), ram_write_word(0x20000 + i, 0);
    // Source walks backwards from 0x10006; both addresses are given odd.
    // Words read backwards enter the buffer from the left, so the plain copy
    // takes an extra first read and no final one.
    setup(0x10007, 0x20001, 4, 1, 3);
    set16(0x20, 0xFFFF);  // -2 with bit 0 ignored
    g_blitterRegs[0x3D] = 0xC0;
    start();
    EXPECT_EQ(ram_read_word(0x20000), 7);
    EXPECT_EQ(ram_read_word(0x20002), 5);
    EXPECT_EQ(ram_read_word(0x20004), 3);
    EXPECT_EQ(ram_read_word(0x20006), 1);
    EXPECT_EQ(get_address(0x25), 0x10006u - 6 + 2) << "three X steps back, then the Y increment";
    EXPECT_EQ(get_address(0x33), 0x20008u);
}

TEST_F(VideoBlitter, CountsOfZero) {
    // X count 0 is 65,536 words per line.
    setup(0x10000, 0x10000, 0, 1, 15);
    std::memset(g_ramHost + 0x10000, 0, 0x20004);
    start();
    blit_new_frame();  // more words than one frame's bus budget
    EXPECT_FALSE(busy());
    EXPECT_EQ(ram_read_word(0x10000), 0xFFFF);
    EXPECT_EQ(ram_read_word(0x10000 + 2 * 65535), 0xFFFF);
    EXPECT_EQ(ram_read_word(0x10000 + 2 * 65536), 0);
    // Y count 0 is a transfer that has ended: a start moves nothing.
    setup(0x10000, 0x30000, 1, 0, 15);
    ram_write_word(0x30000, 0);
    start();
    EXPECT_FALSE(busy());
    EXPECT_EQ(ram_read_word(0x30000), 0);
}

TEST_F(VideoBlitter, TransfersStayInsideRam) {
    const uint32_t top = g_ramSize;
    ram_write_word(top - 4, 0x1111);
    ram_write_word(0, 0x2222);
    ram_write_word(2, 0x3333);
    ram_write_word(8, 0x4444);
    ram_write_word(0x3F8240, 0x5555);  // where a 22-bit wrap of $FF8240 would land
    // Walking up off the end of RAM: only the words below the top are written.
    setup(0x10000, top - 4, 8, 1, 15);
    start();
    EXPECT_EQ(ram_read_word(top - 4), 0xFFFF);
    EXPECT_EQ(ram_read_word(top - 2), 0xFFFF);
    // A destination in the I/O area or past 4 MB is dropped.
    setup(0x10000, 0xFF8240, 4, 1, 15);
    start();
    setup(0x10000, 0x400000, 4, 1, 15);
    start();
    EXPECT_EQ(ram_read_word(0x3F8240), 0x5555);
    EXPECT_EQ(ram_read_word(0), 0x2222);
    // Wrap from 0xFFFFFE to 0 at 24 bits: words 0-7 stay, 8 is written.
    setup(0x10000, 0xFFFFFE, 6, 1, 15);
    start();
    EXPECT_EQ(ram_read_word(0), 0x2222);
    EXPECT_EQ(ram_read_word(2), 0x3333);
    EXPECT_EQ(ram_read_word(8), 0xFFFF);
}

TEST_F(VideoBlitter, SourceReadsFollowTheCpuMap) {
    host_write_u16(g_romHost + 0x100, 0xBEEF);
    ram_write_word(0x20000, 0);
    ram_write_word(0x20002, 0);
    ram_write_word(0x20004, 0);
    setup(0xFC0100, 0x20000, 1, 1, 3);
    start();
    EXPECT_EQ(ram_read_word(0x20000), 0xBEEF);
    setup(0xF00000, 0x20002, 1, 1, 3);  // unmapped
    start();
    EXPECT_EQ(ram_read_word(0x20002), 0xFFFF);
    setup(0xFF8240, 0x20004, 1, 1, 3);  // chip registers are not read
    start();
    EXPECT_EQ(ram_read_word(0x20004), 0xFFFF);
}

// ---- the blitter against a bit-blit of pixels ------------------------------------------

// A low-resolution picture: 4 word-interleaved planes, 160 bytes a line.
constexpr uint32_t PICTURE = 0x10000, STRIDE = 160;
constexpr int PICTURE_LINES = 40, PICTURE_WORDS = PICTURE_LINES * 80;

using Picture = std::vector<uint16_t>;
bool pixel_bit(const Picture& p, int x, int y, int plane) {
    return (p[size_t(y * 80 + (x >> 4) * 4 + plane)] >> (15 - (x & 15))) & 1;
}
void set_pixel_bit(Picture& p, int x, int y, int plane, bool v) {
    uint16_t& w = p[size_t(y * 80 + (x >> 4) * 4 + plane)];
    const uint16_t bit = uint16_t(0x8000 >> (x & 15));
    w = v ? uint16_t(w | bit) : uint16_t(w & ~bit);
}

// A w x h block of pixels from (sx, sy) to (dx, dy) through operation op;
// hop 0 all ones, 1 the pattern (16 lines, by screen line), 2 the source,
// 3 source and pattern. Every source pixel is taken before any is written.
struct Blit {
    int sx, sy, dx, dy, w, h, op, hop;
    bool reverse;  // drawn backwards although nothing overlaps
};

void reference_blit(Picture& p, const Blit& b, const uint16_t pattern[16]) {
    const Picture before = p;
    for (int plane = 0; plane < 4; ++plane)
        for (int j = 0; j < b.h; ++j)
            for (int i = 0; i < b.w; ++i) {
                const int x = b.dx + i, y = b.dy + j;
                const bool s = pixel_bit(before, b.sx + i, b.sy + j, plane);
                const bool d = pixel_bit(before, x, y, plane);
                const bool ht = (pattern[y & 15] >> (15 - (x & 15))) & 1;
                const bool v = b.hop == 0 ? true : b.hop == 1 ? ht : b.hop == 2 ? s : s && ht;
                set_pixel_bit(p, x, y, plane, (b.op >> ((v ? 0 : 2) + (d ? 0 : 1))) & 1);
            }
}

class VideoBlitterModel : public VideoBlitter {
protected:
    static uint32_t word_at(int x, int y, int plane) {
        return PICTURE + uint32_t(y) * STRIDE + uint32_t(x >> 4) * 8 + uint32_t(plane) * 2;
    }
    // As a TOS programs a blit: end masks from the destination's edges (the
    // first word's first), skew = (dx - sx) & 15, FXSR and NFSR from the two
    // spans in words, backwards when the source lies before the destination;
    // one pass per plane, started with busy, hog and the first line's number.
    static void tos_blit(const Blit& b, const uint16_t pattern[16]) {
        for (int i = 0; i < 16; ++i) set16(2 * i, pattern[i]);
        const int spanS = ((b.sx + b.w - 1) >> 4) - (b.sx >> 4) + 1;
        const int spanD = ((b.dx + b.w - 1) >> 4) - (b.dx >> 4) + 1;
        const int c = (b.sx & 15) > (b.dx & 15);
        uint16_t left = uint16_t(0xFFFF >> (b.dx & 15));
        uint16_t right = uint16_t(0xFFFF << (15 - ((b.dx + b.w - 1) & 15)));
        if (spanD == 1) left = right = left & right;
        const bool back = b.reverse || (b.hop >= 2 && (b.dy > b.sy || (b.dy == b.sy && b.dx > b.sx)));
        const bool fxsr = back ? spanD + c == spanS : c;
        const bool nfsr = back ? c == 0 : spanD + c > spanS;
        const int dir = back ? -1 : 1;
        for (int plane = 0; plane < 4; ++plane) {
            set16(0x20, uint32_t(8 * dir));
            set16(0x22, uint32_t(dir * int(STRIDE - (spanS - 1) * 8)));
            set_address(0x25, back ? word_at(b.sx + b.w - 1, b.sy + b.h - 1, plane) : word_at(b.sx, b.sy, plane));
            set16(0x28, back ? right : left);
            set16(0x2A, 0xFFFF);
            set16(0x2C, back ? left : right);
            set16(0x2E, uint32_t(8 * dir));
            set16(0x30, uint32_t(dir * int(STRIDE - (spanD - 1) * 8)));
            set_address(0x33, back ? word_at(b.dx + b.w - 1, b.dy + b.h - 1, plane) : word_at(b.dx, b.dy, plane));
            set16(0x36, uint32_t(spanD));
            set16(0x38, uint32_t(b.h));
            g_blitterRegs[0x3A] = uint8_t(b.hop);
            g_blitterRegs[0x3B] = uint8_t(b.op);
            g_blitterRegs[0x3D] = uint8_t(fxsr << 7 | nfsr << 6 | ((b.dx - b.sx) & 15));
            io_write_byte(0xFF8A3C, 0xC0u | uint32_t((back ? b.dy + b.h - 1 : b.dy) & 15), nullptr, 0);
        }
    }
    static void load_picture(const Picture& p) {
        for (int i = 0; i < PICTURE_WORDS; ++i) ram_write_word(PICTURE + 2 * uint32_t(i), p[size_t(i)]);
    }
    static Picture read_picture() {
        Picture p(PICTURE_WORDS);
        for (int i = 0; i < PICTURE_WORDS; ++i) p[size_t(i)] = ram_read_word(PICTURE + 2 * uint32_t(i));
        return p;
    }
};

constexpr uint16_t PATTERN[16] = {0xFFFF, 0x8001, 0xAAAA, 0x5555, 0x0F0F, 0xF0F0, 0x1234, 0xFEDC,
                                  0x0000, 0x7FFE, 0xC3C3, 0x3C3C, 0x8888, 0x1111, 0xE00F, 0x0FF0};

// Every alignment of source and destination, one word to many, apart and
// overlapping in each direction, every operation with every HOP: the memory
// the blitter leaves is the bit-blit's, to the last bit around the rectangle.
TEST_F(VideoBlitterModel, MatchesABitBlitOverAlignmentsWidthsDirectionsAndOperations) {
    struct Placement {
        const char* name;
        int dxWords, dyOffset;
        bool reverse;
    };
    const Placement placements[] = {
        {"apart", 0, 20, false},        {"apart, backwards", 1, 20, true}, {"overlapping, down", 0, 2, false},
        {"overlapping, up", 1, -2, false}, {"same lines, right", 1, 0, false}, {"same lines, left", -1, 0, false},
        {"same lines, in place", 0, 0, false},
    };
    const int widths[] = {1, 2, 13, 16, 17, 34, 100, 200};
    uint32_t seed = 12345;
    Picture start(PICTURE_WORDS);
    int n = 0;
    for (const Placement& pl : placements)
        for (int w : widths)
            for (int sxb = 0; sxb < 16; ++sxb)
                for (int dxb = 0; dxb < 16; ++dxb, ++n) {
                    blit_new_frame();  // a frame's budget for each
                    for (uint16_t& v : start) v = uint16_t((seed = seed * 1103515245 + 12345) >> 16);
                    const Blit b{48 + sxb, 10, 48 + 16 * pl.dxWords + dxb, 10 + pl.dyOffset, w, 1 + n % 5,
                                 n % 16, (n / 16) % 4, pl.reverse};
                    Picture expected = start;
                    reference_blit(expected, b, PATTERN);
                    load_picture(start);
                    tos_blit(b, PATTERN);
                    ASSERT_FALSE(busy());
                    const Picture got = read_picture();
                    for (int i = 0; i < PICTURE_WORDS; ++i)
                        ASSERT_EQ(got[size_t(i)], expected[size_t(i)])
                            << pl.name << ", width " << w << ", sx & 15 " << sxb << ", dx & 15 " << dxb << ", op "
                            << b.op << ", hop " << b.hop << ": word " << i << " (line " << i / 80 << ")";
                }
}

// ---- halftone, smudge and the end state ---------------------------------------------

// One word per line down a column (or up it): line j takes the halftone word
// of the line number, which moves by one per line the way the destination's
// Y increment goes, and shows where it ended.
TEST_F(VideoBlitter, HalftoneFollowsTheLineNumberUpAndDown) {
    struct Case {
        uint8_t firstLine;
        bool up;
        uint32_t lines;
        uint8_t lastLine;  // the field after the transfer
    };
    const Case cases[] = {{0, false, 16, 0}, {5, false, 20, 9}, {5, true, 20, 1}, {0, true, 3, 13}, {15, false, 1, 0}};
    for (int i = 0; i < 16; ++i) set16(2 * i, 0x1111u * uint32_t(i) ^ 0x0F00);
    for (const Case& c : cases) {
        std::memset(g_ramHost + 0x20000, 0, 64);
        setup(0, c.up ? 0x20000 + 2 * (c.lines - 1) : 0x20000, 1, c.lines, 3, 2, c.up ? -2 : 2);
        g_blitterRegs[0x3A] = 1;  // halftone only
        io_write_byte(0xFF8A3C, 0x80u | c.firstLine, nullptr, 0);
        for (uint32_t j = 0; j < c.lines; ++j) {
            const uint32_t line = (c.firstLine + (c.up ? 16 - j % 16 : j)) & 15;
            const uint32_t at = c.up ? 0x20000 + 2 * (c.lines - 1 - j) : 0x20000 + 2 * j;
            EXPECT_EQ(ram_read_word(at), 0x1111u * line ^ 0x0F00) << int(c.firstLine) << (c.up ? " up" : " down") << j;
        }
        EXPECT_EQ(ram_read_word(0x20000 + 2 * c.lines), 0) << "nothing past the column";
        EXPECT_EQ(g_blitterRegs[0x3C], c.lastLine) << int(c.firstLine);
    }
}

// With smudge the halftone word is the one the low four bits of the skewed
// source word pick, whatever the line number.
TEST_F(VideoBlitter, SmudgeTakesTheHalftoneWordFromTheSource) {
    struct Case {
        uint16_t first, second;  // the two source words of a one-word line
        uint8_t skewByte;        // $FF8A3D
        uint8_t hop;
        uint16_t expected;
    };
    const Case cases[] = {
        {0x0000, 0x123A, 0x00, 3, 0x022A},  // source 0x123A, halftone line 10: 0xAAAA
        {0x0001, 0xF0F7, 0x84, 3, 0x1F0F},  // FXSR, skew 4: source 0x1F0F, line 15: 0xFFFF
        {0xABCD, 0x1234, 0x88, 3, 0x0002},  // skew 8: source 0xCD12, line 2: 0x2222
        {0xABCD, 0x1234, 0x88, 2, 0xCD12},  // HOP 2 takes no halftone: smudge has no effect
    };
    for (int i = 0; i < 16; ++i) set16(2 * i, 0x1111u * uint32_t(i));
    for (const Case& c : cases) {
        ram_write_word(0x10000, c.first);
        ram_write_word(0x10002, c.second);
        ram_write_word(0x20000, 0x5A5A);
        const bool fxsr = c.skewByte & 0x80;
        setup(fxsr ? 0x10000 : 0x10002, 0x20000, 1, 1, 3);
        g_blitterRegs[0x3A] = c.hop;
        g_blitterRegs[0x3D] = c.skewByte;
        io_write_byte(0xFF8A3C, 0xA7, nullptr, 0);  // busy, smudge, line 7 (halftone 0x7777)
        EXPECT_EQ(ram_read_word(0x20000), c.expected) << std::hex << c.second;
    }
}

// At the end the address registers hold the final addresses, Y count reads 0,
// X count reads as written, the line number has moved and busy is clear; a
// start of what the registers now describe moves nothing.
TEST_F(VideoBlitter, RegistersShowTheEndState) {
    struct Case {
        const char* name;
        uint32_t xCount, yCount;
        int32_t srcXInc, srcYInc, dstYInc;
        uint8_t skewByte, hop;
        uint32_t srcEnd, dstEnd;  // from 0x10100 and 0x20100
        uint8_t reg3C;            // started as 0xE5: busy, hog, smudge, line 5
    };
    const Case cases[] = {
        {"three words, two lines", 3, 2, 2, 10, 20, 0x00, 2, 0x10100 + 2 * (2 * 2 + 10), 0x20100 + 2 * (2 * 2 + 20), 0x67},
        {"FXSR reads one more", 3, 2, 2, 10, 20, 0x80, 2, 0x10100 + 2 * (3 * 2 + 10), 0x20100 + 2 * (2 * 2 + 20), 0x67},
        {"NFSR reads one less", 3, 2, 2, 10, 20, 0x40, 2, 0x10100 + 2 * (1 * 2 + 10), 0x20100 + 2 * (2 * 2 + 20), 0x67},
        {"one word, FXSR and NFSR", 1, 3, 2, 10, 20, 0xC0, 2, 0x10100 + 3 * 10, 0x20100 + 3 * 20, 0x68},
        {"backwards, lines count down", 3, 2, -2, -10, -20, 0x00, 2, 0x10100 - 2 * (2 * 2 + 10),
         0x20100 + 2 * (2 * 2 - 20), 0x63},
        {"no source read", 3, 2, 2, 10, 20, 0x00, 1, 0x10100, 0x20100 + 2 * (2 * 2 + 20), 0x67},
        {"sixteen lines", 1, 16, 2, 2, 2, 0x00, 2, 0x10100 + 16 * 2, 0x20100 + 16 * 2, 0x65},
    };
    for (const Case& c : cases) {
        setup(0x10100, 0x20100, c.xCount, c.yCount, 3, 2, c.srcYInc);
        set16(0x20, uint32_t(c.srcXInc));
        set16(0x30, uint32_t(c.dstYInc));
        g_blitterRegs[0x3A] = c.hop;
        g_blitterRegs[0x3D] = c.skewByte;
        io_write_byte(0xFF8A3C, 0xE5, nullptr, 0);
        EXPECT_EQ(get_address(0x25), c.srcEnd) << c.name;
        EXPECT_EQ(get_address(0x33), c.dstEnd) << c.name;
        EXPECT_EQ(get16(0x36), c.xCount) << c.name;
        EXPECT_EQ(get16(0x38), 0u) << c.name;
        EXPECT_EQ(g_blitterRegs[0x3C], c.reg3C) << c.name;
        EXPECT_EQ(g_blitterRegs[0x3D], c.skewByte) << c.name;
        // Starting again: Y count 0, nothing moves.
        ram_write_word(c.dstEnd, 0x4321);
        io_write_byte(0xFF8A3C, 0x80, nullptr, 0);
        EXPECT_FALSE(busy()) << c.name;
        EXPECT_EQ(ram_read_word(c.dstEnd), 0x4321) << c.name;
        EXPECT_EQ(get_address(0x33), c.dstEnd) << c.name;
    }
    // Writes of other registers start nothing.
    ram_write_word(0x20100, 0x1111);
    setup(0x10100, 0x20100, 1, 1, 15);
    io_write_word(0xFF8A38, 0x0001, nullptr, 0);
    EXPECT_EQ(ram_read_word(0x20100), 0x1111);
}

// ---- the frame's bus budget, stopping and restarting --------------------------------

// Word i of a 1000 x 100 copy: lines of 1000 words, the destination's lines
// 2008 bytes apart (a Y increment of 10), so 4 words between lines stay.
constexpr uint32_t FRAME_WORDS = uint32_t(CYCLES_PER_FRAME) / BLIT_CYCLES_PER_WORD;
constexpr uint32_t LONG_SRC = 0x10000, LONG_DST = 0x100000, LONG_WORDS = 100000;
constexpr uint32_t long_dst(uint32_t i) { return LONG_DST + (i / 1000) * 2008 + (i % 1000) * 2; }

class VideoBlitterLong : public VideoBlitter {
protected:
    void SetUp() override {
        VideoBlitter::SetUp();
        for (uint32_t i = 0; i < LONG_WORDS; ++i) ram_write_word(LONG_SRC + 2 * i, uint16_t(i * 7 + 1));
        clear_destination();
        arm();
    }
    static void arm() {
        setup(LONG_SRC, LONG_DST, 1000, 100, 3);
        set16(0x30, 10);
    }
    static void clear_destination() { std::memset(g_ramHost + LONG_DST, 0, long_dst(LONG_WORDS) - LONG_DST + 16); }
    // Destination words copied so far, checking that they are the first ones
    // in order and that nothing else was written.
    static uint32_t copied() {
        uint32_t n = 0;
        while (n < LONG_WORDS && ram_read_word(long_dst(n)) == uint16_t(n * 7 + 1)) ++n;
        for (uint32_t i = n; i < LONG_WORDS; ++i) EXPECT_EQ(ram_read_word(long_dst(i)), 0) << i;
        for (uint32_t line = 0; line < 100; ++line)
            for (uint32_t gap = 0; gap < 4; ++gap) EXPECT_EQ(ram_read_word(long_dst(line * 1000 + 999) + 2 + 2 * gap), 0);
        return n;
    }
};

TEST_F(VideoBlitterLong, SpansFramesWithBusySetAtTheBusRate) {
    EXPECT_EQ(FRAME_WORDS, 40064u);  // a word access per 4 cycles of the frame
    start();
    EXPECT_EQ(copied(), FRAME_WORDS);
    EXPECT_TRUE(busy());
    blit_new_frame();
    EXPECT_EQ(copied(), 2 * FRAME_WORDS);  // the line broken at the frame end goes on
    EXPECT_TRUE(busy());
    blit_new_frame();
    EXPECT_EQ(copied(), LONG_WORDS);
    EXPECT_FALSE(busy());
    EXPECT_EQ(g_blitterRegs[0x3C], 100 % 16) << "busy clear, the line number moved on by 100";
    EXPECT_EQ(get16(0x36), 1000u);
    // Done: the rest of this frame's budget serves the next transfer at once.
    ram_write_word(0x30000, 0);
    setup(0x10000, 0x30000, 1, 1, 15);
    start();
    EXPECT_EQ(ram_read_word(0x30000), 0xFFFF);
    EXPECT_FALSE(busy());
}

TEST_F(VideoBlitterLong, TheFrameBudgetIsSharedByEveryTransfer) {
    start();
    blit_new_frame();
    blit_new_frame();
    ASSERT_FALSE(busy());
    // 100,000 words left 20,192 of this frame's budget: a second copy of the
    // same transfer gets that far and waits for the next frame.
    clear_destination();
    arm();
    start();
    EXPECT_EQ(copied(), 3 * FRAME_WORDS - LONG_WORDS);
    EXPECT_TRUE(busy());
    blit_new_frame();
    blit_new_frame();
    EXPECT_EQ(copied(), LONG_WORDS);
    EXPECT_FALSE(busy());
}

// A TOS waits by setting busy again until it reads clear: each restart lets
// the transfer go on from where it stands, and the one after the end starts
// nothing.
TEST_F(VideoBlitterLong, RestartingTheBusyBitLetsItGoOn) {
    start();
    int restarts = 0;
    for (; restarts < 10; ++restarts) {
        const bool wasBusy = busy();
        io_write_byte(0xFF8A3C, blit_read_byte(0xFF8A3C, nullptr, 0) | 0x80, nullptr, 0);  // BSET #7
        if (!wasBusy) break;
        blit_new_frame();
    }
    EXPECT_EQ(restarts, 2);
    EXPECT_EQ(copied(), LONG_WORDS);
    EXPECT_FALSE(busy());
}

// Clearing busy stops the transfer where it stands, the registers showing the
// place; setting it again runs what they describe: the rest, or a new
// transfer written meanwhile, not the old one.
TEST_F(VideoBlitterLong, ClearingBusyStopsItAndAStartRunsWhatTheRegistersDescribe) {
    start();
    io_write_byte(0xFF8A3C, 0x00, nullptr, 0);
    blit_new_frame();
    EXPECT_EQ(copied(), FRAME_WORDS);
    EXPECT_FALSE(busy());
    EXPECT_EQ(get_address(0x25), LONG_SRC + 2 * FRAME_WORDS);
    EXPECT_EQ(get_address(0x33), long_dst(FRAME_WORDS));
    EXPECT_EQ(get16(0x36), 1000u - FRAME_WORDS % 1000) << "words left in the line";
    EXPECT_EQ(get16(0x38), 100u - FRAME_WORDS / 1000) << "lines left";
    blit_new_frame();
    EXPECT_EQ(copied(), FRAME_WORDS);
    // Started again: the rest of the copy.
    io_write_byte(0xFF8A3C, 0x80, nullptr, 0);
    blit_new_frame();
    blit_new_frame();
    EXPECT_EQ(copied(), LONG_WORDS);
    EXPECT_FALSE(busy());

    // Stopped in the frame it was started in, then a new transfer written and
    // started: at the next frame the new one runs, the old one stays stopped.
    clear_destination();
    arm();
    blit_new_frame();
    start();
    io_write_byte(0xFF8A3C, 0x00, nullptr, 0);
    ram_write_word(0x30000, 0);
    setup(0x10000, 0x30000, 1, 1, 15);
    start();
    EXPECT_TRUE(busy()) << "the frame's budget is spent";
    blit_new_frame();
    EXPECT_FALSE(busy());
    EXPECT_EQ(ram_read_word(0x30000), 0xFFFF);
    blit_new_frame();
    EXPECT_EQ(copied(), FRAME_WORDS);

    // Stopped in mid-line, then the X count written with the very value it
    // shows: that is the new count per line all the same.
    clear_destination();
    arm();
    blit_new_frame();
    start();
    io_write_byte(0xFF8A3C, 0x00, nullptr, 0);
    const uint32_t shown = get16(0x36);
    ASSERT_NE(shown, 1000u) << "stopped in mid-line";
    setup(0x10000, 0x30000, shown, 2, 15);
    set16(0x30, 2);
    for (uint32_t i = 0; i < 2 * shown + 2; ++i) ram_write_word(0x30000 + 2 * i, 0);
    start();
    blit_new_frame();
    EXPECT_FALSE(busy());
    EXPECT_EQ(ram_read_word(0x30000 + 2 * (2 * shown - 1)), 0xFFFF) << "two lines of the count written";
    EXPECT_EQ(ram_read_word(0x30000 + 2 * (2 * shown)), 0) << "and no more";
    EXPECT_EQ(get16(0x36), shown);

    // The reset line stops it for good.
    clear_destination();
    arm();
    blit_new_frame();
    start();
    blit_reset();
    EXPECT_FALSE(busy());
    blit_new_frame();
    EXPECT_EQ(copied(), FRAME_WORDS);
}

TEST_F(VideoBlitter, HugeTransfersEndAfterTheirCap) {
    ram_write_word(0x30000, 0);
    // 65536 x 65535 words onto one word: BLIT_MAX_WORDS words, a frame's worth
    // at a time, then the busy bit clears.
    setup(0x10000, 0x30000, 0, 0xFFFF, 10, 0, 0);
    start();
    int frames = 0;
    while ((g_blitterRegs[0x3C] & 0x80) && frames < 1000) {
        blit_new_frame();
        ++frames;
    }
    EXPECT_EQ(uint32_t(frames), (BLIT_MAX_WORDS + FRAME_WORDS - 1) / FRAME_WORDS - 1);
    EXPECT_EQ(ram_read_word(0x30000), 0) << "an even number of inversions";
}

// ---- snapshot ------------------------------------------------------------------------

class VideoBlitterState : public VideoBlitterLong, protected SnapshotScratch {
protected:
    void SetUp() override {
        VideoBlitterLong::SetUp();
        ASSERT_NE(file_.f, nullptr);
    }
    std::vector<uint8_t> saved() {
        rewind_for_load();
        std::vector<uint8_t> bytes(size_t(file_.limit));
        EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file_.f), bytes.size());
        return bytes;
    }
    void replace_with(const std::vector<uint8_t>& bytes) {
        std::rewind(file_.f);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file_.f), bytes.size());
        rewind_for_load();
        file_.why = nullptr;
    }
    static void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
        for (int b = 0; b < 4; ++b) bytes[at + size_t(b)] = uint8_t(v >> (8 * b));
    }
    struct Refusal {
        const char* name;
        size_t at;
        uint32_t value;
        const char* reason;  // words of file.why
    };
    // Each corruption of `good` refused by blit_read_state with its reason.
    void expect_refusals(const std::vector<uint8_t>& good, uint32_t version, const std::vector<Refusal>& cases) {
        for (const Refusal& c : cases) {
            std::vector<uint8_t> bad = good;
            put32(bad, c.at, c.value);
            replace_with(bad);
            BlitterState state{};
            EXPECT_FALSE(blit_read_state(file_, version, state)) << c.name;
            ASSERT_NE(file_.why, nullptr) << c.name;
            EXPECT_NE(std::strstr(file_.why, c.reason), nullptr) << c.name << ": " << file_.why;
        }
    }
};

TEST_F(VideoBlitterState, ATransferInProgressSurvivesSaveAndLoad) {
    g_blitterRegs[0x05] = 0x5A;  // halftone RAM
    start();
    blit_write_state(file_);
    EXPECT_EQ(std::ftell(file_.f), 256 + 5 * 4);
    // The live blitter moves on to something else.
    blit_reset();
    std::memset(g_blitterRegs, 0, sizeof g_blitterRegs);
    rewind_for_load();
    BlitterState state;
    ASSERT_TRUE(blit_read_state(file_, 4, state));
    blit_set_state(state);
    EXPECT_TRUE(busy());
    EXPECT_EQ(g_blitterRegs[0x05], 0x5A);
    // The loaded RAM lacks the first frame's words: only the rest is written.
    clear_destination();
    blit_new_frame();
    blit_new_frame();
    EXPECT_FALSE(busy());
    EXPECT_EQ(ram_read_word(long_dst(FRAME_WORDS - 1)), 0);
    for (uint32_t i = FRAME_WORDS; i < LONG_WORDS; ++i)
        ASSERT_EQ(ram_read_word(long_dst(i)), uint16_t(i * 7 + 1)) << i;
}

// Stopped by the frame's end in mid-line, with a skew that mixes two source
// words, masks and a halftone: the loaded state goes on exactly as the live
// one did, buffer, X count reload and line number included.
TEST_F(VideoBlitterState, AMidTransferSnapshotResumesIdentically) {
    for (int i = 0; i < 16; ++i) set16(2 * i, 0x1357u * uint32_t(i + 1));
    set16(0x28, 0x07FF);
    set16(0x2C, 0xFFE0);
    g_blitterRegs[0x3A] = 3;  // source AND halftone
    g_blitterRegs[0x3B] = 6;  // XOR
    g_blitterRegs[0x3D] = 0x85;  // FXSR, skew 5
    set16(0x22, 4);  // one more source read per line
    for (uint32_t i = 0; i < long_dst(LONG_WORDS) - LONG_DST; i += 2) ram_write_word(LONG_DST + i, uint16_t(i * 3));
    io_write_byte(0xFF8A3C, 0xC9, nullptr, 0);
    ASSERT_TRUE(busy());
    ASSERT_NE(get16(0x36), 1000u) << "stopped in mid-line";
    blit_write_state(file_);
    const std::vector<uint8_t> ramThen(g_ramHost, g_ramHost + g_ramSize);
    blit_new_frame();
    blit_new_frame();
    ASSERT_FALSE(busy());
    const std::vector<uint8_t> live(g_ramHost, g_ramHost + g_ramSize);
    const std::vector<uint8_t> regsLive(std::begin(g_blitterRegs), std::end(g_blitterRegs));
    // Something else runs between: another buffer, another count per line.
    setup(0x10000, 0x30000, 7, 3, 3);
    g_blitterRegs[0x3D] = 0x8F;
    start();
    std::copy(ramThen.begin(), ramThen.end(), g_ramHost);
    rewind_for_load();
    BlitterState state;
    ASSERT_TRUE(blit_read_state(file_, 4, state));
    blit_set_state(state);
    blit_new_frame();
    blit_new_frame();
    EXPECT_FALSE(busy());
    EXPECT_TRUE(std::equal(live.begin(), live.end(), g_ramHost)) << "the same memory as the transfer run through";
    EXPECT_TRUE(std::equal(regsLive.begin(), regsLive.end(), g_blitterRegs)) << "the same end state";
}

TEST_F(VideoBlitterState, StatesTheBlitterCannotBeInAreRefusedWithTheirReason) {
    start();
    blit_write_state(file_);
    const std::vector<uint8_t> good = saved();
    auto cell = [](int i) { return size_t(256 + 4 * i); };  // budget, active, reload, buffer, left
    expect_refusals(good, 4,
                    {
                        {"budget past a frame", cell(0), FRAME_WORDS + 1, "frame budget is more than a frame's"},
                        {"active neither 0 nor 1", cell(1), 2, "transfer flag is neither 0 nor 1"},
                        {"no words per line", cell(2), 0, "words per line lie outside 1-65536"},
                        {"words per line past 65536", cell(2), 65537, "words per line lie outside 1-65536"},
                        {"nothing left", cell(4), 0, "no words left or more than a transfer moves"},
                        {"more left than the cap", cell(4), BLIT_MAX_WORDS + 1, "no words left or more"},
                    });
    // A short state fails too; none of this touched the live blitter.
    const uint8_t live3C = g_blitterRegs[0x3C];
    std::rewind(file_.f);
    file_.limit = 256 + 20;
    file_.error = false;
    BlitterState state{};
    EXPECT_FALSE(blit_read_state(file_, 4, state));
    EXPECT_EQ(g_blitterRegs[0x3C], live3C);
    blit_new_frame();
    EXPECT_EQ(copied(), 2 * FRAME_WORDS);
}

// A SHFT chunk of version 3 holds the transfer of a blitter that copied plain
// words, latched at its start: it still loads, refuses what that blitter
// could not be in, and the copy goes on as it would have, walking forwards or
// backwards, from the middle of a line.
TEST_F(VideoBlitterState, AnOlderTransferInProgressGoesOnAsThePlainCopyItWas) {
    struct Older {
        uint32_t src, dst;
        int32_t srcXInc, srcYInc, dstXInc, dstYInc;
        uint32_t xCount, yCount, x, y, wordsLeft, op;
    };
    auto write_older = [this](const Older& t, uint32_t active) {
        std::rewind(file_.f);
        std::vector<uint8_t> regs(256, 0);  // masks 0, HOP 0: that blitter ignored them
        regs[0x3C] = active ? 0x80 : 0;
        snap_write_bytes(file_, regs.data(), 256);
        snap_write_u32(file_, 0);
        snap_write_u32(file_, active);
        const uint32_t cells[] = {t.src,   t.dst,    uint32_t(t.srcXInc), uint32_t(t.srcYInc), uint32_t(t.dstXInc),
                                  uint32_t(t.dstYInc), t.xCount, t.yCount, t.x, t.y, t.wordsLeft, t.op};
        for (uint32_t v : cells) snap_write_u32(file_, v);
    };
    for (int32_t dir : {2, -2}) {
        // 5 x 3 words, stopped at word 2 of line 1.
        Older t{0, 0x20000, dir, dir * 10, 2, 6, 5, 3, 2, 1, 1000, 3};
        const uint32_t srcStart = dir > 0 ? 0x10000 : 0x10100;
        t.src = srcStart + uint32_t(1 * (4 * dir + dir * 10) + 2 * dir);
        t.dst = 0x20000 + 1 * (4 * 2 + 6) + 2 * 2;
        for (uint32_t i = 0; i < 0x200; i += 2) ram_write_word(0x10000 + i, uint16_t(0xA000 + i));
        std::memset(g_ramHost + 0x20000, 0, 64);
        write_older(t, 1);
        rewind_for_load();
        BlitterState state;
        ASSERT_TRUE(blit_read_state(file_, 3, state)) << dir;
        blit_set_state(state);
        ASSERT_TRUE(busy());
        blit_new_frame();
        EXPECT_FALSE(busy()) << dir;
        // The plain copy's words from (2, 1) on; none before.
        uint32_t src = t.src, dst = t.dst;
        for (uint32_t y = 1, x = 2; y < 3; ++y, x = 0)
            for (; x < 5; ++x) {
                EXPECT_EQ(ram_read_word(dst), ram_read_word(src)) << dir << ": word " << x << " of line " << y;
                const bool last = x == 4;
                src += uint32_t(last ? t.srcYInc : t.srcXInc);
                dst += uint32_t(last ? t.dstYInc : t.dstXInc);
            }
        EXPECT_EQ(ram_read_word(t.dst - 2), 0) << "the word before";
    }

    // What that blitter could not be in is refused, with the reason.
    write_older(Older{0x10000, 0x20000, 2, 2, 2, 2, 1000, 100, 5, 7, 1000, 3}, 1);
    const std::vector<uint8_t> good = saved();
    auto cell = [](int i) { return size_t(256 + 4 * i); };  // budget, active, src, dst, incs, counts, x, y, left, op
    expect_refusals(good, 3,
                    {
                        {"budget past a frame", cell(0), FRAME_WORDS + 1, "frame budget"},
                        {"active neither 0 nor 1", cell(1), 2, "transfer flag"},
                        {"odd source", cell(2), 0x10001, "walks odd or out-of-range addresses"},
                        {"destination past 24 bits", cell(3), 0x1000000, "walks odd or out-of-range addresses"},
                        {"odd increment", cell(4), 3, "walks odd or out-of-range addresses"},
                        {"increment past 16 bits", cell(7), 0x10000, "walks odd or out-of-range addresses"},
                        {"no words per line", cell(8), 0, "a shape the registers cannot give"},
                        {"lines past 65536", cell(9), 65537, "a shape the registers cannot give"},
                        {"word past its line", cell(10), 1000, "a shape the registers cannot give"},
                        {"line past the count", cell(11), 100, "a shape the registers cannot give"},
                        {"nothing left", cell(12), 0, "no words left"},
                        {"more left than the cap", cell(12), BLIT_MAX_WORDS + 1, "no words left"},
                        {"operation past 15", cell(13), 16, "an operation past 15"},
                    });
}

// A SHFT chunk of before the blitter was saved: no transfer is in progress.
TEST_F(VideoBlitterState, AnOlderChunkLeavesNoTransferInProgress) {
    start();
    const BlitterState idle = blit_state_without_transfer();
    EXPECT_EQ(idle.active, 0u);
    EXPECT_EQ(idle.regs[0x3C] & 0x80, 0);
    EXPECT_EQ(idle.regs[0x37], g_blitterRegs[0x37]);  // the live registers otherwise
    blit_set_state(idle);
    EXPECT_FALSE(busy());
    blit_new_frame();
    EXPECT_EQ(copied(), FRAME_WORDS);
}

// A refused SHFT chunk says why, for the shifter's part and the blitter's.
TEST_F(VideoBlitterState, ARefusedShftChunkSaysWhy) {
    start();
    ASSERT_TRUE(shifter_save_chunk_shft(file_));
    const std::vector<uint8_t> good = saved();
    const size_t blitter = 4 + 4 + 4 + 64 + 256 + 4;  // version, bases, palette, registers, resolution
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
        const char* reason;
    };
    const Case cases[] = {
        {"a later version", 0, 5, "it is of a later version than this program reads"},
        {"the blitter's budget", blitter + 256, FRAME_WORDS + 1, "the blitter's frame budget is more than"},
        {"the blitter's count per line", blitter + 256 + 8, 0, "the blitter's words per line"},
    };
    const uint32_t base = g_videoBase;
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        put32(bad, c.at, c.value);
        put32(bad, 8, base ^ 0x8000);  // the video base, which a refusal leaves alone
        replace_with(bad);
        EXPECT_FALSE(shifter_load_chunk_shft(file_)) << c.name;
        ASSERT_NE(file_.why, nullptr) << c.name;
        EXPECT_STREQ(std::strstr(file_.why, c.reason), file_.why) << c.name;
        EXPECT_EQ(g_videoBase, base) << c.name;
    }
}

// ---- programs ------------------------------------------------------------------------------

TEST(VideoBlitterProgram, PollingSeesBusyUntilTheLastWord) {
    ASSERT_NO_FATAL_FAILURE(headless_boot("blit_poll.rom", MACHINE_STE));
    headless_run_frames(1);
    EXPECT_EQ(ram_read_word(0x604), 0) << "still polling";
    EXPECT_TRUE(g_blitterRegs[0x3C] & 0x80);
    EXPECT_EQ(ram_read_word(0x100000), 0xFFFF);
    EXPECT_EQ(ram_read_word(0x100000 + 2 * 99999), 0) << "the last words are not there yet";
    headless_run_frames(3);
    EXPECT_EQ(ram_read_word(0x604), 0x444F) << "the poll saw the end";
    EXPECT_GT(uint32_t(ram_read_word(0x600)) << 16 | ram_read_word(0x602), 1000u);
    for (uint32_t i = 0; i < 100000; ++i) ASSERT_EQ(ram_read_word(0x100000 + 2 * i), 0xFFFF) << i;
    EXPECT_EQ(ram_read_word(0x100000 + 2 * 100000), 0);
    headless_shutdown();
}

// The whole snapshot, taken while the program polls: loading it brings back
// the transfer in progress, which the program then sees end; a file whose
// blitter state is impossible is refused, and the reason is the user's.
TEST(VideoBlitterProgram, ASnapshotTakenMidTransferFinishesIt) {
    ASSERT_NO_FATAL_FAILURE(headless_boot("blit_poll.rom", MACHINE_STE));
    headless_run_frames(1);
    const std::string path = ::testing::TempDir() + "orvex_blit_poll.Orvex";
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), false));
    headless_run_frames(3);
    ASSERT_EQ(ram_read_word(0x604), 0x444F);
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), true));
    EXPECT_EQ(ram_read_word(0x604), 0);
    EXPECT_TRUE(g_blitterRegs[0x3C] & 0x80);
    headless_run_frames(3);
    EXPECT_EQ(ram_read_word(0x604), 0x444F);
    for (uint32_t i = 0; i < 100000; ++i) ASSERT_EQ(ram_read_word(0x100000 + 2 * i), 0xFFFF) << i;

    std::vector<uint8_t> file;
    {
        std::ifstream in(path, std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), {});
    }
    size_t at = 0;  // chunks: tag, little-endian length, payload
    while (at + 8 <= file.size() && std::memcmp(&file[at], "SHFT", 4) != 0)
        at += 8 + (uint32_t(file[at + 4]) | uint32_t(file[at + 5]) << 8 | uint32_t(file[at + 6]) << 16 |
                   uint32_t(file[at + 7]) << 24);
    ASSERT_LT(at + 8, file.size());
    file[at + 8 + 336 + 256 + 4] = 7;  // the transfer flag
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    EXPECT_FALSE(g_snapshot.SaveOrLoad(path.c_str(), true));
    EXPECT_NE(std::strstr(g_snapshot.LastError(), "SHFT chunk is refused: the blitter's transfer flag is neither"),
              nullptr)
        << g_snapshot.LastError();
    std::remove(path.c_str());
    headless_shutdown();
}

// One scene drawn twice, with the processor's shift-and-mask code and with the
// blitter programmed as a TOS programs it: fills for every edge alignment in
// the four writing modes and 16 colours, line styles, overlapping copies. The
// two screens are the same, bit for bit, and far from blank.
TEST(VideoBlitterProgram, TheBlitterDrawsWhatTheProcessorDraws) {
    ASSERT_NO_FATAL_FAILURE(headless_boot("blit_scene.rom", MACHINE_STE));
    for (int frame = 0; frame < 600 && ram_read_word(0x600) != 0x4F4B; ++frame) headless_run_frames(1);
    ASSERT_EQ(ram_read_word(0x600), 0x4F4B) << "the scene is drawn";
    constexpr uint32_t CPU_SCREEN = 0x40000, BLITTER_SCREEN = 0x48000;
    int differing = 0, firstDiffering = -1, nonZero = 0;
    for (int i = 0; i < 16000; ++i) {
        const uint16_t a = ram_read_word(CPU_SCREEN + 2 * uint32_t(i));
        const uint16_t b = ram_read_word(BLITTER_SCREEN + 2 * uint32_t(i));
        if (a != b && differing++ == 0) firstDiffering = i;
        nonZero += b != 0;
    }
    EXPECT_EQ(differing, 0) << "first at line " << firstDiffering / 80 << ", word " << firstDiffering % 80 / 4
                            << ", plane " << firstDiffering % 4;
    EXPECT_GT(nonZero, 16000 / 4);
    int pixels[16] = {};
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint32_t at = BLITTER_SCREEN + uint32_t(y) * 160 + uint32_t(x >> 4) * 8;
            int colour = 0;
            for (int plane = 0; plane < 4; ++plane)
                colour |= ((ram_read_word(at + 2 * uint32_t(plane)) >> (15 - (x & 15))) & 1) << plane;
            ++pixels[colour];
        }
    for (int colour = 0; colour < 16; ++colour) EXPECT_GT(pixels[colour], 100) << "colour " << colour;
    headless_shutdown();
}

}  // namespace
