// Conformance rules of the core frame (exception entries shared by every family).
#include "cpu68k/conformance.h"

namespace {

const CpuTestSkipRule RULES[] = {
    {"address-error frame: status and instruction words are written as 0, the stacked PC is the PC at the "
     "faulting access",
     cputest_has_address_error, {.group0Frame = true}},
};

}  // namespace

const CpuTestRuleList g_cpuTestRulesCore = {RULES, int(sizeof RULES / sizeof RULES[0])};
