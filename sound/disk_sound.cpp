// Drive-noise clips and their mixing. The PCM is synthesised at compile time
// from fixed seeds, so every build holds the same constant data: a motor hum
// with its harmonics and a band of whirring noise, clicks for the head steps,
// and pitch ramps for spin-up and spin-down.
#include <algorithm>
#include <array>

#include "sound/sound.h"

namespace {

// ---- synthesis ----------------------------------------------------------------------

constexpr uint32_t SYNTH_FULL_TURN_SAMPLES = DISK_SOUND_MOTOR_SAMPLES;
// Hum cycles per motor loop (about 50 Hz) and spindle turns (about 5 Hz): whole
// numbers, so the loop joins without a step.
constexpr uint32_t HUM_CYCLES = 49;
constexpr uint32_t SPINDLE_CYCLES = 5;

constexpr uint32_t cycles_phase(uint32_t cycles, uint32_t i, uint32_t length) {
    return uint32_t((uint64_t(cycles) * i << 32) / length);
}
constexpr uint32_t hz_step(uint32_t hz) { return uint32_t((uint64_t(hz) << 32) / 44100); }

// Parabolic sine of a full-turn phase, -32767..32767.
constexpr int32_t sine(uint32_t phase) {
    const int32_t t = int32_t(phase) >> 16;
    const int32_t a = t < 0 ? -t : t;
    const int32_t y = (t * (32768 - a)) >> 13;
    return y > 32767 ? 32767 : (y < -32767 ? -32767 : y);
}

struct Noise {
    uint32_t state;
    int32_t fast = 0, slow = 0;
    constexpr explicit Noise(uint32_t seed) : state(seed) {}
    constexpr int32_t white() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return int32_t(state) >> 17;  // -16384..16383
    }
    // Band of about 200 Hz to 1.8 kHz: the difference of two one-pole low-passes.
    constexpr int32_t band() {
        const int32_t x = white();
        fast += (x - fast) >> 2;
        slow += (x - slow) >> 5;
        return fast - slow;
    }
};

// Motor hum at a full-turn phase, amplitude about 1200.
constexpr int32_t hum(uint32_t phase) {
    return (700 * sine(phase) + 350 * sine(phase * 2) + 150 * sine(phase * 3)) >> 15;
}

constexpr int16_t clamp16(int32_t v) { return int16_t(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }

// Exponential decay, one step per sample, in 1/65536.
struct Decay {
    uint64_t env = 0;
    uint32_t factor = 65536;
    constexpr void trigger(uint32_t f) {
        env = 65536;
        factor = f;
    }
    constexpr int32_t next() {
        const int32_t e = int32_t(env);
        env = env * factor >> 16;
        return e;
    }
};

// A decaying two-tone knock with a noise burst, as the head carriage stops.
constexpr int32_t knock(int32_t t, int32_t env, uint32_t toneA, uint32_t toneB, Noise& noise) {
    const int32_t body = (sine(toneA * uint32_t(t)) + sine(toneB * uint32_t(t)) / 2 + noise.white()) >> 1;
    return int32_t(int64_t(body) * env >> 16);
}

constexpr std::array<int16_t, DISK_SOUND_MOTOR_SAMPLES> synth_motor() {
    constexpr int32_t N = DISK_SOUND_MOTOR_SAMPLES;
    constexpr int32_t FADE = 2048;
    std::array<int32_t, N + FADE> whir{};
    Noise noise(0x5EED0001u);
    for (int32_t i = 0; i < N + FADE; ++i) whir[i] = noise.band() >> 3;
    std::array<int16_t, N> pcm{};
    for (int32_t i = 0; i < N; ++i) {
        // Cross-fade the noise's first samples with its continuation past the
        // end, so that the loop joins without a step.
        const int32_t w = i < FADE ? (whir[i] * i + whir[i + N] * (FADE - i)) / FADE : whir[i];
        const int32_t spindle = 32768 + sine(cycles_phase(SPINDLE_CYCLES, uint32_t(i), N)) / 4;
        pcm[i] = clamp16(hum(cycles_phase(HUM_CYCLES, uint32_t(i), N)) + int32_t(int64_t(w) * spindle >> 15));
    }
    return pcm;
}

constexpr uint32_t MOTOR_HUM_STEP = uint32_t((uint64_t(HUM_CYCLES) << 32) / SYNTH_FULL_TURN_SAMPLES);

constexpr std::array<int16_t, DISK_SOUND_SPIN_UP_SAMPLES> synth_spin_up() {
    constexpr int32_t N = DISK_SOUND_SPIN_UP_SAMPLES;
    // The hum's pitch rises to the motor's; the start phase is chosen so that
    // the last sample leads into the motor loop's first at phase 0.
    auto step_at = [](int32_t i) { return uint32_t(uint64_t(MOTOR_HUM_STEP) * uint64_t(i + 1) / N); };
    uint32_t phase = 0;
    for (int32_t i = 0; i < N; ++i) phase -= step_at(i);
    Noise noise(0x5EED0002u);
    Decay thud;
    thud.trigger(65380);
    std::array<int16_t, N> pcm{};
    for (int32_t i = 0; i < N; ++i) {
        phase += step_at(i);
        const int32_t level = int32_t(int64_t(i + 1) * 32768 / N);  // 0..1 in 1/32768
        const int32_t body = hum(phase) + (noise.band() >> 3);
        const int32_t start = knock(i, thud.next(), hz_step(90), hz_step(230), noise);
        pcm[i] = clamp16(int32_t(int64_t(body) * level * level >> 30) + start / 3);
    }
    return pcm;
}

constexpr std::array<int16_t, DISK_SOUND_STEP_SAMPLES> synth_step() {
    constexpr int32_t N = DISK_SOUND_STEP_SAMPLES;
    constexpr int32_t BOUNCE = 330;
    Noise noise(0x5EED0003u);
    Decay hit, bounce;
    hit.trigger(65306);
    std::array<int16_t, N> pcm{};
    for (int32_t i = 0; i < N; ++i) {
        if (i == BOUNCE) bounce.trigger(65200);
        const int32_t body = hum(MOTOR_HUM_STEP * uint32_t(i)) + (noise.band() >> 3);
        const int32_t main = knock(i, hit.next(), hz_step(1400), hz_step(3100), noise);
        const int32_t echo = i >= BOUNCE ? knock(i - BOUNCE, bounce.next(), hz_step(1700), hz_step(2600), noise) : 0;
        pcm[i] = clamp16(body + main / 3 + echo / 8);
    }
    return pcm;
}

constexpr std::array<int16_t, DISK_SOUND_SEEK_SAMPLES> synth_seek() {
    constexpr int32_t N = DISK_SOUND_SEEK_SAMPLES;
    constexpr int32_t STEP_SAMPLES = 132;  // 3 ms per track
    constexpr int32_t TRAIN_END = 11000;
    constexpr int32_t SETTLE = 11150;
    Noise noise(0x5EED0004u);
    Decay tick, settle;
    std::array<int16_t, N> pcm{};
    int32_t tickStart = 0;
    int32_t tickLevel = 0;
    for (int32_t i = 0; i < N; ++i) {
        if (i < TRAIN_END && i % STEP_SAMPLES == 0) {
            tick.trigger(64550);
            tickStart = i;
            tickLevel = 20000 + (noise.white() >> 2);  // a little uneven, like a real carriage
        }
        if (i == SETTLE) settle.trigger(65250);
        const int32_t body = hum(MOTOR_HUM_STEP * uint32_t(i)) + (noise.band() >> 3);
        const int32_t t = knock(i - tickStart, tick.next(), hz_step(1900), hz_step(3300), noise);
        const int32_t s = i >= SETTLE ? knock(i - SETTLE, settle.next(), hz_step(1300), hz_step(2900), noise) : 0;
        pcm[i] = clamp16(body + int32_t(int64_t(t) * tickLevel >> 17) + s / 4);
    }
    return pcm;
}

constexpr std::array<int16_t, DISK_SOUND_SPIN_DOWN_SAMPLES> synth_spin_down() {
    constexpr int32_t N = DISK_SOUND_SPIN_DOWN_SAMPLES;
    Noise noise(0x5EED0005u);
    std::array<int16_t, N> pcm{};
    uint32_t phase = 0;
    for (int32_t i = 0; i < N; ++i) {
        const int32_t left = int32_t(int64_t(N - 1 - i) * 32768 / (N - 1));  // 1..0 in 1/32768
        // The pitch falls to a fifth of the motor's while the level dies away.
        phase += uint32_t(uint64_t(MOTOR_HUM_STEP) * uint64_t(6553 + (26215 * int64_t(left) >> 15)) >> 15);
        const int32_t body = hum(phase) + (noise.band() >> 3);
        pcm[i] = clamp16(int32_t(int64_t(body) * left * left >> 30));
    }
    return pcm;
}

constexpr auto k_motorPcm = synth_motor();
constexpr auto k_spinUpPcm = synth_spin_up();
constexpr auto k_stepPcm = synth_step();
constexpr auto k_seekPcm = synth_seek();
constexpr auto k_spinDownPcm = synth_spin_down();

static_assert(DISK_SOUND_MOTOR_SAMPLES > 0 && DISK_SOUND_SPIN_UP_SAMPLES > 0 && DISK_SOUND_STEP_SAMPLES > 0 &&
                  DISK_SOUND_SEEK_SAMPLES > 0 && DISK_SOUND_SPIN_DOWN_SAMPLES > 0,
              "a looping clip must not be empty");

// Declaration order: the motor clip first, since the others name it.
constinit CDiskSound g_diskClipMotor(k_motorPcm.data(), DISK_SOUND_MOTOR_SAMPLES, true, nullptr);
constinit CDiskSound g_diskClipSpinUp(k_spinUpPcm.data(), DISK_SOUND_SPIN_UP_SAMPLES, true, &g_diskClipMotor);
constinit CDiskSound g_diskClipStep(k_stepPcm.data(), DISK_SOUND_STEP_SAMPLES, true, &g_diskClipMotor);
constinit CDiskSound g_diskClipSeek(k_seekPcm.data(), DISK_SOUND_SEEK_SAMPLES, true, &g_diskClipMotor);
constinit CDiskSound g_diskClipSpinDown(k_spinDownPcm.data(), DISK_SOUND_SPIN_DOWN_SAMPLES, false, nullptr);

}  // namespace

CDiskSound* g_currentDiskSound = nullptr;
CDiskSound* const g_diskSoundMotor = &g_diskClipMotor;
CDiskSound* const g_diskSoundSpinUp = &g_diskClipSpinUp;
CDiskSound* const g_diskSoundStep = &g_diskClipStep;
CDiskSound* const g_diskSoundSeek = &g_diskClipSeek;
CDiskSound* const g_diskSoundSpinDown = &g_diskClipSpinDown;

void CDiskSound::Play() {
    g_currentDiskSound = this;
    playPos = 0;
}

void mix_disk_sound(int32_t* buffer, int n) {
    if (!g_currentDiskSound || n <= 0) return;
    int done = 0;
    // Each pass either adds samples or moves to the next clip; an empty clip
    // (which the built-in data never has) ends the chain rather than spinning.
    while (done < n && g_currentDiskSound) {
        CDiskSound* clip = g_currentDiskSound;
        if (clip->sampleCount <= 0 || !clip->samples) {
            clip->playPos = 0;
            g_currentDiskSound = nullptr;
            break;
        }
        const uint32_t count = uint32_t(clip->sampleCount);
        if (clip->playPos > count) clip->playPos = count;
        const uint32_t k = std::min<uint32_t>(count - clip->playPos, uint32_t(n - done));
        const int16_t* src = clip->samples + clip->playPos;
        for (uint32_t j = 0; j < k; ++j) buffer[done + int(j)] += src[j];
        clip->playPos += k;
        done += int(k);
        if (clip->playPos >= count) {
            clip->playPos = 0;
            g_currentDiskSound = clip->nextClip;
        }
    }
}
