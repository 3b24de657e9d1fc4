// CRC-32 with a table built at compile time, so it can never fail to exist.
#include "floppy/crc32.h"

#include <array>

namespace {

constexpr uint32_t CRC32_POLYNOMIAL = 0xEDB88320;

// Four tables let the loop fold four bytes per step.
constexpr std::array<std::array<uint32_t, 256>, 4> make_crc_tables() {
    std::array<std::array<uint32_t, 256>, 4> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ CRC32_POLYNOMIAL : c >> 1;
        t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i) {
        for (int k = 1; k < 4; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
    return t;
}

constexpr auto CRC_TABLES = make_crc_tables();

}  // namespace

uint32_t crc32_update(uint32_t crc, const uint8_t* bytes, size_t count) {
    if (!bytes) return crc;
    while (count >= 4) {
        crc ^= uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
        crc = CRC_TABLES[3][crc & 0xFF] ^ CRC_TABLES[2][(crc >> 8) & 0xFF] ^ CRC_TABLES[1][(crc >> 16) & 0xFF] ^
              CRC_TABLES[0][crc >> 24];
        bytes += 4;
        count -= 4;
    }
    while (count--) crc = (crc >> 8) ^ CRC_TABLES[0][(crc ^ *bytes++) & 0xFF];
    return crc;
}
