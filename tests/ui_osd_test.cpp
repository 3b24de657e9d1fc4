// On-screen messages: slot choice, text limits, the glyphs drawn into the host
// frame and nothing outside it, expiry and blinking by the millisecond clock,
// and the overlay at the frame end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "floppy/disk_drive.h"
#include "headless_boot.h"
#include "host/host.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/rom.h"
#include "machine/startup.h"
#include "ui/osd.h"
#include "ui/profiler.h"
#include "ui/settings.h"

namespace {

uint32_t g_now = 0;
uint32_t fake_clock() { return g_now; }

constexpr int W = OSD_FRAME_WIDTH;
constexpr int H = OSD_FRAME_HEIGHT;
constexpr uint16_t CANARY = 0x1234;

// Glyph rows as given for the font, the oracle of the drawing tests.
constexpr uint8_t GLYPH_A[8] = {0x00, 0x18, 0x3C, 0x66, 0x66, 0x7E, 0x66, 0x00};
constexpr uint8_t GLYPH_ZERO[8] = {0x00, 0x3C, 0x66, 0x6E, 0x76, 0x66, 0x3C, 0x00};
constexpr uint8_t GLYPH_BLANK[8] = {};

// An 800x600 frame with a pitch of its own, inside guard areas that must stay untouched.
struct Frame {
    explicit Frame(int pitchPixels = W) : pitch(pitchPixels), data(size_t(GUARD * 2 + pitch * H), CANARY) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) at(x, y) = 0;
    }
    uint16_t* pixels() { return data.data() + GUARD; }
    uint16_t& at(int x, int y) { return data[size_t(GUARD + y * pitch + x)]; }
    int white() const {
        int n = 0;
        for (uint16_t p : data) n += p == 0xFFFF;
        return n;
    }
    // Everything outside the 800 columns of each line, and both guards, still holds the canary.
    bool outside_untouched() const {
        for (int i = 0; i < GUARD; ++i)
            if (data[size_t(i)] != CANARY || data[data.size() - 1 - size_t(i)] != CANARY) return false;
        for (int y = 0; y < H; ++y)
            for (int x = W; x < pitch; ++x)
                if (data[size_t(GUARD + y * pitch + x)] != CANARY) return false;
        return true;
    }
    static constexpr int GUARD = 4096;
    int pitch;
    std::vector<uint16_t> data;
};

// Whether cell i of a slot shows the glyph rows given (exactly those pixels white).
::testing::AssertionResult shows_glyph(Frame& f, int slot, int cell, const uint8_t rows[8]) {
    const int x0 = OSD_LEFT + OSD_CELL_WIDTH * cell;
    for (int r = 0; r < 8; ++r) {
        const int y = OSD_SLOT_LINES * slot + 2 * r;
        for (int b = 7; b >= 0; --b) {
            const bool set = rows[r] & (1 << b);
            for (int k = 0; k < 2; ++k) {
                const int x = x0 + 2 * (7 - b) + k;
                if ((f.at(x, y) == 0xFFFF) != set)
                    return ::testing::AssertionFailure() << "cell " << cell << " row " << r << " column " << x;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

class UiOsd : public ::testing::Test {
protected:
    void SetUp() override {
        g_osdClock = fake_clock;
        g_now = 1000;
        osd_init();
        // As start-up does: the floppy controller's and the frame-time slots.
        ASSERT_EQ(osd_add("", -1, 0), 0);
        ASSERT_EQ(osd_add("", -1, 0), 1);
    }
    void TearDown() override {
        g_osdClock = osd_clock_ms;
        osd_init();
    }
    void fill_to_slot7() {
        for (int i = 2; i < OSD_SLOTS; ++i) ASSERT_EQ(osd_add("busy", -1, 0), i);
    }
};

TEST_F(UiOsd, AddTakesTheFirstFreeSlotAndSlotZeroWhenAllAreTaken) {
    EXPECT_EQ(osd_add("x", 1000, 0), 2);
    osd_remove(2);
    fill_to_slot7();
    EXPECT_EQ(osd_add("x", 1000, 0), 0) << "all eight taken: slot 0 is replaced";
    EXPECT_STREQ(g_osdMessages[0].text, "x");
    EXPECT_EQ(g_osdMessages[0].expiry, 2000);
    osd_remove(4);
    EXPECT_EQ(osd_add("y", -1, 1), 4);
    EXPECT_EQ(g_osdMessages[4].expiry, OSD_NEVER);
    EXPECT_EQ(g_osdMessages[4].mode, 1);
}

TEST_F(UiOsd, TextsAreCutAt138Characters) {
    const std::string longText(200, 'q');
    const int slot = osd_add(longText.c_str(), -1, 0);
    EXPECT_EQ(std::string(g_osdMessages[slot].text), longText.substr(0, OSD_TEXT_MAX));
    osd_set_text(slot, std::string(139, 'r').c_str());
    EXPECT_EQ(std::string(g_osdMessages[slot].text), std::string(138, 'r'));
    osd_set_text(slot, nullptr);
    EXPECT_STREQ(g_osdMessages[slot].text, "");
    EXPECT_EQ(g_osdMessages[slot].active, 1) << "an empty text keeps its slot";
}

TEST_F(UiOsd, OutOfRangeAndInactiveSlotsChangeNothing) {
    osd_add("kept", -1, 0);
    osd_add("gone", -1, 0);
    osd_remove(3);
    OsdMessage before[OSD_SLOTS];
    std::memcpy(before, g_osdMessages, sizeof before);
    osd_set_text(8, "x");
    osd_set_text(-1, "x");
    osd_set_text(3, "x");  // removed: its owner's later texts are not shown
    osd_remove(-1);
    osd_remove(8);
    EXPECT_EQ(std::memcmp(before, g_osdMessages, sizeof before), 0);
    osd_set_text(2, "new");
    EXPECT_STREQ(g_osdMessages[2].text, "new");
    EXPECT_EQ(g_osdMessages[2].expiry, OSD_NEVER) << "expiry and mode stay";
}

TEST(UiOsdFont, GlyphsGivenForTheFontStandAsGiven) {
    struct Case {
        char code;
        uint8_t rows[8];
    } cases[] = {
        {' ', {0, 0, 0, 0, 0, 0, 0, 0}},
        {'0', {0x00, 0x3C, 0x66, 0x6E, 0x76, 0x66, 0x3C, 0x00}},
        {'A', {0x00, 0x18, 0x3C, 0x66, 0x66, 0x7E, 0x66, 0x00}},
        {'a', {0x00, 0x00, 0x3C, 0x06, 0x3E, 0x66, 0x3E, 0x00}},
        {'|', {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18}},
        {'`', {0x00, 0x18, 0x3C, 0x7E, 0x7E, 0x3C, 0x18, 0x00}},
        {'{', {0x00, 0x18, 0x3C, 0x7E, 0x7E, 0x18, 0x3C, 0x00}},
        {'}', {0x00, 0x7E, 0x78, 0x7C, 0x6E, 0x66, 0x06, 0x00}},
        {'~', {0x08, 0x18, 0x38, 0x78, 0x38, 0x18, 0x08, 0x00}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::memcmp(&OSD_FONT_8X8[(c.code - 0x20) * 8], c.rows, 8), 0) << c.code;
    // Every printable character other than space has a visible glyph.
    for (int code = 0x21; code <= 0x7E; ++code) {
        int bits = 0;
        for (int r = 0; r < 8; ++r) bits |= OSD_FONT_8X8[(code - 0x20) * 8 + r];
        EXPECT_NE(bits, 0) << char(code);
    }
}

TEST_F(UiOsd, GlyphRowsGoToEverySecondLineOfTheirSlot) {
    Frame f;
    osd_add("A0", -1, 0);  // slot 2
    osd_draw(f.pixels(), f.pitch);
    EXPECT_TRUE(shows_glyph(f, 2, 0, GLYPH_A));
    EXPECT_TRUE(shows_glyph(f, 2, 1, GLYPH_ZERO));
    int expected = 0;
    for (int r = 0; r < 8; ++r) expected += 2 * (__builtin_popcount(GLYPH_A[r]) + __builtin_popcount(GLYPH_ZERO[r]));
    EXPECT_EQ(f.white(), expected) << "nothing else is written: odd lines and other slots stay";
    for (int y = 1; y < H; y += 2)
        for (int x = 0; x < W; ++x) ASSERT_EQ(f.at(x, y), 0) << x << "," << y;
}

TEST_F(UiOsd, ALongTextShowsFortyNineCharactersAndStaysInsideTheFrame) {
    // A wider pitch shows whether anything lands past column 799.
    Frame f(1024);
    fill_to_slot7();
    osd_set_text(7, std::string(200, '#').c_str());  // cut to 138; '#' reaches both cell edges
    osd_set_text(2, std::string(60, 'A').c_str());
    osd_draw(f.pixels(), f.pitch);
    EXPECT_TRUE(f.outside_untouched());
    for (int cell = 0; cell < 49; ++cell) EXPECT_TRUE(shows_glyph(f, 2, cell, GLYPH_A));
    EXPECT_EQ(f.at(799, 16 * 7 + 4), 0xFFFF) << "the 49th cell ends at column 799";
    for (int y = 16 * 7 + 15; y < H; ++y)
        for (int x = 0; x < W; ++x) ASSERT_EQ(f.at(x, y), 0) << "slot 7 ends at line 126: " << x << "," << y;
}

TEST_F(UiOsd, EveryTextOfEverySlotStaysInsideAnExactFrame) {
    Frame f(W);
    std::string all;
    for (int c = 1; c < 256; ++c) all += char(c);
    for (int i = 2; i < OSD_SLOTS; ++i) osd_add(all.c_str() + (i * 40) % 200, -1, i & 1);
    osd_set_text(0, all.c_str());
    osd_set_text(1, std::string(138, '#').c_str());
    for (uint32_t now : {0u, 200u}) {  // blinking ones shown and hidden
        g_now = now;
        osd_draw(f.pixels(), f.pitch);
        EXPECT_TRUE(f.outside_untouched());
    }
    osd_draw(nullptr, W);  // nothing to draw into
    osd_draw(f.pixels(), 0);
    EXPECT_TRUE(f.outside_untouched());
}

TEST_F(UiOsd, CodesWithoutAGlyphLeaveABlankCell) {
    Frame f;
    osd_add("\x01\x7F\x80\xFF" "A", -1, 0);
    osd_draw(f.pixels(), f.pitch);
    EXPECT_TRUE(shows_glyph(f, 2, 4, GLYPH_A)) << "the layout keeps its cells";
    int expected = 0;
    for (int r = 0; r < 8; ++r) expected += 2 * __builtin_popcount(GLYPH_A[r]);
    EXPECT_EQ(f.white(), expected);
}

TEST_F(UiOsd, AnEmptyTextDrawsNothingButKeepsItsSlot) {
    Frame f;
    EXPECT_EQ(osd_add("", 5000, 0), 2);
    osd_draw(f.pixels(), f.pitch);
    EXPECT_EQ(f.white(), 0);
    EXPECT_EQ(g_osdMessages[2].active, 1);
    EXPECT_EQ(osd_add("A", -1, 0), 3);
}

TEST_F(UiOsd, AMessageIsDrawnInTheFrameItsTimeRunsOutAndGoneFromTheNext) {
    struct Case {
        int32_t duration;
        uint32_t start;
        std::vector<uint32_t> drawnAt;  // draws that still show it; the last one retires it
        uint32_t goneAt;
    } cases[] = {
        {0, 1000, {1000}, 1001},
        {100, 1000, {1050, 1099, 1100}, 1200},
        // The 32-bit clock wraps during the message's life.
        {0x200, 0xFFFFFF00u, {0xFFFFFFF0u, 0x50, 0x100}, 0x101},
        // And passes 2^31.
        {10, 0x7FFFFFFBu, {0x7FFFFFFFu, 0x80000005u}, 0x80000006u},
    };
    for (const Case& c : cases) {
        osd_init();
        g_now = c.start;
        const int slot = osd_add("A", c.duration, 0);
        for (uint32_t t : c.drawnAt) {
            ASSERT_EQ(g_osdMessages[slot].active, 1) << c.duration << " at " << t;
            Frame f;
            g_now = t;
            osd_draw(f.pixels(), f.pitch);
            EXPECT_TRUE(shows_glyph(f, slot, 0, GLYPH_A)) << c.duration << " at " << t;
        }
        EXPECT_EQ(g_osdMessages[slot].active, 0) << c.duration;
        Frame f;
        g_now = c.goneAt;
        osd_draw(f.pixels(), f.pitch);
        EXPECT_EQ(f.white(), 0) << c.duration;
    }
}

TEST_F(UiOsd, ABlinkingMessageShowsInTheFirstHalfOfEach256Milliseconds) {
    const int slot = osd_add("A", -1, OSD_MODE_BLINK);
    const int steady = osd_add("0", -1, 0);
    struct Case {
        uint32_t now;
        bool shown;
    } cases[] = {{0, true}, {127, true}, {128, false}, {255, false}, {256, true}, {0x1234, true}, {0x12B4, false}};
    for (const Case& c : cases) {
        Frame f;
        g_now = c.now;
        osd_draw(f.pixels(), f.pitch);
        if (c.shown)
            EXPECT_TRUE(shows_glyph(f, slot, 0, GLYPH_A)) << c.now;
        else
            EXPECT_TRUE(shows_glyph(f, slot, 0, GLYPH_BLANK)) << c.now;
        EXPECT_TRUE(shows_glyph(f, steady, 0, GLYPH_ZERO)) << c.now;
    }
    // A hidden blinking message still expires.
    g_now = 0x180;
    const int timed = osd_add("A", 0, OSD_MODE_BLINK);
    Frame f;
    osd_draw(f.pixels(), f.pitch);
    EXPECT_EQ(g_osdMessages[timed].active, 0);
}

// The overlay at the frame end of a booted machine: drawn and retired only
// while profiling is on, and the frame-time line in slot 1.
class UiOsdFrameEnd : public UiOsd {
protected:
    void SetUp() override {
        UiOsd::SetUp();
        saved_ = {g_bProfile, g_softwareMode, g_bUseTexture, g_diskSound};
        ASSERT_NO_FATAL_FAILURE(headless_start({.rom = build_file("OrvexDefault.ROM")}));
        for (CProfileTimer* t : {&g_profTotal, &g_profGraphics, &g_profSound}) t->Clear();
    }
    void TearDown() override {
        headless_shutdown();
        g_bProfile = saved_.profile;
        g_softwareMode = saved_.mode;
        g_bUseTexture = saved_.texture;
        g_diskSound = saved_.disk;
        UiOsd::TearDown();
    }
    ::testing::AssertionResult frame_shows_a(int slot) {
        Frame f;
        const uint16_t* shown = headless_frame();
        const int pitch = headless_frame_pitch() / 2;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) f.at(x, y) = shown[y * pitch + x] == 0xFFFF ? 0xFFFF : 0;
        // Only the glyph's set bits are tested: the picture under them may hold white too.
        const int x0 = OSD_LEFT;
        for (int r = 0; r < 8; ++r)
            for (int b = 0; b < 8; ++b)
                if ((GLYPH_A[r] & (1 << b)) && f.at(x0 + 2 * (7 - b), OSD_SLOT_LINES * slot + 2 * r) != 0xFFFF)
                    return ::testing::AssertionFailure() << "row " << r << " bit " << b;
        return ::testing::AssertionSuccess();
    }
    struct Saved {
        int32_t profile, mode, texture, disk;
    } saved_{};
};

TEST_F(UiOsdFrameEnd, TheOverlayAndTheFrameTimeLineNeedProfiling) {
    g_bProfile = 0;
    const int slot = osd_add("A", 0, 0);
    g_now = 5000;
    headless_run_frames(1);
    EXPECT_EQ(g_osdMessages[slot].active, 1) << "not drawn, so not retired";
    EXPECT_STREQ(g_osdMessages[1].text, "") << "no frame-time line";

    g_bProfile = 1;
    headless_run_frames(1);
    EXPECT_TRUE(frame_shows_a(slot));
    EXPECT_EQ(g_osdMessages[slot].active, 0) << "retired in the first frame drawn";
    char line[64];
    prof_frame_line(line, sizeof line);
    EXPECT_STREQ(g_osdMessages[1].text, line);
    EXPECT_STREQ(line, "T:00 C:00 G:00 S:00") << "no group of 50 spans is complete yet";
}

// The total stopwatch runs from one frame end to the next: the first frame end
// stops a stopwatch that was never started, which must not count (it once gave
// the time since the host booted as the first frame time).
TEST_F(UiOsdFrameEnd, TheFirstFrameTimeIsAFrameNotTheTimeSinceStartUp) {
    const uint64_t ticks = g_ticksPerMs;
    prof_calibrate();
    headless_run_frames(1);
    EXPECT_EQ(g_profTotal.Count(), 0) << "no span before the first start";
    EXPECT_EQ(g_profGraphics.Count(), 1);
    for (int i = 0; i < 60; ++i) headless_run_frames(1);
    EXPECT_EQ(g_profTotal.Count(), 60 - PROF_GROUP_SPANS) << "one span a frame since";
    EXPECT_LT(g_profTotal.Average(), 1000) << "milliseconds of a frame, not of the host's uptime";
    // A pause in the pages is no frame's time either.
    prof_resume();
    headless_run_frames(1);
    EXPECT_EQ(g_profTotal.Count(), 60 - PROF_GROUP_SPANS);
    g_ticksPerMs = ticks;
}

}  // namespace
