// Frame renderer: small frames drawn from hand-made logs and screen copies,
// checked pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "machine/machine.h"
#include "machine/memory.h"
#include "ui/settings.h"
#include "video/video.h"
#include "video_frame_support.h"

using namespace video_test;

namespace {

// Bytes from one host line to the next: 800 pixels of 2 bytes. Except in texture mode, each of the
// 300 picture lines takes two host lines.
constexpr int PITCH = HOST_WIDTH * 2;

// Frame line of a picture line.
constexpr int frame_line(int pictureLine) { return pictureLine + 21; }

// The multiplication puts the same colour in both halves, e.g. 0xF800 becomes 0xF800F800. That is
// one low-resolution pixel, two host pixels wide.
constexpr uint32_t rgb_pair(uint16_t rgb) { return uint32_t(rgb) * 0x10001u; }
// SetUp loads these into palette entries 0 to 3, so COLOUR_A is both the border and the
// background, and COLOUR_B shows pixels with only plane 0 set.
constexpr uint16_t COLOUR_A = 0x1111, COLOUR_B = 0xF800, COLOUR_C = 0x07E0, COLOUR_D = 0x001F;

// A test fills the screen copy with put_block, adds records by event() or through the register
// writers, calls render() and reads the result with pair() and count_pairs(). Positions count in
// pairs of host pixels, 400 to a line, and a closed-border display line covers pairs 44 to 363.
// Tests that loop over cases call SetUp again to start each one from a fresh frame, log and
// palette.
class VideoRenderer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(memory_allocate());
        g_machineType = MACHINE_STE;
        g_bUseTexture = 0;
        g_softwareMode = 0;
        g_frameVideoBase = g_videoBase = 0;
        g_displayActive = g_topBorderOpen = g_bottomBorderOpen = 0;
        g_videoResolution = 0;
        // Sets g_screenCopyBase from the base assigned above. A test that moves the base and wants
        // logged screen writes to land in the copy has to call this again.
        video_reset_line_windows();
        video_clear_log();
        std::memset(g_screenCopy, 0, sizeof g_screenCopy);
        // Entries that a test does not set stay 0, a value none of the four named colours has, so
        // a pixel decoded to the wrong entry shows up.
        std::fill(std::begin(g_hostPalette), std::end(g_hostPalette), 0u);
        g_hostPalette[0] = rgb_pair(COLOUR_A);
        g_hostPalette[1] = rgb_pair(COLOUR_B);
        g_hostPalette[2] = rgb_pair(COLOUR_C);
        g_hostPalette[3] = rgb_pair(COLOUR_D);
        frame_ = guarded_frame();
    }
    void TearDown() override { reset_renderer_state(); }

    uint16_t* pixels() { return frame_.data() + GUARD; }
    // Closing first gives the replay its end mark. A test that must leave the log open or pass no
    // frame calls video_render_frame itself.
    void render(int pitch = PITCH) {
        video_close_log();
        video_render_frame(pixels(), g_screenCopy, pitch);
    }
    // The pair of picture line `line` at `pair`, from its first host line.
    uint32_t pair(int line, int p) const {
        // Assumes two host lines per picture line, so texture mode, with one, has to be read
        // through pixels() instead. The left pixel ends up in the low half of the result.
        const uint16_t* row = frame_.data() + GUARD + 2 * line * HOST_WIDTH;
        return row[2 * p] | uint32_t(row[2 * p + 1]) << 16;
    }
    // Counts from `from` up to but not including `to`, so a run that fills the range gives to -
    // from.
    int count_pairs(int line, int from, int to, uint32_t value) const {
        int n = 0;
        for (int p = from; p < to; ++p) n += pair(line, p) == value;
        return n;
    }
    // Walks both guard areas at once, from the first element forwards and from the last one
    // backwards.
    bool guards_intact() const {
        for (int i = 0; i < GUARD; ++i)
            if (frame_[i] != SENTINEL || frame_[frame_.size() - 1 - i] != SENTINEL) return false;
        return true;
    }
    // One block is 8 bytes: a word for each of four planes, the leftmost pixel in bit 15. Plane k
    // adds 2^k to the colour number, so p0 = 0xFFFF alone gives 16 pixels of colour 1. Offsets
    // wrap at 64 KB.
    static void put_block(uint32_t offset, uint16_t p0, uint16_t p1 = 0, uint16_t p2 = 0, uint16_t p3 = 0) {
        const uint16_t planes[4] = {p0, p1, p2, p3};
        for (int k = 0; k < 4; ++k) host_write_u16(g_screenCopy + ((offset + 2 * k) & 0xFFFF), planes[k]);
    }

    std::vector<uint16_t> frame_;
};

// ---- geometry --------------------------------------------------------------------

TEST_F(VideoRenderer, EmptyLogGivesBorderAndDisplayLinesByTheBorderFlags) {
    struct Case {
        int top, bottom;
        int topLines, displayLines;
    };
    // Opening the top moves the first display line from 42 up to 13, 29 lines more. Opening the
    // bottom moves the end from 242 to 285, 43 more. Both together give 200 + 29 + 43 = 272.
    const Case cases[] = {{0, 0, 42, 200}, {1, 0, 13, 229}, {0, 1, 42, 243}, {1, 1, 13, 272}};
    for (const Case& c : cases) {
        // Has to come before the flags and entry 15 are set, because it clears them all.
        SetUp();
        std::memset(g_screenCopy, 0xFF, sizeof g_screenCopy);  // every pixel colour 15
        g_hostPalette[15] = rgb_pair(COLOUR_B);
        g_topBorderOpen = c.top;
        g_bottomBorderOpen = c.bottom;
        render();
        for (int line = 0; line < 300; ++line) {
            const bool display = line >= c.topLines && line < c.topLines + c.displayLines;
            if (!display) {
                ASSERT_EQ(count_pairs(line, 0, 400, rgb_pair(COLOUR_A)), 400) << line;
            } else {
                ASSERT_EQ(count_pairs(line, 0, 44, rgb_pair(COLOUR_A)), 44) << line;
                ASSERT_EQ(count_pairs(line, 44, 364, rgb_pair(COLOUR_B)), 320) << line;
                ASSERT_EQ(count_pairs(line, 364, 400, rgb_pair(COLOUR_A)), 36) << line;
            }
        }
        EXPECT_TRUE(guards_intact());
    }
}

TEST_F(VideoRenderer, LowResolutionDecodesFourPlanesAndReads160BytesPerLine) {
    // Steps of 0x0841 give 16 different colours without overflowing 16 bits; the last is 0x8BCF.
    for (int i = 0; i < 16; ++i) g_hostPalette[i] = rgb_pair(uint16_t(0x1000 + 0x0841 * i));
    // For example, pixel 5 is bit 10, which is set in 0x5555 and 0x0F0F only: 1 + 4 = colour 5.
    put_block(0, 0x5555, 0x3333, 0x0F0F, 0x00FF);        // pixel k: colour k
    put_block(160 + 8, 0x8000, 0, 0, 0x8000);            // line 1, block 1: pixel 0 colour 9
    // Byte 152 starts block 19 of the line, whose last pixel is at pair 44 + 19 * 16 + 15 = 363.
    put_block(199 * 160 + 152, 0x0001, 0x0001, 0x0001);  // last line, last pixel: colour 7
    render();
    for (int k = 0; k < 16; ++k) EXPECT_EQ(pair(42, 44 + k), g_hostPalette[k]) << k;
    EXPECT_EQ(pair(43, 60), g_hostPalette[9]);
    EXPECT_EQ(pair(43, 61), g_hostPalette[0]);
    EXPECT_EQ(pair(241, 363), g_hostPalette[7]);
    EXPECT_EQ(pair(241, 362), g_hostPalette[0]);
}

TEST_F(VideoRenderer, ResolutionPicksTheDecoding) {
    // Plane words 0x8000 0x4000 0x0001 0x0000: low pixel 0 colour 1, pixel 1
    // colour 2, pixel 15 colour 4; medium pixels 0 = 1, 1 = 2, 31 = 1.
    const auto half = [](int i) { return g_hostPalette[i] & 0xFFFF; };
    // Bit 0 alone picks the decoding: 1 and 3 draw as medium, 0 and 2 as low. The full value still
    // ends up in g_videoResolution.
    for (uint8_t res : {0, 1, 2, 3}) {
        SetUp();
        g_hostPalette[4] = rgb_pair(0x0F0F);
        put_block(0, 0x8000, 0x4000, 0x0001, 0x0000);
        event(100, VIDEO_EVENT_RESOLUTION, res);  // before the picture
        render();
        if (res & 1) {
            EXPECT_EQ(pair(42, 44), half(1) | half(2) << 16) << int(res);
            EXPECT_EQ(pair(42, 45), half(0) | half(0) << 16);
            // In medium resolution the third and fourth words are the two planes of pixels 16 to
            // 31. Two pixels share a pair, so pixels 30 and 31 are at pair 44 + 15 = 59.
            EXPECT_EQ(pair(42, 59), half(0) | half(1) << 16) << int(res);
        } else {
            EXPECT_EQ(pair(42, 44), g_hostPalette[1]) << int(res);
            EXPECT_EQ(pair(42, 45), g_hostPalette[2]);
            EXPECT_EQ(pair(42, 59), g_hostPalette[4]);
        }
        EXPECT_EQ(g_videoResolution, res);
    }
}

TEST_F(VideoRenderer, MediumResolutionGroupsTakeTheirOwnBytes) {
    // Set without a record: a frame starts in the resolution that the variable holds.
    g_videoResolution = 1;
    // Bytes +1/+3 (group 1): pixel 8 plane 1 -> colour 2; bytes +5/+7 (group 3):
    // pixel 24 colour 3.
    host_write_u16(g_screenCopy + 0, 0x0000);
    host_write_u16(g_screenCopy + 2, 0x0080);
    host_write_u16(g_screenCopy + 4, 0x0080);
    host_write_u16(g_screenCopy + 6, 0x0080);
    render();
    const auto half = [](int i) { return g_hostPalette[i] & 0xFFFF; };
    // Pixel 8 is the left half of pair 44 + 4, pixel 24 the left half of pair 44 + 12.
    EXPECT_EQ(pair(42, 48), half(2) | half(0) << 16);
    EXPECT_EQ(pair(42, 56), half(3) | half(0) << 16);
    EXPECT_EQ(pair(42, 44), half(0) | half(0) << 16);
}

// ---- palette timing ---------------------------------------------------------------

TEST_F(VideoRenderer, PaletteRecordInABorderLineIsPixelExact) {
    const uint32_t red = swapped(0x0700);
    event(at_pair(5, 100), VIDEO_EVENT_PALETTE, int32_t(red));
    render();
    // The colour table is indexed by the byte-swapped word, just as the log holds it.
    const uint32_t newColour = rgb_pair(g_colourToRgb565[red]);
    EXPECT_EQ(count_pairs(4, 0, 400, rgb_pair(COLOUR_A)), 400);
    EXPECT_EQ(count_pairs(5, 0, 100, rgb_pair(COLOUR_A)), 100);
    EXPECT_EQ(count_pairs(5, 100, 400, newColour), 300);
    EXPECT_EQ(count_pairs(6, 0, 400, newColour), 400);
    // The palette outlives the frame, so the next one starts with the colours this one ended with.
    EXPECT_EQ(g_hostPalette[0], newColour);
}

TEST_F(VideoRenderer, PaletteRecordsInsideABlockActPerFourCycleGroup) {
    std::memset(g_screenCopy, 0, sizeof g_screenCopy);
    for (uint32_t o = 0; o < 32000; o += 8) put_block(o, 0xFFFF);  // colour 1 everywhere
    const uint32_t green = swapped(0x0070), blue = swapped(0x0007);
    // Line 42 (first display line): visible cycle 101 is in block 3, group 2 (pairs 100-103).
    event(at_pair(42, 101), 2, int32_t(green));
    // Line 43: two records at one cycle land in two successive groups.
    event(at_pair(43, 101), 2, int32_t(green));
    event(at_pair(43, 101), 2, int32_t(blue));
    render();
    const uint32_t g = rgb_pair(g_colourToRgb565[green]), b = rgb_pair(g_colourToRgb565[blue]);
    EXPECT_EQ(count_pairs(42, 44, 100, rgb_pair(COLOUR_B)), 56);
    EXPECT_EQ(count_pairs(42, 100, 364, g), 264);
    EXPECT_EQ(count_pairs(43, 44, 100, g), 56);
    // The first record colours pairs 100 to 103 and the second takes over at 104, although both
    // carry the same cycle.
    EXPECT_EQ(count_pairs(43, 100, 104, g), 4);
    EXPECT_EQ(count_pairs(43, 104, 364, b), 260);
}

TEST_F(VideoRenderer, RecordsBeforeThePictureTakeEffectFirst) {
    // The picture starts at cycle 10752, so both records are applied before the first pixel, in
    // log order, and the later one wins.
    event(0, 0, int32_t(swapped(0x0007)));
    event(5000, 0, int32_t(swapped(0x0070)));
    render();
    EXPECT_EQ(pair(0, 0), rgb_pair(g_colourToRgb565[swapped(0x0070)]));
}

// ---- side borders and line cuts ---------------------------------------------------

TEST_F(VideoRenderer, RightBorderShowsTwentyTwoBlocksAndReads204Bytes) {
    const int line = 52;  // display line 10, copy offset 1600
    const uint32_t start = 1600;
    // 22 blocks end at pair 44 + 22 * 16 = 396, which leaves room for just four pixels of the
    // block after them.
    put_block(start + 176, 0xF000);  // pixels 0-3 of the 8 bytes after 22 blocks
    // The open border adds 44 bytes to the usual 160, so the next line is read from byte 204.
    put_block(start + 204, 0xFFFF);  // the next line's first block
    g_displayActive = 1;
    shifter_write_sync(0xFF820A, 0, nullptr, frame_line(line) * 512 + 388);
    shifter_write_sync(0xFF820A, 2, nullptr, frame_line(line) * 512 + 400);
    render();
    EXPECT_EQ(count_pairs(line, 0, 44, rgb_pair(COLOUR_A)), 44);
    EXPECT_EQ(count_pairs(line, 44, 396, rgb_pair(COLOUR_A)), 352);
    EXPECT_EQ(count_pairs(line, 396, 400, rgb_pair(COLOUR_B)), 4);
    EXPECT_EQ(count_pairs(line + 1, 44, 60, rgb_pair(COLOUR_B)), 16);
    EXPECT_EQ(count_pairs(line + 1, 60, 400, rgb_pair(COLOUR_A)), 340);
}

TEST_F(VideoRenderer, BothSideBordersShowFullOverscanAndRead230Bytes) {
    const int line = 60;  // copy offset 18 * 160
    const uint32_t start = 18 * 160;
    // The line shows half a block, 24 whole blocks and another half: 8 + 384 + 8 = 400 pairs. The
    // first half block shows pixels 8 to 15, the last one pixels 0 to 7.
    put_block(start, 0x00FF);               // pixels 8-15 open the line
    put_block(start + 8, 0x8000);           // first block's pixel 0
    put_block(start + 8 + 23 * 8, 0x0001);  // last block's pixel 15
    put_block(start + 200, 0xFF00);         // pixels 0-7 close it
    // The left border adds 26 bytes and the right one 44, so the next line starts at 160 + 70 =
    // 230.
    put_block(start + 230, 0xFFFF);
    g_displayActive = 1;
    const int32_t l = frame_line(line) * 512;
    shifter_write_resolution(0xFF8260, 2, nullptr, l + 12);
    shifter_write_resolution(0xFF8260, 0, nullptr, l + 20);
    shifter_write_sync(0xFF820A, 0, nullptr, l + 388);
    shifter_write_sync(0xFF820A, 2, nullptr, l + 396);
    render();
    const uint32_t a = rgb_pair(COLOUR_A), b = rgb_pair(COLOUR_B);
    EXPECT_EQ(count_pairs(line, 0, 8, b), 8);
    EXPECT_EQ(pair(line, 8), b);
    EXPECT_EQ(count_pairs(line, 9, 391, a), 382);
    EXPECT_EQ(pair(line, 391), b);
    EXPECT_EQ(count_pairs(line, 392, 400, b), 8);
    EXPECT_EQ(count_pairs(line + 1, 44, 60, b), 16);
    EXPECT_TRUE(guards_intact());
}

TEST_F(VideoRenderer, LineCutsShortenTheBytesReadAndKeepTheRightBorderClosed) {
    struct Case {
        bool cut106;
        bool rightAfter;
        uint32_t nextLine;
    };
    // A cut by 106 bytes leaves 160 - 106 = 54, the short cut 160 - 2 = 158. A try at the right
    // border after either must not add its 44 bytes.
    const Case cases[] = {{true, false, 54}, {true, true, 54}, {false, false, 158}, {false, true, 158}};
    for (const Case& c : cases) {
        SetUp();
        const int line = 70;
        const uint32_t start = 28 * 160;
        put_block(start + c.nextLine, 0xFFFF);
        g_displayActive = 1;
        const int32_t l = frame_line(line) * 512;
        if (c.cut106) {
            shifter_write_resolution(0xFF8260, 2, nullptr, l + 164);
            shifter_write_resolution(0xFF8260, 0, nullptr, l + 184);
        } else {
            shifter_write_sync(0xFF820A, 0, nullptr, l + 372);
        }
        // On an uncut line this write would open the right border.
        if (c.rightAfter) shifter_write_sync(0xFF820A, 0, nullptr, l + 388);
        shifter_write_sync(0xFF820A, 2, nullptr, l + 400);
        render();
        // Drawn as a normal line: both side borders closed.
        EXPECT_EQ(count_pairs(line, 0, 44, rgb_pair(COLOUR_A)), 44) << c.nextLine << c.rightAfter;
        EXPECT_EQ(count_pairs(line, 364, 400, rgb_pair(COLOUR_A)), 36) << c.nextLine << c.rightAfter;
        EXPECT_EQ(count_pairs(line + 1, 44, 60, rgb_pair(COLOUR_B)), 16) << c.nextLine << c.rightAfter;
    }
}

TEST_F(VideoRenderer, LeftBorderRecordOnABorderLineMovesTheReadPosition) {
    put_block(8, 0xFFFF);
    shifter_write_resolution(0xFF8260, 2, nullptr, frame_line(19) * 512 + 8);  // a top border line
    shifter_write_resolution(0xFF8260, 0, nullptr, frame_line(19) * 512 + 20);
    render();
    EXPECT_EQ(count_pairs(19, 0, 400, rgb_pair(COLOUR_A)), 400);
    EXPECT_EQ(count_pairs(42, 44, 60, rgb_pair(COLOUR_B)), 16);
    EXPECT_EQ(count_pairs(42, 60, 400, rgb_pair(COLOUR_A)), 340);
}

// ---- resolution, pointer and screen-write records --------------------------------

TEST_F(VideoRenderer, ResolutionRecordTakesEffectAtTheNextBlocks) {
    for (uint32_t o = 0; o < 32000; o += 8) put_block(o, 0x8000, 0x8000);  // low: colour 3; medium: colour 1 | 2
    event(at_pair(50, 200), VIDEO_EVENT_RESOLUTION, 1);  // during line 50's blocks
    event(at_pair(52, -30), VIDEO_EVENT_RESOLUTION, 0);  // in line 52's blanking
    render();
    const auto half = [](int i) { return g_hostPalette[i] & 0xFFFF; };
    // A medium pair holds two separate pixels, here colours 3 and 0. In low resolution both halves
    // would be colour 3.
    const uint32_t medium = half(3) | half(0) << 16;
    EXPECT_EQ(pair(50, 44), g_hostPalette[3]);
    EXPECT_EQ(pair(50, 60), g_hostPalette[3]);
    EXPECT_EQ(pair(50, 361), g_hostPalette[0]);
    EXPECT_EQ(pair(51, 44), medium);
    EXPECT_EQ(pair(51, 60), medium);
    EXPECT_EQ(pair(51, 45), g_hostPalette[0]);
    EXPECT_EQ(pair(52, 44), g_hostPalette[3]);
}

TEST_F(VideoRenderer, VideoPointerRecordSwitchesToRam) {
    const uint32_t ram = 0x30000;
    std::memset(g_ramHost + ram, 0, 2 * 160);
    host_write_u16(g_ramHost + ram, 0xFFFF);             // first block of the new position
    host_write_u16(g_ramHost + ram + 160 + 8, 0xFFFF);  // the next line's second block
    g_frameVideoBase = 0x078000;
    // Up to this record the lines come from the screen copy. From here they are read from RAM at
    // the record's address, 160 bytes further for each line.
    event(at_pair(60, -40), VIDEO_EVENT_VIDEO_POINTER, int32_t(ram));
    render();
    EXPECT_EQ(count_pairs(60, 44, 60, rgb_pair(COLOUR_B)), 16);
    EXPECT_EQ(count_pairs(60, 60, 364, rgb_pair(COLOUR_A)), 304);
    EXPECT_EQ(count_pairs(61, 60, 76, rgb_pair(COLOUR_B)), 16);
}

TEST_F(VideoRenderer, SteCounterWritesSplitTheScreen) {
    std::memset(g_ramHost + 0x40000, 0, 32000);
    for (uint32_t o = 0; o < 8000; o += 8) host_write_u16(g_ramHost + 0x40000 + o, 0xFFFF);
    g_frameVideoBase = 0;
    video_reset_line_windows();
    // At line 100 of the picture the display continues from 0x40000.
    const int32_t c = at_pair(100, -50);
    shifter_write_counter_high(0xFF8205, 0x04, nullptr, c);
    shifter_write_counter_mid(0xFF8207, 0x00, nullptr, c + 12);
    shifter_write_counter_low(0xFF8209, 0x00, nullptr, c + 24);
    render();
    EXPECT_EQ(count_pairs(99, 44, 364, rgb_pair(COLOUR_A)), 320);
    EXPECT_EQ(count_pairs(100, 44, 364, rgb_pair(COLOUR_B)), 320);
    EXPECT_EQ(count_pairs(140, 44, 364, rgb_pair(COLOUR_B)), 320);
}

TEST_F(VideoRenderer, ScreenWritesReachTheCopyAtTheirCycle) {
    g_frameVideoBase = 0x010000;
    video_reset_line_windows();
    std::memset(g_ramHost + 0x010000, 0, 32000);
    // Before line 5 of the display is drawn: shown this frame.
    video_log_word_write(0x010000 + 5 * 160, 0xFFFF, nullptr, 30 * 512);
    video_log_byte_write(0x010000 + 6 * 160, 0xFF, nullptr, 30 * 512 + 8);
    // After display line 0 was drawn: not shown this frame.
    video_log_word_write(0x010000 + 0, 0xFFFF, nullptr, 100 * 512);
    render();
    EXPECT_EQ(count_pairs(47, 44, 60, rgb_pair(COLOUR_B)), 16);
    // The byte at the even address is the high half of the plane word, so only pixels 0 to 7
    // change.
    EXPECT_EQ(count_pairs(48, 44, 52, rgb_pair(COLOUR_B)), 8);
    EXPECT_EQ(count_pairs(48, 52, 60, rgb_pair(COLOUR_A)), 8);
    EXPECT_EQ(count_pairs(42, 44, 60, rgb_pair(COLOUR_A)), 16);
    EXPECT_EQ(host_read_u16(g_screenCopy), 0xFFFF);  // but the copy has it now
    EXPECT_EQ(ram_read_word(0x010000 + 5 * 160), 0xFFFF);
}

// ---- output modes -------------------------------------------------------------------

TEST_F(VideoRenderer, OutputModesWriteTheirHostLines) {
    struct Case {
        int32_t texture;
        int32_t mode;
        int pitch;
        int secondLine;  // 0 left alone, 1 copy, 2 half brightness
    };
    // Modes outside 1 to 3, here 7 and -1, act like mode 0 and copy the line.
    const Case cases[] = {{0, 0, PITCH, 1}, {0, 7, PITCH, 1}, {0, -1, PITCH, 1}, {0, 1, PITCH, 0},
                          {0, 2, PITCH, 0}, {0, 3, PITCH, 2}};
    for (const Case& c : cases) {
        SetUp();
        g_hostPalette[0] = rgb_pair(0xF79E);
        g_bUseTexture = c.texture;
        g_softwareMode = c.mode;
        render(c.pitch);
        const uint16_t* host = pixels();
        for (int y : {0, 1, 150, 299}) {
            EXPECT_EQ(host[2 * y * HOST_WIDTH + 7], 0xF79E) << c.mode;
            const uint16_t second = host[(2 * y + 1) * HOST_WIDTH + 7];
            // The shift halves red, green and blue at once, and the mask clears the bit that each
            // field would pass down into its neighbour: 0xF79E becomes 0x7BCF.
            const uint16_t expected = c.secondLine == 0 ? SENTINEL : c.secondLine == 1 ? 0xF79E : ((0xF79E >> 1) & 0x7BEF);
            EXPECT_EQ(second, expected) << c.mode;
        }
        EXPECT_TRUE(guards_intact());
    }
}

TEST_F(VideoRenderer, TextureModeWritesOneLinePerEmulatedLine) {
    g_bUseTexture = 1;
    g_softwareMode = 3;  // ignored with textures
    std::memset(g_screenCopy, 0xFF, sizeof g_screenCopy);
    g_hostPalette[15] = rgb_pair(COLOUR_B);
    // Half the pitch of a 1600-byte-wide texture: lines land 1600 bytes apart.
    render(PITCH / 2);
    const uint16_t* host = pixels();
    EXPECT_EQ(host[0], COLOUR_A);
    EXPECT_EQ(host[42 * HOST_WIDTH + 2 * 44], COLOUR_B);
    EXPECT_EQ(host[299 * HOST_WIDTH + 799], COLOUR_A);
    // The 300 picture lines fill the first 300 host lines, and the rest of the frame is left
    // alone.
    EXPECT_EQ(host[300 * HOST_WIDTH], SENTINEL);
    EXPECT_TRUE(guards_intact());
}

TEST_F(VideoRenderer, WithoutAFrameTheLogIsStillReplayed) {
    event(at_pair(100, 10), 0, int32_t(swapped(0x0700)));
    event(at_pair(120, 10), VIDEO_EVENT_RESOLUTION, 1);
    // Closed by hand because render() would pass a frame.
    video_close_log();
    video_render_frame(nullptr, g_screenCopy, 0);
    // Red level 7 becomes 28 in the 5-bit field, giving 0xE000. Blue level 7 further down gives
    // 0x001C in the same way.
    EXPECT_EQ(g_hostPalette[0], rgb_pair(0xE000));
    EXPECT_EQ(g_videoResolution, 1);
    // A pitch that cannot hold a line draws nothing but keeps the changes too.
    SetUp();
    event(at_pair(100, 10), 0, int32_t(swapped(0x0007)));
    // A line needs 1600 bytes, so a pitch of 100 leaves the frame at SENTINEL while the palette
    // record still takes effect.
    render(100);
    EXPECT_EQ(g_hostPalette[0], rgb_pair(0x001C));
    EXPECT_EQ(pixels()[0], SENTINEL);
}

// ---- bounds -----------------------------------------------------------------------------

TEST_F(VideoRenderer, HostileLogsStayInsideTheFrameAndTheCopy) {
    std::memset(g_screenCopy, 0xA5, sizeof g_screenCopy);
    g_topBorderOpen = g_bottomBorderOpen = 1;
    for (int line = 13; line < 285; ++line) {
        // Many left-border records per line widen it past 400 pairs.
        for (int i = 0; i < 12; ++i) event(at_pair(line, -40), VIDEO_EVENT_LEFT_BORDER);
        event(at_pair(line, 300), VIDEO_EVENT_RIGHT_BORDER);
        event(at_pair(line, 310), VIDEO_EVENT_LEFT_BORDER);
    }
    render();
    EXPECT_TRUE(guards_intact());

    // Cuts that walk the read position backwards, an odd copy base, a word at
    // copy offset 0xFFFF, pointers at the edge of RAM, unknown codes and wild deltas.
    SetUp();
    g_screenCopyBase = 0x000001;
    // Address 0 lies one byte before the copy's base and wraps to offset 0xFFFF. The word's second
    // byte then falls on offset 0, and the byte written at address 5 lands on offset 4.
    event(100, VIDEO_EVENT_RAM_WORD | 0xBEEFu << 16, 0x000000);
    event(200, VIDEO_EVENT_RAM_BYTE | 0x12u << 16, 0x000005);
    for (int line = 42; line < 242; ++line) {
        // Three cuts of 106 bytes come to 318, more than the 160 a line reads.
        event(at_pair(line, 100), VIDEO_EVENT_LINE_CUT_106);
        event(at_pair(line, 104), VIDEO_EVENT_LINE_CUT_106);
        event(at_pair(line, 108), VIDEO_EVENT_LINE_CUT_106);
    }
    event(at_pair(250, 0), VIDEO_EVENT_VIDEO_POINTER, 0x3FFFFE);
    event(at_pair(260, 0), VIDEO_EVENT_VIDEO_POINTER, -1);
    event(at_pair(261, 0), 44);
    event(at_pair(261, 1), 0xFFFF);
    event(at_pair(261, 2), 51);
    // The two cycles are far apart, but their difference of 1,610,612,735 still fits the 32-bit
    // delta.
    ASSERT_TRUE(video_append_event(INT32_MIN / 2, 0, 0));
    ASSERT_TRUE(video_append_event(INT32_MAX / 4, 0, 0));
    render();
    EXPECT_TRUE(guards_intact());
    // The index is flipped because the copy also holds its words in host order.
    EXPECT_EQ(g_screenCopy[0xFFFF ^ 1], 0xBE);  // the word's bytes wrap inside the copy
    EXPECT_EQ(g_screenCopy[0 ^ 1], 0xEF);
    EXPECT_EQ(g_screenCopy[4 ^ 1], 0x12);
}

TEST_F(VideoRenderer, FullLogWithoutEndMarkStillEnds) {
    // Fills the array directly, past the append check, and leaves the cursor at the start.
    for (int i = 0; i < VIDEO_LOG_ROOM; ++i) g_videoEventLog[i] = {1, VIDEO_EVENT_LEFT_BORDER, 0};
    g_videoEventLog[VIDEO_LOG_ROOM] = {1, VIDEO_EVENT_LEFT_BORDER, 0};
    // Called without render(), whose close would put an end mark at the cursor, in slot 0. The
    // renderer has to write the mark into the last slot itself, or the replay would run on past
    // the array.
    video_render_frame(pixels(), g_screenCopy, PITCH);
    EXPECT_TRUE(guards_intact());
    EXPECT_EQ(g_videoEventLog[VIDEO_LOG_ROOM].delta, VIDEO_LOG_END);
}

}  // namespace
