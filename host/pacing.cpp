// Real speed without a sound device: each frame's samples are given the time a
// device would take to play them, 881 at 44100 Hz, so the window runs 50
// frames a second and sleeps in between, as it would waiting for the sound ring.
#include <chrono>
#include <thread>

#include "host/host_internal.h"

namespace {

// Behind by more than this (a slow host, a long frame), the pace starts again
// from now instead of catching up in a burst.
constexpr uint64_t LATE_LIMIT_NS = 100'000'000;

uint64_t steady_ns() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}
void sleep_ns(uint64_t ns) { std::this_thread::sleep_for(std::chrono::nanoseconds(ns)); }

const PacingClock STEADY_CLOCK = {steady_ns, sleep_ns};
const PacingClock* g_clock = &STEADY_CLOCK;

bool g_started = false;
uint64_t g_base = 0;     // when the first sample since the start was due
uint64_t g_samples = 0;  // samples paced since then

}  // namespace

void host_set_pacing_clock(const PacingClock* clock) {
    g_clock = clock ? clock : &STEADY_CLOCK;
    g_started = false;
}

void host_pace_reset() { g_started = false; }

void host_pace_samples(int samples) {
    if (samples <= 0) return;
    const uint64_t now = g_clock->nowNs();
    if (!g_started || now > g_base + g_samples * 1'000'000'000 / SOUND_RATE + LATE_LIMIT_NS) {
        g_base = now;
        g_samples = 0;
        g_started = true;
    }
    g_samples += uint64_t(samples);
    const uint64_t due = g_base + g_samples * 1'000'000'000 / SOUND_RATE;
    if (due > now) g_clock->sleepNs(due - now);
}
