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

void wav_make_header(uint8_t h[WAV_HEADER_BYTES], uint32_t dataBytes, int rate) {
    static constexpr uint8_t fixed[16] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    for (int i = 0; i < 16; ++i) h[i] = fixed[i];
    put_u32(h + 4, 36 + dataBytes);
    put_u32(h + 16, 16);
    put_u16(h + 20, 1);  // PCM
    put_u16(h + 22, 1);  // mono
    put_u32(h + 24, uint32_t(rate));
    put_u32(h + 28, uint32_t(rate) * 2);
    put_u16(h + 32, 2);
    put_u16(h + 34, 16);
    h[36] = 'd', h[37] = 'a', h[38] = 't', h[39] = 'a';
    put_u32(h + 40, dataBytes);
}

bool wav_stream_open(WavStream& s, const char* path, int rate, const char** why) {
    s.rate = rate;
    s.dataBytes = 0;
    s.failed = s.full = false;
    if (!output_file_open(s.file, path, 0, why)) return false;
    const uint8_t room[WAV_HEADER_BYTES] = {};
    if (std::fwrite(room, 1, sizeof room, s.file.file) != sizeof room) s.failed = true;
    return true;
}

bool wav_stream_is_open(const WavStream& s) { return s.file.file != nullptr; }

bool wav_stream_add(WavStream& s, const int16_t* samples, int count) {
    if (!s.file.file || s.failed || count <= 0 || !samples) return !s.failed && count >= 0;
    bool cut = false;
    const uint32_t room = (s.maxDataBytes - s.dataBytes) / 2;
    if (uint32_t(count) > room) {
        count = int(room);
        cut = true;
        s.full = true;
    }
    uint8_t chunk[1024];
    for (int i = 0; i < count;) {
        int n = 0;
        for (; n < int(sizeof chunk) / 2 && i < count; ++n, ++i) put_u16(chunk + 2 * n, uint16_t(samples[i]));
        if (std::fwrite(chunk, 2, size_t(n), s.file.file) != size_t(n)) {
            s.failed = true;
            return false;
        }
        s.dataBytes += uint32_t(n) * 2;
    }
    return !cut;
}

bool wav_stream_close(WavStream& s, const char** why) {
    if (!s.file.file) {
        if (why) *why = "the file is not open";
        return false;
    }
    bool ok = !s.failed;
    if (ok) {
        uint8_t h[WAV_HEADER_BYTES];
        wav_make_header(h, s.dataBytes, s.rate);
        ok = std::fseek(s.file.file, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, s.file.file) == sizeof h &&
             std::fseek(s.file.file, 0, SEEK_END) == 0;
    }
    return output_file_commit(s.file, ok, why);
}

void wav_stream_discard(WavStream& s) { output_file_discard(s.file); }

bool wav_write_mono16(const char* path, const int16_t* samples, int count, int rate, const char** why) {
    WavStream s;
    if (!wav_stream_open(s, path, rate, why)) return false;
    if (count > 0 && !wav_stream_add(s, samples, count)) s.failed = true;
    return wav_stream_close(s, why);
}
