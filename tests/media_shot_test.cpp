// Screenshots: the capture of a known host frame in both addressing modes,
// the colour reduction and its palette, the run-length packets, and the TGA
// and GIF files decoded back to the captured pixels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/host.h"
#include "media/gif_writer.h"
#include "media/media.h"
#include "media_test_support.h"
#include "ui/settings.h"

namespace {

using media_test::Bytes;
using media_test::read_file;
using media_test::Rng;
using media_test::WorkingFolder;

uint16_t rgb555_of_565(uint16_t v) { return uint16_t(((v >> 1) & 0x7FE0) | (v & 0x1F)); }
// The RGB555 capture pixel whose 12-bit reduction is c.
uint16_t capture_pixel_of12(uint16_t c) {
    return uint16_t((((c >> 8) & 0xF) << 11) | (((c >> 4) & 0xF) << 6) | ((c & 0xF) << 1));
}
// What the palette holds for a 12-bit colour, B, G, R.
std::array<uint8_t, 3> palette_bgr(uint16_t c) {
    if (c == 0) return {0, 0, 0};
    return {uint8_t(((c & 0xF) << 4) | 0xF), uint8_t((((c >> 4) & 0xF) << 4) | 0xF),
            uint8_t((((c >> 8) & 0xF) << 4) | 0xF)};
}

// The emulated picture every capture test draws: pixel (line, x) of 300 x 400.
uint16_t emulated_pixel(int line, int x) {
    uint32_t h = uint32_t(line) * 2654435761u ^ uint32_t(x) * 40503u;
    h ^= h >> 15;
    return uint16_t(h * 2246822519u >> 16);
}

// An 800x600 host frame as the renderer leaves it: each emulated pixel twice
// across, each emulated line on the first of its two host lines (CPU) or on
// one half-pitch line (textures). Everything not part of the picture holds a
// marker the capture must never pick up.
void draw_host_frame(uint16_t* frame, int pitchBytes, uint16_t marker) {
    for (int i = 0; i < HOST_FRAME_WIDTH * HOST_FRAME_HEIGHT; ++i) frame[i] = marker;
    const int pitch = pitchBytes / 2;
    for (int line = 0; line < 300; ++line) {
        uint16_t* row = frame + 2 * line * pitch;
        for (int x = 0; x < 400; ++x) {
            row[2 * x] = emulated_pixel(line, x);
            row[2 * x + 1] = marker;
        }
    }
}

void expect_capture_of_emulated_picture() {
    for (int r = 0; r < 300; ++r)
        for (int x = 0; x < 400; ++x)
            ASSERT_EQ(g_shotCapture[r * 400 + x], rgb555_of_565(emulated_pixel(299 - r, x)))
                << "capture row " << r << " x " << x;
}

TEST(MediaShotCapture, ReadsEverySecondPixelOfTheFirstLineOfEachPair) {
    std::vector<uint16_t> frame(HOST_FRAME_WIDTH * HOST_FRAME_HEIGHT);
    for (int pitch : {HOST_FRAME_PITCH, HOST_FRAME_PITCH / 2}) {
        draw_host_frame(frame.data(), pitch, 0xFFFF);
        ASSERT_TRUE(shot_capture_frame(frame.data(), pitch)) << pitch;
        expect_capture_of_emulated_picture();
    }
}

TEST(MediaShotCapture, RefusesAPitchOutsideTheFrame) {
    std::vector<uint16_t> frame(HOST_FRAME_WIDTH * HOST_FRAME_HEIGHT, 0x1234);
    g_shotCapture[0] = 0x0042;
    EXPECT_FALSE(shot_capture_frame(frame.data(), HOST_FRAME_PITCH + 20));
    EXPECT_FALSE(shot_capture_frame(frame.data(), 0));
    EXPECT_FALSE(shot_capture_frame(frame.data(), 801));
    EXPECT_FALSE(shot_capture_frame(nullptr, HOST_FRAME_PITCH));
    EXPECT_EQ(g_shotCapture[0], 0x0042);
}

class MediaShotHostFrame : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        host_select_backend(&g_headlessBackend);
        m_savedTexture = g_bUseTexture;
        g_bUseTexture = GetParam();
        ASSERT_TRUE(d3d_init());
    }
    void TearDown() override {
        d3d_shutdown();
        g_bUseTexture = m_savedTexture;
    }
    int32_t m_savedTexture = 0;
};

TEST_P(MediaShotHostFrame, CapturesWhatWasDrawnAndCountsItsColours) {
    int pitch = 0;
    uint16_t* pixels = d3d_lock_frame(&pitch);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pitch, GetParam() ? HOST_FRAME_PITCH / 2 : HOST_FRAME_PITCH);
    draw_host_frame(pixels, pitch, 0xF81F);
    d3d_end_frame();

    const int colours = shot_capture();
    expect_capture_of_emulated_picture();
    // The count is that of the distinct 12-bit colours, black included.
    std::vector<bool> seen(4096);
    seen[0] = true;
    int expected = 1;
    for (int line = 0; line < 300; ++line)
        for (int x = 0; x < 400; ++x) {
            const uint16_t c = rgb555_of_565(emulated_pixel(line, x));
            const int c12 = (((c >> 11) & 0xF) << 8) | (((c >> 6) & 0xF) << 4) | ((c >> 1) & 0xF);
            if (!seen[size_t(c12)]) seen[size_t(c12)] = true, ++expected;
        }
    EXPECT_EQ(colours, expected);
    EXPECT_EQ(shot_colour_count(), expected);
    // The 12-bit picture is top-down.
    const uint16_t top = rgb555_of_565(emulated_pixel(0, 5));
    EXPECT_EQ(g_shotRgb12[5], (((top >> 11) & 0xF) << 8) | (((top >> 6) & 0xF) << 4) | ((top >> 1) & 0xF));
}

TEST_P(MediaShotHostFrame, KnownPictureOfSixteenBarsHasSeventeenColours) {
    int pitch = 0;
    uint16_t* pixels = d3d_lock_frame(&pitch);
    ASSERT_NE(pixels, nullptr);
    for (int line = 0; line < 300; ++line)
        for (int x = 0; x < 800; ++x) {
            // Bars of 50 host pixels in 16 shades of red over full blue, black top and bottom.
            const uint16_t red = uint16_t((((x / 50) * 2 + 1) << 11) | 0x1F);
            const bool inside = line >= 50 && line < 250;
            pixels[2 * line * (pitch / 2) + x] = inside ? red : 0;
        }
    d3d_end_frame();
    EXPECT_EQ(shot_capture(), 17);
}

TEST_P(MediaShotHostFrame, FailedLockKeepsThePictureButRedoesTheReduction) {
    for (int i = 0; i < SHOT_PIXELS; ++i) g_shotCapture[i] = capture_pixel_of12(uint16_t(i % 3 == 0 ? 0xF00 : 0x0F0));
    g_shotColours = 0;
    int pitch = 0;
    ASSERT_NE(d3d_lock_frame(&pitch), nullptr);  // the frame is held: the read lock fails
    EXPECT_EQ(shot_capture(), 3);
    d3d_end_frame();
    EXPECT_EQ(g_shotCapture[0], capture_pixel_of12(0xF00));
    EXPECT_EQ(g_shotRgb12[SHOT_PIXELS - 1], 0xF00);  // bottom row first in the capture, last here
}

INSTANTIATE_TEST_SUITE_P(MediaModes, MediaShotHostFrame, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "Texture" : "Cpu"; });

TEST(MediaShotColours, ReductionAndPalette) {
    struct Case {
        const char* name;
        std::vector<uint16_t> colours;  // 12-bit colours cycled over the picture
        int count;
    };
    std::vector<uint16_t> many(300);
    for (int i = 0; i < 300; ++i) many[size_t(i)] = uint16_t(i + 1);
    const Case cases[] = {
        {"all black", {0x000}, 1},
        {"one colour without black", {0x123}, 2},
        {"black and white", {0x000, 0xFFF}, 2},
        {"300 colours", many, 301},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < SHOT_PIXELS; ++i) g_shotCapture[i] = capture_pixel_of12(c.colours[size_t(i) % c.colours.size()]);
        EXPECT_EQ(shot_reduce(), c.count) << c.name;
        EXPECT_EQ(g_shotPalette[0][0] | g_shotPalette[0][1] | g_shotPalette[0][2], 0) << c.name;
    }
    // The colour of a one-colour picture is number 1.
    for (int i = 0; i < SHOT_PIXELS; ++i) g_shotCapture[i] = capture_pixel_of12(0x4A7);
    shot_reduce();
    EXPECT_EQ(g_shotColourMap[0x4A7].index, 1);
    EXPECT_EQ(g_shotColourMap[0x000].index, 0);
    EXPECT_EQ(g_shotPalette[1][0], 0x7F);
    EXPECT_EQ(g_shotPalette[1][1], 0xAF);
    EXPECT_EQ(g_shotPalette[1][2], 0x4F);
}

TEST(MediaShotColours, SteWhite) {
    EXPECT_EQ(rgb555_of_565(0xF79E), 0x7BDE);
    std::vector<uint16_t> frame(HOST_FRAME_WIDTH * HOST_FRAME_HEIGHT, 0xF79E);
    ASSERT_TRUE(shot_capture_frame(frame.data(), HOST_FRAME_PITCH));
    EXPECT_EQ(g_shotCapture[123], 0x7BDE);
    EXPECT_EQ(shot_reduce(), 2);
    EXPECT_EQ(g_shotRgb12[0], 0xFFF);
}

Bytes rle(const Bytes& indices, int lineLength = SHOT_WIDTH) {
    char* buf = nullptr;
    size_t size = 0;
    std::FILE* f = open_memstream(&buf, &size);
    EXPECT_TRUE(tga_write_rle(f, indices.data(), int(indices.size()), lineLength));
    std::fclose(f);
    Bytes out(buf, buf + size);
    std::free(buf);
    return out;
}

TEST(MediaShotTga, RunLengthPackets) {
    struct Case {
        const char* name;
        Bytes in;
        Bytes out;
        int lineLength = SHOT_WIDTH;
    };
    Bytes run400(400, 5);
    run400.push_back(9);
    Bytes raw130;
    for (int i = 0; i < 130; ++i) raw130.push_back(uint8_t(i));
    raw130.push_back(129);  // the last two bytes make a run
    Bytes raw130Out = {0x7F};
    raw130Out.insert(raw130Out.end(), raw130.begin(), raw130.begin() + 128);
    raw130Out.insert(raw130Out.end(), {0x00, 128, 0x81, 129});
    const Case cases[] = {
        {"400 equal then one", run400, {0xFF, 5, 0xFF, 5, 0xFF, 5, 0x8F, 5, 0x80, 9}},
        {"last index alone", {7}, {0x80, 7}},
        {"raw then a run", {1, 2, 3, 3}, {0x01, 1, 2, 0x81, 3}},
        {"raw then the last alone", {1, 2, 3}, {0x01, 1, 2, 0x80, 3}},
        {"run of 129", Bytes(129, 4), {0xFF, 4, 0x80, 4}},
        {"raw packets of 128 at most", raw130, raw130Out},
        {"empty", {}, {}},
        // No packet runs on into the next line.
        {"a run over a line end", {5, 5, 5, 5, 5, 5}, {0x83, 5, 0x81, 5}, 4},
        {"raw bytes over a line end", {1, 2, 3, 4, 5, 6, 7}, {0x02, 1, 2, 3, 0x80, 4, 0x01, 5, 6, 0x80, 7}, 4},
        {"a line of one", {8, 8, 9}, {0x80, 8, 0x80, 8, 0x80, 9}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(rle(c.in, c.lineLength), c.out) << c.name;
}

TEST(MediaShotTga, WriteErrorsAreReported) {
    std::FILE* f = std::fopen("/dev/full", "wb");
    if (!f) GTEST_SKIP() << "no /dev/full";
    for (int i = 0; i < SHOT_PIXELS; ++i) g_shotCapture[i] = capture_pixel_of12(uint16_t(i & 0xFFF));
    shot_reduce();
    EXPECT_FALSE(tga_write_rgb16(f, g_shotRgb12));
    std::fclose(f);
    f = std::fopen("/dev/full", "wb");
    for (int i = 0; i < SHOT_PIXELS; ++i) g_shotCapture[i] = capture_pixel_of12(uint16_t((i / 7) & 0x3F));
    shot_reduce();
    EXPECT_FALSE(tga_write_indexed(f, g_shotRgb12, g_shotColours));
    std::fclose(f);
}

// A capture of `colours` distinct 12-bit colours (black first when counted),
// in a pattern with runs and single pixels.
void fill_capture(int colours, uint64_t seed) {
    Rng rng(seed);
    for (int i = 0; i < SHOT_PIXELS;) {
        const uint16_t c = uint16_t(rng.below(uint32_t(colours)) * 13 % 4096);
        for (uint32_t k = 1 + rng.below(20); k > 0 && i < SHOT_PIXELS; --k) g_shotCapture[i++] = capture_pixel_of12(c);
    }
    // Make sure every one of them occurs.
    for (int c = 0; c < colours; ++c) g_shotCapture[c * 7] = capture_pixel_of12(uint16_t(c * 13 % 4096));
}

// The 12-bit colours of the capture, top-down, as a file should show them.
std::vector<uint16_t> expected_rgb12() {
    std::vector<uint16_t> out(SHOT_PIXELS);
    for (int r = 0; r < 300; ++r)
        for (int x = 0; x < 400; ++x) {
            const uint16_t c = g_shotCapture[(299 - r) * 400 + x];
            out[size_t(r * 400 + x)] = uint16_t((((c >> 11) & 0xF) << 8) | (((c >> 6) & 0xF) << 4) | ((c >> 1) & 0xF));
        }
    return out;
}

class MediaShotSave : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.ok());
        m_folder.make("shot");
    }
    WorkingFolder m_folder;
};

TEST_F(MediaShotSave, SixteenBitTgaAboveTwoHundredFiftySixColours) {
    fill_capture(257, 1);
    char name[SHOT_PATH_ROOM] = {};
    ASSERT_TRUE(shot_save(name, true));
    EXPECT_STREQ(name, "shot/Orvex_000.tga");
    EXPECT_EQ(shot_colour_count(), 257);
    const Bytes f = read_file(name);
    const Bytes header = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x90, 0x01, 0x2C, 0x01, 0x10, 0x20};
    ASSERT_GE(f.size(), 18u);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 18), header);
    const media_test::TgaImage t = media_test::tga_decode(f);
    ASSERT_EQ(t.error, "");
    const std::vector<uint16_t> want = expected_rgb12();
    for (int i = 0; i < SHOT_PIXELS; ++i) {
        const uint16_t c = want[size_t(i)];
        const uint16_t v = uint16_t((((c >> 8) & 0xF) << 11) | (((c >> 4) & 0xF) << 6) | ((c & 0xF) << 1));
        ASSERT_EQ(t.rgb16[size_t(i)], v) << i;
    }
    EXPECT_EQ(m_folder.list("shot"), std::vector<std::string>{"Orvex_000.tga"});
}

TEST_F(MediaShotSave, SteWhiteInTheSixteenBitFile) {
    fill_capture(300, 2);
    for (int i = 0; i < 400; ++i) g_shotCapture[i] = 0x7BDE;  // the bottom line: STE white
    ASSERT_TRUE(shot_save(nullptr, false));
    const Bytes f = read_file("shot/Orvex_000.tga");
    ASSERT_EQ(f.size(), 18u + 240000u);
    // The file's rows run top-down, its last row is the bottom line.
    const size_t bottom = 18 + 299 * 800;
    EXPECT_EQ(media_test::le16(f, bottom), 0x7BDEu);
    EXPECT_EQ(media_test::le16(f, bottom + 798), 0x7BDEu);
}

TEST_F(MediaShotSave, IndexedTgaWithItsColourMap) {
    fill_capture(256, 3);
    ASSERT_TRUE(shot_save(nullptr, false));
    const Bytes f = read_file("shot/Orvex_000.tga");
    const media_test::TgaImage t = media_test::tga_decode(f);
    ASSERT_EQ(t.error, "");
    const Bytes header = {0, 1, 9, 0, 0, 0x00, 0x01, 24, 0, 0, 0, 0, 0x90, 0x01, 0x2C, 0x01, 0x08, 0x20};
    EXPECT_EQ(t.header, header);
    ASSERT_EQ(t.colourMap.size(), 256u * 3);
    const std::vector<uint16_t> want = expected_rgb12();
    for (int i = 0; i < SHOT_PIXELS; ++i) {
        const uint8_t index = t.indices[size_t(i)];
        const std::array<uint8_t, 3> bgr = {t.colourMap[index * 3u], t.colourMap[index * 3u + 1], t.colourMap[index * 3u + 2]};
        ASSERT_EQ(bgr, palette_bgr(want[size_t(i)])) << i;
    }
}

// A desktop: one colour over many whole lines, lines that end and start with
// the same colour, lone pixels at the ends of lines; with `gradient`, a band
// of 300 colours that makes it a 16-bit file.
void fill_desktop(bool gradient) {
    for (int r = 0; r < 300; ++r)
        for (int x = 0; x < 400; ++x) {
            const int line = 299 - r;  // the capture is bottom-up
            uint16_t c = line < 20 ? 0x777 : line < 280 ? 0x05A : 0xFFF;
            if (x == 399 && line % 3 == 0) c = 0xF00;
            if (x == 0 && line % 5 == 0) c = 0x0F0;
            if (gradient && line == 100 && x < 300) c = uint16_t(0x100 + x);
            g_shotCapture[r * 400 + x] = capture_pixel_of12(c);
        }
}

// Runs `command` (the file's name, then the PPM to write, appended) in the
// working folder; the PPM's 400 x 300 RGB pixels, or empty with what it said.
Bytes read_with(const std::string& command, const std::string& file, std::string& said) {
    std::remove("read.ppm");
    const int status = std::system((command + " " + file + " read.ppm 2>reader.txt").c_str());
    const Bytes err = read_file("reader.txt");
    said = std::string(err.begin(), err.end());
    const Bytes ppm = read_file("read.ppm");
    const std::string head = "P6\n400 300\n255\n";
    if (status != 0 || ppm.size() != head.size() + size_t(SHOT_PIXELS) * 3 ||
        std::string(ppm.begin(), ppm.begin() + long(head.size())) != head)
        return {};
    return Bytes(ppm.begin() + long(head.size()), ppm.end());
}

// Both kinds of TGA file of a desktop, read by Pillow and by ImageMagick
// (those present): every pixel is the capture's, the right way up. Pillow
// refuses a packet that crosses a line end; ImageMagick takes the first row
// of the file for the top whatever the origin bit says.
TEST_F(MediaShotSave, TgaFilesOfADesktopReadInOtherReadersTheRightWayUp) {
    std::ofstream("read.py") << "import sys\n"
                                "from PIL import Image\n"
                                "Image.open(sys.argv[1]).convert('RGB').save(sys.argv[2], 'PPM')\n";
    std::vector<std::pair<std::string, std::string>> readers;  // name, command
    for (const char* python : {"python3", "/usr/bin/python3"})
        if (std::system((std::string(python) + " -c 'import PIL' 2>/dev/null").c_str()) == 0) {
            readers.push_back({"Pillow", std::string(python) + " read.py"});
            break;
        }
    // The program itself, not a wrapper of the same name elsewhere on the path.
    if (::access("/usr/bin/convert", X_OK) == 0 && std::system("/usr/bin/convert -version >/dev/null 2>&1") == 0)
        readers.push_back({"ImageMagick", "sh -c '/usr/bin/convert \"$0\" -depth 8 \"ppm:$1\"'"});
    if (readers.empty()) GTEST_SKIP() << "neither Pillow nor ImageMagick to read the files";
    for (bool sixteen : {false, true}) {
        fill_desktop(sixteen);
        char name[SHOT_PATH_ROOM] = {};
        ASSERT_TRUE(shot_save(name, false));
        ASSERT_EQ(media_test::tga_decode(read_file(name)).error, "") << name;
        ASSERT_EQ(read_file(name)[2], sixteen ? 2 : 9) << name;
        const std::vector<uint16_t> want = expected_rgb12();
        for (const auto& [reader, command] : readers) {
            std::string said;
            const Bytes rgb = read_with(command, name, said);
            ASSERT_FALSE(rgb.empty()) << reader << " cannot read " << name << ": " << said;
            // Each component's upper four bits are the 12-bit colour's, in both files.
            for (int i = 0; i < SHOT_PIXELS; ++i) {
                const uint16_t c = want[size_t(i)];
                const uint8_t* p = rgb.data() + size_t(i) * 3;
                ASSERT_EQ((p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4), c)
                    << reader << ", " << name << ": line " << i / 400 << " x " << i % 400;
            }
        }
    }
}

TEST_F(MediaShotSave, TwoColourIndexedHeaderIsExact) {
    for (int i = 0; i < SHOT_PIXELS; ++i) g_shotCapture[i] = capture_pixel_of12(0x4A7);
    ASSERT_TRUE(shot_save(nullptr, false));
    const Bytes f = read_file("shot/Orvex_000.tga");
    const Bytes head = {0, 1, 9, 0, 0, 2, 0, 24, 0, 0, 0, 0, 0x90, 0x01, 0x2C, 0x01, 8, 0x20,  // header
                        0, 0, 0, 0x7F, 0xAF, 0x4F};                                            // colour map
    ASSERT_GE(f.size(), head.size());
    EXPECT_EQ(Bytes(f.begin(), f.begin() + long(head.size())), head);
    EXPECT_EQ(media_test::tga_decode(f).error, "");
}

TEST_F(MediaShotSave, GifOfTheCaptureDecodesToItsColours) {
    fill_capture(256, 4);
    char name[SHOT_PATH_ROOM] = {};
    ASSERT_TRUE(shot_save(name, true));
    EXPECT_STREQ(name, "shot/Orvex_000.gif");
    const media_test::GifImage g = media_test::gif_decode(read_file(name));
    ASSERT_EQ(g.error, "");
    ASSERT_EQ(g.width, 400);
    ASSERT_EQ(g.height, 300);
    const std::vector<uint16_t> want = expected_rgb12();
    for (int i = 0; i < SHOT_PIXELS; ++i) {
        const uint8_t index = g.pixels[size_t(i)];
        const std::array<uint8_t, 3> bgr = palette_bgr(want[size_t(i)]);
        // The GIF table is R, G, B.
        ASSERT_EQ(g.table[index * 3u], bgr[2]) << i;
        ASSERT_EQ(g.table[index * 3u + 1], bgr[1]) << i;
        ASSERT_EQ(g.table[index * 3u + 2], bgr[0]) << i;
    }
}

TEST_F(MediaShotSave, GifTableBeyondTheColoursIsZero) {
    for (int i = 0; i < SHOT_PIXELS; ++i) g_shotCapture[i] = capture_pixel_of12(i < 1000 ? 0x000 : 0xF00);
    ASSERT_TRUE(shot_save(nullptr, true));
    const media_test::GifImage g = media_test::gif_decode(read_file("shot/Orvex_000.gif"));
    ASSERT_EQ(g.error, "");
    EXPECT_EQ(g.table[3], 0xFF);
    EXPECT_EQ(g.table[4], 0x0F);
    EXPECT_EQ(g.table[5], 0x0F);
    for (size_t i = 6; i < 768; ++i) ASSERT_EQ(g.table[i], 0) << i;
}

TEST_F(MediaShotSave, NamesCountOnlyTheirOwnExtension) {
    ASSERT_TRUE(media_test::touch("shot/Orvex_000.tga"));
    ASSERT_TRUE(media_test::touch("shot/Orvex_001.tga"));
    fill_capture(40, 5);
    char name[SHOT_PATH_ROOM] = {};
    ASSERT_TRUE(shot_save(name, false));
    EXPECT_STREQ(name, "shot/Orvex_002.tga");
    ASSERT_TRUE(shot_save(name, true));
    EXPECT_STREQ(name, "shot/Orvex_000.gif");
    // A name that exists in any form is taken, also when it cannot be read.
    std::filesystem::create_directory("shot/Orvex_003.tga");
    ASSERT_TRUE(shot_save(name, false));
    EXPECT_STREQ(name, "shot/Orvex_004.tga");
}

TEST_F(MediaShotSave, SavingTwiceGivesTwoIdenticalFiles) {
    for (bool gif : {false, true}) {
        fill_capture(200, 6);
        char a[SHOT_PATH_ROOM], b[SHOT_PATH_ROOM];
        ASSERT_TRUE(shot_save(a, gif));
        ASSERT_TRUE(shot_save(b, gif));
        EXPECT_STRNE(a, b);
        EXPECT_EQ(read_file(a), read_file(b)) << a;
    }
}

TEST_F(MediaShotSave, AReplacedCaptureIsSavedAsItIsNotAsTheOldReduction) {
    // The start-up copy of a snapshot's picture replaces the capture without
    // a reduction; the file must still show that picture.
    for (int i = 0; i < SHOT_PIXELS; ++i) g_shotCapture[i] = 0;
    shot_reduce();
    for (int i = 0; i < SHOT_PIXELS; ++i) g_shotCapture[i] = capture_pixel_of12(0x0F0);
    ASSERT_TRUE(shot_save(nullptr, false));
    const media_test::TgaImage t = media_test::tga_decode(read_file("shot/Orvex_000.tga"));
    ASSERT_EQ(t.error, "");
    ASSERT_EQ(t.colourMap.size(), 6u);
    EXPECT_EQ(t.indices[0], 1);
    EXPECT_EQ(t.colourMap[4], 0xFF);
}

TEST_F(MediaShotSave, MissingFolderFailsAndLeavesNothing) {
    std::filesystem::remove("shot");
    fill_capture(20, 7);
    char name[SHOT_PATH_ROOM] = {};
    EXPECT_FALSE(shot_save(name, true));
    EXPECT_STREQ(name, "shot/Orvex_000.gif");  // the name tried is still handed back
    EXPECT_FALSE(std::filesystem::exists("shot"));
}

}  // namespace
