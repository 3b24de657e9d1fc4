// DEFLATE decoder. Input waits in a 16 KB ring; bits are pulled from it least
// significant first into a 64-bit buffer. A step records a restart point (bit
// buffer and ring position) before it starts and goes back to it when the
// input runs out, so a step either completes or leaves no trace.
//
// Huffman codes are decoded through a direct table on their first bits, with a
// canonical walk for the rare longer codes. A lookup accepts an entry only when
// all the bits it names have arrived, so the last codes of a stream never wait
// for look-ahead bits that will not come.
#include "floppy/inflate.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t INFLATE_GUARD = 0x6E1F7A3D;
constexpr int32_t RING_MASK = INFLATE_RING_SIZE - 1;
constexpr int MAX_CODE_BITS = 15;
constexpr int MAX_SYMBOLS = 320;
constexpr int MAX_FAST_BITS = 10;

constexpr int32_t BLOCK_HEADER = -1;
constexpr int32_t BLOCK_STORED_HEADER = 0;
constexpr int32_t BLOCK_FIXED = 1;
constexpr int32_t BLOCK_DYNAMIC = 2;
constexpr int32_t BLOCK_STORED_DATA = 10;
constexpr int32_t BLOCK_FIXED_DATA = 11;
constexpr int32_t BLOCK_DYNAMIC_DATA = 12;

enum StepResult { STEP_DONE, STEP_WAIT, STEP_FAIL };

constexpr int DECODE_WAIT = -1;
constexpr int DECODE_BAD = -2;

// Fast-table entry: code length in bits 0-3 (0 = no short code here), bit 4
// set when longer codes start with these bits, symbol in bits 16-31.
constexpr uint32_t ENTRY_LONGER = 0x10;

struct HuffTable {
    uint32_t fast[1 << MAX_FAST_BITS];
    uint16_t count[MAX_CODE_BITS + 1];
    uint16_t symbol[MAX_SYMBOLS];
    uint32_t fastMask;
    int fastBits;
};

constexpr uint16_t LENGTH_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t DIST_BASE[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t DIST_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t CODE_LENGTH_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr int LITERAL_SYMBOLS = 288;  // 286 and 287 exist in the code but are invalid
constexpr int VALID_LENGTH_SYMBOLS = 286;
constexpr int DISTANCE_SYMBOLS = 32;  // 30 and 31 likewise
constexpr int VALID_DISTANCE_SYMBOLS = 30;
constexpr int END_OF_BLOCK = 256;

}  // namespace

struct InflateState {
    uint32_t leadingGuard;
    int32_t error;
    int32_t blockState;
    int32_t storedLeft;
    int32_t lastBlock;
    uint64_t bitBuffer;
    int32_t bitCount;
    int32_t ringRead;
    int32_t ringFill;
    uint64_t savedBitBuffer;
    int32_t savedBitCount;
    int32_t savedRingRead;
    int32_t savedRingFill;
    int32_t windowWrite;
    int32_t windowFlush;
    uint64_t totalOut;  // bytes decoded so far: a distance may not reach before the first
    void* user;
    InflateFlush flush;
    InflateAlloc alloc;
    InflateFree release;
    HuffTable literals;
    HuffTable distances;
    uint8_t ring[INFLATE_RING_SIZE];
    uint8_t window[INFLATE_WINDOW_SIZE];
    uint32_t trailingGuard;
};

namespace {

bool state_ok(const InflateState* s) {
    return s && s->leadingGuard == INFLATE_GUARD && s->trailingGuard == INFLATE_GUARD;
}

// ---- bits ----

inline void refill(InflateState* s) {
    while (s->bitCount <= 56 && s->ringFill > 0) {
        s->bitBuffer |= uint64_t(s->ring[s->ringRead]) << s->bitCount;
        s->ringRead = (s->ringRead + 1) & RING_MASK;
        --s->ringFill;
        s->bitCount += 8;
    }
}

inline bool need(InflateState* s, int n) {
    if (s->bitCount < n) refill(s);
    return s->bitCount >= n;
}

inline uint32_t take(InflateState* s, int n) {
    const uint32_t v = uint32_t(s->bitBuffer & ((uint64_t(1) << n) - 1));
    s->bitBuffer >>= n;
    s->bitCount -= n;
    return v;
}

inline void save(InflateState* s) {
    s->savedBitBuffer = s->bitBuffer;
    s->savedBitCount = s->bitCount;
    s->savedRingRead = s->ringRead;
    s->savedRingFill = s->ringFill;
}

inline void restore(InflateState* s) {
    s->bitBuffer = s->savedBitBuffer;
    s->bitCount = s->savedBitCount;
    s->ringRead = s->savedRingRead;
    s->ringFill = s->savedRingFill;
}

// ---- tables ----

constexpr int TABLE_COMPLETE = 0;
constexpr int TABLE_INCOMPLETE = 1;
constexpr int TABLE_OVERSUBSCRIBED = 2;

uint32_t reverse_bits(uint32_t code, int length) {
    uint32_t r = 0;
    for (int i = 0; i < length; ++i) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return r;
}

// Builds the table of n code lengths (each 0-15). A code of one symbol of
// length 1 counts as complete; a table of no codes is empty and complete.
int build_table(HuffTable& t, const uint8_t* lengths, int n, int fastBits) {
    std::memset(t.count, 0, sizeof(t.count));
    for (int i = 0; i < n; ++i) ++t.count[lengths[i]];
    t.count[0] = 0;

    int used = 0;
    int longest = 0;
    int left = 1;
    for (int len = 1; len <= MAX_CODE_BITS; ++len) {
        left <<= 1;
        left -= t.count[len];
        if (left < 0) return TABLE_OVERSUBSCRIBED;
        used += t.count[len];
        if (t.count[len]) longest = len;
    }

    const int bits = std::max(1, std::min(fastBits, longest));
    t.fastMask = (1u << bits) - 1;
    t.fastBits = bits;
    std::memset(t.fast, 0, sizeof(uint32_t) << bits);
    if (used == 0) return TABLE_COMPLETE;

    uint16_t offset[MAX_CODE_BITS + 2];
    offset[1] = 0;
    for (int len = 1; len <= MAX_CODE_BITS; ++len) offset[len + 1] = uint16_t(offset[len] + t.count[len]);
    // The first canonical code of each length.
    uint32_t nextCode[MAX_CODE_BITS + 1];
    uint32_t code = 0;
    nextCode[0] = 0;
    for (int len = 1; len <= MAX_CODE_BITS; ++len) {
        code = (code + t.count[len - 1]) << 1;
        nextCode[len] = code;
    }
    for (int sym = 0; sym < n; ++sym) {
        const int len = lengths[sym];
        if (!len) continue;
        t.symbol[offset[len]++] = uint16_t(sym);
        const uint32_t rev = reverse_bits(nextCode[len]++, len);
        if (len <= bits) {
            for (uint32_t i = rev; i <= t.fastMask; i += 1u << len) t.fast[i] = uint32_t(sym) << 16 | uint32_t(len);
        } else {
            t.fast[rev & t.fastMask] |= ENTRY_LONGER;
        }
    }
    if (left > 0 && !(used == 1 && t.count[1] == 1)) return TABLE_INCOMPLETE;
    return TABLE_COMPLETE;
}

// Canonical walk, one bit at a time, for codes longer than the fast table.
int decode_long(InflateState* s, const HuffTable& t) {
    int code = 0;
    int first = 0;
    int index = 0;
    for (int len = 1; len <= MAX_CODE_BITS; ++len) {
        if (len > s->bitCount) return DECODE_WAIT;
        code |= int((s->bitBuffer >> (len - 1)) & 1);
        const int count = t.count[len];
        if (code - first < count) {
            take(s, len);
            return t.symbol[index + code - first];
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return DECODE_BAD;
}

// The bits not yet arrived count as zeros for the table index; an entry is
// taken only when every bit it covers is real.
inline int decode(InflateState* s, const HuffTable& t) {
    refill(s);
    const uint32_t e = t.fast[s->bitBuffer & t.fastMask];
    const int len = int(e & 0xF);
    if (len) {
        if (len > s->bitCount) return DECODE_WAIT;
        take(s, len);
        return int(e >> 16);
    }
    if (e & ENTRY_LONGER) return decode_long(s, t);
    // No code starts with these bits, unless some of them have not arrived.
    return s->bitCount >= t.fastBits ? DECODE_BAD : DECODE_WAIT;
}

// ---- window ----

inline bool flush_full_window(InflateState* s) {
    if (s->windowWrite < INFLATE_WINDOW_SIZE) return true;
    const int32_t n = s->windowWrite - s->windowFlush;
    if (n > 0 && s->flush(s->user, s->window + s->windowFlush, n) != 0) return false;
    s->windowWrite = 0;
    s->windowFlush = 0;
    return true;
}

// ---- steps ----

StepResult step_block_header(InflateState* s) {
    save(s);
    if (!need(s, 3)) {
        restore(s);
        return STEP_WAIT;
    }
    const uint32_t final = take(s, 1);
    const uint32_t type = take(s, 2);
    if (type == 3) return STEP_FAIL;
    s->lastBlock = int32_t(final);
    s->blockState = int32_t(type);
    return STEP_DONE;
}

StepResult step_stored_header(InflateState* s) {
    save(s);
    take(s, s->bitCount & 7);
    if (!need(s, 32)) {
        restore(s);
        return STEP_WAIT;
    }
    const uint32_t len = take(s, 16);
    const uint32_t nlen = take(s, 16);
    if (len != (~nlen & 0xFFFF)) return STEP_FAIL;
    s->storedLeft = int32_t(len);
    s->blockState = BLOCK_STORED_DATA;
    return STEP_DONE;
}

// Bytes are copied as they come; nothing to undo, so no restart point.
StepResult step_stored_data(InflateState* s) {
    while (s->storedLeft > 0) {
        if (s->bitCount >= 8) {
            s->window[s->windowWrite++] = uint8_t(take(s, 8));
            --s->storedLeft;
            ++s->totalOut;
        } else if (s->ringFill > 0) {
            int32_t n = std::min({s->storedLeft, s->ringFill, INFLATE_RING_SIZE - s->ringRead,
                                  INFLATE_WINDOW_SIZE - s->windowWrite});
            std::memcpy(s->window + s->windowWrite, s->ring + s->ringRead, size_t(n));
            s->ringRead = (s->ringRead + n) & RING_MASK;
            s->ringFill -= n;
            s->windowWrite += n;
            s->storedLeft -= n;
            s->totalOut += uint64_t(n);
        } else {
            return STEP_WAIT;
        }
        if (!flush_full_window(s)) return STEP_FAIL;
    }
    s->blockState = BLOCK_HEADER;
    return STEP_DONE;
}

StepResult step_fixed(InflateState* s) {
    uint8_t lengths[LITERAL_SYMBOLS];
    std::fill(lengths, lengths + 144, uint8_t(8));
    std::fill(lengths + 144, lengths + 256, uint8_t(9));
    std::fill(lengths + 256, lengths + 280, uint8_t(7));
    std::fill(lengths + 280, lengths + 288, uint8_t(8));
    if (build_table(s->literals, lengths, LITERAL_SYMBOLS, MAX_FAST_BITS) != TABLE_COMPLETE) return STEP_FAIL;
    std::fill(lengths, lengths + VALID_DISTANCE_SYMBOLS, uint8_t(5));
    if (build_table(s->distances, lengths, VALID_DISTANCE_SYMBOLS, 8) == TABLE_OVERSUBSCRIBED) return STEP_FAIL;
    s->blockState = BLOCK_FIXED_DATA;
    return STEP_DONE;
}

// The whole dynamic header is one step: read again from its start when the
// input runs out anywhere inside it.
StepResult step_dynamic(InflateState* s) {
    save(s);
    auto wait = [s]() {
        restore(s);
        return STEP_WAIT;
    };
    if (!need(s, 14)) return wait();
    const int hlit = int(take(s, 5)) + 257;
    const int hdist = int(take(s, 5)) + 1;
    const int hclen = int(take(s, 4)) + 4;

    uint8_t codeLengths[19] = {};
    for (int i = 0; i < hclen; ++i) {
        if (!need(s, 3)) return wait();
        codeLengths[CODE_LENGTH_ORDER[i]] = uint8_t(take(s, 3));
    }
    HuffTable lengthCode;
    if (build_table(lengthCode, codeLengths, 19, 7) != TABLE_COMPLETE) return STEP_FAIL;

    uint8_t lengths[LITERAL_SYMBOLS + DISTANCE_SYMBOLS] = {};
    const int total = hlit + hdist;
    int have = 0;
    while (have < total) {
        const int sym = decode(s, lengthCode);
        if (sym == DECODE_WAIT) return wait();
        if (sym < 0) return STEP_FAIL;
        if (sym < 16) {
            lengths[have++] = uint8_t(sym);
            continue;
        }
        int repeat;
        uint8_t value = 0;
        if (sym == 16) {
            if (have == 0) return STEP_FAIL;
            if (!need(s, 2)) return wait();
            value = lengths[have - 1];
            repeat = 3 + int(take(s, 2));
        } else if (sym == 17) {
            if (!need(s, 3)) return wait();
            repeat = 3 + int(take(s, 3));
        } else {
            if (!need(s, 7)) return wait();
            repeat = 11 + int(take(s, 7));
        }
        if (have + repeat > total) return STEP_FAIL;
        std::fill(lengths + have, lengths + have + repeat, value);
        have += repeat;
    }
    if (lengths[END_OF_BLOCK] == 0) return STEP_FAIL;  // a block that could never end
    if (build_table(s->literals, lengths, hlit, MAX_FAST_BITS) != TABLE_COMPLETE) return STEP_FAIL;
    if (build_table(s->distances, lengths + hlit, hdist, 8) == TABLE_OVERSUBSCRIBED) return STEP_FAIL;
    s->blockState = BLOCK_DYNAMIC_DATA;
    return STEP_DONE;
}

StepResult step_codes(InflateState* s) {
    for (;;) {
        save(s);
        const int sym = decode(s, s->literals);
        if (sym < 256) {
            if (sym == DECODE_WAIT) {
                restore(s);
                return STEP_WAIT;
            }
            if (sym < 0) return STEP_FAIL;
            s->window[s->windowWrite++] = uint8_t(sym);
            ++s->totalOut;
            if (!flush_full_window(s)) return STEP_FAIL;
            continue;
        }
        if (sym == END_OF_BLOCK) {
            s->blockState = BLOCK_HEADER;
            return STEP_DONE;
        }
        if (sym >= VALID_LENGTH_SYMBOLS) return STEP_FAIL;
        const int li = sym - 257;
        if (!need(s, LENGTH_EXTRA[li])) {
            restore(s);
            return STEP_WAIT;
        }
        int32_t length = LENGTH_BASE[li] + int32_t(take(s, LENGTH_EXTRA[li]));
        const int dsym = decode(s, s->distances);
        if (dsym == DECODE_WAIT) {
            restore(s);
            return STEP_WAIT;
        }
        if (dsym < 0 || dsym >= VALID_DISTANCE_SYMBOLS) return STEP_FAIL;
        if (!need(s, DIST_EXTRA[dsym])) {
            restore(s);
            return STEP_WAIT;
        }
        const int32_t distance = DIST_BASE[dsym] + int32_t(take(s, DIST_EXTRA[dsym]));
        if (uint64_t(distance) > s->totalOut) return STEP_FAIL;
        s->totalOut += uint64_t(length);
        // Byte by byte, so that an overlapping copy repeats its pattern; pieces
        // stop where source or destination reaches the window's end.
        while (length > 0) {
            const int32_t from = (s->windowWrite - distance) & (INFLATE_WINDOW_SIZE - 1);
            const int32_t n = std::min({length, INFLATE_WINDOW_SIZE - s->windowWrite, INFLATE_WINDOW_SIZE - from});
            uint8_t* dst = s->window + s->windowWrite;
            const uint8_t* src = s->window + from;
            for (int32_t i = 0; i < n; ++i) dst[i] = src[i];
            s->windowWrite += n;
            length -= n;
            if (!flush_full_window(s)) return STEP_FAIL;
        }
    }
}

StepResult run_step(InflateState* s) {
    switch (s->blockState) {
    case BLOCK_HEADER: return step_block_header(s);
    case BLOCK_STORED_HEADER: return step_stored_header(s);
    case BLOCK_FIXED: return step_fixed(s);
    case BLOCK_DYNAMIC: return step_dynamic(s);
    case BLOCK_STORED_DATA: return step_stored_data(s);
    case BLOCK_FIXED_DATA:
    case BLOCK_DYNAMIC_DATA: return step_codes(s);
    default: return STEP_FAIL;
    }
}

}  // namespace

InflateState* inflate_create(void* user, InflateFlush flush, InflateAlloc alloc, InflateFree release) {
    if (!flush || !alloc || !release) return nullptr;
    auto* s = static_cast<InflateState*>(alloc(sizeof(InflateState)));
    if (!s) return nullptr;
    std::memset(static_cast<void*>(s), 0, sizeof(InflateState));
    s->leadingGuard = INFLATE_GUARD;
    s->trailingGuard = INFLATE_GUARD;
    s->blockState = BLOCK_HEADER;
    s->user = user;
    s->flush = flush;
    s->alloc = alloc;
    s->release = release;
    return s;
}

int inflate_feed(InflateState* s, const uint8_t* bytes, int32_t count) {
    if (!state_ok(s)) return 1;
    if (s->error) return 1;
    if (count < 0 || (count > 0 && !bytes)) {
        s->error = 1;
        return 1;
    }
    for (;;) {
        if (s->blockState == BLOCK_HEADER && s->lastBlock) {
            // Bytes after the final block are no part of a stream: refused
            // whichever piece of the input brings them, as finish refuses
            // those still in the ring.
            if (count > 0) s->error = 1;
            break;
        }
        const int32_t before = s->blockState;
        const int32_t room = INFLATE_RING_SIZE - s->ringFill;
        const int32_t n = std::min(count, room);
        for (int32_t done = 0; done < n;) {
            const int32_t at = (s->ringRead + s->ringFill) & RING_MASK;
            const int32_t piece = std::min(n - done, INFLATE_RING_SIZE - at);
            std::memcpy(s->ring + at, bytes + done, size_t(piece));
            s->ringFill += piece;
            done += piece;
        }
        bytes += n;
        count -= n;
        const StepResult r = run_step(s);
        if (r == STEP_FAIL) {
            s->error = 1;
            return 1;
        }
        // No step needs anywhere near the ring's size; a full ring that still
        // waits is a broken state, not a reason to loop.
        if (r == STEP_WAIT && s->ringFill == INFLATE_RING_SIZE) {
            s->error = 1;
            return 1;
        }
        if (count > 0 || s->blockState != before) continue;
        break;
    }
    if (s->windowWrite > s->windowFlush) {
        if (s->flush(s->user, s->window + s->windowFlush, s->windowWrite - s->windowFlush) != 0) {
            s->error = 1;
            return 1;
        }
        s->windowWrite %= INFLATE_WINDOW_SIZE;
        s->windowFlush = s->windowWrite;
    }
    return s->error;
}

int inflate_finish(InflateState* s) {
    if (!state_ok(s)) return 1;
    // A whole byte still in the bit buffer came after the final block.
    const bool clean = !s->error && s->ringFill == 0 && s->bitCount < 8 && s->blockState == BLOCK_HEADER && s->lastBlock;
    s->leadingGuard = 0;
    s->trailingGuard = 0;
    s->release(s);
    return clean ? 0 : 1;
}
