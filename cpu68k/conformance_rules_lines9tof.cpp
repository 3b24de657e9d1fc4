// Conformance rules of one group of instruction families (none yet).
#include "cpu68k/conformance.h"

const CpuTestRuleList g_cpuTestRulesLines9toF = {nullptr, 0};
