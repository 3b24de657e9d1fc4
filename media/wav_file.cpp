/*
 * Streams 16-bit mono samples into a WAV file whose length is unknown until the end. Opening
 * reserves the header with zeros, adding gathers samples in the stream's buffer and writes it out
 * when full, and closing writes the rest, then the real header, then commits. A write error is
 * kept in the stream and makes later adds and the close fail.
 */
#include "media/wav_file.h"

#include <cerrno>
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

void write_failed(WavStream& s) {
    s.failed = true;
    s.error = errno;
}

// What waits in the buffer goes to the file.
bool write_buffer(WavStream& s) {
    if (s.failed) return false;
    // Cleared so that a failure which sets no errno does not report an older error.
    errno = 0;
    if (s.buffered && std::fwrite(s.buffer, 1, s.buffered, s.file.file) != s.buffered) {
        write_failed(s);
        return false;
    }
    s.buffered = 0;
    return true;
}

}  // namespace

void wav_make_header(uint8_t h[WAV_HEADER_BYTES], uint32_t dataBytes, int rate) {
    static constexpr uint8_t fixed[16] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    for (int i = 0; i < 16; ++i) h[i] = fixed[i];
    // The RIFF size leaves out the file's first 8 bytes: 2000 data bytes give 2036, in a file of
    // 2044.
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

bool wav_stream_open(WavStream& s, const char* path, int rate, const char** why, unsigned flags) {
    s.rate = rate;
    s.dataBytes = 0;
    s.buffered = 0;
    s.error = 0;
    s.failed = s.full = false;
    if (!output_file_open(s.file, path, WAV_OUTPUT_FLAGS | flags, why)) return false;
    // The stream's own buffer is the only one.
    std::setvbuf(s.file.file, nullptr, _IONBF, 0);
    const uint8_t room[WAV_HEADER_BYTES] = {};
    errno = 0;
    // A failure here still returns true; it shows in the next wav_stream_add or in
    // wav_stream_close.
    if (std::fwrite(room, 1, sizeof room, s.file.file) != sizeof room) write_failed(s);
    return true;
}

bool wav_stream_is_open(const WavStream& s) { return s.file.file != nullptr; }

bool wav_stream_add(WavStream& s, const int16_t* samples, int count) {
    // Without an open file, or with no samples, nothing is taken, and the call still succeeds
    // unless a write has failed or count is negative.
    if (!s.file.file || s.failed || count <= 0 || !samples) return !s.failed && count >= 0;
    bool cut = false;
    // Whole samples that still fit: with 4 bytes left, a call with 5 samples stores 2 and returns
    // false.
    const uint32_t room = (s.maxDataBytes - s.dataBytes) / 2;
    if (uint32_t(count) > room) {
        count = int(room);
        cut = true;
        s.full = true;
    }
    for (int i = 0; i < count; ++i) {
        // The buffer size is even, so a sample never straddles two blocks.
        if (s.buffered == sizeof s.buffer && !write_buffer(s)) return false;
        put_u16(s.buffer + s.buffered, uint16_t(samples[i]));
        s.buffered += 2;
    }
    s.dataBytes += uint32_t(count) * 2;
    return !cut;
}

bool wav_stream_close(WavStream& s, const char** why) {
    if (!s.file.file) {
        if (why) *why = "the file is not open";
        return false;
    }
    bool ok = !s.failed && write_buffer(s);
    if (ok) {
        uint8_t h[WAV_HEADER_BYTES];
        wav_make_header(h, s.dataBytes, s.rate);
        errno = 0;
        ok = std::fseek(s.file.file, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, s.file.file) == sizeof h &&
             std::fseek(s.file.file, 0, SEEK_END) == 0;
        if (!ok) write_failed(s);
    }
    // The commit words its reason after the error of the write that failed.
    if (!ok) errno = s.error;
    return output_file_commit(s.file, ok, why);
}

void wav_stream_discard(WavStream& s) { output_file_discard(s.file); }
