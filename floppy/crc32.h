// CRC-32 of ZIP archives (reflected, polynomial 0xEDB88320).
#pragma once

#include <cstddef>
#include <cstdint>

// Runs the CRC over the bytes without the initial and final inversion: start
// with 0xFFFFFFFF and invert the result, as ZIP does.
uint32_t crc32_update(uint32_t crc, const uint8_t* bytes, size_t count);
// The whole CRC-32 of a block, inversions included.
inline uint32_t crc32_of(const uint8_t* bytes, size_t count) {
    return crc32_update(0xFFFFFFFF, bytes, count) ^ 0xFFFFFFFF;
}
