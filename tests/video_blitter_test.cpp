// STE blitter: logic operations, increments and counts, the bounds, a bit-blit
// model over alignments, widths, directions and operations, halftone line
// numbers, smudge, the registers' end state, transfers that span frames at the
// bus rate, stopping and restarting, their snapshot state, and programs that
// poll the busy bit and draw a scene with the processor and with the blitter.
// Every transfer runs through the real scheduler, as the machine runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cpu68k/cpu.h"
#include "machine/io_bus.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
#include "machine/snapshot.h"
#include "mfp/mfp.h"
#include "tests/headless_boot.h"
#include "tests/scratch_folder.h"
#include "tests/snapshot_scratch.h"
#include "ui/settings.h"
#include "video/video.h"

namespace {

// The machine without a ROM, its processor stopped (a STOP #$2700 loop in RAM,
// every vector pointing at it): the real scheduler runs the blitter's bus as
// the main loop does, frame ends included, and the processor's slices pass idle.
class VideoBlitter : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(headless_start({.machineType = MACHINE_STE}));
        std::memset(g_blitterRegs, 0, sizeof g_blitterRegs);
        ASSERT_NO_FATAL_FAILURE(stop_processor());
    }
    void TearDown() override {
        blit_reset();
        headless_shutdown();
    }

    static constexpr uint32_t STOP_AT = 0x400;
    static void stop_processor() {
        for (uint32_t v = 2; v < 256; ++v) {
            ram_write_word(4 * v, uint16_t(STOP_AT >> 16));
            ram_write_word(4 * v + 2, uint16_t(STOP_AT));
        }
        ram_write_word(STOP_AT, 0x4E72);  // stop #$2700
        ram_write_word(STOP_AT + 2, 0x2700);
        ram_write_word(STOP_AT + 4, 0x60FA);  // bra.s STOP_AT
        std::memset(g_cpu.r, 0, sizeof g_cpu.r);
        g_cpu.r[15] = 0x8000;
        g_cpu.sr = 0x2700;
        g_cpu.pc = STOP_AT;
        g_cpu.irqState = 0;
        g_cpu.activeMap = g_cpu.supervisorMap;
        cpu_sync_halt_from_context();
        cpu_clear_prefetch_pending();
        // Past the first horizontal and vertical blanks: their requests,
        // never taken under mask 7, stand from then on.
        run_for(2 * CYCLES_PER_LINE);
        ASSERT_TRUE(g_cpu.irqState & 1) << "stopped";
        ASSERT_EQ(g_cpu.pc & 0xFFFFFF, STOP_AT + 4);
    }

    // Machine time: cycles since the first frame.
    static int64_t machine_time() { return int64_t(g_frameNumber) * CYCLES_PER_FRAME + g_cpu.cycleCounter; }
    // One call of the scheduler as the main loop makes it, then the
    // processor's slice, of at most `most` cycles; false when the call gave
    // the processor no slice (a frame end or an interrupt raised).
    static bool slice(int32_t most = INT32_MAX) {
        const int32_t t = sched_next_slice();
        if (t <= 0) return false;
        EXPECT_EQ(cpu_execute(std::min(t, most)), CPU_SLICE_DONE);
        return true;
    }
    // The machine runs until no transfer is pending; returns the cycle,
    // counted from machine time `from`, at which the blitter's last access ended.
    static int64_t run_to_end(int64_t from) {
        const uint64_t firstFrame = g_frameNumber;
        while (g_blitBus.pending && g_frameNumber - firstFrame < 1000) slice();
        EXPECT_FALSE(g_blitBus.pending) << "a transfer that does not end";
        return int64_t(g_frameNumber) * CYCLES_PER_FRAME + g_blitBus.clock - from;
    }
    // The machine runs on for `cycles` cycles.
    static void run_for(int64_t cycles) {
        const int64_t until = machine_time() + cycles;
        while (machine_time() < until) slice(int32_t(std::min<int64_t>(until - machine_time(), INT32_MAX)));
    }

    // Through the bus, as the program writes it (an X count also sets the
    // count per line).
    static void set16(int i, uint32_t v) {
        io_write_word(0xFF8A00u + uint32_t(i), v & 0xFFFF, nullptr, g_cpu.cycleCounter);
    }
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
    // $FF8A3C written as the processor writes it, at its cycle.
    static void write_3c(uint32_t reg3C) { io_write_byte(0xFF8A3C, reg3C, nullptr, g_cpu.cycleCounter); }
    // $FF8A3C written, then the machine run to the transfer's end; returns
    // the cycles from the write to the blitter's last access (0 when the
    // write started nothing).
    static int64_t go(uint32_t reg3C) {
        const int64_t start = machine_time();
        write_3c(reg3C);
        return g_blitBus.pending ? run_to_end(start) : 0;
    }
    static int64_t start() { return go(g_blitterRegs[0x3C] | 0x80u); }
    static bool busy() { return blit_read_byte(0xFF8A3C, nullptr, 0) & 0x80; }
    // GPIP as a program reads it.
    static uint8_t gpip() { return uint8_t(io_read_byte(0xFFFA01, nullptr, g_cpu.cycleCounter)); }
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
            go(0xC0u | uint32_t((back ? b.dy + b.h - 1 : b.dy) & 15));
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
        go(0x80u | c.firstLine);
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
        go(0xA7);  // busy, smudge, line 7 (halftone 0x7777)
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
        go(0xE5);
        EXPECT_EQ(get_address(0x25), c.srcEnd) << c.name;
        EXPECT_EQ(get_address(0x33), c.dstEnd) << c.name;
        EXPECT_EQ(get16(0x36), c.xCount) << c.name;
        EXPECT_EQ(get16(0x38), 0u) << c.name;
        EXPECT_EQ(g_blitterRegs[0x3C], c.reg3C) << c.name;
        EXPECT_EQ(g_blitterRegs[0x3D], c.skewByte) << c.name;
        // Starting again: Y count 0, nothing moves.
        ram_write_word(c.dstEnd, 0x4321);
        go(0x80);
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

// ---- the bus: what a word costs, turns, stopping and restarting ------------------------

// Accesses per destination word, 4 cycles each: the source reads that HOP,
// FXSR and NFSR ask for, a destination read when the operation uses the
// destination or the end mask is partial, and the write. In HOG mode the
// transfer holds the bus for exactly that.
TEST_F(VideoBlitter, HogModeHoldsTheBusForEveryAccess) {
    struct Case {
        const char* name;
        uint32_t xCount, yCount;
        uint8_t hop, op, skewByte;
        uint16_t mask1, mask3;
        int64_t accesses;
    };
    const Case cases[] = {
        {"a copy word: read, write", 10, 3, 2, 3, 0x00, 0xFFFF, 0xFFFF, 30 * 2},
        {"an XOR word: read, read, write", 10, 3, 2, 6, 0x00, 0xFFFF, 0xFFFF, 30 * 3},
        {"a fill: the write alone", 10, 3, 0, 15, 0x00, 0xFFFF, 0xFFFF, 30},
        {"a clear of the source's shape", 10, 3, 2, 0, 0x00, 0xFFFF, 0xFFFF, 30 * 2},
        {"the source inverted", 10, 3, 2, 12, 0x00, 0xFFFF, 0xFFFF, 30 * 2},
        {"the destination inverted", 10, 3, 0, 10, 0x00, 0xFFFF, 0xFFFF, 30 * 2},
        {"a halftone XOR reads no source", 10, 3, 1, 6, 0x00, 0xFFFF, 0xFFFF, 30 * 2},
        {"partial end masks read the destination", 10, 3, 2, 3, 0x00, 0x0FFF, 0xFFF0, 30 * 2 + 3 * 2},
        {"FXSR reads one more a line", 10, 3, 2, 3, 0x80, 0xFFFF, 0xFFFF, 30 * 2 + 3},
        {"NFSR reads one less a line", 10, 3, 2, 3, 0x40, 0xFFFF, 0xFFFF, 30 * 2 - 3},
        {"one word, FXSR and NFSR", 1, 4, 2, 3, 0xC0, 0xFFFF, 0xFFFF, 4 * 2},
    };
    for (const Case& c : cases) {
        setup(0x10000, 0x30000, c.xCount, c.yCount, c.op);
        set16(0x28, c.mask1);
        set16(0x2C, c.mask3);
        g_blitterRegs[0x3A] = c.hop;
        g_blitterRegs[0x3D] = c.skewByte;
        EXPECT_EQ(go(0xC0), 4 * c.accesses) << c.name;
        EXPECT_FALSE(busy()) << c.name;
    }
}

// Without HOG the blitter has the bus for 64 accesses, then the processor for
// the time of 64 accesses. A word that crosses the end of a turn is finished
// and the next turn is shorter by what it overran: the turns average 64.
TEST_F(VideoBlitter, SharedModeTakesTurnsOfSixtyFourAccesses) {
    struct Case {
        const char* name;
        uint32_t xCount, yCount;
        uint8_t op;
        int64_t accesses, handovers;
    };
    const Case cases[] = {
        {"copy words of 2 accesses", 100, 10, 3, 2000, 31},
        {"XOR words of 3", 100, 10, 6, 3000, 46},
        {"a transfer within one turn", 20, 1, 3, 40, 0},
    };
    for (const Case& c : cases) {
        setup(0x10000, 0x30000, c.xCount, c.yCount, c.op);
        EXPECT_EQ(go(0xC0), 4 * c.accesses) << c.name;
        setup(0x10000, 0x30000, c.xCount, c.yCount, c.op);
        EXPECT_EQ(go(0x80), 4 * c.accesses + c.handovers * BLIT_TURN_ACCESSES * BLIT_ACCESS_CYCLES) << c.name;
    }
}

// A write that sets busy while the processor has its turn hands the bus back
// at once, as a TOS's `tas` loop does at its first instruction of each turn.
TEST_F(VideoBlitter, SettingBusyInTheProcessorsTurnHandsTheBusBack) {
    setup(0x10000, 0x30000, 100, 10, 3);
    const int64_t start = machine_time();
    write_3c(0x80);
    int restarts = 0;
    uint32_t wordsLeft = 1000;  // at the processor's last turn
    int64_t restartAt = -1;
    while (g_blitBus.pending) {
        const int32_t t = sched_next_slice();
        if (t <= 0) continue;
        const uint32_t left = get16(0x38) * 100 - (100 - get16(0x36));
        if (left != wordsLeft && g_blitBus.pending) {
            // The processor's turn begins; 20 cycles into it the restart.
            wordsLeft = left;
            restartAt = machine_time() + 20;
        }
        const int64_t now = machine_time();
        ASSERT_EQ(cpu_execute(restartAt > now ? int32_t(std::min<int64_t>(t, restartAt - now)) : t), CPU_SLICE_DONE);
        if (machine_time() != restartAt) continue;
        write_3c(0x80);
        ASSERT_EQ(g_blitBus.clock, g_cpu.cycleCounter) << "the bus is the blitter's again";
        ++restarts;
        restartAt = -1;
    }
    EXPECT_EQ(restarts, 31);
    EXPECT_EQ(int64_t(g_frameNumber) * CYCLES_PER_FRAME + g_blitBus.clock - start, 2000 * 4 + 31 * 20);
}

// No cap on the words of a transfer: 65,535 x 65 inversions of one word (an
// odd number, more than four million) leave it inverted, after their time.
TEST_F(VideoBlitter, AHugeTransferTakesTheTimeOfItsWords) {
    ram_write_word(0x30000, 0x1234);
    setup(0x10000, 0x30000, 65535, 65, 10, 0, 0);
    g_blitterRegs[0x3A] = 0;
    EXPECT_EQ(go(0xC0), int64_t(65535) * 65 * 2 * BLIT_ACCESS_CYCLES);
    EXPECT_EQ(ram_read_word(0x30000), 0xEDCB);
}

// The words a bus master stores into the displayed screen are logged as the
// processor's screen writes are, at the cycle of each write, so the picture
// shows them from where the beam meets them.
TEST_F(VideoBlitter, WordsStoredIntoTheScreenAreLoggedAtTheirCycle) {
    memory_aim_screen_window(0x78000);
    video_clear_log();
    for (uint32_t i = 0; i < 8; i += 2) ram_write_word(0x10000 + i, uint16_t(0xA000 + i));
    setup(0x10000, 0x78000 + 0xFFF8, 4, 2, 3);  // the second line falls past the window
    set16(0x30, 2);
    const int32_t start = g_cpu.cycleCounter;
    go(0xC0);
    ASSERT_EQ(g_videoLogWrite - g_videoEventLog, 4);
    int32_t at = 0;
    for (int i = 0; i < 4; ++i) {
        const VideoEvent& e = g_videoEventLog[i];
        at += e.delta;
        EXPECT_EQ(at, start + 8 * i + 4) << "the write, after the source read, of word " << i;
        EXPECT_EQ(e.code, uint32_t(0xA000 + 2 * i) << 16 | VIDEO_EVENT_RAM_WORD) << i;
        EXPECT_EQ(uint32_t(e.value), 0x78000u + 0xFFF8 + 2 * uint32_t(i)) << i;
    }
    video_clear_log();
}

// Word i of a 1000 x 100 copy: lines of 1000 words, the destination's lines
// 2008 bytes apart (a Y increment of 10), so 4 words between lines stay.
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
    // Words of the copy done, as the registers show them.
    static uint32_t words_done() {
        const uint32_t lines = get16(0x38);
        return lines ? LONG_WORDS - (lines - 1) * 1000 - get16(0x36) : LONG_WORDS;
    }
    // Started in shared mode, the machine runs through the blitter's first
    // `turns` turns (32 words of the copy each, at 2 accesses a word), to the
    // start of the processor's turn that follows.
    static void start_and_copy(uint32_t turns) {
        write_3c(0x80);
        while (g_blitBus.pending && (g_blitBus.holdsBus || words_done() < 32 * turns)) slice(4);
        ASSERT_EQ(words_done(), 32 * turns);
    }
    // The 1,504 words of the first 47 turns: 496 words of the second line left.
    static constexpr uint32_t TURNS = 47, WORDS = 32 * TURNS;
};

// Clearing busy stops the transfer where it stands, the registers showing the
// place; setting it again runs what they describe: the rest, or a new
// transfer written meanwhile, not the old one.
TEST_F(VideoBlitterLong, ClearingBusyStopsItAndAStartRunsWhatTheRegistersDescribe) {
    start_and_copy(TURNS);
    write_3c(0x00);
    EXPECT_FALSE(g_blitBus.pending);
    run_for(CYCLES_PER_FRAME);
    EXPECT_EQ(copied(), WORDS) << "nothing more is done";
    EXPECT_EQ(get_address(0x25), LONG_SRC + 2 * WORDS);
    EXPECT_EQ(get_address(0x33), long_dst(WORDS));
    EXPECT_EQ(get16(0x36), 2000 - WORDS) << "words left in the line";
    EXPECT_EQ(get16(0x38), 99u) << "lines left";
    // Started again: the rest of the copy.
    go(0xC0);
    EXPECT_EQ(copied(), LONG_WORDS);
    EXPECT_FALSE(busy());

    // Stopped, then a new transfer written and started: the new one runs, the
    // old one stays stopped.
    clear_destination();
    arm();
    start_and_copy(TURNS);
    write_3c(0x00);
    ram_write_word(0x30000, 0);
    setup(0x10000, 0x30000, 1, 1, 15);
    start();
    EXPECT_EQ(ram_read_word(0x30000), 0xFFFF);
    EXPECT_EQ(copied(), WORDS);

    // Stopped in mid-line, then the X count written with the very value it
    // shows: that is the new count per line all the same.
    clear_destination();
    arm();
    start_and_copy(TURNS);
    write_3c(0x00);
    const uint32_t shown = get16(0x36);
    ASSERT_EQ(shown, 2000 - WORDS);
    setup(0x10000, 0x30000, shown, 2, 15);
    set16(0x30, 2);
    for (uint32_t i = 0; i < 2 * shown + 2; ++i) ram_write_word(0x30000 + 2 * i, 0);
    start();
    EXPECT_FALSE(busy());
    EXPECT_EQ(ram_read_word(0x30000 + 2 * (2 * shown - 1)), 0xFFFF) << "two lines of the count written";
    EXPECT_EQ(ram_read_word(0x30000 + 2 * (2 * shown)), 0) << "and no more";
    EXPECT_EQ(get16(0x36), shown);

    // The reset line stops it for good.
    clear_destination();
    arm();
    start_and_copy(TURNS);
    blit_reset();
    EXPECT_FALSE(busy());
    EXPECT_FALSE(g_blitBus.pending);
    run_for(CYCLES_PER_FRAME);
    EXPECT_EQ(copied(), WORDS);
}

// ---- the done line --------------------------------------------------------------------

// GPIP bit 3 is high while a transfer is pending and falls at its end; the
// edge that AER selects makes channel 3 pending when it is enabled (masked
// here, so the request stays in its pending bit for the program to read).
TEST_F(VideoBlitter, TheDoneLineFollowsTheTransferAndItsEdgeRaisesChannelThree) {
    constexpr uint32_t AER = 0xFFFA03, IERB = 0xFFFA09, IPRB = 0xFFFA0D;
    const auto mfp_write = [](uint32_t reg, uint32_t v) { io_write_byte(reg, v, nullptr, g_cpu.cycleCounter); };
    const auto pending = [] { return bool(io_read_byte(IPRB, nullptr, g_cpu.cycleCounter) & 0x08); };
    struct Case {
        const char* name;
        uint8_t aer, ierb;
        bool pendingAtStart, pendingAtEnd;
    };
    const Case cases[] = {
        {"falling edge, enabled", 0x00, 0x08, false, true},
        {"rising edge, enabled", 0x08, 0x08, true, false},
        {"falling edge, disabled", 0x00, 0x00, false, false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(gpip() & 0x08, 0) << c.name << ": low with no transfer";
        mfp_write(AER, c.aer);
        mfp_write(IERB, c.ierb);
        mfp_write(IPRB, 0);
        setup(0x10000, 0x30000, 10, 1, 3);
        const int64_t start = machine_time();
        write_3c(0x80);
        EXPECT_EQ(gpip() & 0x08, 0x08) << c.name << ": high while pending";
        EXPECT_EQ(pending(), c.pendingAtStart) << c.name;
        mfp_write(IPRB, 0);
        EXPECT_EQ(run_to_end(start), 10 * 2 * BLIT_ACCESS_CYCLES) << c.name;
        EXPECT_EQ(gpip() & 0x08, 0) << c.name << ": low after the end";
        EXPECT_EQ(pending(), c.pendingAtEnd) << c.name;
    }
    // A start with nothing to move does not touch the line.
    mfp_write(AER, 0x08);
    mfp_write(IPRB, 0);
    setup(0x10000, 0x30000, 10, 0, 3);
    write_3c(0x80);
    run_for(1000);
    EXPECT_EQ(gpip() & 0x08, 0);
    EXPECT_FALSE(pending());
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
    // The SHFT chunk the machine saves now.
    std::vector<uint8_t> save_shft() {
        std::rewind(file_.f);
        EXPECT_TRUE(shifter_save_chunk_shft(file_));
        return saved();
    }
    void replace_with(const std::vector<uint8_t>& bytes) {
        std::rewind(file_.f);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file_.f), bytes.size());
        rewind_for_load();
        file_.why = nullptr;
    }
    static void put(std::vector<uint8_t>& bytes, size_t at, uint32_t v, int size = 4) {
        for (int b = 0; b < size; ++b) bytes[at + size_t(b)] = uint8_t(v >> (8 * b));
    }
    static uint32_t get(const std::vector<uint8_t>& bytes, size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    }
    struct Refusal {
        const char* name;
        size_t at;
        uint32_t value;
        const char* reason;  // words of file.why
        int size = 4;
    };
    // Each corruption of `good` refused by the SHFT chunk with its reason;
    // none of them touches the live blitter.
    void expect_refusals(const std::vector<uint8_t>& good, const std::vector<Refusal>& cases) {
        for (const Refusal& c : cases) {
            const BlitBus bus = g_blitBus;
            const uint8_t regs3C = g_blitterRegs[0x3C];
            std::vector<uint8_t> bad = good;
            put(bad, c.at, c.value, c.size);
            replace_with(bad);
            EXPECT_FALSE(shifter_load_chunk_shft(file_)) << c.name;
            ASSERT_NE(file_.why, nullptr) << c.name;
            EXPECT_NE(std::strstr(file_.why, c.reason), nullptr) << c.name << ": " << file_.why;
            EXPECT_EQ(g_blitBus.pending, bus.pending) << c.name;
            EXPECT_EQ(g_blitBus.clock, bus.clock) << c.name;
            EXPECT_EQ(g_blitBus.turnLeft, bus.turnLeft) << c.name;
            EXPECT_EQ(g_blitterRegs[0x3C], regs3C) << c.name;
        }
    }
    // Layout of a saved SHFT chunk: the shifter's state (version, bases,
    // palette, registers, resolution), the blitter's registers, then these.
    static constexpr size_t BLITTER = 4 + 4 + 4 + 64 + 256 + 4;
    static constexpr size_t X_RELOAD = 256, BUFFER = 260, PENDING = 264, HOLDS_BUS = 265, CLOCK = 266, TURN = 270;
};

TEST_F(VideoBlitterState, StatesTheBlitterCannotBeInAreRefusedWithTheirReason) {
    write_3c(0x80);
    while (!slice()) {
    }
    ASSERT_TRUE(g_blitBus.pending);
    const std::vector<uint8_t> good = save_shft();
    ASSERT_GT(good.size(), BLITTER + 274);  // the frame under way follows the blitter
    constexpr size_t B = BLITTER;
    expect_refusals(good,
                    {
                        {"no words per line", B + X_RELOAD, 0, "words per line lie outside 1-65536"},
                        {"words per line past 65536", B + X_RELOAD, 65537, "words per line lie outside 1-65536"},
                        {"a pending flag of 2", B + PENDING, 2, "transfer flags are neither 0 nor 1", 1},
                        {"a bus flag of 2", B + HOLDS_BUS, 2, "transfer flags are neither 0 nor 1", 1},
                        {"pending without busy", B + PENDING, 0, "busy bit and its transfer in progress disagree", 1},
                        {"a bus time far past the frame", B + CLOCK, 3 * 160256, "bus time lies outside the frame"},
                        {"a bus time far before it", B + CLOCK, uint32_t(-200000), "bus time lies outside the frame"},
                        {"a turn longer than 64", B + TURN, 65, "more or fewer accesses than a turn holds"},
                        {"a turn overrun by more than a word", B + TURN, uint32_t(-4), "more or fewer accesses"},
                    });
    // The bus held with no transfer at all.
    std::vector<uint8_t> idleHeld = good;
    idleHeld[B + 0x3C] &= 0x7F;
    put(idleHeld, B + PENDING, 0, 1);
    put(idleHeld, B + HOLDS_BUS, 1, 1);
    expect_refusals(idleHeld, {{"the bus held with no transfer", B + HOLDS_BUS, 1, "holds the bus with no transfer"}});
    // The ends of the range are states the blitter reaches: a whole turn, and
    // one whose last word (the longest, FXSR's) started with one access left.
    for (const int32_t turn : {BLIT_TURN_ACCESSES, 1 - BLIT_WORD_MOST_ACCESSES}) {
        std::vector<uint8_t> edge = good;
        put(edge, B + TURN, uint32_t(turn));
        replace_with(edge);
        ASSERT_TRUE(shifter_load_chunk_shft(file_)) << turn << ": " << file_.why;
        EXPECT_EQ(g_blitBus.turnLeft, turn);
    }
    replace_with(good);
    ASSERT_TRUE(shifter_load_chunk_shft(file_));
    // A short state fails too, and changes nothing.
    const BlitBus liveBus = g_blitBus;
    std::rewind(file_.f);
    file_.limit = long(B + 256 + 12);
    file_.error = false;
    EXPECT_FALSE(shifter_load_chunk_shft(file_));
    EXPECT_TRUE(file_.error);
    EXPECT_TRUE(g_blitBus.pending);
    EXPECT_EQ(g_blitBus.clock, liveBus.clock);
    run_to_end(0);
    EXPECT_EQ(copied(), LONG_WORDS);
}

// Once a transfer has ended, its bus time and turn stay as it left them (no
// frame end rebases them then): a SHFT chunk carries them, so a save made at
// once after a load is the file loaded, and a refused load leaves them. A
// transfer that ran to its end, and one stopped in the processor's turn.
TEST_F(VideoBlitterState, TheBusOfAnEndedTransferRoundTrips) {
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped in the processor's turn" : "ran to its end");
        if (stopped) {
            arm();
            start_and_copy(2);
            write_3c(0x00);
        } else {
            setup(0x10000, 0x30000, 10, 1, 3);  // 20 accesses of a turn of 64
            start();
        }
        ASSERT_FALSE(g_blitBus.pending);
        run_for(2 * CYCLES_PER_FRAME);
        const BlitBus ended = g_blitBus;
        ASSERT_NE(ended.clock, 0);
        EXPECT_EQ(ended.turnLeft, stopped ? 0 : BLIT_TURN_ACCESSES - 20);
        const std::vector<uint8_t> first = save_shft();
        EXPECT_EQ(int32_t(get(first, BLITTER + CLOCK)), ended.clock);
        EXPECT_EQ(int32_t(get(first, BLITTER + TURN)), ended.turnLeft);
        g_blitBus.clock = 5;
        g_blitBus.turnLeft = 1;
        replace_with(first);
        ASSERT_TRUE(shifter_load_chunk_shft(file_)) << file_.why;
        EXPECT_EQ(g_blitBus.clock, ended.clock);
        EXPECT_EQ(g_blitBus.turnLeft, ended.turnLeft);
        EXPECT_EQ(save_shft(), first) << "saved again at once, the file loaded";
        expect_refusals(first, {{"a resolution past a byte", 332, 0x100, "a byte holds more than 8 bits"}});
    }
}

// SHFT chunks of versions 3 and 4 carried a transfer in progress that this
// blitter does not take up: they load with none pending, busy clear, the
// registers otherwise as saved; version 4's count per line is kept.
TEST_F(VideoBlitterState, OlderStatesLoadWithNoTransferPending) {
    struct Case {
        uint32_t version;
        int cells;
        uint32_t xReloadCell;
        uint32_t xReload;
    };
    const Case cases[] = {{3, 2 + 12, 0, 1000}, {4, 2 + 3, 77, 77}, {4, 2 + 3, 0, 1000}};
    const std::vector<uint8_t> shifter = [&] {
        std::vector<uint8_t> now = save_shft();
        now.resize(BLITTER);
        return now;
    }();
    for (const Case& c : cases) {
        std::vector<uint8_t> payload = shifter;
        put(payload, 0, c.version);
        std::vector<uint8_t> regs(256, 0);
        regs[0x3C] = 0x80;
        regs[0x36] = 1000 >> 8;
        regs[0x37] = 1000 & 0xFF;
        regs[0x05] = 0x5A;
        payload.insert(payload.end(), regs.begin(), regs.end());
        for (int i = 0; i < c.cells; ++i) {
            payload.resize(payload.size() + 4);
            put(payload, payload.size() - 4, i == 2 ? c.xReloadCell : 1);
        }
        replace_with(payload);
        ASSERT_TRUE(shifter_load_chunk_shft(file_)) << c.version << ": " << file_.why;
        EXPECT_EQ(std::ftell(file_.f), file_.limit) << c.version << ": read whole";
        EXPECT_FALSE(g_blitBus.pending) << c.version;
        EXPECT_EQ(g_blitterRegs[0x3C], 0) << c.version;
        EXPECT_EQ(g_blitterRegs[0x05], 0x5A) << c.version;
        const std::vector<uint8_t> now = save_shft();
        EXPECT_EQ(get(now, BLITTER + X_RELOAD), c.xReload) << c.version;
        EXPECT_EQ(get(now, BLITTER + BUFFER), 0u) << c.version;
    }
}

// A SHFT chunk of before the blitter was saved: the blitter is as at
// power-on, whatever it held before the load, and no transfer is in progress.
TEST_F(VideoBlitterState, AChunkWithoutABlitterLeavesNoTransferInProgress) {
    start_and_copy(1);
    std::vector<uint8_t> v2 = save_shft();
    v2.resize(BLITTER);
    put(v2, 0, 2);
    ASSERT_NE(g_blitterRegs[0x37], 0);
    replace_with(v2);
    ASSERT_TRUE(shifter_load_chunk_shft(file_)) << file_.why;
    EXPECT_FALSE(g_blitBus.pending);
    EXPECT_FALSE(busy());
    for (int r = 0; r < 0x40; ++r) EXPECT_EQ(g_blitterRegs[r], 0) << "register " << r;
    EXPECT_EQ(get(save_shft(), BLITTER + X_RELOAD), 65536u) << "the words per line of a count of 0";
    run_for(CYCLES_PER_FRAME);
    EXPECT_EQ(copied(), 32u);
}

// A refused SHFT chunk says why, for the shifter's part and the blitter's.
TEST_F(VideoBlitterState, ARefusedShftChunkSaysWhy) {
    start_and_copy(1);
    const std::vector<uint8_t> good = save_shft();
    const PayloadFault cases[] = {
        {"a later version", 0, SHFT_FRAME_VERSION + 1, "it is of a later version than this program reads"},
        {"the blitter's count per line", BLITTER + X_RELOAD, 0, "the blitter's words per line"},
        {"the blitter's bus time", BLITTER + CLOCK, 0x7FFFFFFF, "the blitter's bus time"},
    };
    const uint32_t base = g_videoBase;
    for (const PayloadFault& c : cases) {
        std::vector<uint8_t> bad = good;
        put(bad, size_t(c.index), c.value);
        put(bad, 8, base ^ 0x8000);  // the video base, which a refusal leaves alone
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
    // 100,000 accesses' time for the blitter, as much for the processor's turns.
    headless_run_frames(5);
    EXPECT_EQ(ram_read_word(0x604), 0x444F) << "the poll saw the end";
    EXPECT_GT(ram_long(0x600), 1000u);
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
    const std::string path = scratch::test_file("orvex_blit_poll.Orvex");
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), false));
    headless_run_frames(5);
    ASSERT_EQ(ram_read_word(0x604), 0x444F);
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), true));
    EXPECT_EQ(ram_read_word(0x604), 0);
    EXPECT_TRUE(g_blitterRegs[0x3C] & 0x80);
    headless_run_frames(5);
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
    file[at + 8 + 336 + 256 + 8] = 7;  // the transfer's pending flag
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    EXPECT_FALSE(g_snapshot.SaveOrLoad(path.c_str(), true));
    EXPECT_NE(std::strstr(g_snapshot.LastError(), "SHFT chunk is refused: the blitter's transfer flags are neither"),
              nullptr)
        << g_snapshot.LastError();
    std::remove(path.c_str());
    headless_shutdown();
}

// A long shared-mode transfer (blit_frames.s: a skewed source through the
// halftone with FXSR, lines of two words whose first takes the most accesses a
// word can) saved as a snapshot at every frame end of its run: each snapshot loads and goes on exactly as the uninterrupted
// run did, to the same memory, the same registers and bus state, and the same
// cycle at which the transfer ends. Among the saves are some made while the
// blitter holds the bus and some with its turn overrun by three accesses.
TEST(VideoBlitterProgram, ASnapshotAtAnyFrameEndOfATransferResumesIdentically) {
    ASSERT_NO_FATAL_FAILURE(headless_boot("blit_frames.rom", MACHINE_STE));
    for (int i = 0; i < 20 && !g_blitBus.pending; ++i) headless_run_frames(1);
    ASSERT_TRUE(g_blitBus.pending) << "the transfer has started";
    const auto path_of = [](int frame) {
        return scratch::test_file("orvex_blit_frame_" + std::to_string(frame) + ".Orvex");
    };
    int frames = 0, inTheHold = 0, overrunByThree = 0;
    for (; g_blitBus.pending && frames < 40; ++frames) {
        ASSERT_TRUE(g_snapshot.SaveOrLoad(path_of(frames).c_str(), false)) << g_snapshot.LastError();
        inTheHold += g_blitBus.holdsBus;
        overrunByThree += !g_blitBus.holdsBus && g_blitBus.turnLeft == 1 - BLIT_WORD_MOST_ACCESSES;
        headless_run_frames(1);
    }
    ASSERT_FALSE(g_blitBus.pending);
    const BlitBus endBus = g_blitBus;  // its clock: the end's cycle in the frame `frames`
    const std::vector<uint8_t> endRegs(std::begin(g_blitterRegs), std::end(g_blitterRegs));
    headless_run_frames(2);
    ASSERT_EQ(ram_read_word(0x604), 0x444F) << "the poll saw the end";
    const std::vector<uint8_t> endRam(g_ramHost, g_ramHost + g_ramSize);
    EXPECT_GE(frames, 10);
    EXPECT_GE(inTheHold, 1);
    EXPECT_GE(overrunByThree, 1);

    for (int saved = 0; saved < frames; ++saved) {
        ASSERT_TRUE(g_snapshot.SaveOrLoad(path_of(saved).c_str(), true))
            << "frame end " << saved << ": " << g_snapshot.LastError();
        int frame = saved;
        for (; g_blitBus.pending && frame <= frames; ++frame) headless_run_frames(1);
        EXPECT_EQ(frame, frames) << "frame end " << saved << ": the frame the transfer ends in";
        EXPECT_EQ(g_blitBus.clock, endBus.clock) << "frame end " << saved << ": the cycle it ends at";
        EXPECT_EQ(g_blitBus.turnLeft, endBus.turnLeft) << "frame end " << saved;
        EXPECT_FALSE(g_blitBus.pending || g_blitBus.holdsBus) << "frame end " << saved;
        EXPECT_TRUE(std::equal(endRegs.begin(), endRegs.end(), g_blitterRegs)) << "frame end " << saved;
        headless_run_frames(2);
        EXPECT_TRUE(std::equal(endRam.begin(), endRam.end(), g_ramHost)) << "frame end " << saved << ": the memory";
        std::remove(path_of(saved).c_str());
    }
    headless_shutdown();
}

// Runs the machine an instruction at a time, as the debugger steps it, until
// the word at `mark` shows `last`. For each value of the word: the cycle
// (counted across frames) at which it first appears, and the cycles the
// processor had waited for the bus by then (time that passed in the
// scheduler, not in the processor's instructions).
struct Marks {
    std::vector<int64_t> at, waited;
    int64_t span(int from, int to) const { return at[size_t(to)] - at[size_t(from)]; }
    int64_t wait(int from, int to) const { return waited[size_t(to)] - waited[size_t(from)]; }
};
Marks mark_times(uint32_t mark, uint16_t last, int maxFrames) {
    Marks m{std::vector<int64_t>(last + 1u, -1), std::vector<int64_t>(last + 1u, -1)};
    const auto now = [] { return int64_t(g_frameNumber) * CYCLES_PER_FRAME + g_cpu.cycleCounter; };
    int64_t waited = 0;
    const uint64_t firstFrame = g_frameNumber;
    while (g_frameNumber - firstFrame < uint64_t(maxFrames)) {
        const int64_t before = now();
        int32_t t = 0;
        for (int zeros = 0; zeros < 256 && (t = sched_next_slice()) == 0;) ++zeros;
        waited += now() - before;
        if (t == -1) continue;
        if (cpu_execute(4) != CPU_SLICE_DONE) break;
        const uint16_t v = ram_read_word(mark);
        if (v <= last && m.at[v] < 0) {
            m.at[v] = now();
            m.waited[v] = waited;
        }
        if (v == last) break;
    }
    for (uint16_t v = 1; v <= last; ++v) EXPECT_GE(m.at[v], 0) << "mark " << v;
    return m;
}

// Forty HOG transfers started back to back without polling: each finds the
// blitter idle, since the processor had no bus while the one before ran, and
// the processor waits for exactly their accesses, 40 x 8,000 words of three
// (source, destination, write).
TEST(VideoBlitterProgram, HogTransfersStartedBackToBackAreEachComplete) {
    ASSERT_NO_FATAL_FAILURE(headless_boot("blit_hog.rom", MACHINE_STE));
    const Marks m = mark_times(0x606, 2, 60);
    EXPECT_EQ(m.wait(1, 2), 40 * 8000 * 3 * BLIT_ACCESS_CYCLES);
    headless_run_frames(1);
    EXPECT_EQ(ram_read_word(0x604), 0x4F4B) << "the program ends";
    for (uint32_t i = 0; i < 8000; ++i) {
        uint16_t expected = 0;
        for (uint32_t k = 0; k < 40; ++k) expected ^= uint16_t(0x1234 + 0x9E37 * (i + k));
        ASSERT_EQ(ram_read_word(0x120000 + 2 * i), expected) << "word " << i;
    }
    EXPECT_EQ(ram_read_word(0x120000 + 2 * 8000), 0) << "nothing past the rectangle";
    headless_shutdown();
}

// What a transfer costs the processor. A copy of 1,000 words is 2,000
// accesses, 8,000 cycles, and the processor waits exactly that long in every
// mode. HOG holds it for those cycles and nothing more. Polled in shared mode,
// the processor's 31 turns between the blitter's turns are whole: each ends at
// its first instruction boundary past the time of 64 accesses, within the
// poll's longest instruction. Restarted with tas, each of the 31 handovers
// costs the processor only its loop's two instructions. The done line reads
// high while a transfer runs and low after it, its interrupt comes at the end,
// and interrupts wait while the blitter holds the bus.
TEST(VideoBlitterProgram, ATransferCostsTheProcessorTheTimeOfItsAccesses) {
    ASSERT_NO_FATAL_FAILURE(headless_boot("blit_bus.rom", MACHINE_STE));
    const Marks m = mark_times(0x700, 10, 20);
    constexpr int64_t COPY = 2000 * BLIT_ACCESS_CYCLES, TURN = BLIT_TURN_ACCESSES * BLIT_ACCESS_CYCLES;
    constexpr int64_t HANDOVERS = 2000 / BLIT_TURN_ACCESSES;
    EXPECT_EQ(m.wait(1, 2), COPY);
    EXPECT_EQ(m.span(1, 2) - m.span(3, 4), COPY) << "8 cycles a word, and nothing more";
    EXPECT_EQ(m.wait(5, 6), COPY) << "polled";
    const int64_t polledOwn = m.span(5, 6) - COPY;
    EXPECT_GE(polledOwn, HANDOVERS * TURN) << "the processor's turns are whole";
    // A poll's longest instruction is btst (16 cycles); the start, the last
    // poll and the mark come to less than 64 more (8,336 cycles in all here).
    EXPECT_LE(polledOwn, HANDOVERS * (TURN + 16) + 64);
    EXPECT_EQ(m.wait(7, 8), COPY) << "restarted";
    // Each handover is a tas and a bmi.s (32 cycles here); the start, the done
    // interrupt and the loop's exit come to less than 300 (1,216 cycles in all).
    EXPECT_LE(m.span(7, 8) - COPY, HANDOVERS * 32 + 300) << "no turn of the processor's own";
    EXPECT_EQ(ram_read_word(0x702) & 0x08, 0x08) << "the done line while the copy runs";
    EXPECT_EQ(ram_read_word(0x704) & 0x08, 0) << "and after it";
    EXPECT_EQ(ram_read_word(0x706), 1) << "one done interrupt";
    EXPECT_EQ(ram_read_word(0x708), 0) << "taken with no lines left";
    EXPECT_EQ(ram_read_word(0x70A), 0x5000 + 999) << "with the last word copied";
    EXPECT_EQ(ram_read_word(0x70C), 7) << "during the restarted copy";
    EXPECT_EQ(m.wait(9, 10), COPY) << "the HOG copy with blanks allowed";
    EXPECT_EQ(ram_read_word(0x710) - ram_read_word(0x712), 1)
        << "the blanks of the some 15 lines of the hold are one request, taken once the processor has the bus";
    for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(ram_read_word(0x100000 + 2 * i), 0x5000 + i) << i;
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
