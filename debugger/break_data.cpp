/*
 * Defines the debugger's stop conditions, all of them initially unset.
 */
#include "debugger/debugger.h"

uint32_t g_breakpoints[MAX_BREAKPOINTS];
int32_t g_breakpointCount = 0;
int32_t g_breakOnEvent[8] = {};
uint32_t g_runToAddress = 0xFFFFFFFF;
int32_t g_cycleBreak = -1;
