/*
 * Writes TGA pictures to an open file, which stays open for the caller. Indexed pictures of up to
 * 256 colours go out as run-length packets, the others as plain 16-bit pixels. Writing stops at
 * the first failure, and a final flush has its say in the result. The indexed path relies on the
 * colour map and palette of the last reduction.
 */
#include <cstring>

#include "media/screenshot.h"

namespace {

bool put(std::FILE* file, const void* data, size_t n) { return std::fwrite(data, 1, n, file) == n; }

void tga_header(uint8_t h[18], bool indexed, int colours) {
    std::memset(h, 0, 18);
    h[1] = indexed ? 1 : 0;
    h[2] = indexed ? 9 : 2;
    if (indexed) {
        // The map length goes low byte first: 256 colours give 00 01.
        h[5] = uint8_t(colours);
        h[6] = uint8_t(colours >> 8);
        h[7] = 24;
    }
    h[12] = uint8_t(SHOT_WIDTH);
    h[13] = uint8_t(SHOT_WIDTH >> 8);
    h[14] = uint8_t(SHOT_HEIGHT);
    h[15] = uint8_t(SHOT_HEIGHT >> 8);
    h[16] = indexed ? 8 : 16;
    // Origin top left, rows top-down: readers that ignore the origin bit show
    // the picture the right way up too.
    h[17] = 0x20;
}

// The packets of one scan line: readers refuse a packet that runs on into the
// next line. A lone last index is a run of one.
bool rle_line(std::FILE* file, const uint8_t* indices, int count) {
    bool ok = true;
    int rawStart = 0, rawCount = 0;
    auto flush_raw = [&] {
        // A raw packet holds at most 128 indices and its header is the count less one: 200 go out
        // as 128 and 72, with headers 127 and 71.
        while (rawCount > 0 && ok) {
            const int k = rawCount > 128 ? 128 : rawCount;
            const uint8_t header = uint8_t(k - 1);
            ok = put(file, &header, 1) && put(file, indices + rawStart, size_t(k));
            rawStart += k;
            rawCount -= k;
        }
    };
    int i = 0;
    while (i < count && ok) {
        int run = 1;
        while (i + run < count && indices[i + run] == indices[i]) ++run;
        if (run == 1 && i + 1 < count) {
            if (rawCount == 0) rawStart = i;
            ++rawCount;
            ++i;
            continue;
        }
        // Waiting raw indices come before this run in the line, so they must go out first.
        flush_raw();
        for (int left = run; left > 0 && ok; ) {
            const int k = left > 128 ? 128 : left;
            const uint8_t packet[2] = {uint8_t((k - 1) | 0x80), indices[i]};
            ok = put(file, packet, 2);
            left -= k;
        }
        i += run;
    }
    flush_raw();
    return ok;
}

// Flushing here brings out a write error that the stdio buffer would still hide.
bool finished(std::FILE* file, bool ok) { return ok && std::fflush(file) == 0 && !std::ferror(file); }

}  // namespace

bool tga_write_rgb16(std::FILE* file, const uint16_t* picture) {
    if (!file) return false;
    uint8_t h[18];
    tga_header(h, false, 0);
    bool ok = put(file, h, sizeof h);
    uint8_t row[SHOT_WIDTH * 2];
    for (int r = 0; r < SHOT_HEIGHT && ok; ++r) {
        const uint16_t* in = picture + r * SHOT_WIDTH;
        for (int x = 0; x < SHOT_WIDTH; ++x) {
            const unsigned c = in[x];
            // Widens four bits to five with a zero low bit: 0xFFF becomes 0x7BDE, written as DE
            // 7B.
            const unsigned v = ((c & 0xF00) << 3) | ((c & 0xF0) << 2) | ((c & 0xF) << 1);
            row[2 * x] = uint8_t(v);
            row[2 * x + 1] = uint8_t(v >> 8);
        }
        ok = put(file, row, sizeof row);
    }
    return finished(file, ok);
}

bool tga_write_rle(std::FILE* file, const uint8_t* indices, int count, int lineLength) {
    if (!file || count < 0 || lineLength < 1 || (count > 0 && !indices)) return false;
    bool ok = true;
    for (int at = 0; at < count && ok; at += lineLength)
        ok = rle_line(file, indices + at, count - at < lineLength ? count - at : lineLength);
    return finished(file, ok);
}

bool tga_write_indexed(std::FILE* file, const uint16_t* picture, int colours) {
    if (!file) return false;
    if (colours < 1) colours = 1;  // index 0 is always written, so black is always in the map
    if (colours > 256) return false;
    std::unique_ptr<uint8_t[]> indices = shot_to_indices(picture, false);
    if (!indices) return false;
    uint8_t h[18];
    tga_header(h, true, colours);
    // The palette is already in the blue, green, red order that TGA uses.
    bool ok = put(file, h, sizeof h) && put(file, g_shotPalette, size_t(colours) * 3);
    return ok && tga_write_rle(file, indices.get(), SHOT_PIXELS);
}
