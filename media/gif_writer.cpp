/*
 * Writes one palette image as a GIF87a file, its pixels LZW-coded, and closes the file. Pixels
 * extend a current string as long as the dictionary knows it; the first unknown string makes the
 * coder put out the code of the known part, store the longer string and go on from the last pixel.
 * Codes are packed into a block buffer that is written out when nearly full. The coder's state
 * lives in globals, so only one image can be coded at a time.
 */
#include "media/gif_writer.h"

#include <cstring>

namespace {

constexpr int GIF_FIRST_CODE_SIZE = 9;
constexpr int GIF_MAX_CODE_SIZE = 12;
constexpr int GIF_LONGEST_EXTENDED = 96;  // strings up to this length still grow
constexpr int GIF_STRING_ROOM = GIF_LONGEST_EXTENDED + 1;
// A clear follows as soon as one of these is passed.
constexpr int GIF_CODE_LIMIT = 4093;
constexpr int GIF_STRING_LIMIT = 3335;
// Tested after an entry is added, so the pool needs room beyond it: the largest entry takes 97 + 3
// = 100 bytes, and 15379 + 100 is still below 16384.
constexpr int GIF_POOL_LIMIT = 15379;
constexpr int GIF_BLOCK_DUE = 250;
constexpr int GIF_BLOCK_ROOM = 266;

int g_gifCodeSize;
int g_gifCodeCount;
int g_gifStringCount;
uint16_t g_gifHashTable[GIF_HASH_SLOTS];
// Entries {uint16 code, uint8 length, bytes}; offset 0 marks an empty slot.
uint8_t g_gifPool[GIF_POOL_BYTES];
int g_gifPoolPos;
uint8_t g_gifString[1 + GIF_STRING_ROOM];  // length, then the bytes
int g_gifPrefixCode;
uint16_t g_gifHash;
uint8_t g_gifBlock[GIF_BLOCK_ROOM];
int g_gifBlockBytes;
int g_gifBlockBits;
bool g_gifWriteFailed;

void gif_bytes(std::FILE* file, const void* data, size_t n) {
    if (std::fwrite(data, 1, n, file) != n) g_gifWriteFailed = true;
}

void gif_u16(std::FILE* file, uint16_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    gif_bytes(file, b, 2);
}

// Appends a code at the current width, lowest bit first. Bits are ORed in, so the bytes ahead must
// be zero. Twelve bits starting at bit 7 touch three bytes. In an empty block, 256 at 9 bits gives
// 0x00, 0x01 and leaves one bit used in the second byte.
void gif_lzw_put(int code, std::FILE* file) {
    const int b = g_gifBlockBits;
    int B = g_gifBlockBytes;
    const unsigned c = unsigned(code);
    g_gifBlock[B] |= uint8_t((c << b) & 0xFF);
    g_gifBlock[B + 1] |= uint8_t((c >> (8 - b)) & 0xFF);
    g_gifBlock[B + 2] |= uint8_t(c >> (16 - b));
    int bits = b + g_gifCodeSize;
    B += bits / 8;
    bits %= 8;
    // A put starts with at most 250 whole bytes and adds at most two, so the length fits one byte
    // even when the end code rounds up: 253.
    if (B > GIF_BLOCK_DUE || code == GIF_END_CODE) {
        if (code == GIF_END_CODE && bits > 0) {
            B += 1;
            bits = 0;
        }
        const uint8_t length = uint8_t(B);
        gif_bytes(file, &length, 1);
        gif_bytes(file, g_gifBlock, size_t(B));
        // The partial byte keeps its pending bits.
        std::memmove(g_gifBlock, g_gifBlock + B, 5);
        std::memset(g_gifBlock + 5, 0, sizeof g_gifBlock - 5);
        B = 0;
    }
    g_gifBlockBytes = B;
    g_gifBlockBits = bits;
}

void gif_lzw_reset(std::FILE* file) {
    // Must come before the width is reset: the decoder still reads this code at the old width.
    gif_lzw_put(GIF_CLEAR_CODE, file);
    g_gifCodeSize = GIF_FIRST_CODE_SIZE;
    g_gifCodeCount = 0;
    g_gifStringCount = 0;
    g_gifString[0] = 0;
    std::memset(g_gifHashTable, 0, sizeof g_gifHashTable);
    // Starts at 1, since offset 0 in the hash table means an empty slot.
    g_gifPoolPos = 1;
}

bool pool_holds_string(int offset) {
    const uint8_t* e = g_gifPool + offset;
    return e[2] == g_gifString[0] && std::memcmp(e + 3, g_gifString + 1, g_gifString[0]) == 0;
}

void gif_lzw_encode(std::FILE* file, const uint8_t* pixels, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t c = pixels[i];
        const int L = ++g_gifString[0];
        g_gifString[L] = c;
        if (L == 1) {
            g_gifPrefixCode = c;
            continue;
        }
        // Seeded at length 2 and then carried along, so a growing string is not hashed again from
        // its start.
        if (L == 2) g_gifHash = uint16_t((g_gifString[1] + 1u) * unsigned(GIF_HASH_SEED));
        g_gifHash = uint16_t(((c + unsigned(L)) * g_gifHash + 1u) & 0xFFFF);

        int slot = g_gifHash % GIF_HASH_SLOTS;
        int found = 0;  // pool offset of the match
        bool emptySlot = false;
        // Linear probing. The string limit keeps some of the 5003 slots empty, so a miss ends at
        // an empty slot, which is where the new string then goes.
        for (int probe = 0; probe < GIF_HASH_SLOTS; ++probe) {
            slot = (slot + 1) % GIF_HASH_SLOTS;
            const int offset = g_gifHashTable[slot];
            if (offset == 0) {
                emptySlot = true;
                break;
            }
            if (pool_holds_string(offset)) {
                found = offset;
                break;
            }
        }
        if (found && L <= GIF_LONGEST_EXTENDED) {
            g_gifPrefixCode = g_gifPool[found] | (g_gifPool[found + 1] << 8);
            continue;
        }

        // Pixels 5 5 5 after a clear: 5 5 is unknown, so 5 goes out and 5 5 is stored as 258; the
        // third pixel finds it, and 258 becomes the prefix code.
        gif_lzw_put(g_gifPrefixCode, file);
        g_gifCodeCount += 1;
        if (emptySlot) {
            // A found string of full length is not stored twice; its code number
            // is used up all the same, as the decoder counts it.
            const int code = 257 + g_gifCodeCount;
            uint8_t* e = g_gifPool + g_gifPoolPos;
            e[0] = uint8_t(code);
            e[1] = uint8_t(code >> 8);
            e[2] = uint8_t(L);
            std::memcpy(e + 3, g_gifString + 1, size_t(L));
            g_gifHashTable[slot] = uint16_t(g_gifPoolPos);
            g_gifPoolPos += L + 3;
            g_gifStringCount += 1;
        }
        g_gifString[0] = 1;
        g_gifString[1] = c;
        g_gifPrefixCode = c;

        // At a count of 255 the newest code is 512, the first to need 10 bits, so the next put is
        // wider.
        if (257 + g_gifCodeCount == (1 << g_gifCodeSize)) g_gifCodeSize += 1;

        if (257 + g_gifCodeCount > GIF_CODE_LIMIT || g_gifStringCount > GIF_STRING_LIMIT ||
            g_gifPoolPos > GIF_POOL_LIMIT) {
            // The reset empties the string, so the pixel it still holds has to go out first.
            gif_lzw_put(c, file);
            // The literal makes the decoder add one more code; when that code
            // fills the width, the decoder reads the clear code one bit wider.
            if (258 + g_gifCodeCount == (1 << g_gifCodeSize) && g_gifCodeSize < GIF_MAX_CODE_SIZE)
                g_gifCodeSize += 1;
            gif_lzw_reset(file);
        }
    }
}

}  // namespace

int gif_write(std::FILE* file, uint16_t width, uint16_t height, const uint8_t* pixels, const uint8_t* palette) {
    uint8_t table[768];
    if (palette) {
        std::memcpy(table, palette, sizeof table);
    } else {
        for (int i = 0; i < 256; ++i) table[3 * i] = table[3 * i + 1] = table[3 * i + 2] = uint8_t(i);
    }
    if (!file) return 0;
    g_gifWriteFailed = false;

    gif_bytes(file, "GIF87a", 6);
    gif_u16(file, width);
    gif_u16(file, height);
    const uint8_t screen[3] = {0xF7, 0, 0};
    gif_bytes(file, screen, 3);
    gif_bytes(file, table, sizeof table);
    const uint8_t separator[5] = {0x2C, 0, 0, 0, 0};
    gif_bytes(file, separator, 5);
    gif_u16(file, width);
    gif_u16(file, height);
    const uint8_t flags[2] = {0, 8};
    gif_bytes(file, flags, 2);

    // Width and zeroed block must be ready before the reset, which already puts a clear code.
    g_gifCodeSize = GIF_FIRST_CODE_SIZE;
    g_gifBlockBytes = 0;
    g_gifBlockBits = 0;
    std::memset(g_gifBlock, 0, sizeof g_gifBlock);
    gif_lzw_reset(file);

    const uint32_t count = uint32_t(width) * height;
    if (pixels) gif_lzw_encode(file, pixels, count);
    // Empty when no pixel was coded or the last one triggered a clear; otherwise the last string
    // still waits for its code.
    if (g_gifString[0] != 0) {
        gif_lzw_put(g_gifPrefixCode, file);
        // As before a clear: the decoder may widen after this last code.
        if (258 + g_gifCodeCount == (1 << g_gifCodeSize) && g_gifCodeSize < GIF_MAX_CODE_SIZE) g_gifCodeSize += 1;
    }
    gif_lzw_put(GIF_END_CODE, file);

    const uint8_t trailer[2] = {0, 0x3B};
    gif_bytes(file, trailer, 2);
    if (std::fflush(file) != 0 || std::ferror(file)) g_gifWriteFailed = true;
    if (std::fclose(file) != 0) g_gifWriteFailed = true;
    return g_gifWriteFailed ? 0 : 1;
}
