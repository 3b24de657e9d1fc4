// Drives the blitter's bus as the scheduler does when no other source has an
// event: the processor's turns pass with nothing done, the blitter's turns do
// their words, and the time is always the blitter's clock.
#pragma once

#include <cstdint>

#include "video/video.h"

// One step: the blitter takes the bus back, hands it over, ends the transfer,
// or does the words of up to `cycles` of its hold. False once nothing is pending.
inline bool blit_drive_step(int32_t cycles = 1 << 16) {
    if (!g_blitBus.pending) return false;
    const int32_t now = g_blitBus.clock;
    if (!blit_bus_settle(now) && g_blitBus.holdsBus) blit_bus_work(now + cycles);
    return g_blitBus.pending;
}

// Runs the pending transfer to its end; returns the cycle at which the
// processor has the bus for good (counted from the blitter's clock at the call).
inline int64_t blit_drive_to_end() {
    int64_t base = 0;
    while (blit_drive_step()) {
        if (g_blitBus.clock > (1 << 30)) {  // rebased as frame ends do, so that long transfers fit
            base += g_blitBus.clock;
            g_blitBus.clock = 0;
        }
    }
    return base + g_blitBus.clock;
}
