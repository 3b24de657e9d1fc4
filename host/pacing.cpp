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

constexpr uint64_t NS_PER_SECOND = 1'000'000'000;

bool g_started = false;
uint64_t g_base = 0;     // when the first sample since the start was due, whole seconds on
uint64_t g_samples = 0;  // samples paced since then, less than a second's

uint64_t due_ns() { return g_base + g_samples * NS_PER_SECOND / SOUND_RATE; }

}  // namespace

void host_set_pacing_clock(const PacingClock* clock) {
    g_clock = clock ? clock : &STEADY_CLOCK;
    host_pace_reset();
}

void host_pace_reset() { g_started = false; }

void host_pace_samples(int samples) {
    if (samples <= 0) return;
    const uint64_t now = g_clock->nowNs();
    if (!g_started || now > due_ns() + LATE_LIMIT_NS) {
        g_base = now;
        g_samples = 0;
        g_started = true;
    }
    g_samples += uint64_t(samples);
    // Whole seconds move into the base: the sum stays exact and the product far from overflowing.
    g_base += g_samples / SOUND_RATE * NS_PER_SECOND;
    g_samples %= SOUND_RATE;
    const uint64_t due = due_ns();
    if (due > now) g_clock->sleepNs(due - now);
}
