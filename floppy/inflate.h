// A DEFLATE decoder (RFC 1951) fed in pieces of any size. Every decoding step
// can be resumed: when the input runs out inside a step, the decoder goes back
// to the step's start and waits for the next feed. Output leaves through the
// flush callback whenever the 32 KB window fills and at the end of every feed.
#pragma once

#include <cstddef>
#include <cstdint>

struct InflateState;

// Returns 0 when the bytes were taken, non-zero to stop the decoder.
using InflateFlush = int (*)(void* user, const uint8_t* bytes, int32_t count);
using InflateAlloc = void* (*)(size_t size);
using InflateFree = void (*)(void* memory);

constexpr int32_t INFLATE_RING_SIZE = 16384;
constexpr int32_t INFLATE_WINDOW_SIZE = 32768;

// None when a callback is missing or the state cannot be allocated.
InflateState* inflate_create(void* user, InflateFlush flush, InflateAlloc alloc, InflateFree release);
// Decodes as far as the input goes. Non-zero for a bad handle, a stream error
// (now or earlier: errors are sticky) or a refused flush.
int inflate_feed(InflateState* state, const uint8_t* bytes, int32_t count);
// Releases the state. 0 only when the final block has ended cleanly and no
// input byte was left over; a bad handle gives non-zero and frees nothing.
int inflate_finish(InflateState* state);
