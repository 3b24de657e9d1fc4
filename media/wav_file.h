// RIFF WAVE files of 16-bit mono PCM: the 44-byte header, and a stream that
// takes samples as they come and completes its header when it is closed.
#pragma once

#include <cstdint>

#include "machine/output_file.h"

constexpr int WAV_HEADER_BYTES = 44;
// The RIFF size field holds data + 36 in 32 bits; an even count of data bytes.
constexpr uint32_t WAV_MAX_DATA_BYTES = (0xFFFFFFFFu - 36u) & ~1u;
// Samples wait here and reach the file a block at a time: however long the
// recording, no more of it than this is held in memory.
constexpr uint32_t WAV_STREAM_BUFFER_BYTES = 32768;

void wav_make_header(uint8_t out[WAV_HEADER_BYTES], uint32_t dataBytes, int rate);

struct WavStream {
    OutputFile file;
    int rate = 44100;
    uint32_t dataBytes = 0;                      // sample bytes taken so far, in the file or waiting
    uint32_t maxDataBytes = WAV_MAX_DATA_BYTES;  // samples past this are dropped
    bool failed = false;                         // a write failed: the file will not be kept
    int error = 0;                               // the system's error of that write
    bool full = false;                           // the size limit was reached
    uint32_t buffered = 0;                       // bytes of `buffer` not yet written
    uint8_t buffer[WAV_STREAM_BUFFER_BYTES];
};

// Creates the file (under its temporary name) with room for the header, with
// `flags` besides WAV_OUTPUT_FLAGS (OUTPUT_OWN_PLACE for the working
// folder's own recordings); when it cannot, `why` (when given) points to the
// reason.
// How the stream opens its file (see output_file.h): the header is written
// last, at the start, with a seek.
constexpr unsigned WAV_OUTPUT_FLAGS = OUTPUT_SEEKS;
bool wav_stream_open(WavStream& s, const char* path, int rate, const char** why = nullptr, unsigned flags = 0);
bool wav_stream_is_open(const WavStream& s);
// Appends samples; false once a write has failed or the limit cut them short.
bool wav_stream_add(WavStream& s, const int16_t* samples, int count);
// Writes what waits and the header with the bytes actually written, and puts
// the file in place. False (and no file under the path) when anything failed;
// `why` (when given) then points to the reason, which lives as long as `s`.
bool wav_stream_close(WavStream& s, const char** why = nullptr);
void wav_stream_discard(WavStream& s);
