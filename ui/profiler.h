// Frame-time stopwatches on the host's high-resolution counter.
#pragma once

#include <cstdint>

class CProfileTimer {
public:
    void Start();
    void Stop();
    int32_t Average() const { return m_average; }

private:
    uint64_t m_start = 0;
    double m_sum = 0;
    int m_spans = 0;
    int32_t m_average = 0;
};

extern CProfileTimer g_profTotal;
extern CProfileTimer g_profGraphics;
extern CProfileTimer g_profSound;

void prof_calibrate();
