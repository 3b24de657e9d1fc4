// The sound ring, shared by every backend: 4096 mono 16-bit samples at 44100 Hz
// that the device plays in a loop. The write position, the free room, the
// samples played and the wait that paces the emulation live here; a backend
// only plays the ring and reports its play cursor.
#include <chrono>
#include <cstring>
#include <thread>

#include "host/host_internal.h"
#include "media/media.h"

bool g_soundOn = false;
bool g_soundPlaying = false;
uint32_t g_ringWritePos = 0;
uint32_t g_prevPlayCursor = 0;
bool g_havePrevPlay = false;
int16_t g_soundRingData[SOUND_RING_SAMPLES];
uint32_t g_soundDroppedBlocks = 0;

namespace {

// The play cursor as a byte offset in the ring; 0 when it cannot be read.
bool read_cursor(uint32_t* cursor) {
    uint32_t c = 0;
    if (!g_host->sound_play_cursor || !g_host->sound_play_cursor(&c)) {
        *cursor = 0;
        return false;
    }
    *cursor = (c % SOUND_RING_BYTES) & ~1u;
    return true;
}

void lock_ring(bool locked) {
    if (g_host->sound_lock) g_host->sound_lock(locked);
}

// Waits until the ring has room for the block; false when the limit was reached.
bool wait_for_room(int32_t samples) {
    if (dsound_free_samples() >= samples) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(SOUND_WAIT_LIMIT_MS);
    while (dsound_free_samples() < samples) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    return true;
}

}  // namespace

const char* host_audio_error_text(int code) {
    switch (code) {
    case 0: return "Unable to start SDL's audio. Orvex goes on without sound.";
    case 1: return "Unable to open the sound device. Orvex goes on without sound.";
    default: return "Unable to set up the sound output. Orvex goes on without sound.";
    }
}

bool dsound_init() {
    g_soundOn = false;
    g_soundPlaying = false;
    if (!g_host->sound_open) return true;
    std::memset(g_soundRingData, 0, sizeof g_soundRingData);
    g_ringWritePos = 0;
    g_prevPlayCursor = 0;
    g_havePrevPlay = false;
    int code = 0;
    if (!g_host->sound_open(&code)) {
        host_setup_error("Audio Error", host_audio_error_text(code));
        return true;
    }
    g_host->sound_rewind();
    g_host->sound_set_playing(true);
    g_soundPlaying = true;
    g_soundOn = true;
    return true;
}

void dsound_shutdown() {
    if (g_soundOn) {
        g_host->sound_set_playing(false);
        g_host->sound_close();
    }
    g_soundOn = false;
    g_soundPlaying = false;
    if (g_recorder) {
        delete g_recorder;
        g_recorder = nullptr;
    }
}

void dsound_clear_ring() {
    if (!g_soundOn) return;
    lock_ring(true);
    std::memset(g_soundRingData, 0, sizeof g_soundRingData);
    lock_ring(false);
}

void dsound_stop() {
    if (!g_soundOn) return;
    g_host->sound_set_playing(false);
    g_soundPlaying = false;
}

void dsound_restart() {
    host_pace_reset();
    if (!g_soundOn) return;
    lock_ring(true);
    std::memset(g_soundRingData, 0, sizeof g_soundRingData);
    g_host->sound_rewind();
    lock_ring(false);
    g_prevPlayCursor = 0;
    g_ringWritePos = 0;
    g_havePrevPlay = false;
    g_host->sound_set_playing(true);
    g_soundPlaying = true;
}

int32_t dsound_free_samples() {
    if (!g_soundOn) return SOUND_RING_SAMPLES;
    uint32_t play = 0;
    read_cursor(&play);
    const uint32_t freeBytes =
        g_ringWritePos < play ? play - g_ringWritePos : play + SOUND_RING_BYTES - g_ringWritePos;
    return int32_t(freeBytes / 2);
}

int32_t dsound_samples_played() {
    if (!g_soundOn) return SOUND_UNPACED_SAMPLES;
    uint32_t play = 0;
    if (!read_cursor(&play)) {
        g_havePrevPlay = false;
        return 0;
    }
    const uint32_t distance =
        play >= g_prevPlayCursor ? play - g_prevPlayCursor : play + SOUND_RING_BYTES - g_prevPlayCursor;
    const int32_t samples = g_havePrevPlay ? int32_t(distance / 2) : 0;
    g_prevPlayCursor = play;
    g_havePrevPlay = true;
    return samples;
}

void dsound_write(const int16_t* samples, int bytes, bool wait) {
    if (!samples || bytes < 2) return;
    if (bytes > SOUND_RING_BYTES) bytes = SOUND_RING_BYTES;
    bytes &= ~1;
    if (!g_soundOn) {
        if (g_host->sound_discard) g_host->sound_discard(samples, bytes);
        if (wait && g_host->pacedByClock) host_pace_samples(bytes / 2);
        return;
    }
    // A stopped ring never makes room: waiting for it would hang the caller.
    if (wait && (!g_soundPlaying || !wait_for_room(bytes / 2))) {
        ++g_soundDroppedBlocks;
        return;
    }
    const uint32_t first = uint32_t(bytes) <= SOUND_RING_BYTES - g_ringWritePos ? uint32_t(bytes)
                                                                                : SOUND_RING_BYTES - g_ringWritePos;
    lock_ring(true);
    std::memcpy(reinterpret_cast<uint8_t*>(g_soundRingData) + g_ringWritePos, samples, first);
    if (first < uint32_t(bytes))
        std::memcpy(g_soundRingData, reinterpret_cast<const uint8_t*>(samples) + first, uint32_t(bytes) - first);
    lock_ring(false);
    g_ringWritePos = (g_ringWritePos + uint32_t(bytes)) % SOUND_RING_BYTES;
}
