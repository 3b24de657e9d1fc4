// Frame-time stopwatches: each span is counted in whole milliseconds, and every
// 50 spans give a new average, which the frame-time line shows.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t PROF_GROUP_SPANS = 50;

class CProfileTimer {
public:
    void Start();
    void Stop();
    // The same with the counter value given (tests, and callers that read it once).
    // A span runs from a start to the next stop: a stop without a start adds nothing.
    void StartAt(uint64_t ticks) {
        m_start = ticks;
        m_running = true;
    }
    void StopAt(uint64_t ticks);
    // Forgets the span under way (the time the emulation was paused is no frame's).
    void Abandon() { m_running = false; }
    // Mean of the last complete group of 50 spans; 0 until the first is complete.
    int32_t Average() const { return m_average; }
    int32_t Sum() const { return m_sum; }
    int32_t Count() const { return m_count; }
    void Clear() { *this = CProfileTimer(); }

private:
    uint64_t m_start = 0;
    bool m_running = false;
    int32_t m_average = 0;
    int32_t m_sum = 0;    // milliseconds of the group being collected
    int32_t m_count = 0;  // spans in it, 0 to 49
};

extern CProfileTimer g_profTotal;
extern CProfileTimer g_profGraphics;
extern CProfileTimer g_profSound;

// Counter ticks per millisecond: never 0, so a span can always be divided.
extern uint64_t g_ticksPerMs;

// The high-resolution counter (the steady clock, in its own ticks).
uint64_t prof_read_tsc();
// Sets g_ticksPerMs from the counter's known period; returns at once.
void prof_calibrate();

// "T:%02d C:%02d G:%02d S:%02d" with C = T - G - S, not clamped.
void prof_format_line(char* out, size_t room, int32_t total, int32_t graphics, int32_t sound);
// The line of the three stopwatches' averages.
void prof_frame_line(char* out, size_t room);
// The emulation resumes: no stopwatch counts the pause.
void prof_resume();
