// Break data of the debug run.
#pragma once

#include <cstdint>

constexpr int MAX_BREAKPOINTS = 256;

extern uint32_t g_breakpoints[MAX_BREAKPOINTS];
extern int32_t g_breakpointCount;
extern int32_t g_breakOnEvent[8];
extern uint32_t g_runToAddress;
extern int32_t g_cycleBreak;
