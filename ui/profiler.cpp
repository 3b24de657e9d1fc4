#include "ui/profiler.h"

#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <ratio>

CProfileTimer g_profTotal;
CProfileTimer g_profGraphics;
CProfileTimer g_profSound;
uint64_t g_ticksPerMs = 1;

namespace {

using ProfClock = std::chrono::steady_clock;
// The clock's period is known when the program is built, so nothing needs
// measuring at start-up; it must resolve milliseconds for the spans to mean anything.
using TicksPerMs = std::ratio_divide<std::milli, ProfClock::period>;
static_assert(TicksPerMs::den == 1 && TicksPerMs::num >= 1, "the profiler's clock must count whole ticks per ms");

}  // namespace

uint64_t prof_read_tsc() { return uint64_t(ProfClock::now().time_since_epoch().count()); }

void prof_calibrate() { g_ticksPerMs = uint64_t(TicksPerMs::num); }

void CProfileTimer::Start() { StartAt(prof_read_tsc()); }

void CProfileTimer::Stop() { StopAt(prof_read_tsc()); }

void CProfileTimer::StopAt(uint64_t ticks) {
    if (!m_running) return;
    m_running = false;
    const uint64_t perMs = g_ticksPerMs ? g_ticksPerMs : 1;
    // The fraction of a millisecond is dropped from every span before it is summed.
    uint64_t ms = (ticks - m_start) / perMs;
    // A span from a counter that went backwards or stood still for weeks is not a frame time.
    if (ms > uint64_t(INT32_MAX / PROF_GROUP_SPANS)) ms = uint64_t(INT32_MAX / PROF_GROUP_SPANS);
    m_sum += int32_t(ms);
    m_count += 1;
    if (m_count == PROF_GROUP_SPANS) {
        m_average = m_sum / PROF_GROUP_SPANS;
        m_sum = 0;
        m_count = 0;
    }
}

void prof_format_line(char* out, size_t room, int32_t total, int32_t graphics, int32_t sound) {
    if (!out || !room) return;
    const int64_t rest = int64_t(total) - graphics - sound;
    std::snprintf(out, room, "T:%02d C:%02lld G:%02d S:%02d", int(total), static_cast<long long>(rest), int(graphics),
                  int(sound));
}

void prof_frame_line(char* out, size_t room) {
    prof_format_line(out, room, g_profTotal.Average(), g_profGraphics.Average(), g_profSound.Average());
}

void prof_resume() {
    for (CProfileTimer* t : {&g_profTotal, &g_profGraphics, &g_profSound}) t->Abandon();
}
