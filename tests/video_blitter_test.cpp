// STE blitter: logic operations, increments, counts, the busy bit and the bounds.
#include <gtest/gtest.h>

#include <cstring>

#include "machine/io_bus.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "ui/settings.h"
#include "video/video.h"

namespace {

class VideoBlitter : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(memory_allocate());
        memory_build_lists();
        g_machineType = MACHINE_STE;
        std::memset(g_blitterRegs, 0, sizeof g_blitterRegs);
        blit_new_frame();
    }
    void TearDown() override { blit_new_frame(); }

    static void set16(int i, uint32_t v) {
        g_blitterRegs[i] = uint8_t(v >> 8);
        g_blitterRegs[i + 1] = uint8_t(v);
    }
    static void set_address(int i, uint32_t a) {
        g_blitterRegs[i] = uint8_t(a >> 16);
        g_blitterRegs[i + 1] = uint8_t(a >> 8);
        g_blitterRegs[i + 2] = uint8_t(a);
    }
    // Source and destination walks of one shape; op in $FF8A3B.
    static void setup(uint32_t src, uint32_t dst, uint32_t xCount, uint32_t yCount, int op, int32_t xInc = 2,
                      int32_t yInc = 2) {
        set16(0x20, uint32_t(xInc));
        set16(0x22, uint32_t(yInc));
        set_address(0x25, src);
        set16(0x2E, uint32_t(xInc));
        set16(0x30, uint32_t(yInc));
        set_address(0x33, dst);
        set16(0x36, xCount);
        set16(0x38, yCount);
        g_blitterRegs[0x3B] = uint8_t(op);
    }
    static void start() {
        g_blitterRegs[0x3C] |= 0x80;
        blit_run();
    }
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

TEST_F(VideoBlitter, HalftoneMasksAndSkewAreStoredWithoutEffect) {
    for (uint32_t i = 0; i < 8; i += 2) ram_write_word(0x10000 + i, 0xA5A5), ram_write_word(0x20000 + i, 0);
    setup(0x10000, 0x20000, 4, 1, 3);
    for (int i = 0; i < 0x20; ++i) g_blitterRegs[i] = 0x00;  // halftone RAM
    set16(0x28, 0x0000);
    set16(0x2A, 0x0000);
    set16(0x2C, 0x0000);  // end masks
    g_blitterRegs[0x3A] = 0x01;  // halftone only
    g_blitterRegs[0x3D] = 0xCF;  // skew, NFSR, FXSR
    g_blitterRegs[0x3C] = 0x60;  // hog, smudge
    start();
    for (uint32_t i = 0; i < 8; i += 2) EXPECT_EQ(ram_read_word(0x20000 + i), 0xA5A5);
}

TEST_F(VideoBlitter, NegativeIncrementsAndOddAddresses) {
    for (uint32_t i = 0; i < 8; i += 2) ram_write_word(0x10000 + i, uint16_t(i + 1)), ram_write_word(0x20000 + i, 0);
    // Source walks backwards from 0x10006; both addresses are given odd.
    setup(0x10007, 0x20001, 4, 1, 3);
    set16(0x20, 0xFFFF);  // -2 with bit 0 ignored
    start();
    EXPECT_EQ(ram_read_word(0x20000), 7);
    EXPECT_EQ(ram_read_word(0x20002), 5);
    EXPECT_EQ(ram_read_word(0x20004), 3);
    EXPECT_EQ(ram_read_word(0x20006), 1);
}

TEST_F(VideoBlitter, CountZeroMeans65536Words) {
    setup(0x10000, 0x10000, 0, 1, 15);
    std::memset(g_ramHost + 0x10000, 0, 0x20004);
    start();
    EXPECT_EQ(ram_read_word(0x10000), 0xFFFF);
    EXPECT_EQ(ram_read_word(0x10000 + 2 * 65535), 0xFFFF);
    EXPECT_EQ(ram_read_word(0x10000 + 2 * 65536), 0);
}

TEST_F(VideoBlitter, BusyBitClearsAndRegistersStayAsWritten) {
    ram_write_word(0x10000, 0x00FF);
    ram_write_word(0x20000, 0x0F0F);
    setup(0x10000, 0x20000, 1, 1, 6);  // XOR: a second start undoes the first
    io_write_byte(0xFF8A3C, 0x85, nullptr, 0);
    EXPECT_EQ(g_blitterRegs[0x3C], 0x05);
    EXPECT_EQ(blit_read_byte(0xFF8A3C, nullptr, 0), 0x05u);
    EXPECT_EQ(ram_read_word(0x20000), 0x0FF0);
    EXPECT_EQ(blit_read_word(0xFF8A32, nullptr, 0), 0x0002u);  // destination unchanged
    EXPECT_EQ(blit_read_word(0xFF8A36, nullptr, 0), 0x0001u);
    io_write_word(0xFF8A3C, 0x8000, nullptr, 0);
    EXPECT_EQ(g_blitterRegs[0x3C] & 0x80, 0);
    EXPECT_EQ(ram_read_word(0x20000), 0x0F0F);
    // Writes of other registers start nothing.
    io_write_word(0xFF8A38, 0x0001, nullptr, 0);
    EXPECT_EQ(ram_read_word(0x20000), 0x0F0F);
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

TEST_F(VideoBlitter, HugeTransfersAreCappedPerFrame) {
    ram_write_word(0x30000, 0);
    // 65536 x 65536 words onto one word: ends after the cap.
    setup(0x10000, 0x30000, 0, 0, 15, 0, 0);
    start();
    EXPECT_EQ(ram_read_word(0x30000), 0xFFFF);
    EXPECT_EQ(g_blitterRegs[0x3C] & 0x80, 0);
    // The frame's budget is spent: a further transfer waits for the next frame.
    ram_write_word(0x30002, 0);
    setup(0x10000, 0x30002, 1, 1, 15);
    start();
    EXPECT_EQ(ram_read_word(0x30002), 0);
    video_reset_line_windows();  // frame end
    start();
    EXPECT_EQ(ram_read_word(0x30002), 0xFFFF);
}

}  // namespace
