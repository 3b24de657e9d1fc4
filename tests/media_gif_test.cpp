// The GIF writer: exact bytes of the smallest file, the layout of the code
// stream (clear, widths, end, sub-blocks), and round trips through an
// independent LZW decoder over images that exercise every kind of clear.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "media/gif_writer.h"
#include "media_test_support.h"

namespace {

using media_test::Bytes;
using media_test::gif_decode;
using media_test::GifImage;
using media_test::Rng;

Bytes encode(int width, int height, const Bytes& pixels, const uint8_t* palette = nullptr, int* result = nullptr) {
    char* buf = nullptr;
    size_t size = 0;
    std::FILE* f = open_memstream(&buf, &size);
    const int r = gif_write(f, uint16_t(width), uint16_t(height), pixels.data(), palette);
    if (result) *result = r;
    Bytes out(buf, buf + size);
    std::free(buf);
    return out;
}

// Runs of random length 1..maxRun of colours 0..colours-1.
Bytes runs(uint64_t seed, size_t n, uint32_t colours, uint32_t maxRun) {
    Rng rng(seed);
    Bytes px(n);
    for (size_t i = 0; i < n;) {
        const uint8_t c = uint8_t(rng.below(colours));
        for (uint32_t k = 1 + rng.below(maxRun); k > 0 && i < n; --k) px[i++] = c;
    }
    return px;
}

Bytes noise(uint64_t seed, size_t n, uint32_t colours) { return runs(seed, n, colours, 1); }

TEST(MediaGif, OnePixelFileIsExact) {
    int result = 0;
    const Bytes f = encode(1, 1, Bytes{0}, nullptr, &result);
    EXPECT_EQ(result, 1);
    ASSERT_EQ(f.size(), 799u);
    const Bytes head = {'G', 'I', 'F', '8', '7', 'a', 0x01, 0x00, 0x01, 0x00, 0xF7, 0x00, 0x00};
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 13), head);
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k) ASSERT_EQ(f[size_t(13 + 3 * i + k)], i) << "grey ramp entry " << i;
    const Bytes tail = {0x2C, 0, 0, 0, 0, 0x01, 0x00, 0x01, 0x00, 0x00, 0x08, 0x04, 0x00, 0x01, 0x04, 0x04, 0x00, 0x3B};
    EXPECT_EQ(Bytes(f.begin() + 781, f.end()), tail);
}

TEST(MediaGif, PaletteIsCopiedAndNullFileWritesNothing) {
    uint8_t palette[768];
    for (int i = 0; i < 768; ++i) palette[i] = uint8_t(i * 7 + 3);
    const GifImage g = gif_decode(encode(3, 2, Bytes{1, 2, 3, 4, 5, 6}, palette));
    ASSERT_EQ(g.error, "");
    EXPECT_EQ(g.table, Bytes(palette, palette + 768));
    EXPECT_EQ(g.pixels, (Bytes{1, 2, 3, 4, 5, 6}));
    const Bytes px = {0};
    EXPECT_EQ(gif_write(nullptr, 1, 1, px.data(), palette), 0);
}

TEST(MediaGif, WriteErrorIsReported) {
    std::FILE* f = std::fopen("/dev/full", "wb");
    if (!f) GTEST_SKIP() << "no /dev/full";
    const Bytes px = noise(1, 400 * 300, 256);
    EXPECT_EQ(gif_write(f, 400, 300, px.data(), nullptr), 0);
}

struct RoundTrip {
    const char* name;
    int width, height;
    std::function<Bytes()> make;
};

TEST(MediaGif, RoundTripsThroughAnIndependentDecoder) {
    const RoundTrip cases[] = {
        {"one colour", 400, 300, [] { return Bytes(400 * 300, 7); }},
        {"vertical stripes", 400, 300,
         [] {
             Bytes px(400 * 300);
             for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((i % 400) / 10);
             return px;
         }},
        {"2 colours", 400, 300, [] { return noise(2, 400 * 300, 2); }},
        {"16 colours", 400, 300, [] { return noise(16, 400 * 300, 16); }},
        {"256 colours", 400, 300, [] { return noise(256, 400 * 300, 256); }},
        {"run-rich", 400, 300, [] { return runs(3, 400 * 300, 6, 300); }},
        {"short runs", 400, 300, [] { return runs(4, 400 * 300, 16, 8); }},
        {"odd size", 37, 11, [] { return noise(5, 37 * 11, 200); }},
        {"empty", 0, 0, [] { return Bytes(); }},
    };
    for (const RoundTrip& c : cases) {
        const Bytes px = c.make();
        const GifImage g = gif_decode(encode(c.width, c.height, px));
        EXPECT_EQ(g.error, "") << c.name;
        EXPECT_EQ(g.width, c.width) << c.name;
        EXPECT_EQ(g.height, c.height) << c.name;
        EXPECT_TRUE(g.pixels == px) << c.name;
    }
}

// A clear forced by the string pool just as the literal before it fills the
// code width: the clear code must come one bit wider, as the decoder reads it.
TEST(MediaGif, PoolClearAtFullWidthStaysDecodable) {
    int hits = 0;
    for (uint64_t seed : {4u, 5u, 8u, 10u, 16u}) {
        const Bytes px = runs(seed, 400 * 300, 16, 8);
        const GifImage g = gif_decode(encode(400, 300, px));
        ASSERT_EQ(g.error, "") << "seed " << seed;
        EXPECT_TRUE(g.pixels == px) << "seed " << seed;
        for (int next : g.nextAtClear) hits += next == 2048;
    }
    EXPECT_GT(hits, 0) << "the images no longer reach the case";
}

TEST(MediaGif, LastCodeThatFillsTheWidthIsFollowedByAWiderEndCode) {
    int widened = 0;
    for (int n = 240; n < 2000; ++n) {
        const Bytes px = noise(uint64_t(n), size_t(n), 256);
        const GifImage g = gif_decode(encode(n, 1, px));
        ASSERT_EQ(g.error, "") << n;
        ASSERT_TRUE(g.pixels == px) << n;
        if (g.widenedBeforeEnd) {
            ++widened;
            EXPECT_EQ(g.widths.back(), g.widths[g.widths.size() - 2] + 1) << n;
        }
    }
    EXPECT_GT(widened, 0);
}

TEST(MediaGif, StreamBeginsWithClearEndsWithEndAndUsesFullSubBlocks) {
    const Bytes px = noise(9, 400 * 300, 256);
    const Bytes f = encode(400, 300, px);
    const GifImage g = gif_decode(f);
    ASSERT_EQ(g.error, "");
    ASSERT_GT(g.blockSizes.size(), 2u);
    EXPECT_EQ(g.codes.front(), 256);
    EXPECT_EQ(g.widths.front(), 9);
    EXPECT_EQ(g.codes.back(), 257);
    for (size_t i = 0; i + 1 < g.blockSizes.size(); ++i)
        EXPECT_TRUE(g.blockSizes[i] == 251 || g.blockSizes[i] == 252) << "block " << i << ": " << g.blockSizes[i];
    EXPECT_GE(g.blockSizes.back(), 1);
    EXPECT_LE(g.blockSizes.back(), 253);
    EXPECT_EQ(f[f.size() - 2], 0);
    EXPECT_EQ(f.back(), 0x3B);
    // Random data clears on the pool; each clear restarts at 9 bits.
    EXPECT_FALSE(g.nextAtClear.empty());
    for (size_t i = 1; i < g.codes.size(); ++i) {
        if (g.codes[i - 1] == 256) {
            EXPECT_EQ(g.widths[i], 9);
        }
    }
}

// One colour: strings grow by one pixel per code up to 96 pixels, then the
// 96-pixel string repeats; widths grow at codes 512, 1024, 2048 and the
// clear follows the literal of the pixel at which code 4094 is reached.
TEST(MediaGif, OneColourCodesWidthsAndCodeLimitClear) {
    const int width = 1000, height = 400;
    const Bytes px(size_t(width) * height, 0);
    const GifImage g = gif_decode(encode(width, height, px));
    ASSERT_EQ(g.error, "");
    ASSERT_TRUE(g.pixels == px);
    ASSERT_GT(g.codes.size(), 100u);
    EXPECT_EQ(g.codes[0], 256);
    EXPECT_EQ(g.codes[1], 0);
    for (int k = 2; k <= 96; ++k) EXPECT_EQ(g.codes[size_t(k)], 256 + k) << "string of " << k;
    EXPECT_EQ(g.codes[97], 352);
    EXPECT_EQ(g.codes[98], 352);

    // Emission k (the k-th code after the clear) owns code 257 + k.
    for (size_t i = 1; i < g.codes.size(); ++i) {
        if (g.codes[i] == 256) break;
        const int k = int(i);
        const int expected = 257 + k <= 512 ? 9 : 257 + k <= 1024 ? 10 : 257 + k <= 2048 ? 11 : 12;
        // The width grows right after the emission that owns 512, 1024, 2048.
        ASSERT_EQ(g.widths[i], expected) << "emission " << k;
    }
    ASSERT_EQ(g.nextAtClear.size(), 1u);
    EXPECT_EQ(g.nextAtClear[0], 4095);  // codes up to 4094, the last added for the literal
    size_t clear = 1;
    while (g.codes[clear] != 256) ++clear;
    EXPECT_EQ(clear, size_t(4094 - 257 + 2)) << "the literal after emission 3837";
    EXPECT_EQ(g.codes[clear - 1], 0) << "the literal";
    EXPECT_EQ(g.widths[clear], 12);
    EXPECT_EQ(g.widths[clear + 1], 9);
}

}  // namespace
