// SDL sound output: the audio device's callback plays the shared ring in a
// loop from its play cursor, as a looping hardware buffer would; the ring, the
// write position and the pacing live in the shared layer.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "host/sdl_backend.h"

namespace sdlhost {

namespace {

SDL_AudioDeviceID g_device = 0;
std::atomic<uint32_t> g_cursor{0};

// Runs on SDL's audio thread, with the ring held off from writes.
void play_ring(void*, Uint8* stream, int len) {
    uint32_t pos = g_cursor.load(std::memory_order_relaxed);
    const uint8_t* ring = reinterpret_cast<const uint8_t*>(g_soundRingData);
    while (len > 0) {
        const int part = len < int(SOUND_RING_BYTES - pos) ? len : int(SOUND_RING_BYTES - pos);
        std::memcpy(stream, ring + pos, size_t(part));
        stream += part;
        len -= part;
        pos = (pos + uint32_t(part)) % SOUND_RING_BYTES;
    }
    g_cursor.store(pos, std::memory_order_relaxed);
}

}  // namespace

bool sound_open(int* errorCode) {
    *errorCode = 0;
    forget_error();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        note_error("SDL audio");
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = SOUND_RATE;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = play_ring;
    SDL_AudioSpec have{};
    g_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (g_device == 0) {
        *errorCode = 1;
        char what[64];
        const char* driver = SDL_GetCurrentAudioDriver();
        std::snprintf(what, sizeof what, "SDL audio (%s)", driver ? driver : "no driver");
        note_error(what);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    g_cursor.store(0);
    return true;
}

void sound_close() {
    if (g_device) SDL_CloseAudioDevice(g_device);
    g_device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void sound_set_playing(bool playing) {
    if (g_device) SDL_PauseAudioDevice(g_device, playing ? 0 : 1);
}

bool sound_play_cursor(uint32_t* byteOffset) {
    if (!g_device) return false;
    *byteOffset = g_cursor.load(std::memory_order_relaxed);
    return true;
}

void sound_rewind() { g_cursor.store(0, std::memory_order_relaxed); }

void sound_lock(bool locked) {
    if (!g_device) return;
    if (locked)
        SDL_LockAudioDevice(g_device);
    else
        SDL_UnlockAudioDevice(g_device);
}

}  // namespace sdlhost
