// RIFF WAVE files of 16-bit mono PCM: the 44-byte header, and a stream that
// takes samples as they come and completes its header when it is closed.
#pragma once

#include <cstdint>

#include "machine/output_file.h"

constexpr int WAV_HEADER_BYTES = 44;
// The RIFF size field holds data + 36 in 32 bits; an even count of data bytes.
constexpr uint32_t WAV_MAX_DATA_BYTES = (0xFFFFFFFFu - 36u) & ~1u;

void wav_make_header(uint8_t out[WAV_HEADER_BYTES], uint32_t dataBytes, int rate);

struct WavStream {
    OutputFile file;
    int rate = 44100;
    uint32_t dataBytes = 0;                      // sample bytes written so far
    uint32_t maxDataBytes = WAV_MAX_DATA_BYTES;  // samples past this are dropped
    bool failed = false;                         // a write failed: the file will not be kept
    bool full = false;                           // the size limit was reached
};

// Creates the file (under its temporary name) with room for the header; when
// it cannot, `why` (when given) points to the reason.
bool wav_stream_open(WavStream& s, const char* path, int rate, const char** why = nullptr);
bool wav_stream_is_open(const WavStream& s);
// Appends samples; false once a write has failed or the limit cut them short.
bool wav_stream_add(WavStream& s, const int16_t* samples, int count);
// Writes the header with the bytes actually written and puts the file in
// place. False (and no file under the path) when anything failed; `why`
// (when given) then points to the reason.
bool wav_stream_close(WavStream& s, const char** why = nullptr);
void wav_stream_discard(WavStream& s);

bool wav_write_mono16(const char* path, const int16_t* samples, int count, int rate, const char** why = nullptr);
