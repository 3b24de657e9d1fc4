#include "media/wav_file.h"

#include <cstdio>

namespace {

void put_u32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
void put_u16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

}  // namespace

bool wav_write_mono16(const char* path, const int16_t* samples, int count, int rate) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const uint32_t data = uint32_t(count) * 2;
    uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0};
    put_u32(h + 4, 36 + data);
    put_u32(h + 24, uint32_t(rate));
    put_u32(h + 28, uint32_t(rate) * 2);
    put_u16(h + 32, 2);
    put_u16(h + 34, 16);
    h[36] = 'd', h[37] = 'a', h[38] = 't', h[39] = 'a';
    put_u32(h + 40, data);
    bool ok = std::fwrite(h, 1, sizeof h, f) == sizeof h;
    for (int i = 0; i < count && ok; ++i) {
        uint8_t s[2];
        put_u16(s, uint16_t(samples[i]));
        ok = std::fwrite(s, 1, 2, f) == 2;
    }
    return std::fclose(f) == 0 && ok;
}
