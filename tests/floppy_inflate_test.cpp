// The inflater against zlib as the oracle, fed whole, byte by byte and in
// random pieces, and hand-made streams for the errors zlib never produces.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>

#include "floppy/crc32.h"
#include "floppy/inflate.h"
#include "floppy_test_support.h"
#include "zip_test_support.h"

using floppy_test::Bytes;
using floppy_test::Rng;
using floppy_test::zlib_deflate;
using floppy_test::zlib_inflate;

namespace {

// Output side of one decoder run. The address of a Sink is the user pointer handed to
// inflate_create, so it has to outlive the InflateState. calls counts only the flushes that were
// accepted, because a refusal returns before the increment.
struct Sink {
    Bytes out;
    int calls = 0;
    // Counted from zero accepted calls: 1 takes the first flush and refuses the second and all
    // later ones. A negative value never refuses.
    int refuseAfter = -1;  // refuse the nth call
};

// Flush callback for the decoder. Zero means the bytes were taken, nonzero asks the decoder to
// stop. The bytes are copied into out, so nothing here points into the caller's buffer after the
// return.
int sink_flush(void* user, const uint8_t* bytes, int32_t count) {
    auto* s = static_cast<Sink*>(user);
    if (s->refuseAfter >= 0 && s->calls >= s->refuseAfter) return 1;
    ++s->calls;
    s->out.insert(s->out.end(), bytes, bytes + count);
    return 0;
}

// Allocations minus frees, shared by all tests in this file. Tests expect 0 at their end, so a
// state left without inflate_finish in one test also shows up in the later ones that check it.
int g_liveAllocations = 0;
void* counting_alloc(size_t n) {
    ++g_liveAllocations;
    return std::malloc(n);
}
void counting_free(void* p) {
    --g_liveAllocations;
    std::free(p);
}

// Feeds `stream` in pieces chosen by `piece` (0 = all at once); returns the
// result of inflate_finish, or -1 when a feed failed.
int run_inflate(const Bytes& stream, Sink& sink, int piece, uint64_t seed = 7) {
    InflateState* st = inflate_create(&sink, sink_flush, counting_alloc, counting_free);
    EXPECT_NE(st, nullptr);
    // A fixed seed makes the random piece sizes the same on each run, so a failing split can be
    // repeated.
    Rng rng(seed);
    size_t at = 0;
    // An empty stream skips the loop and goes straight to inflate_finish without a feed.
    while (at < stream.size()) {
        size_t n = stream.size() - at;
        if (piece > 0) n = std::min<size_t>(n, size_t(piece));
        // A negative piece sets the upper limit of a random size: -3000 gives pieces of 1 to 3000
        // bytes. The leading 1 keeps the loop moving, since a zero-length piece would leave at
        // unchanged.
        if (piece < 0) n = std::min<size_t>(n, 1 + rng.below(uint32_t(-piece)));
        if (inflate_feed(st, stream.data() + at, int32_t(n)) != 0) {
            // The state must be finished even after a failed feed, because that is what releases
            // its memory. The result is dropped, and the caller gets -1 whatever it was.
            inflate_finish(st);
            return -1;
        }
        at += n;
    }
    return inflate_finish(st);
}

// Builds test input that steers the compressor towards different block and match types. The same
// kind, size and seed give the same bytes, and size 0 gives an empty buffer.
Bytes make_data(int kind, size_t size, uint64_t seed) {
    Rng rng(seed);
    Bytes d(size);
    switch (kind) {
    case 0:  // random: mostly stored or literal-only blocks
        for (auto& b : d) b = rng.byte();
        break;
    case 1: {  // text-like words
        static const char* words[] = {"floppy ", "sector ", "track ", "the ", "disk ", "Atari ", "\n", "0x1F "};
        size_t i = 0;
        while (i < size) {
            const char* w = words[rng.below(8)];
            // The size check is repeated inside the word, so the last word is cut off where the
            // buffer ends.
            for (; *w && i < size; ++w) d[i++] = uint8_t(*w);
        }
        break;
    }
    case 2:  // long runs: distance 1, length 258
        // Runs of 3000 equal bytes. The value rises by 37 per run and wraps at 256: run 6 holds
        // 222, run 7 holds 259 - 256 = 3.
        for (size_t i = 0; i < size; ++i) d[i] = uint8_t((i / 3000) * 37);
        break;
    case 3: {  // a random block repeated: matches across the window's wrap
        // Repeats lie 20000 bytes back, within deflate's 32768-byte distance limit, so zlib can
        // still reach them.
        Bytes block(20000);
        for (auto& b : block) b = rng.byte();
        for (size_t i = 0; i < size; ++i) d[i] = block[i % block.size()];
        break;
    }
    default:  // mixture of small alphabets and noise
        // Chunks of 1024 bytes alternate, starting with the letters a to d and followed by noise.
        for (size_t i = 0; i < size; ++i) d[i] = (i / 1024) % 2 ? rng.byte() : uint8_t('a' + rng.below(4));
        break;
    }
    return d;
}

// Writes bits least significant first, as deflate does; Huffman codes go in
// most significant bit first.
struct BitWriter {
    Bytes out;
    // Bits not yet written out, lowest first. n says how many there are and stays between 0 and 7
    // between calls, because a full byte is pushed at once.
    uint32_t acc = 0;
    int n = 0;
    void bits(uint32_t v, int count) {
        for (int i = 0; i < count; ++i) {
            // For example bits(1, 1) followed by bits(1, 2) leaves acc at 3 and n at 3, the header
            // of a final block with fixed codes.
            acc |= ((v >> i) & 1) << n;
            if (++n == 8) {
                out.push_back(uint8_t(acc));
                acc = 0;
                n = 0;
            }
        }
    }
    void code(uint32_t c, int len) {
        // Sends one bit at a time from the top, which reverses the order bits() would use: code(2,
        // 5) emits 0, 0, 0, 1, 0.
        for (int i = len - 1; i >= 0; --i) bits((c >> i) & 1, 1);
    }
    // Fixed-code literal/length symbol.
    void fixed(int sym) {
        // The four ranges of deflate's fixed code. 'a' (97) becomes 0x91 in 8 bits, end of block
        // (256) becomes 0 in 7 bits, and 286 becomes 0xC6 in 8 bits.
        if (sym < 144) code(0x30 + sym, 8);
        else if (sym < 256) code(0x190 + sym - 144, 9);
        else if (sym < 280) code(sym - 256, 7);
        else code(0xC0 + sym - 280, 8);
    }
    // Pads the last partial byte with zero bits.
    Bytes finish() {
        if (n) out.push_back(uint8_t(acc));
        acc = 0;
        n = 0;
        return out;
    }
};

}  // namespace

TEST(FloppyInflate, Crc32MatchesTheCheckValueAndZlib) {
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // crc32_update works on the raw register, so the caller supplies the initial 0xFFFFFFFF and
    // the final inversion.
    EXPECT_EQ(crc32_update(0xFFFFFFFF, check, 9) ^ 0xFFFFFFFF, 0xCBF43926u);
    Rng rng(3);
    for (size_t len : {0u, 1u, 3u, 4u, 5u, 255u, 4096u, 100003u}) {
        Bytes d(len);
        for (auto& b : d) b = rng.byte();
        // In two pieces, to exercise the running form.
        const size_t cut = len / 3;
        // The register is carried over without inversion between the pieces. For lengths 0 and 1
        // the cut is 0, so an empty first piece is covered too.
        uint32_t c = crc32_update(0xFFFFFFFF, d.data(), cut);
        c = crc32_update(c, d.data() + cut, len - cut) ^ 0xFFFFFFFF;
        EXPECT_EQ(c, uint32_t(crc32(0, d.data(), uInt(len)))) << len;
    }
}

TEST(FloppyInflate, MatchesZlibOnVariedDataAndFeeds) {
    struct Case {
        int kind;
        size_t size;
        int level;
        int strategy;
    };
    // Level 0 makes zlib store the data, and 70000 bytes exceed the 65535 a stored block can hold,
    // so that stream has several blocks. Z_FIXED forces the fixed codes, Z_HUFFMAN_ONLY leaves out
    // matches, and Z_RLE limits matches to distance 1.
    const Case cases[] = {
        {1, 0, 6, Z_DEFAULT_STRATEGY},     {1, 1, 6, Z_DEFAULT_STRATEGY},     {0, 100, 6, Z_DEFAULT_STRATEGY},
        {0, 70000, 0, Z_DEFAULT_STRATEGY}, {0, 70000, 6, Z_DEFAULT_STRATEGY}, {1, 50000, 1, Z_DEFAULT_STRATEGY},
        {1, 300000, 9, Z_DEFAULT_STRATEGY}, {1, 20000, 6, Z_FIXED},           {1, 40000, 6, Z_HUFFMAN_ONLY},
        {2, 200000, 6, Z_RLE},             {2, 100000, 9, Z_DEFAULT_STRATEGY}, {3, 150000, 9, Z_DEFAULT_STRATEGY},
        {3, 90000, 1, Z_FIXED},            {4, 120000, 6, Z_DEFAULT_STRATEGY}, {4, 5000, 9, Z_FILTERED},
    };
    for (const Case& c : cases) {
        const Bytes data = make_data(c.kind, c.size, c.size + uint64_t(c.kind));
        const Bytes stream = zlib_deflate(data, c.level, c.strategy);
        // Checks the helpers first, so that a mismatch further down points at the decoder under
        // test.
        ASSERT_TRUE(zlib_inflate(stream) == data) << "zlib reads back what it wrote";
        for (int piece : {0, 1, -3000, 8192}) {
            Sink sink;
            EXPECT_EQ(run_inflate(stream, sink, piece), 0)
                << "kind " << c.kind << " size " << c.size << " level " << c.level << " piece " << piece;
            EXPECT_TRUE(sink.out == data) << "kind " << c.kind << " size " << c.size << " piece " << piece;
        }
    }
    EXPECT_EQ(g_liveAllocations, 0);
}

TEST(FloppyInflate, DeliversAtMostOneFlushPerWindowPlusOnePerFeed) {
    const Bytes data = make_data(1, 200000, 11);
    const Bytes stream = zlib_deflate(data, 6);
    Sink sink;
    ASSERT_EQ(run_inflate(stream, sink, 0), 0);
    EXPECT_EQ(sink.out, data);
    // The division rounds down to the number of full windows, and the extra 1 allows for the
    // remainder delivered at the end of the single feed.
    EXPECT_LE(sink.calls, int(data.size() / INFLATE_WINDOW_SIZE) + 1);
}

TEST(FloppyInflate, StoredBlocks) {
    // LEN 0 produces nothing and decoding goes on; then a final stored "ok".
    const Bytes good = {0x00, 0x00, 0x00, 0xFF, 0xFF, 0x01, 0x02, 0x00, 0xFD, 0xFF, 'o', 'k'};
    Sink sink;
    EXPECT_EQ(run_inflate(good, sink, 1), 0);
    EXPECT_EQ(sink.out, (Bytes{'o', 'k'}));

    // LEN 0x1234 with NLEN other than 0xEDCB.
    Sink bad;
    // LEN and NLEN are stored low byte first. The complement of 0x1234 is 0xEDCB, while the bytes
    // here read 0xEECB. The -1 shows that the feed itself fails, not just the finish.
    EXPECT_EQ(run_inflate({0x01, 0x34, 0x12, 0xCB, 0xED + 1, 0, 0}, bad, 0), -1);
}

TEST(FloppyInflate, ErrorsAreStickyAndReportedByFinish) {
    Sink sink;
    InflateState* st = inflate_create(&sink, sink_flush, counting_alloc, counting_free);
    ASSERT_NE(st, nullptr);
    const uint8_t btype3[] = {0x07};  // BFINAL 1, BTYPE 3
    EXPECT_NE(inflate_feed(st, btype3, 1), 0);
    // A valid stream, so its refusal can only come from the earlier error.
    const Bytes fine = zlib_deflate(Bytes{1, 2, 3}, 6);
    EXPECT_NE(inflate_feed(st, fine.data(), int32_t(fine.size())), 0);
    // Finish reports the error and still frees the state, as the allocation count confirms.
    EXPECT_NE(inflate_finish(st), 0);
    EXPECT_EQ(g_liveAllocations, 0);

    EXPECT_NE(inflate_feed(nullptr, btype3, 1), 0);
    EXPECT_NE(inflate_finish(nullptr), 0);
    EXPECT_EQ(inflate_create(&sink, nullptr, counting_alloc, counting_free), nullptr);
    EXPECT_EQ(inflate_create(&sink, sink_flush, nullptr, counting_free), nullptr);
}

TEST(FloppyInflate, UnfinishedOrTrailingInputFailsTheFinish) {
    const Bytes data = make_data(1, 10000, 5);
    Bytes stream = zlib_deflate(data, 6);
    {
        Sink sink;  // never fed
        InflateState* st = inflate_create(&sink, sink_flush, counting_alloc, counting_free);
        EXPECT_NE(inflate_finish(st), 0);
    }
    {
        Sink sink;  // cut short
        const Bytes cut(stream.begin(), stream.end() - 3);
        EXPECT_NE(run_inflate(cut, sink, 0), 0);
    }
    {
        Sink sink;  // bytes after the final block in the same feed
        Bytes more = stream;
        more.insert(more.end(), {1, 2, 3});
        EXPECT_NE(run_inflate(more, sink, 0), 0);
        // The final block was decoded and delivered in full before the extra bytes caused the
        // failure.
        EXPECT_EQ(sink.out, data);
    }
    {
        Sink sink;  // bytes after the final block in a later feed: refused as well
        InflateState* st = inflate_create(&sink, sink_flush, counting_alloc, counting_free);
        ASSERT_EQ(inflate_feed(st, stream.data(), int32_t(stream.size())), 0);
        const uint8_t extra[] = {9, 9};
        EXPECT_NE(inflate_feed(st, extra, 2), 0);
        EXPECT_NE(inflate_finish(st), 0);
        EXPECT_EQ(sink.out, data);
    }
    {
        Sink sink;  // a stream that ends exactly at a feed's end, then nothing more, is clean
        InflateState* st = inflate_create(&sink, sink_flush, counting_alloc, counting_free);
        ASSERT_EQ(inflate_feed(st, stream.data(), int32_t(stream.size())), 0);
        // An empty feed with a null pointer is accepted even after the final block, unlike the two
        // extra bytes above.
        EXPECT_EQ(inflate_feed(st, nullptr, 0), 0);
        EXPECT_EQ(inflate_finish(st), 0);
    }
    EXPECT_EQ(g_liveAllocations, 0);
}

TEST(FloppyInflate, BadCodesAndDistancesFail) {
    struct Case {
        const char* what;
        Bytes stream;
    };
    std::vector<Case> cases;
    {
        BitWriter w;  // a match before any output
        // Final block, fixed codes. The rest of the block is well formed up to its end code, so a
        // decoder that let the bad distance pass would finish normally and the test would notice.
        w.bits(1, 1);
        w.bits(1, 2);
        w.fixed(257);    // length 3
        w.code(0, 5);    // distance 1
        w.fixed(256);
        cases.push_back({"distance before the start", w.finish()});
    }
    {
        BitWriter w;  // distance farther than the output so far
        w.bits(1, 1);
        w.bits(1, 2);
        w.fixed('a');
        w.fixed('b');
        w.fixed(257);
        // Only two bytes have been written, so distance 3 points one byte before the start of the
        // output.
        w.code(2, 5);  // distance 3
        w.fixed(256);
        cases.push_back({"distance beyond the output", w.finish()});
    }
    // Five-bit distance codes can express 30 and 31, but deflate gives them no distance.
    for (int code : {30, 31}) {
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        for (int i = 0; i < 40; ++i) w.fixed('x');
        w.fixed(257);
        w.code(uint32_t(code), 5);
        // Thirteen bits is the most extra bits any valid distance code takes.
        w.bits(0, 13);
        w.fixed(256);
        cases.push_back({"distance code 30 or 31", w.finish()});
    }
    // The fixed code has bit patterns for these two symbols, but they stand for no length.
    for (int sym : {286, 287}) {
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        w.fixed('x');
        w.fixed(sym);
        w.fixed(256);
        cases.push_back({"length code 286 or 287", w.finish()});
    }
    {
        BitWriter w;  // dynamic header: over-subscribed code-length code (all 19 of length 1)
        w.bits(1, 1);
        w.bits(2, 2);
        w.bits(0, 5);
        w.bits(0, 5);
        // The count field is stored minus 4, so 15 announces all 19 code-length entries.
        w.bits(15, 4);
        // One-bit codes have room for two symbols, so 19 of them cannot form a prefix code.
        for (int i = 0; i < 19; ++i) w.bits(1, 3);
        w.bits(0, 32);
        cases.push_back({"over-subscribed code lengths", w.finish()});
    }
    {
        BitWriter w;  // dynamic header whose first code-length symbol is a repeat (16)
        w.bits(1, 1);
        w.bits(2, 2);
        w.bits(0, 5);
        w.bits(0, 5);
        w.bits(0, 4);         // HCLEN 4: symbols 16, 17, 18, 0
        w.bits(1, 3);         // 16: length 1 -> code 0
        w.bits(0, 3);         // 17 unused
        w.bits(0, 3);         // 18 unused
        w.bits(1, 3);         // 0: length 1 -> code 1
        w.code(0, 1);         // 16 with nothing to repeat
        w.bits(0, 2);
        w.bits(0, 32);
        cases.push_back({"repeat without a previous length", w.finish()});
    }
    for (const Case& c : cases) {
        // Byte-by-byte feeding also splits the faulty code from its surroundings, so detection
        // must not depend on having the whole stream at hand.
        for (int piece : {0, 1}) {
            Sink sink;
            EXPECT_NE(run_inflate(c.stream, sink, piece), 0) << c.what << " piece " << piece;
        }
    }
    EXPECT_EQ(g_liveAllocations, 0);
}

TEST(FloppyInflate, RefusedFlushStopsTheDecoder) {
    const Bytes data = make_data(0, 100000, 9);
    const Bytes stream = zlib_deflate(data, 6);
    Sink sink;
    // The first flush is accepted and the second refused, so the sink ends up with exactly one
    // full window, which must match the start of the data.
    sink.refuseAfter = 1;
    EXPECT_EQ(run_inflate(stream, sink, 0), -1);
    EXPECT_EQ(sink.out.size(), size_t(INFLATE_WINDOW_SIZE));
    EXPECT_TRUE(std::equal(sink.out.begin(), sink.out.end(), data.begin()));
}
