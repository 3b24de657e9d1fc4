// GIF87a files of one 8-bit palette image, with an LZW coder of our own whose
// dictionary keeps whole strings in a fixed pool (no allocation while coding).
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int GIF_CLEAR_CODE = 256;
constexpr int GIF_END_CODE = 257;
constexpr int GIF_HASH_SLOTS = 5003;
constexpr int GIF_HASH_SEED = 301;
constexpr int GIF_POOL_BYTES = 16384;

// Writes the image (width x height bytes, rows from the top) with the 768-byte
// R, G, B palette, or a grey ramp when palette is null, and closes the file.
// 1 when every byte was written and the file closed cleanly; 0 when file is
// null (nothing written) or a write failed.
int gif_write(std::FILE* file, uint16_t width, uint16_t height, const uint8_t* pixels, const uint8_t* palette);
