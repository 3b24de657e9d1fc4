// The debugger's break data as at start: no breakpoint, no break on an
// interrupt, no run-to address and no cycle target. A debug run a test starts
// stops only where the test asks, whatever a test before it set.
#pragma once

#include <algorithm>
#include <iterator>

#include "debugger/debugger.h"

inline void clear_break_data() {
    g_breakpointCount = 0;
    std::fill(std::begin(g_breakOnEvent), std::end(g_breakOnEvent), 0);
    g_runToAddress = 0xFFFFFFFF;
    g_cycleBreak = -1;
}
